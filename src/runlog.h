// runlog: the run log, one line per run that names a coefficient file.
//
// An entry is the local date and time ("%x %X" in the environment's time
// locale) followed by every argument, quoted and escaped where it holds a
// blank, comma or asterisk. The entry is built in memory and appended with a
// single write to a file opened for appending, so entries of concurrent runs
// never interleave. If the log cannot be opened after 11 attempts,
// "No logfile entry\n" goes to standard error and the run goes on.
#pragma once

#include <string>

void write_run_log(const char *log_path, int argc, char **argv);

// Every backslash and double quote preceded by a backslash.
std::string escape_arg(const char *text);

// The entry for argv (without the date and time), newline included.
std::string run_log_items(int argc, char **argv);
