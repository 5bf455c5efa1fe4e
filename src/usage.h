// usage: the help text and how it is shown.
//
// show_usage never returns. With `more` off it writes the usage line, the
// help text and the legal notice into the system pager `more`, waits for the
// pager and exits 1; if the pager cannot be started the text is printed
// directly instead, still with status 1. With `more` on (--more before the
// help option) it prints the same text on standard output and exits 0.
#pragma once

#include <string>

[[noreturn]] void show_usage(const char *program_path, bool more);

// The text show_usage shows, for the given program path: the usage line with
// the program's name, the help text, the legal notice.
std::string usage_text(const char *program_path);
