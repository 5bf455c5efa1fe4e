// TODO: being written.
#include "textio.h"
