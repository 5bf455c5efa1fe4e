// TODO: being written.
#include "options.h"
