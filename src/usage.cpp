// Placeholder until the help text lands.
#include "usage.h"
#include <cstdlib>
void show_usage(const char *, int) { abort(); }
std::string usage_text(const char *) { abort(); }
