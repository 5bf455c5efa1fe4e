// Placeholder until the line reader and scanner land.
#include "textio.h"
#include <cstdlib>
void reader_start(LineReader &, FILE *) { abort(); }
bool read_line(LineReader &, std::string_view &) { abort(); }
size_t scan_number(const char *, const char *, double *) { abort(); }
size_t scan_number_extent(const char *, const char *) { abort(); }
uint64_t count_values(std::string_view) { abort(); }
uint64_t parse_values(std::string_view, double *, const unsigned char *, uint64_t) { abort(); }
