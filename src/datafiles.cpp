#include "datafiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "coeffs.h"
#include "console.h"
#include "diag.h"
#include "korvex.h"
#include "numfmt.h"
#include "options.h"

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

// ---------------------------------------------------------------------------
// Score files

// Opens the temporary file of the score file; on failure sink.out stays null.
static void open_score_file(ScoreSink &sink) {
    sink.out = platform_create_temp_beside(sink.name, sink.temp);
}

static void write_score_text(ScoreSink &sink, const char *text, size_t size) {
    if (sink.out && sink.ok && size && fwrite(text, 1, size, sink.out) != size)
        sink.ok = false;
}

// Ends the score file: everything written and closed, then renamed over the
// target; otherwise the run ends, and the temporary file goes with it
// (diag removes the tracked temporary files) while the target stays as it was.
static void finish_score_file(ScoreSink &sink) {
    bool ok = sink.ok;
    if (fflush(sink.out) != 0 || ferror(sink.out))
        ok = false;
    if (fclose(sink.out) != 0)
        ok = false;
    sink.out = nullptr;
    if (!ok || !platform_replace_file(sink.temp, sink.name))
        FATAL("writing %s\n", sink.name.c_str());
}

// ---------------------------------------------------------------------------
// Rows: read in blocks, transformed, formatted

// Rows are processed in blocks of at most this many bytes of input values,
// so memory stays bounded whatever the number of rows.
static constexpr uint64_t BLOCK_BYTES = 4u << 20;
// Score text is written in pieces of about this size.
static constexpr size_t OUTPUT_CHUNK = 1u << 20;

static void ensure_matrix(Matrix &m, uint64_t rows, uint64_t cols) {
    if (m.data.size() < rows * cols || m.data.empty())
        m = alloc_matrix(rows, cols);
    m.rows = rows;
    m.cols = cols;
}

// One data file on its way to its score file: a block of input rows, the
// transforms, and the score text gathered into large writes.
struct FileJob {
    const Run &run;
    DataWork &work;
    ScoreSink &sink;
    const char *path;
    const double *mean_in = nullptr;   // mean subtracted by standardize, or null
    const double *mean_out = nullptr;  // mean added by unstandardize, or null
    uint64_t nvars = 0, scores = 0, block_rows = 0;
    uint64_t filled = 0;  // rows of the current block read so far
    size_t used = 0;      // bytes of score text gathered
    size_t flush_at = 0;  // gathered text is written from this size on
    MissingRows missing{};  // rows read so far with missing values
};

static void start_job(FileJob &j) {
    const Coefficients &c = j.run.coeffs;
    const Settings &s = j.run.settings;
    j.nvars = c.nvars;
    j.scores = s.scores;
    j.mean_in = s.mean_input && c.has_mean ? c.mean.data() : nullptr;
    j.mean_out = s.mean_output && c.has_mean ? c.mean.data() : nullptr;
    uint64_t rows = BLOCK_BYTES / std::max<uint64_t>(1, j.nvars * 8);
    j.block_rows = std::max<uint64_t>(1, std::min(rows, j.work.block_rows_max));
    ensure_matrix(j.work.input, j.block_rows, j.nvars);
    ensure_matrix(j.work.output, j.block_rows, j.scores);
    // Room for the longest row of text: every value and its separator.
    const size_t row_text_max = j.scores * (FORMAT_E_MAX + 1) + 1;
    j.work.text.resize(std::max(OUTPUT_CHUNK, row_text_max) + row_text_max);
    j.flush_at = j.work.text.size() - row_text_max;
}

static void write_text(FileJob &j) {
    write_score_text(j.sink, j.work.text.data(), j.used);
    j.used = 0;
}

// Transforms the rows of the block and formats their scores. Score text is
// only produced while the score file is being written. On standard output
// the block's scores go out at once.
static void flush_block(FileJob &j) {
    const uint64_t nb = j.filled;
    j.filled = 0;
    if (!nb || !j.sink.out || !j.sink.ok)
        return;
    const Coefficients &c = j.run.coeffs;
    double *in = j.work.input.data.data();
    double *o = j.work.output.data.data();
    const double *fsc = c.fsc.data.data();
    if (j.run.settings.inverse) {
        multiply_rows(in, nb, j.nvars, fsc, c.fsc.cols, j.scores, o, j.scores);
        unstandardize(o, nb, j.scores, j.scores, c.std.data(), j.mean_out);
    } else {
        standardize(in, nb, j.nvars, c.std.data(), j.mean_in);
        multiply_rows(in, nb, j.nvars, fsc, c.fsc.cols, j.scores, o, j.scores);
    }
    char *text = j.work.text.data();
    for (uint64_t i = 0; i < nb; i++) {
        char *p = text + j.used;
        const double *row = o + i * j.scores;
        for (uint64_t k = 0; k < j.scores; k++) {
            if (k)
                *p++ = ' ';
            p = format_e(p, row[k], 7);
        }
        *p++ = '\n';
        j.used = p - text;
        if (j.used >= j.flush_at)
            write_text(j);
    }
    if (j.sink.streaming) {
        write_text(j);
        flush_standard_output();
    }
}

