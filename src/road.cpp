#include "road.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "coeffs.h"
#include "console.h"
#include "diag.h"
#include "numeric.h"
#include "options.h"
#include "platform.h"
#include "progress.h"
#include "roadjobs.h"
#include "roadturn.h"
#include "rowblocks.h"
#include "scorebatch.h"
#include "scorefile.h"
#include "tablewrite.h"
#include "workers.h"

namespace {

// A temporary file written by the main thread starts its way to disk in
// stretches of this size.
constexpr uint64_t WRITEBACK_BYTES = 8u << 20;

// Complete score files settled together at most (scorebatch), within what
// the registry of temporary files takes.
constexpr unsigned BATCH_FILES = PLATFORM_MAX_TEMPS / 4;

// A data file at most this long may join a batch in its turn: its turn is
// short, so what it shows is held back only for a moment. A longer one (and
// standard input, a pipe) has the batch settled first.
constexpr uint64_t SHORT_FILE_BYTES = TEXT_BLOCK_BYTES;

// Files a run keeps open beside those of a batch and the files read ahead:
// the standard streams, the data file in its turn, its temporary file, its
// directory and the file it replaces, and some to spare.
constexpr uint64_t OPEN_FILES_RESERVED = 16;

// A data file in flight, as the main thread sees it: its job, and the later
// blocks the main thread has read and handed out, in order (also ahead of the
// file's turn, once its job has opened the file).
struct Flight {
    std::unique_ptr<DataFile> file;
    std::deque<std::unique_ptr<DataBlock>> blocks;
};

class Road {
public:
    Road(const Settings &settings, const Coefficients &coeffs,
         const std::vector<unsigned char> &include_mask, const std::string &extension,
         const Console &console, WorkerPool &pool, const std::vector<const char *> &paths);
    // Unwound by an exception (memory that could not be had): no job may go
    // on with what is freed here.
    ~Road();
    Road(const Road &) = delete;
    Road &operator=(const Road &) = delete;

    void drive();

private:
    // Before an error ends the run: the progress line goes, and no job runs
    // any more (none may create a temporary file after the run removed them).
    static void halt(void *road);

    Flight *next_to_read();
    bool short_turn(DataFile &f);
    void start_file();
    void read_block(Flight &f);
    void begin(DataFile &f);
    void commit(DataFile &f, DataBlock &b);
    void start_writeback(DataFile &f);
    void finish(DataFile &f);
    void put_in_place(DataFile &f);

