#include "scorebatch.h"

#include <string>
#include <utility>
#include <vector>

#include "platform.h"

namespace {

// A batch is settled once its first file has waited this long: the output
// of the files after it is held meanwhile, and the user sees nothing of them.
constexpr std::chrono::milliseconds HOLD_AT_MOST{250};

// The sync job's result before it has run.
constexpr size_t NOT_RUN = SIZE_MAX;

}  // namespace

ScoreBatch::ScoreBatch(WorkerPool &pool, unsigned max_files, unsigned let_go_window)
    : pool(pool), max_files(std::max(max_files, 1u)), let_go_window(let_go_window),
      together(platform_syncs_together()) {}

ScoreBatch::~ScoreBatch() {
    if (in_flight)
        pool.wait(sync_job);
    for (auto &g : letting_go)
        pool.wait(*g);
}

void ScoreBatch::SyncTogether::run(unsigned) {
    failed = platform_sync_together(temps.data(), temps.size());
}

void ScoreBatch::add(ScoreFile score, Clock::time_point now) {
    if (files.size() == in_flight)
        first_gathered = now;
    if (files.empty()) {
        // Everything before is in place: what was held since goes out.
        write_held_output(take_held_output());
    } else {
        files.back()->after = take_held_output();
    }
    auto p = std::make_unique<Pending>();
    p->score = std::move(score);
    files.push_back(std::move(p));
    hold_output(true);
}

bool ScoreBatch::due(Clock::time_point now) const {
    const size_t gathered = files.size() - in_flight;
    return gathered && (gathered >= max_files || now - first_gathered >= HOLD_AT_MOST);
}

void ScoreBatch::start_sync() {
    sync_job.temps.clear();
    for (auto &p : files)
        sync_job.temps.push_back(p->score.temp_name());
    in_flight = files.size();
    sync_job.failed = NOT_RUN;
    pool.submit(sync_job);
}

void ScoreBatch::wait_for_sync() {
    pool.wait(sync_job);
    if (sync_job.failed == NOT_RUN)  // dropped by a pool stopped on an error
        sync_job.run(0);
}

void ScoreBatch::put_in_place(size_t count, size_t failed) {
    for (size_t i = 0; i < count; i++) {
        Pending &p = *files.front();
        if (i == failed || !p.score.put_in_place()) {
            // As file by file: nothing after this one is put in place or
            // shown. Its temporary file and the later ones go when the run
            // ends.
            const std::string name = p.score.name();
            files.clear();
            in_flight = 0;
            hold_output(false);
            take_held_output();
            FATAL("writing %s\n", name.c_str());
        }
        let_go(p.score.let_go());
        if (files.size() == 1)  // the last: what came after it so far
            p.after = take_held_output();
        write_held_output(p.after);
        files.pop_front();
    }
    if (files.empty())
        hold_output(false);
}

void ScoreBatch::settle(bool all) {
    if (in_flight) {
        wait_for_sync();
        const size_t count = std::exchange(in_flight, 0);
        put_in_place(count, sync_job.failed);
    }
    if (files.empty()) {
        hold_output(false);
        write_held_output(take_held_output());
        return;
    }
    if (together && !all) {
        start_sync();
        return;
    }
    const size_t n = files.size();
    size_t failed = n;
    if (together) {
        start_sync();
        wait_for_sync();
        in_flight = 0;
        failed = sync_job.failed;
    } else {
        // Side by side: syncs that overlap share the disk's commits.
        for (auto &p : files) {
            p->sync.score = &p->score;
            pool.submit(p->sync);
        }
        for (size_t i = 0; i < n; i++) {
            pool.wait(files[i]->sync);
            if (!files[i]->sync.ok && failed == n)
                failed = i;
        }
    }
    put_in_place(n, failed);
    // The renames on the disk: after a sync of the file system, the next
    // one (or the end of the run) does it; otherwise now.
    if (!together)
        platform_sync_directories();
}

void ScoreBatch::let_go(int held) {
    if (held < 0)
        return;
    if (let_go_window == 0) {
        platform_let_go(held);
        return;
    }
    std::unique_ptr<LetGo> g;
    if (letting_go.size() >= let_go_window) {
        g = std::move(letting_go.front());
        letting_go.pop_front();
        pool.wait(*g);
    } else {
        g = std::make_unique<LetGo>();
    }
    g->held = held;
    pool.submit(*g);
    letting_go.push_back(std::move(g));
}