// One more row, from physical line `line_number`: the line's values, the
// columns after them zero, or missing when the line holds text there.
static void take_row(FileJob &j, std::string_view line, uint64_t line_number) {
    double *row = j.work.input.row(j.filled++);
    std::fill(row, row + j.nvars, 0.0);
    DataRow r = parse_data_row(line, row, j.run.include_mask.data(), j.nvars);
    if (r.count > j.nvars) {
        if (j.sink.streaming) {  // the rows before this one are on their way already
            j.filled--;
            flush_block(j);
        }
        FATAL("\nnumber of variables in std (%d)\nand in %s (%d) mismatch.\n", (int)j.nvars,
              j.path, (int)r.count);  // 32-bit signed numbers: the message's documented form
    }
    if (r.missing)
        note_missing_row(j.missing, line_number);
    if (j.filled == j.block_rows)
        flush_block(j);
}

// Reads every row of `in`, checks it, and writes its scores to the sink
// (when it is open). Returns the number of rows; `missing` receives the rows
// with missing values.
static uint64_t score_rows(Run &run, FILE *in, const char *path, ScoreSink &sink,
                           MissingRows &missing) {
    FileJob j{run, run.work, sink, path};
    start_job(j);
    LineReader &lines = run.work.lines;
    reader_start(lines, in);
    std::string_view line;
    uint64_t rows = 0;
    for (; read_line(lines, line); rows++)
        take_row(j, line, lines.line_number);
    flush_block(j);
    write_text(j);
    if (ferror(in))
        FATAL("reading %s\n", path);
    missing = j.missing;
    return rows;
}

// The warning that follows the Rows line of a file whose rows held text
// where a number should be.
static void warn_missing_rows(const char *path, const MissingRows &missing) {
    if (missing.rows)
        WARNING("%s: %llu rows hold text where a number should be, first at line %llu; their "
                "missing values are nan\n",
                path, (unsigned long long)missing.rows, (unsigned long long)missing.first_line);
}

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

bool names_standard_input(const char *path) { return strcmp(path, "-") == 0; }

// Standard input's rows, their scores on standard output.
static void process_standard_input(Run &run, const char *path) {
    const Settings &s = run.settings;
    console_file(run.console, path);
    if (s.debug)
        DEBUG_TRACE("scanning file\n");
    ScoreSink sink;
    sink.out = stdout;
    sink.streaming = true;
    uint64_t rows = 0;
    MissingRows missing;
    if (!run.stdin_ended) {
        rows = score_rows(run, stdin, path, sink, missing);
        run.stdin_ended = true;
    }
    console_rows(run.console, path, rows);
    warn_missing_rows(path, missing);
    if (s.debug)
        trace_stages(s.inverse);
}

void process_datafile(Run &run, const char *path) {
    if (names_standard_input(path))
        return process_standard_input(run, path);
    const Settings &s = run.settings;
    FILE *in = platform_open_read(path);
    console_file(run.console, path);
    if (s.debug)
        DEBUG_TRACE("scanning file\n");
    if (!in)
        FATAL("opening %s\n", path);

    ScoreSink sink;
    sink.name = score_file_name(path, run.extension);
    const bool refused = is_input(run.inputs, sink.name);
    if (!refused)
        open_score_file(sink);
    MissingRows missing;
    const uint64_t rows = score_rows(run, in, path, sink, missing);
    fclose(in);

    console_rows(run.console, path, rows);
    warn_missing_rows(path, missing);
    if (s.debug)
        trace_stages(s.inverse);
    if (refused)
        FATAL("not overwriting input file %s\n", sink.name.c_str());
    if (!sink.out)
        FATAL("opening %s\n", sink.name.c_str());
    finish_score_file(sink);
}
