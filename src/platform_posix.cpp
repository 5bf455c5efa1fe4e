// TODO: being written.
#include "platform.h"
