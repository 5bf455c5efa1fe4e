#include "datafiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "coeffs.h"
#include "console.h"
#include "diag.h"
#include "korvex.h"
#include "numfmt.h"
#include "options.h"
#include "progress.h"
#include "rowblocks.h"
#include "textblocks.h"
#include "workers.h"

// ---------------------------------------------------------------------------
// Score file names

std::string score_extension(const std::optional<std::string> &given, bool inverse) {
    std::string extension = ".sco";
    if (given) {
        extension.assign((*given)[0] == '.' ? 0 : 1, '.');
        extension += *given;
    }
    if (inverse && extension == ".sco")
        extension = ".tad";
    return extension;
}

std::string score_file_name(std::string_view data_path, std::string_view extension) {
    size_t base = data_path.find_last_of(platform_path_separators);
    base = base == std::string_view::npos ? 0 : base + 1;
    size_t dot = data_path.rfind('.');
    std::string name;
    if (dot != std::string_view::npos && dot > base)
        name.assign(data_path.substr(0, dot));
    else
        name.assign(data_path);
    name += extension;
    return name;
}

static bool is_input(RunInputs &inputs, const std::string &name) {
    if (!inputs.indexed) {
        for (const std::string &p : inputs.paths) {
            inputs.path_set.insert(p);
            FileIdentity id;
            if (platform_file_identity(p.c_str(), id))
                inputs.ids.insert(id);
        }
        inputs.indexed = true;
    }
    if (inputs.path_set.count(name))
        return true;
    FileIdentity id;
    return platform_file_identity(name.c_str(), id) && inputs.ids.count(id);
}

static bool was_written(const RunOutputs &outputs, const std::string &name) {
    if (outputs.paths.count(name))
        return true;
    FileIdentity id;
    return !outputs.ids.empty() && platform_file_identity(name.c_str(), id) &&
           outputs.ids.count(id);
}

static void record_written(RunOutputs &outputs, const std::string &name) {
    outputs.paths.insert(name);
    FileIdentity id;
    if (platform_file_identity(name.c_str(), id))
        outputs.ids.insert(id);
}

// ---------------------------------------------------------------------------
// Score files

// Opens the temporary file of the score file; on failure sink.out stays null.
static void open_score_file(ScoreSink &sink) {
    sink.out = platform_create_temp_beside(sink.name, sink.temp);
    sink.opened = sink.out != nullptr;
}

static void write_score_text(ScoreSink &sink, const char *text, size_t size) {
    if (sink.out && sink.ok && size && fwrite(text, 1, size, sink.out) != size)
        sink.ok = false;
}

// Closes the temporary file, its data on the disk (platform_close_temp);
// false if anything written to it was lost.
static bool close_score_file(ScoreSink &sink) {
    bool ok = sink.ok;
    if (fflush(sink.out) != 0 || ferror(sink.out))
        ok = false;
    if (ok && sink.replaces)
        platform_start_writeback(sink.out);
    if (!platform_close_temp(sink.out))
        ok = false;
    sink.out = nullptr;
    sink.ok = ok;
    return ok;
}

// The score file that the temporary file will replace, if there is one, held
// (platform_hold_file) so that the rename does not free it: another thread
// lets it go. Its replacement starts its way to disk before the rename, which
// would otherwise do that (platform_start_writeback); a new file's data is
// left to the system.
static void hold_replaced(ScoreSink &sink, int &held) {
    held = platform_hold_file(sink.name.c_str());
    sink.replaces = held >= 0;
}

// Ends the score file: everything written and closed, then renamed over the
// target. False when that fails; the temporary file then goes when the run
// ends (diag removes the tracked temporary files) and the target stays as it
// was.
static bool finish_score_file(ScoreSink &sink) {
    if (sink.out && !close_score_file(sink))
        return false;
    return sink.ok && platform_replace_file(sink.temp, sink.name);
}

