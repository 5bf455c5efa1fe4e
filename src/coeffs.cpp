// TODO: being written.
#include "coeffs.h"
