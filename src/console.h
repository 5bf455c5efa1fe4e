// console: every progress line of a run, and the one stream they go to.
//
// The banner, the extension line, the mean notice, the include-list echo,
// the summary, the dump of the inverted matrix, the File, Note and Rows
// lines of each data file and the end of the quiet line are written here and nowhere
// else, each in its normal form or, with `quiet`, as one item of the single
// quiet line. All of them go to `Console::stream`: standard output, or
// standard error when standard output carries scores (a data file is "-"),
// chosen by the driver before the first line. Diagnostics are not progress:
// they go through diag.
//
// flush_standard_output is the one check of standard output, whatever it
// carries: a write or flush of it that failed ends the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "include_list.h"

struct Matrix;

struct Console {
    FILE *stream = stdout;
    bool quiet = false;
};

// "korvex Version ..." and a newline; quiet: "Korvex: ".
void console_banner(const Console &con);
// "Extension: %s\n"; quiet: "ext:%s ".
void console_extension(const Console &con, const std::string &extension);
// "No mean available for this data!\n", quiet or not.
void console_mean_notice(const Console &con);
// The items of an include list as read ("1, 2, 5-6, ") and a newline;
// quiet: nothing.
void console_include_echo(const Console &con, const std::vector<IncludeItem> &items);
// "Columns:   %ld\nScores:    %ld\n"; quiet: "cols:%ld scores:%ld ".
void console_summary(const Console &con, uint64_t nvars, uint64_t scores);
// The debug dump: "fsc matrix after inverse:" and every row with " % .5e".
void console_inverted_matrix(const Console &con, const Matrix &fsc);
// "File:      %s\n"; quiet: nothing.
void console_file(const Console &con, const char *path);
// "Note:      %s\n": how a data file was read, where the user may want
// another way (a table's row names); quiet: nothing.
void console_note(const Console &con, const std::string &note);
// "Rows:      %lu\n"; quiet: "rows:%lu file:%s".
void console_rows(const Console &con, const char *path, uint64_t rows);
// The newline that ends the quiet line; normal: nothing.
void console_end(const Console &con);

// Flushes standard output. If that fails, or an earlier write to it failed,
// the run ends with "writing standard output\n".
void flush_standard_output();
