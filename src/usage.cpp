// TODO: being written.
#include "usage.h"
