#include "scorebatch.h"

#include <string>
#include <utility>
#include <vector>

#include "platform.h"

namespace {

// A batch is settled once its first file has waited this long: the output
// of the files after it is held meanwhile, and the user sees nothing of them.
constexpr std::chrono::milliseconds HOLD_AT_MOST{250};

}  // namespace

ScoreBatch::ScoreBatch(WorkerPool &pool, unsigned max_files, unsigned let_go_window)
    : pool(pool), max_files(std::max(max_files, 1u)), let_go_window(let_go_window) {}

ScoreBatch::~ScoreBatch() {
    for (auto &g : letting_go)
        pool.wait(*g);
}

void ScoreBatch::add(ScoreFile score, Clock::time_point now) {
    if (files.empty())
        first_added = now;
    else
        files.back()->after = take_held_output();
    auto p = std::make_unique<Pending>();
    p->score = std::move(score);
    files.push_back(std::move(p));
    hold_output(true);
}

bool ScoreBatch::due(Clock::time_point now) const {
    return !files.empty() && (files.size() >= max_files || now - first_added >= HOLD_AT_MOST);
}

void ScoreBatch::settle() {
    hold_output(false);
    HeldOutput tail = take_held_output();  // after the last file
    if (files.empty()) {
        write_held_output(tail);
        return;
    }
    const size_t n = files.size();
    std::vector<FILE *> streams;
    for (auto &p : files)
        streams.push_back(p->score.stream());
    size_t failed = n;
    if (!platform_sync_together(streams.data(), n, failed)) {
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
    for (size_t i = 0; i < n; i++) {
        Pending &p = *files[i];
        if (i == failed || !p.score.put_in_place()) {
            // As file by file: nothing after this one is put in place or
            // shown. Its temporary file and the later ones go when the run
            // ends.
            const std::string name = p.score.name();
            files.clear();
            FATAL("writing %s\n", name.c_str());
        }
        let_go(p.score.let_go());
        write_held_output(p.after);
    }
    files.clear();
    platform_sync_directories();
    write_held_output(tail);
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
