// Placeholder until the coefficient reader lands.
#include "coeffs.h"
#include <cstdlib>
void read_coefficients(const char *, int, Coefficients &) { abort(); }
