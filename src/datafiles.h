// datafiles: the road of the data files, from their rows to their score
// files.
//
// A data file is read once, in every mode, in blocks of whole lines
// (textblocks). The blocks go to the run's worker pool, which reads their
// rows, transforms them and formats their scores (rowblocks), several blocks
// and several files at once; the caller takes them back in file and row
// order, and everything that can be seen happens then, in that order, on
// the caller: progress lines, diagnostics, score text written, score files
// renamed into place. Output is therefore the same with any number of
// threads, and memory stays bounded by the blocks in flight, whatever the
// number of rows. With one thread, every block is done on the caller when it
// is taken back, and no file is opened before its turn.
//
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
// Ahead of its turn, a regular file may be opened and its first block done;
// a file that fits in one block then has its score text written to its
// temporary file too. Standard input, pipes and terminals are opened only in
// their turn.
//
// A score file is written to a temporary file beside its target and renamed
// over it only when every byte was written; a score file is never allowed to
// replace the coefficient file or a data file of the run, nor a score file
// that an earlier data file of the run wrote. The score file's
// name is the data file's with its extension replaced (score_file_name);
// which extension, is score_extension's rule.
//
// The data file "-" is standard input, and its scores go to standard output:
// the same road with the same blocks, each block's scores written and
// flushed as soon as it is taken back, so that a reader of the pipe gets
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

#include "platform.h"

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

// Score files this run has written, by path and by identity: a later data
// file of the run may not replace one of them.
struct RunOutputs {
    std::unordered_set<std::string> paths;
    std::unordered_set<FileIdentity, FileIdentityHash> ids;
};

// Where the score text of a data file goes: the temporary file beside the
// score file, renamed over it once complete; or standard output.
struct ScoreSink {
    FILE *out = nullptr;  // null: nothing is written (refused, not opened, or closed)
    std::string temp;     // the temporary file
    std::string name;     // the score file
    bool opened = false;  // the temporary file was created
    bool replaces = false;  // it will replace a score file (held until then)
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

// Reads, transforms and writes the data files `paths`, in order, with the
// run's worker pool; returns only on success.
void process_datafiles(Run &run, const std::vector<const char *> &paths);