// The warning that follows the Rows line of a file whose rows held text
// where a number should be.
static void warn_missing_rows(const char *path, const MissingRows &missing) {
    if (missing.rows)
        WARNING("%s: %llu rows hold text where a number should be, first at line %llu; their "
                "missing values are nan\n",
                path, (unsigned long long)missing.rows, (unsigned long long)missing.first_line);
}

bool names_standard_input(const char *path) { return strcmp(path, "-") == 0; }

// The stages of a data file, as the debug traces name them.
static void trace_stages(bool inverse) {
    DEBUG_TRACE("reading file\n");
    if (inverse) {
        DEBUG_TRACE("korvex()\n");
        DEBUG_TRACE("unstandardize()\n");
    } else {
        DEBUG_TRACE("standardize()\n");
        DEBUG_TRACE("korvex()\n");
    }
    DEBUG_TRACE("writefile()\n");
}

// ---------------------------------------------------------------------------
// The road: blocks on every thread, everything seen in file and row order

// A block's score text stops at this size; the caller does the rest of the
// block when it takes the block back. So a block never needs much more memory
// than its lines, whatever the number of rows or scores.
static constexpr size_t BLOCK_TEXT_LIMIT = 4u << 20;

namespace {

// What the jobs of every block read; fixed while the road runs.
struct RoadWork {
    RowWork rows;
    std::vector<RowScratch> scratch;  // one per thread of the pool
};

// A block of a data file's lines and what became of it.
struct DataBlock : Job {
    RoadWork *road = nullptr;
    TextBlock text;
    RowBlockResult result;
    void run(unsigned thread) override {
        score_rows(road->rows, text.text(), road->scratch[thread], result, BLOCK_TEXT_LIMIT);
    }
};

// Lets go of a replaced score file (platform_hold_file) off the caller's
// thread.
struct LetGo : Job {
    int held = -1;
    void run(unsigned) override { platform_let_go(held); }
};

// Starts writing a stretch of a temporary file to disk while the caller
// writes on, so that little is left to write when the file is renamed.
struct WriteBack : Job {
    FILE *out = nullptr;
    uint64_t offset = 0, length = 0;
    void run(unsigned) override { platform_start_writeback(out, offset, length); }
};

// A temporary file written by the caller starts its way to disk in stretches
// of this size.
static constexpr uint64_t WRITEBACK_BYTES = 8u << 20;

// One data file on the road. Its job, run ahead of the file's turn, opens
// the file when it is a regular file and does its first block; when that
// block is the whole file, it also closes the file and writes the score text
// to a temporary file beside the score file. Everything else (the progress
// lines, the checks and errors, the score file renamed into place) waits for
// the file's turn on the caller.
struct DataFile : Job {
    RoadWork *road = nullptr;
    const char *path = nullptr;
    bool ahead = false;        // the job may open the file before its turn
    ScoreSink sink;            // sink.name is set before the job runs
    FILE *in = nullptr;
    bool closed = false;       // the job read the whole file and closed it
    bool read_error = false;   // ... and a read failed
    bool size_known = false;
    uint64_t size = 0;
    BlockReader reader;
    bool first_read = false;
    DataBlock first;           // the first block, done inside this job
    bool text_written = false; // the job wrote the whole score text
    int held = -1;             // the score file to be replaced, held by the job
    // In the caller's hands, in the file's turn:
    std::deque<std::unique_ptr<DataBlock>> blocks;  // later blocks, in order
    std::deque<std::unique_ptr<WriteBack>> writebacks;  // of the temporary file
    uint64_t text_bytes = 0;   // score text written by the caller
    uint64_t written_back = 0; // ... of which writeback was started
    bool begun = false;
    bool refused = false;   // the score file would replace an input
    bool written = false;   // ... or a score file this run wrote
    uint64_t rows = 0;
    uint64_t lines = 0;     // physical lines taken back so far
    MissingRows missing;
    uint64_t bytes_done = 0;

