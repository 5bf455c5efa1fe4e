// Placeholder until the option loop lands.
#include "options.h"
#include <cstdlib>
const char korvex_short_options[] = "?AB:E:F:GHIMS:QXab:e:f:ghims:qx";
int run_option_loop(int, char **, Settings &) { abort(); }
uint64_t parse_score_count(const char *) { abort(); }
