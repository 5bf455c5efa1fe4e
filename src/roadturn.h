// roadturn: the data file whose turn it is on the road, as the main thread
// alone sees it (road drives the turns; the jobs of roadjobs never see a
// Turn). A Turn holds what the file's turn counts and decides: the verdict on
// its score file, the rows and lines taken back, the rows with missing,
// short or infinite values, the writeback jobs of its temporary file. Here
// too is what the turn reports from it, each at its point on the road:
//
//   send_text     each block's score text, to standard output at once or to
//                 the temporary file (a table's header line first)
//   take_rows     each block's rows checked and counted, in order; a row
//                 error ends the run with its line in the file
//   warn_rows     the warnings after the file's Rows line
//   verdict_to_file  a score file the verdict refuses: the run ends with why
//   read_failed   a failed read: the run ends with what failed
//
// Everything here runs on the main thread and prints through diag, so what
// is seen is the same for every thread count.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "roadjobs.h"
#include "rowblocks.h"
#include "scorefile.h"

struct Settings;

// What only the main thread touches, from a data file's turn to its end.
struct Turn {
    ScoreVerdict verdict = ScoreVerdict::undecided;
    std::deque<std::unique_ptr<WriteBack>> writebacks;  // of the temporary file
    uint64_t rows = 0;
    uint64_t lines = 0;  // physical lines taken back so far
    RowsOfKind missing;
    RowsOfKind short_rows;    // plain: rows with fewer values than the variables
    RowsOfKind infinite;      // tables: rows with an infinite value, none missing
    bool header_sent = false;  // a table's header line
    uint64_t bytes_done = 0;    // input taken back
    uint64_t text_bytes = 0;    // score text written by the main thread
    uint64_t written_back = 0;  // ... of which writeback was started
};

// A block's score text `r` to where the verdict sends it: standard output,
// flushed at once (a failed write ends the run), or `score`, the temporary
// file; nowhere for a refused score file. A table's header line comes first.
void send_text(Turn &t, ScoreFile &score, const RoadWork &work, const RowBlockResult &r);

// The rows of a block of `f` checked and counted, in order; a row the block
// found at fault ends the run, with its line in the file.
void take_rows(Turn &t, const DataFile &f, const RoadWork &work, const RowBlockResult &r);

// The warnings that follow the Rows line of `f`, from the turn's counts.
void warn_rows(const Turn &t, const DataFile &f, const RoadWork &work, const Settings &settings);

// The verdict on the score file `name` carried out as far as it goes before
// the file is put in place: a refusal, or a temporary file that could not be
// opened, ends the run with its reason. Returns whether there is a score file
// to put in place (not for standard output).
bool verdict_to_file(ScoreVerdict verdict, const std::string &name);

// A data file's read failed: the error, with what failed where more is
// known (compressed data cut short or corrupt).
[[noreturn]] void read_failed(const DataFile &f);
