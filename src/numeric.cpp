// TODO: being written.
#include "numeric.h"
