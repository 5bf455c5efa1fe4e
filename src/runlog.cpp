// TODO: being written.
#include "runlog.h"