    // The first block, or none when there is no input (standard input read
    // to its end by an earlier "-").
    void read_first(unsigned thread) {
        first.text.size = 0;
        if (in) {
            size_known = platform_regular_file_size(in, size);
            reader.start(in);
            reader.next(first.text, TEXT_BLOCK_BYTES);  // an empty block at the end
        }
        score_rows(road->rows, first.text.text(), road->scratch[thread], first.result,
                   BLOCK_TEXT_LIMIT);
        first_read = true;
    }

    // Input still to be read by the caller.
    bool more_input() const { return in && first_read && !reader.exhausted(); }

    void run(unsigned thread) override {
        if (!ahead || !platform_is_regular_file(path))
            return;  // opened in its turn
        in = platform_open_read(path);
        if (!in)
            return;  // tried again in its turn
        read_first(thread);
        const RowBlockResult &r = first.result;
        if (!reader.exhausted() || r.too_wide || r.consumed < first.text.size)
            return;
        read_error = ferror(in) != 0;
        fclose(in);
        in = nullptr;
        closed = true;
        if (read_error)
            return;
        open_score_file(sink);  // the caller tries again if this fails
        if (!sink.out)
            return;
        hold_replaced(sink, held);
        write_score_text(sink, r.text.data(), r.text_size);
        close_score_file(sink);
        text_written = true;
    }

    // Ready for another file: buffers kept, everything else as new.
    void reset() {
        path = nullptr;
        ahead = false;
        sink = ScoreSink();
        in = nullptr;
        closed = read_error = size_known = first_read = text_written = false;
        size = 0;
        blocks.clear();
        writebacks.clear();
        text_bytes = written_back = 0;
        held = -1;
        begun = refused = written = false;
        rows = lines = bytes_done = 0;
        missing = MissingRows();
    }
};

// Error messages of the road, each reported from its own line.
#define ROAD_FATAL(road, ...)     \
    do {                         \
        (road).halt();           \
        FATAL(__VA_ARGS__);      \
    } while (0)

class Road {
public:
    Road(Run &run, WorkerPool &pool, const std::vector<const char *> &paths)
        : run(run), pool(pool), paths(paths),
          window(jobs_in_flight(pool, TEXT_BLOCK_BYTES + BLOCK_TEXT_LIMIT)) {
        const Settings &s = run.settings;
        const Coefficients &c = run.coeffs;
        RowWork &w = work.rows;
        w.nvars = c.nvars;
        w.scores = s.scores;
        w.mask = run.include_mask.data();
        w.inverse = s.inverse;
        w.std = c.std.data();
        const bool mean_used = s.inverse ? s.mean_output : s.mean_input;
        w.mean = mean_used && c.has_mean ? c.mean.data() : nullptr;
        panels = product_panels(c.fsc.data.data(), c.nvars, c.fsc.cols, s.scores);
        w.panels = panels.data();
        work.scratch.resize(pool.threads());
        // With one thread, nothing is done ahead of its turn. Nor when few
        // files may be open at once: files opened ahead must never take the
        // place of the one whose turn it is.
        ahead = pool.threads() > 1 && platform_open_file_limit() >= 256;
    }

    // Unwound by an exception (memory that could not be had): no job may go
    // on with what is freed here.
    ~Road() {
        if (!files.empty()) {
            run.progress.erase();
            pool.stop();
        }
        for (auto &g : let_go)
            pool.wait(*g);
    }

    void drive();

    // Before an error ends the run: the progress line goes, and no job runs
    // any more (none may create a temporary file after the run removed them).
    void halt() {
        run.progress.erase();
        pool.stop();
    }

private:
    DataFile *streaming();
    void start_file();
    void read_block(DataFile &f);
    void begin(DataFile &f);
    void commit(DataFile &f, DataBlock &b);
    void finish(DataFile &f);

