// TODO: being written.
#include "datafiles.h"
