// TODO: being written.
#include "numfmt.h"
