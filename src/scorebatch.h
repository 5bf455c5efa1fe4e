// scorebatch: complete score files on their way to the disk, put in place in
// order, and the output that comes after them held back until they are.
//
// A run's outcome (standard output, standard error, the exit status, the
// files left) is that of settling each score file (written, synced, renamed)
// before the next data file's first line is printed. Syncing file by file
// costs a journal commit per file; a batch costs one sync per file system
// (platform_sync_together) where the system reports every error that way,
// or the files' own syncs side by side on the pool. So the complete score
// files of consecutive data files are gathered in a batch, and what the
// turns of the data files after the first one would show is held back
// (diag's hold) while they are: once the batch is settled, the files are
// renamed in order, and after each one the output of the turn that came
// after it is let out. A file that fails ends the run with "writing NAME"
// at its place in that order; what was held after it is dropped, and the
// later files of the batch are never put in place (their temporary files
// go when the run ends). Seen from outside, nothing tells a batch from
// settling file by file.
//
// Where the file systems are synced at once, a batch's sync runs on the pool
// while the files after it are scored and written, and the batch is renamed
// into place when the next one is gathered.
//
// What a batch holds open is bounded (max_files): each file keeps its
// directory and the file it replaces open until it is put in place, and its
// temporary file where each file is synced on its own; the directories
// renamed into stay open until the next sync of their file system.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "diag.h"
#include "roadjobs.h"
#include "scorefile.h"
#include "workers.h"

class ScoreBatch {
public:
    using Clock = std::chrono::steady_clock;

    // `max_files` at most gathered in a batch (at least 1), and as many on
    // their way to the disk; `let_go_window`: replaced score files let go on
    // the pool at once (0: at once on the caller).
    ScoreBatch(WorkerPool &pool, unsigned max_files, unsigned let_go_window);
    // Waits for the files being let go.
    ~ScoreBatch();
    ScoreBatch(const ScoreBatch &) = delete;
    ScoreBatch &operator=(const ScoreBatch &) = delete;

    bool empty() const { return files.empty(); }

    // A complete score file (flushed, or closed where the file systems are
    // synced at once; recorded in RunFiles) joins the batch; from now on the
    // run's output is held until it is in place.
    void add(ScoreFile score, Clock::time_point now);

    // The files gathered fill a batch, or the first of them has waited long
    // enough: settle(false) before more output is held.
    bool due(Clock::time_point now) const;

    // The files whose sync is on its way renamed into place once it is done,
    // in order, the output held after each let out after it; then the files
    // gathered since: with `all`, or where each file is synced on its own,
    // synced and renamed at once (the directories renamed into synced);
    // otherwise their sync started on the pool, to be renamed by the next
    // settle while the run goes on. A failure ends the run (FATAL) where
    // file-by-file settling would have.
    void settle(bool all);

    // A replaced score file (ScoreFile::let_go) let go on the pool, a window
    // of them at most; -1: nothing.
    void let_go(int held);

private:
    struct Pending {
        ScoreFile score;
        HeldOutput after;  // the output from its addition to the next one's
        Settle sync;       // where the files are synced one by one
    };
    // One sync of the file systems of the files on their way.
    struct SyncTogether : Job {
        std::vector<std::string> temps;
        size_t failed = 0;
        void run(unsigned) override;
    };

    // Syncs the first `count` files (in_flight of them already on their way)
    // and puts them in place.
    void put_in_place(size_t count, size_t failed);
    void start_sync();
    void wait_for_sync();

    WorkerPool &pool;
    const unsigned max_files, let_go_window;
    const bool together;  // platform_syncs_together
    std::deque<std::unique_ptr<Pending>> files;  // oldest first
    size_t in_flight = 0;  // the first files, whose sync is on its way
    SyncTogether sync_job;
    Clock::time_point first_gathered{};  // of the files after those
    std::deque<std::unique_ptr<LetGo>> letting_go;  // in flight, oldest first
};
