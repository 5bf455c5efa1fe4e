// Placeholder until the formatter lands.
#include "numfmt.h"
#include <cstdlib>
char *format_e(char *, double, int) { abort(); }
