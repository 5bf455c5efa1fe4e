// Placeholder until the data file reader lands.
#include "datafiles.h"
#include <cstdlib>
std::vector<unsigned char> build_include_mask(const char *, uint64_t, int) { abort(); }
std::string score_file_name(std::string_view, std::string_view) { abort(); }
void process_datafile(DataRun &, const char *) { abort(); }
