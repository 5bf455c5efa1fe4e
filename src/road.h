// road: the road of the data files, from their rows to their score files.
//
// A data file is read once, in every mode, in blocks of whole lines
// (textblocks). The blocks go to the run's worker pool, which reads their
// rows, transforms them and formats their scores (rowblocks), several blocks
// and several files at once; the main thread takes them back in file and row
// order, and everything that can be seen happens then, in that order, on the
// main thread: progress lines, diagnostics, score text written, score files
// renamed into place (scorefile). Output is therefore the same with any
// number of threads, and memory stays bounded by the blocks in flight,
// whatever the number of rows. With one thread, every block is done on the
// main thread when it is taken back, and no file is opened before its turn.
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
// a file that fits in one block is then read whole and closed, and its score
// text stays in memory until its turn (nothing reaches the disk ahead of a
// file's turn). Standard input, pipes and terminals are opened only in their
// turn.
//
// What is seen is that of settling each score file (written, synced,
// renamed) before the next data file's first line, whatever the syncing:
// with syncing on, complete score files are synced in batches (scorebatch),
// and what the later files' turns print is held back until the files before
// them are in place, and dropped if one of them fails.
//
// The data file "-" is standard input, and its scores go to standard output:
// the same road with the same blocks, each block's scores written and
// flushed as soon as it is taken back, so that a reader of the pipe gets
// them while the input is still coming. No score file is named or checked.
// A row error leaves the scores of every row before it on standard output;
// a failed write to standard output ends the run at once. Standard input is
// read once: a later "-" of the run finds it at its end and has no rows.
//
// An error on the road ends the run (diag) after the road's error-exit hook
// has erased the progress line and stopped the pool, so that no job creates a
// temporary file once the run removed them.
#pragma once

#include <string>
#include <vector>

struct Settings;
struct Coefficients;
struct Console;
class WorkerPool;

// Reads, transforms and writes the data files `paths`, in order, with
// `pool`; returns only on success. `include_mask` has nvars bytes (nonzero:
// the column is read); `extension` is the score files' (score_extension).
// No score file may replace the coefficient file or a data file of the run.
// The progress line of long files is drawn on standard error when it is a
// terminal and the console shows progress elsewhere.
void process_datafiles(const Settings &settings, const Coefficients &coeffs,
                       const std::vector<unsigned char> &include_mask,
                       const std::string &extension, const Console &console, WorkerPool &pool,
                       const std::vector<const char *> &paths);
