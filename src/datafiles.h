// datafiles: the road of one data file, from its rows to its score file.
//
// A data file is read once, in every mode. Its rows are read in blocks of a
// bounded size; each block is run through the transforms and its scores are
// formatted and written, so memory does not grow with the number of rows.
// Every row is checked (no more than nvars values) before the row count is
// printed; the count, the debug traces of the stages and any error about the
// score file follow once the whole file has been read:
//
//   File line, "scanning file" trace, open error
//   rows read, checked, transformed and written (a row error ends it here)
//   Rows line, the warning about rows with missing values (if any),
//   traces "reading file", the transforms, "writefile()"
//   refusal or open error of the score file, write error
//
// A score file is written to a temporary file beside its target and renamed
// over it only when every byte was written; a score file is never allowed to
// replace the coefficient file or a data file of the run. The score file's
// name is the data file's with its extension replaced (score_file_name);
// which extension, is score_extension's rule.
//
// The data file "-" is standard input, and its scores go to standard output:
// the same road with the same blocks, each block's scores written and
// flushed as soon as they are formatted, so that a reader of the pipe gets
// them while the input is still coming. No score file is named or checked.
// A row error leaves the scores of every row before it on standard output;
// a failed write to standard output ends the run at once. Standard input is
// read once: a later "-" of the run finds it at its end and has no rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "numeric.h"
#include "platform.h"
#include "textio.h"

struct Run;

// The extension of the score files: the one given with -e, a '.' put in
// front unless it begins with one; ".sco" without -e. In the inverse
// direction ".sco" (given or not) becomes ".tad".
std::string score_extension(const std::optional<std::string> &given, bool inverse);

// The score file's name: the extension of the last path component (from its
// last '.', unless that '.' is the component's first character) replaced by
// `extension`, or `extension` appended.
std::string score_file_name(std::string_view data_path, std::string_view extension);

// Paths of every input of the run (coefficient file, data files): a score
// file may replace none of them. Indexed when the first score file is named:
// the paths and the identities of those that exist, so each look-up costs the
// same however many inputs there are.
struct RunInputs {
    std::vector<std::string> paths;
    bool indexed = false;
    std::unordered_set<std::string> path_set;
    std::unordered_set<FileIdentity, FileIdentityHash> ids;
};

// What the road of a data file keeps from file to file, so that many small
// files cost no allocation each.
struct DataWork {
    LineReader lines;
    Matrix input;   // a block of rows x nvars
    Matrix output;  // a block of rows x scores
    std::vector<char> text;
    uint64_t block_rows_max = 65536;  // fewer when rows are wide
};

// Where the score text of a data file goes: the temporary file beside the
// score file, renamed over it once complete; or standard output.
struct ScoreSink {
    FILE *out = nullptr;  // null: nothing is written (the file was refused or not opened)
    std::string temp;     // the temporary file
    std::string name;     // the score file
    bool ok = true;       // every write so far succeeded
    bool streaming = false;  // standard output: every block goes out at once
};

// The data file name that stands for standard input (scores to standard
// output): a lone "-". A file of that name is reached as "./-".
bool names_standard_input(const char *path);

// Rows that held text where a number should be (parse_data_row): how many,
// and the physical line number of the first. Kept by whoever reads a run of
// rows, so that separately read blocks of a file can be joined in order.
struct MissingRows {
    uint64_t rows = 0;
    uint64_t first_line = 0;  // 0 while rows is 0
};

inline void note_missing_row(MissingRows &m, uint64_t line) {
    if (m.rows++ == 0)
        m.first_line = line;
}

// Reads, transforms and writes one data file; returns only on success.
void process_datafile(Run &run, const char *path);
