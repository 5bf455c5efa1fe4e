// datafiles: the include list, the data file reader and the score file writer.
//
// A data file's rows are read in blocks of a bounded size, each block run
// through the transforms and formatted into the score file, so memory does
// not grow with the number of rows. Every row is checked (no more than nvars
// values) before the row count is printed and before any error about the
// score file is reported. With debug traces the file is read twice, as the
// traces tell: a first pass that only counts rows and values, then the
// second that converts, transforms and writes.
//
// A score file is written to a temporary file beside its target and renamed
// over it only when every byte was written; a score file is never allowed to
// replace the coefficient file or a data file of the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform.h"

struct Settings;
struct Coefficients;

// The column mask from the include list (absent: every column kept). Prints
// the echo of the list unless quiet.
std::vector<unsigned char> build_include_mask(const char *list, uint64_t nvars, int quiet);

// The score file's name: the extension of the last path component (from its
// last '.', unless that '.' is the component's first character) replaced by
// `extension`, or `extension` appended.
std::string score_file_name(std::string_view data_path, std::string_view extension);

// Everything one data file needs from the run.
struct DataRun {
    const Settings *settings = nullptr;
    const Coefficients *coeffs = nullptr;  // fsc already inverted in the inverse direction
    const std::vector<unsigned char> *include_mask = nullptr;
    // Most rows held in memory at once (fewer when rows are wide).
    uint64_t block_rows_max = 65536;
    // Paths of every input of the run (coefficient file, data files): a score
    // file may replace none of them.
    std::vector<std::string> inputs;
    // Built from `inputs` when the first score file is named: the paths and
    // the identities of those that exist, so each look-up costs the same
    // however many inputs there are.
    bool inputs_indexed = false;
    std::unordered_set<std::string> input_paths;
    std::unordered_set<FileIdentity, FileIdentityHash> input_ids;
};

// Reads, transforms and writes one data file; returns only on success.
void process_datafile(DataRun &run, const char *path);
