// Placeholder until the run log lands.
#include "runlog.h"
#include <cstdlib>
void write_run_log(const char *, int, char **) { abort(); }
std::string escape_arg(const char *) { abort(); }
std::string run_log_items(int, char **) { abort(); }