    const Settings &settings;
    const Console &console;
    const std::string &extension;
    WorkerPool &pool;
    const std::vector<const char *> &paths;
    const unsigned window;
    RunFiles run_files;
    ProgressLine progress;
    RoadWork work;
    bool read_ahead = false;    // files may be opened before their turn
    bool stdin_ended = false;   // a "-" has read standard input to its end
    size_t next_path = 0;
    std::deque<Flight> files;  // in flight, in order
    std::optional<Turn> turn;  // the first file's, once its turn has come
    struct {
        std::vector<std::unique_ptr<DataFile>> files;
        std::vector<std::unique_ptr<DataBlock>> blocks;
    } spare;  // jobs kept for their buffers
    std::optional<ScoreBatch> batch;  // complete score files not yet in place
    RowBlockResult rest;  // the part of a block beyond its text limit
    ErrorExitHook hook{&Road::halt, this};
};

// The paths no score file may replace.
std::vector<std::string> input_paths(const Settings &s, const std::vector<const char *> &paths) {
    std::vector<std::string> inputs;
    inputs.push_back(*s.fsc_file);
    for (const char *p : paths)
        if (!names_standard_input(p))
            inputs.push_back(p);
    return inputs;
}

Road::Road(const Settings &s, const Coefficients &c, const std::vector<unsigned char> &mask,
           const std::string &extension, const Console &console, WorkerPool &pool,
           const std::vector<const char *> &paths)
    : settings(s), console(console), extension(extension), pool(pool), paths(paths),
      window(jobs_in_flight(pool, TEXT_BLOCK_BYTES + BLOCK_TEXT_LIMIT)),
      run_files(input_paths(s, paths)), work(s, c, mask.data(), pool.threads()) {
    // The progress line of long files: only on a terminal, and only when
    // progress lines are shown and go elsewhere.
    progress.enable(!s.quiet && console.stream != stderr && platform_stderr_is_terminal());
    // With one thread, nothing is done ahead of its turn. Nor when few files
    // may be open at once: files opened ahead must never take the place of
    // the one whose turn it is.
    const uint64_t open_files = platform_open_file_limit();
    read_ahead = pool.threads() > 1 && open_files >= 256;
    // Each file of a batch keeps up to four files open (scorebatch); the
    // replaced files let go on the pool one each, when there is room.
    const unsigned letting = open_files >= 256 ? window : 0;
    const uint64_t reserved = OPEN_FILES_RESERVED + (read_ahead ? window : 0) + letting;
    // Two batches at once: one on its way to the disk, one gathered.
    const uint64_t room = open_files > reserved ? (open_files - reserved) / 8 : 1;
    batch.emplace(pool, (unsigned)std::clamp<uint64_t>(room, 1, BATCH_FILES), letting);
}

Road::~Road() {
    if (!files.empty()) {
        progress.erase();
        pool.stop();
    }
    // Unwound (memory that could not be had): the score files complete
    // before stay, as file by file, and what their turns showed comes out.
    batch->settle(true);
}

void Road::halt(void *road) {
    Road &r = *static_cast<Road *>(road);
    r.progress.erase();
    r.pool.stop();
    // The score files complete before the error are put in place, and what
    // the turns after them showed comes out before the error; unless one of
    // them fails, which is then the error of the run.
    r.batch->settle(true);
}

// The file whose blocks the main thread reads next: the first one in flight
// whose input is not all read, once its job has opened it (or its turn has).
Flight *Road::next_to_read() {
    for (size_t i = 0; i < files.size(); i++) {
        DataFile &f = *files[i].file;
        const bool in_turn = i == 0 && turn;
        if (!in_turn && !pool.finished(f))
            return nullptr;  // not known yet
        if (f.more_input())
            return &files[i];
        if (f.ahead.stage == Stage::unopened)
            return nullptr;  // opened in its turn
    }
    return nullptr;
}

void Road::start_file() {
    std::unique_ptr<DataFile> f = reuse_or_make(spare.files);
    const char *path = paths[next_path++];
    // Standard input is read only in its turn.
    const bool standard_input = names_standard_input(path);
    f->prepare(work, path, standard_input ? std::string() : score_file_name(path, extension),
               read_ahead && !standard_input);
    pool.submit(*f);
    files.push_back(Flight{std::move(f), {}});
}

void Road::read_block(Flight &f) {
    std::unique_ptr<DataBlock> b = reuse_or_make(spare.blocks);
    b->work = &work;
    b->columns = f.file->first.columns;
    b->format = f.file->first.format;
    b->skip = b->skipped_lines = 0;
    if (!f.file->reader.next(b->text, TEXT_BLOCK_BYTES)) {
        spare.blocks.push_back(std::move(b));
        return;
    }
    pool.submit(*b);
    f.blocks.push_back(std::move(b));
}

// The file's turn: its File line, the file opened if its job did not, and
// the verdict on its score file.
void Road::begin(DataFile &f) {
    pool.wait(f);
    turn.emplace();
    Ahead &a = f.ahead;
    const bool standard_input = names_standard_input(f.path);
    const bool unopened = a.stage == Stage::unopened;
    if (unopened)
        a.in = !standard_input ? platform_open_read(f.path) : stdin_ended ? nullptr : stdin;
    console_file(console, f.path);
    if (settings.debug)
        DEBUG_TRACE("scanning file\n");
    if (unopened && !a.in && !standard_input)
        FATAL("opening %s\n", f.path);
    if (unopened)
        f.read_first(0);
    // A failed read may be what left the header short: it is told first.
    if (!f.table.error.empty() && f.reader.failed())
        read_failed(f);
    if (!f.table.error.empty())
        FATAL("%s: %s", f.path, f.table.error.c_str());
    if (work.rows.table && f.table.columns.row_names)
        console_note(console, "the first field of each row is its row name, which the header "
                              "line does not name (--row-names=no turns this off)");
    // Decompressed or converted bytes are no share of the file's size.
    const bool size_known = a.size.has_value() && !f.reader.converted();
    progress.start(ProgressLine::Clock::now(), size_known, a.size.value_or(0));
    if (standard_input) {
        turn->verdict = ScoreVerdict::standard_output;
        return;
    }
    turn->verdict = run_files.verdict(a.score.name());
    // Refused before anything is written, with its reason, rather than
    // failing at the rename.
    if (turn->verdict == ScoreVerdict::to_file && !platform_may_replace(a.score.name().c_str()))
        turn->verdict = ScoreVerdict::refused_owner;
    if (turn->verdict == ScoreVerdict::to_file && !a.score.opened() && !a.score.open())
        turn->verdict = ScoreVerdict::not_opened;
}

// Takes a block back: its score text sent on, its rows checked and counted,
// and the part beyond the block's text limit done here.
void Road::commit(DataFile &f, DataBlock &b) {
    std::string_view lines = b.text.text();
    const RowBlockResult *r = &b.result;
    for (;;) {
        send_text(*turn, f.ahead.score, work, *r);
        take_rows(*turn, f, work, *r);
        lines.remove_prefix(r->consumed);
        if (lines.empty())
            break;
        score_rows(work.rows, lines, work.scratch[0], rest, BLOCK_TEXT_LIMIT, b.columns, b.format);
        r = &rest;
    }
    turn->bytes_done += b.text.size;
    if (!output_held())  // a short file's turn: over in a moment
        progress.update(turn->bytes_done, ProgressLine::Clock::now());
    start_writeback(f);
}

// A temporary file that replaces a score file starts its way to disk in
// stretches, on the pool's threads.
void Road::start_writeback(DataFile &f) {
    ScoreFile &score = f.ahead.score;
    Turn &t = *turn;
    if (!score.stream() || !score.replaces() || t.text_bytes - t.written_back < WRITEBACK_BYTES ||
        fflush(score.stream()) != 0)
        return;
    auto w = std::make_unique<WriteBack>();
    w->out = score.stream();
    w->offset = t.written_back;
    w->length = t.text_bytes - t.written_back;
    t.written_back = t.text_bytes;
    pool.submit(*w);
    t.writebacks.push_back(std::move(w));
    if (t.writebacks.size() > window) {  // long done: let it go
        pool.wait(*t.writebacks.front());
        t.writebacks.pop_front();
    }
}

// Every row of the file is in: the Rows line, and the score file put in
// place.
void Road::finish(DataFile &f) {
    progress.erase();
    if (f.ahead.in) {
        if (f.ahead.in == stdin)
            stdin_ended = true;
        f.close_input();
    }
    if (f.ahead.stage == Stage::read_failed)
        read_failed(f);
    if (f.ahead.change == InputChange::shrank)
        FATAL("%s: the file became shorter while it was read\n", f.path);
    if (f.ahead.change == InputChange::replaced)
        FATAL("%s: the file was replaced or removed while it was read\n", f.path);
    console_rows(console, f.path, turn->rows);
    warn_rows(*turn, f, work, settings);
    if (settings.debug) {  // the stages, as the traces name them
        DEBUG_TRACE("reading file\n");
        DEBUG_TRACE(settings.inverse ? "korvex()\n" : "standardize()\n");
        DEBUG_TRACE(settings.inverse ? "unstandardize()\n" : "korvex()\n");
        DEBUG_TRACE("writefile()\n");
    }
    put_in_place(f);
    turn.reset();
}

// The verdict on the score file carried out: refused, or renamed into place
// (with syncing on, in a batch: scorebatch).
void Road::put_in_place(DataFile &f) {
    ScoreFile &score = f.ahead.score;
    if (!verdict_to_file(turn->verdict, score.name()))
        return;
    for (auto &w : turn->writebacks)
        pool.wait(*w);
    turn->writebacks.clear();
    if (!platform_syncing()) {
        if (!score.put_in_place())
            FATAL("writing %s\n", score.name().c_str());
        run_files.record_written(score.name(), score.identity());
        batch->let_go(score.let_go());
        return;
    }
    // A write that failed is reported now; the sync and the rename follow
    // with the batch. Until then no later data file of the run may write
    // this score file either.
    if (!score.flush() || (platform_syncs_together() && !score.close()))
        FATAL("writing %s\n", score.name().c_str());
    run_files.record_written(score.name(), score.identity());
    const auto now = ScoreBatch::Clock::now();
    batch->add(std::move(score), now);
    if (batch->due(now))
        batch->settle(false);
}

// The file's turn can join the batch: it is over in a moment (all read
// ahead, or a short regular file).
bool Road::short_turn(DataFile &f) {
    pool.wait(f);
    const Stage stage = f.ahead.stage;
    if (stage == Stage::read || stage == Stage::read_failed)
        return true;
    uint64_t size = 0;
    return stage == Stage::unopened && !names_standard_input(f.path) &&
           platform_is_regular_file(f.path, &size) && size <= SHORT_FILE_BYTES;
}

void Road::drive() {
    for (;;) {
        // Keep the threads busy: blocks of the file being read, and files
        // started ahead of their turn, up to the window each.
        for (;;) {
            // Input that has not arrived (a pipe) is waited for only when
            // every block before it has gone out.
            Flight *s = next_to_read();
            if (s && s->blocks.size() < window && (s->blocks.empty() || s->file->reader.ready())) {
                read_block(*s);
                continue;
            }
            if (next_path < paths.size() && files.size() < window) {
                start_file();
                continue;
            }
            break;
        }
        if (files.empty()) {
            batch->settle(true);
            return;
        }
        Flight &front = files.front();
        DataFile &f = *front.file;
        if (!turn) {
            if (!batch->empty() && !short_turn(f))
                batch->settle(true);
            begin(f);
            commit(f, f.first);
        } else if (!front.blocks.empty()) {
            std::unique_ptr<DataBlock> b = std::move(front.blocks.front());
            front.blocks.pop_front();
            pool.wait(*b);
            commit(f, *b);
            spare.blocks.push_back(std::move(b));
        } else if (f.more_input()) {
            read_block(front);
        } else {
            finish(f);
            spare.files.push_back(std::move(front.file));
            files.pop_front();
        }
    }
}

}  // namespace

void process_datafiles(const Settings &settings, const Coefficients &coeffs,
                       const std::vector<unsigned char> &include_mask,
                       const std::string &extension, const Console &console, WorkerPool &pool,
                       const std::vector<const char *> &paths) {
    if (paths.empty())
        return;
    Road road(settings, coeffs, include_mask, extension, console, pool, paths);
    road.drive();
}
