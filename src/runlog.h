// runlog: the run log, one line per run that names a coefficient file.
//
// An entry is the local date and time ("%x %X" in the environment's time
// locale) followed by every argument, quoted and escaped where it holds a
// blank, comma, asterisk or control character; a control character is
// written as a backslash and three octal digits, so an entry is always one
// line. The entry is built in memory and appended with a single write to a
// file opened for appending, so entries of concurrent runs never interleave.
// The log is never opened through a symbolic link, never waited for (a
// FIFO), and must be a regular file. If it cannot be opened after 11
// attempts, or the write fails or comes up short, "No logfile entry\n" goes
// to standard error and the run goes on.
#pragma once

#include <string>

void write_run_log(const char *log_path, int argc, char **argv);

// Every backslash and double quote preceded by a backslash; every control
// character (0x01 to 0x1F, 0x7F) as a backslash and three octal digits.
std::string escape_arg(const char *text);

// The entry for argv (without the date and time), newline included.
std::string run_log_items(int argc, char **argv);
