// usage: the help text and how it is shown.
//
// show_usage never returns. With `more` off it starts a second run of the
// program (argv[0] --more -?) with its output piped into the system pager
// `more`, waits for both and exits 1; if the pager cannot be started the text
// is printed directly instead. With `more` on it prints the usage line, the
// help text and the legal notice on standard output and exits 0.
#pragma once

#include <string>

[[noreturn]] void show_usage(const char *program_path, int more);

// The text show_usage prints with `more` on, for the given program path:
// the usage line with the program's name, the help text, the legal notice.
std::string usage_text(const char *program_path);
