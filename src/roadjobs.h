// roadjobs: the jobs of the road of the data files, which run on the
// worker pool's threads (road has the main thread's side), and what they
// all read (RoadWork).
//
// A DataBlock turns a block of a data file's lines into score text
// (score_rows). A DataFile job, run ahead of its file's turn, opens a regular
// file and does its first block, after a table's header (read_table_header);
// when that block is the whole file, it also closes the file. Its score text
// stays in memory until its turn: nothing is written to the disk ahead of a
// file's turn, so a full disk stops a run where it stops it with one thread.
// What a job may write is its own: a DataFile's Ahead part and its buffers,
// a block's result. It reads what the road fixed before it was submitted
// (RoadWork, the path) and nothing else; the main thread takes the Ahead
// part over once it has taken the job back (WorkerPool::wait or finished).
// Jobs report nothing and never end the run: the stage and the block's
// result record what happened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "rowblocks.h"
#include "scorefile.h"
#include "tablehead.h"
#include "textblocks.h"
#include "workers.h"

// A block's score text stops at this size; the main thread does the rest of
// the block when it takes the block back. So a block never needs much more
// memory than its lines, whatever the number of rows or scores.
constexpr size_t BLOCK_TEXT_LIMIT = 4u << 20;

struct Coefficients;
struct Settings;

// What the jobs of every block read; fixed while the road runs.
struct RoadWork {
    // From the run's settings and coefficients, the include mask (nvars
    // bytes, which must outlive it) and scratch for `threads` threads.
    // rows points into the others: a RoadWork is never copied.
    RoadWork(const Settings &s, const Coefficients &c, const unsigned char *mask, unsigned threads);
    RoadWork(const RoadWork &) = delete;
    RoadWork &operator=(const RoadWork &) = delete;

    RowWork rows;
    std::vector<double> panels;       // rows.panels points into it
    std::vector<RowScratch> scratch;  // one per thread of the pool
    // Tables (rows.table set): the columns every header is matched with, and
    // the header line of every score table.
    ColumnNeeds needs;
    std::string header;
    bool separator_given = false;  // --sep: a file's "sep=" line must agree
    // --encoding: the data files' encoding where no byte order mark says it.
    std::optional<Encoding> encoding;
};

// A block of a data file's lines and what became of it.
struct DataBlock : Job {
    RoadWork *work = nullptr;
    TextBlock text;
    const TableColumns *columns = nullptr;  // of a table: its file's
    const TableFormat *format = nullptr;    // ... and the form its rows are read in
    // Bytes at the start that hold no rows (a byte order mark, a table's
    // header line and the blank lines before it), and the lines among them.
    size_t skip = 0;
    uint64_t skipped_lines = 0;
    RowBlockResult result;
    // The rows after `skip`; the result counts from the start of the block.
    void run(unsigned thread) override;
};

// Lets go of a replaced score file (ScoreFile::let_go) off the main thread.
struct LetGo : Job {
    int held = -1;
    void run(unsigned) override;
};

// Starts writing a stretch of a temporary file to disk while the main thread
// writes on, so that little is left to write when the file is renamed.
struct WriteBack : Job {
    FILE *out = nullptr;
    uint64_t offset = 0, length = 0;
    void run(unsigned) override;
};

// Syncs a complete temporary file's data to the disk (ScoreFile::sync)
// where the file systems cannot be synced at once: the syncs of several
// files then go to the disk together. The main thread renames it in order.
struct Settle : Job {
    ScoreFile *score = nullptr;
    bool ok = false;
    void run(unsigned) override;
};

// How far a data file has come.
enum class Stage : unsigned char {
    queued,       // its job has not been taken back
    unopened,     // to be opened in its turn
    reading,      // open, its first block done; the main thread reads on
    read,         // its input read to the end and closed (or there was none)
    read_failed,  // a read failed; closed
};

// What became of a regular data file while it was read, as seen when it was
// closed: the run ends with an error for anything but `none`. A file that
// grew is read to its end and counts as unchanged.
enum class InputChange : unsigned char {
    none,
    shrank,    // shorter than when it was opened
    replaced,  // its name no longer leads to the file read (or to none)
};

// What a data file's job may write: its input and its first block; the score
// file is the main thread's, in the file's turn.
struct Ahead {
    Stage stage = Stage::queued;
    FILE *in = nullptr;
    std::optional<uint64_t> size;  // of a regular file, when it was opened
    InputChange change = InputChange::none;
    ScoreFile score;
};

// One data file on the road. The buffers (the first block, the block
// reader's) are kept from file to file.
struct DataFile : Job {
    RoadWork *work = nullptr;
    const char *path = nullptr;
    bool may_open_ahead = false;  // standard input, and every file with one
                                  // thread, waits for its turn
    Ahead ahead;
    BlockReader reader;
    DataBlock first;  // done inside this job
    TableHeader table;  // of a table: read with the first block

    // A new file: everything as new but the buffers.
    void prepare(RoadWork &shared, const char *data_path, std::string score_name,
                 bool open_ahead);

    // The first block of the open input, or an empty one when there is no
    // input (standard input read to its end by an earlier "-"); a byte order
    // mark at its start is no row. A table's header is read first (when
    // there is input); with a fault in it (table.error), no row is.
    void read_first(unsigned thread);

    // A table's header (read_table_header) from the first block, and the
    // plan of its rows' fast path. Where the first block does not hold the
    // header and the first data row after it, which decides on row names,
    // it is made longer until it does or the input ends: the bytes decide,
    // not where a block ended or when a pipe's lines came.
    void read_header();

    // The input is at its end: closed (standard input is only left), and the
    // stage read or read_failed; a regular file checked for a change
    // (ahead.change) first.
    void close_input();

    // The next block of the input appended to the first; false at the end.
    bool extend_first();

    // Input still to be read by the main thread (none after a fault in a
    // table's header, which ends the run in the file's turn).
    bool more_input() const {
        return ahead.stage == Stage::reading && !reader.exhausted() && table.error.empty();
    }

    // Ahead of the file's turn: the stage unopened, or the file opened and
    // its first block done (reading), or all of it read and closed (read,
    // read_failed).
    void run(unsigned thread) override;
};