    Run &run;
    WorkerPool &pool;
    const std::vector<const char *> &paths;
    const unsigned window;
    RoadWork work;
    std::vector<double> panels;
    size_t next_path = 0;
    std::deque<std::unique_ptr<DataFile>> files;  // in flight, in order
    std::vector<std::unique_ptr<DataFile>> spare_files;
    std::vector<std::unique_ptr<DataBlock>> spare_blocks;
    std::deque<std::unique_ptr<LetGo>> let_go;  // in flight, oldest first
    bool ahead = false;  // files may be opened before their turn
    RowBlockResult rest;  // the part of a block beyond its text limit
};

// The file whose blocks the caller reads next: the first one in flight whose
// input is not all read, once its job has opened it (or its turn has).
DataFile *Road::streaming() {
    for (auto &f : files) {
        if (!f->begun && !pool.finished(*f))
            return nullptr;  // not known yet
        if (f->more_input())
            return f.get();
        if (!f->begun && !f->closed)
            return nullptr;  // opened in its turn
    }
    return nullptr;
}

void Road::start_file() {
    std::unique_ptr<DataFile> f = reuse_or_make(spare_files);
    f->reset();
    f->road = &work;
    f->first.road = &work;
    f->path = paths[next_path++];
    f->sink.name = score_file_name(f->path, run.extension);
    // Standard input is read only in its turn.
    f->ahead = ahead && !names_standard_input(f->path);
    pool.submit(*f);
    files.push_back(std::move(f));
}

void Road::read_block(DataFile &f) {
    std::unique_ptr<DataBlock> b = reuse_or_make(spare_blocks);
    b->road = &work;
    if (!f.reader.next(b->text, TEXT_BLOCK_BYTES)) {
        spare_blocks.push_back(std::move(b));
        return;
    }
    pool.submit(*b);
    f.blocks.push_back(std::move(b));
}

// The file's turn: its File line, and the file opened if its job did not.
void Road::begin(DataFile &f) {
    pool.wait(f);
    const bool standard_input = names_standard_input(f.path);
    if (standard_input && !run.stdin_ended)
        f.in = stdin;
    else if (!standard_input && !f.in && !f.closed)
        f.in = platform_open_read(f.path);
    console_file(run.console, f.path);
    if (run.settings.debug)
        DEBUG_TRACE("scanning file\n");
    if (standard_input) {
        // Scores go to standard output as they come; a "-" after the first
        // finds standard input at its end.
        f.sink.out = stdout;
        f.sink.opened = f.sink.streaming = true;
        if (!f.in)
            f.closed = true;
    } else if (!f.in && !f.closed) {
        ROAD_FATAL(*this, "opening %s\n", f.path);
    }
    if (!f.first_read)
        f.read_first(0);
    run.progress.start(ProgressLine::Clock::now(), f.size_known, f.size);
    if (!standard_input) {
        f.refused = is_input(run.inputs, f.sink.name);
        f.written = !f.refused && was_written(run.outputs, f.sink.name);
        if (!f.refused && !f.written && !f.sink.opened)
            open_score_file(f.sink);
        if (f.held < 0 && f.sink.opened)
            hold_replaced(f.sink, f.held);
    }
    f.begun = true;
}

// Takes a block back: its rows checked, its score text written (on standard
// output at once).
void Road::commit(DataFile &f, DataBlock &b) {
    const uint64_t nvars = work.rows.nvars;
    std::string_view lines = b.text.text();
    const RowBlockResult *r = &b.result;
    for (;;) {
        if (!f.text_written && !f.refused && !f.written) {
            write_score_text(f.sink, r->text.data(), r->text_size);
            f.text_bytes += r->text_size;
        }
        if (f.sink.streaming && (fflush(stdout) != 0 || ferror(stdout))) {
            halt();
            flush_standard_output();  // reports the failed write
        }
        if (r->too_wide)  // 32-bit signed numbers: the message's documented form
            ROAD_FATAL(*this, "\nnumber of variables in std (%d)\nand in %s (%d) mismatch.\n",
                       (int)nvars, f.path, (int)r->too_wide_count);
        if (r->missing_rows) {
            if (f.missing.rows == 0)
                f.missing.first_line = f.lines + r->first_missing;
            f.missing.rows += r->missing_rows;
        }
        f.rows += r->rows;
        f.lines += r->lines;
        lines.remove_prefix(r->consumed);
        if (lines.empty())
            break;
        score_rows(work.rows, lines, work.scratch[0], rest, BLOCK_TEXT_LIMIT);
        r = &rest;
    }
    f.bytes_done += b.text.size;
    run.progress.update(f.bytes_done, ProgressLine::Clock::now());
    if (f.sink.out && f.sink.replaces && f.text_bytes - f.written_back >= WRITEBACK_BYTES &&
        fflush(f.sink.out) == 0) {
        auto w = std::make_unique<WriteBack>();
        w->out = f.sink.out;
        w->offset = f.written_back;
        w->length = f.text_bytes - f.written_back;
        f.written_back = f.text_bytes;
        pool.submit(*w);
        f.writebacks.push_back(std::move(w));
        if (f.writebacks.size() > window) {  // long done: let it go
            pool.wait(*f.writebacks.front());
            f.writebacks.pop_front();
        }
    }
}

// Every row of the file is in: the Rows line, and the score file put in place.
void Road::finish(DataFile &f) {
    run.progress.erase();
    if (f.in) {
        f.read_error = ferror(f.in) != 0;
        if (f.in == stdin)
            run.stdin_ended = true;
        else
            fclose(f.in);
        f.in = nullptr;
    }
    if (f.read_error)
        ROAD_FATAL(*this, "reading %s\n", f.path);
    console_rows(run.console, f.path, f.rows);
    warn_missing_rows(f.path, f.missing);
    if (run.settings.debug)
        trace_stages(run.settings.inverse);
    if (f.sink.streaming)
        return;
    if (f.refused)
        ROAD_FATAL(*this, "not overwriting input file %s\n", f.sink.name.c_str());
    if (f.written)
        ROAD_FATAL(*this, "not overwriting %s written by this run\n", f.sink.name.c_str());
    if (!f.sink.opened)
        ROAD_FATAL(*this, "opening %s\n", f.sink.name.c_str());
    for (auto &w : f.writebacks)
        pool.wait(*w);
    f.writebacks.clear();
    if (!finish_score_file(f.sink))
        ROAD_FATAL(*this, "writing %s\n", f.sink.name.c_str());
    record_written(run.outputs, f.sink.name);
    if (f.held >= 0) {
        std::unique_ptr<LetGo> g;
        if (let_go.size() >= window) {
            g = std::move(let_go.front());
            let_go.pop_front();
            pool.wait(*g);
        } else {
            g = std::make_unique<LetGo>();
        }
        g->held = std::exchange(f.held, -1);
        pool.submit(*g);
        let_go.push_back(std::move(g));
    }
}

void Road::drive() {
    for (;;) {
        // Keep the threads busy: blocks of the file being read, and files
        // started ahead of their turn, up to the window each.
        for (;;) {
            DataFile *s = streaming();
            if (s && s->blocks.size() < window) {
                read_block(*s);
                continue;
            }
            if (next_path < paths.size() && files.size() < window) {
                start_file();
                continue;
            }
            break;
        }
        if (files.empty())
            return;
        DataFile &f = *files.front();
        if (!f.begun) {
            begin(f);
            commit(f, f.first);
        } else if (!f.blocks.empty()) {
            std::unique_ptr<DataBlock> b = std::move(f.blocks.front());
            f.blocks.pop_front();
            pool.wait(*b);
            commit(f, *b);
            spare_blocks.push_back(std::move(b));
        } else if (f.more_input()) {
            read_block(f);
        } else {
            finish(f);
            spare_files.push_back(std::move(files.front()));
            files.pop_front();
        }
    }
}

}  // namespace

void process_datafiles(Run &run, const std::vector<const char *> &paths) {
    if (paths.empty())
        return;
    Road road(run, *run.pool, paths);
    road.drive();
}
