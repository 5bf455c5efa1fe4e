#include "datafiles.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "coeffs.h"
#include "diag.h"
#include "numeric.h"
#include "numfmt.h"
#include "options.h"
#include "platform.h"
#include "textio.h"

// ---------------------------------------------------------------------------
// Include list

// Reads a decimal integer with an optional sign after optional white space,
// as scanf's "%ld" does. Returns false when there is no number at *p.
static bool scan_long(const char *&p, int64_t &value) {
    const char *q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r'))
        q++;
    bool negative = false;
    if (*q == '-' || *q == '+')
        negative = *q++ == '-';
    if (*q < '0' || *q > '9')
        return false;
    int64_t v = 0;
    for (; *q >= '0' && *q <= '9'; q++)  // saturates where strtol would
        v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (*q - '0');
    value = negative ? -v : v;
    p = q;
    return true;
}

static const char *skip_blanks_and_commas(const char *p) {
    while (*p == ',' || *p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    return p;
}

static const char *skip_digits(const char *p) {
    while (*p >= '0' && *p <= '9')
        p++;
    return p;
}

std::vector<unsigned char> build_include_mask(const char *list, uint64_t nvars, int quiet) {
    std::vector<unsigned char> mask;
    try {
        mask.assign(nvars, list ? 0 : 1);
    } catch (...) {
        FATAL_ALLOCATING(nvars);
    }
    if (!list)
        return mask;
    const int64_t n = (int64_t)nvars;
    const char *p = list;
    for (;;) {
        p = skip_blanks_and_commas(p);
        // "%ld - %ld": a number, then optionally white space, "-", a number.
        int64_t lo = -1, hi = -1;
        const char *q = p;
        if (!scan_long(q, lo))
            break;
        int converted = 1;
        const char *r = q;
        while (*r == ' ' || (*r >= '\t' && *r <= '\r'))
            r++;
        if (*r == '-') {
            r++;
            if (scan_long(r, hi))
                converted = 2;
        }
        if (lo <= 0)
            break;
        if (hi < 0) {
            hi = lo;
            if (!quiet)
                printf("%" PRId64 ", ", lo);
        } else {
            if (hi < lo)
                std::swap(lo, hi);
            if (!quiet)
                printf("%" PRId64 "-%" PRId64 ", ", lo, hi);
            if (lo <= 0)  // a range such as 5-0 names no column below 1: the list ends
                break;
        }
        if (lo > n)
            break;
        if (hi > n)
            hi = n;
        for (int64_t k = lo - 1; k < hi; k++)
            mask[k] = 1;
        // Move past the item.
        const char *next = skip_blanks_and_commas(skip_digits(p));
        if (converted == 2)
            next = skip_blanks_and_commas(skip_digits(skip_blanks_and_commas(next + 1)));
        if (next == p)
            break;
        p = next;
    }
    if (!quiet)
        fputs("\n", stdout);
    return mask;
}

// ---------------------------------------------------------------------------
// Score file names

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

// ---------------------------------------------------------------------------
// Reading, transforming and writing a data file

// Rows are processed in blocks of at most this many bytes of input values,
// so memory stays bounded whatever the number of rows.
static constexpr uint64_t BLOCK_BYTES = 4u << 20;
// Score text is written in pieces of about this size.
static constexpr size_t OUTPUT_CHUNK = 1u << 20;

// The temporary file of the score file being written, removed if the run
// ends on an error before it is renamed into place.
static std::string pending_temp;

static void remove_pending_temp() {
    if (!pending_temp.empty())
        platform_remove_file(pending_temp);
    pending_temp.clear();
}

static void report_too_many_values(const char *path, uint64_t nvars, uint64_t count) {
    FATAL("\nnumber of variables in std (%d)\nand in %s (%d) mismatch.\n", (int)nvars, path,
          (int)count);
}

// The line reader of data files, kept from file to file so that its buffer
// is allocated once per run, not once per file.
static LineReader data_lines;

// First pass: counts the rows and checks their widths without converting a
// number.
static uint64_t count_rows(FILE *f, const char *path, uint64_t nvars) {
    LineReader &lines = data_lines;
    reader_start(lines, f);
    std::string_view line;
    uint64_t rows = 0;
    while (read_line(lines, line)) {
        uint64_t count = count_values(line);
        if (count > nvars)
            report_too_many_values(path, nvars, count);
        rows++;
    }
    if (ferror(f))
        FATAL("reading %s\n", path);
    return rows;
}

static void index_inputs(DataRun &run) {
    for (const std::string &p : run.inputs) {
        run.input_paths.insert(p);
        FileIdentity id;
        if (platform_file_identity(p.c_str(), id))
            run.input_ids.insert(id);
    }
    run.inputs_indexed = true;
}

static bool is_input(DataRun &run, const std::string &name) {
    if (!run.inputs_indexed)
        index_inputs(run);
    if (run.input_paths.count(name))
        return true;
    FileIdentity id;
    return platform_file_identity(name.c_str(), id) && run.input_ids.count(id);
}

struct Workspace {
    Matrix input;   // block rows x nvars
    Matrix output;  // block rows x scores
    std::vector<char> text;
};

// Reused from file to file: many small files cost no allocation each.
static Workspace workspace;

static void ensure_matrix(Matrix &m, uint64_t rows, uint64_t cols) {
    if (m.data.size() < rows * cols || m.data.empty())
        m = alloc_matrix(rows, cols);
    m.rows = rows;
    m.cols = cols;
}

// One data file on its way to its score file: a block of input rows, the
// transforms, and the score text gathered into large writes.
struct FileJob {
    const Settings *s;
    const Coefficients *c;
    const unsigned char *mask;
    const char *path;
    const double *mean_in;   // mean subtracted by standardize, or null
    const double *mean_out;  // mean added by unstandardize, or null
    uint64_t nvars, scores, block_rows;
    uint64_t filled = 0;     // rows of the current block read so far
    FILE *out = nullptr;     // the temporary score file, or null when not writing
    bool write_ok = true;
    char *text = nullptr;
    size_t used = 0, flush_at = 0;
};

static void start_job(FileJob &j, DataRun &run, const char *path, uint64_t rows_hint) {
    const Settings &s = *run.settings;
    const Coefficients &c = *run.coeffs;
    j.s = &s;
    j.c = &c;
    j.mask = run.include_mask->data();
    j.path = path;
    j.nvars = c.nvars;
    j.scores = s.scores;
    j.mean_in = s.mean_input && c.has_mean ? c.mean.data() : nullptr;
    j.mean_out = s.mean_output && c.has_mean ? c.mean.data() : nullptr;
    uint64_t rows = BLOCK_BYTES / std::max<uint64_t>(1, j.nvars * 8);
    rows = std::min(rows, std::max<uint64_t>(run.block_rows_max, 1));
    j.block_rows = std::max<uint64_t>(1, std::min(rows, std::max<uint64_t>(rows_hint, 1)));
    Workspace &w = workspace;
    ensure_matrix(w.input, j.block_rows, j.nvars);
    ensure_matrix(w.output, j.block_rows, j.scores);
    // Room for the longest row of text: every value and its separator.
    const size_t row_text_max = j.scores * (FORMAT_E_MAX + 1) + 1;
    w.text.resize(std::max(OUTPUT_CHUNK, row_text_max) + row_text_max);
    j.text = w.text.data();
    j.flush_at = w.text.size() - row_text_max;
    j.used = 0;
    j.filled = 0;
}

static void write_text(FileJob &j) {
    if (j.out && j.write_ok && j.used && fwrite(j.text, 1, j.used, j.out) != j.used)
        j.write_ok = false;
    j.used = 0;
}

// The next row of the block; zero until a line is parsed into it.
static double *next_row(FileJob &j) {
    double *row = workspace.input.row(j.filled++);
    std::fill(row, row + j.nvars, 0.0);
    return row;
}

static void add_line(FileJob &j, double *row, std::string_view line) {
    uint64_t count = parse_values(line, row, j.mask, j.nvars);
    if (count > j.nvars)
        report_too_many_values(j.path, j.nvars, count);
}

static void flush_block(FileJob &j);

// One more row: the line's values, or zeros without a line.
static void take_row(FileJob &j, const std::string_view *line) {
    double *row = next_row(j);
    if (line)
        add_line(j, row, *line);
    if (j.filled == j.block_rows)
        flush_block(j);
}

// The input is read: the last rows go out and the file is closed.
static void end_input(FileJob &j, FILE *f) {
    flush_block(j);
    if (ferror(f))
        FATAL("reading %s\n", j.path);
    fclose(f);
}

// Transforms the rows of the block and formats their scores. Score text is
// only produced while a score file is being written.
static void flush_block(FileJob &j) {
    const uint64_t nb = j.filled;
    j.filled = 0;
    if (!nb || !j.out || !j.write_ok)
        return;
    const Coefficients &c = *j.c;
    double *in = workspace.input.data.data();
    double *o = workspace.output.data.data();
    const double *fsc = c.fsc.data.data();
    if (j.s->inverse) {
        korvex(in, nb, j.nvars, fsc, c.fsc.cols, j.scores, o, j.scores);
        unstandardize(o, nb, j.scores, j.scores, c.std.data(), j.mean_out);
    } else {
        standardize(in, nb, j.nvars, c.std.data(), j.mean_in);
        korvex(in, nb, j.nvars, fsc, c.fsc.cols, j.scores, o, j.scores);
    }
    for (uint64_t i = 0; i < nb; i++) {
        char *p = j.text + j.used;
        const double *row = o + i * j.scores;
        for (uint64_t k = 0; k < j.scores; k++) {
            if (k)
                *p++ = ' ';
            p = format_e(p, row[k], 7);
        }
        *p++ = '\n';
        j.used = p - j.text;
        if (j.used >= j.flush_at)
            write_text(j);
    }
}

// Ends the score file: everything written and closed, then renamed over the
// target; otherwise the temporary file goes and the target stays as it was.
static void finish_score_file(FileJob &j, const std::string &temp, const std::string &name) {
    write_text(j);
    bool ok = j.write_ok;
    if (fflush(j.out) != 0 || ferror(j.out))
        ok = false;
    if (fclose(j.out) != 0)
        ok = false;
    j.out = nullptr;
    if (!ok || !platform_replace_file(temp, name))
        FATAL("writing %s\n", name.c_str());
    pending_temp.clear();
    set_failure_cleanup(nullptr);
}

static FILE *create_score_file(const std::string &name, std::string &temp) {
    FILE *out = platform_create_temp_beside(name, temp);
    if (out) {
        pending_temp = temp;
        set_failure_cleanup(remove_pending_temp);
    }
    return out;
}

static void print_rows(const Settings &s, const char *path, uint64_t rows) {
    if (s.quiet)
        printf("rows:%lu file:%s", (unsigned long)(uint32_t)rows, path);
    else
        printf("Rows:      %lu\n", (unsigned long)(uint32_t)rows);
}

// With debug traces the file is read twice, as the traces tell: a first pass
// that counts rows and checks widths, then a second that reads, transforms
// and writes.
static void process_in_two_passes(DataRun &run, FILE *f, const char *path) {
    const Settings &s = *run.settings;
    const uint64_t rows = count_rows(f, path, run.coeffs->nvars);
    print_rows(s, path, rows);
    fclose(f);

    FileJob j;
    start_job(j, run, path, rows);
    DEBUG_TRACE("reading file\n");
    f = platform_open_read(path);
    if (!f)
        FATAL("opening %s\n", path);
    LineReader &lines = data_lines;
    reader_start(lines, f);
    if (s.inverse) {
        DEBUG_TRACE("korvex()\n");
        DEBUG_TRACE("unstandardize()\n");
    } else {
        DEBUG_TRACE("standardize()\n");
        DEBUG_TRACE("korvex()\n");
    }
    DEBUG_TRACE("writefile()\n");

    const std::string name = score_file_name(path, s.extension);
    if (is_input(run, name))
        FATAL("not overwriting input file %s\n", name.c_str());
    std::string temp;
    j.out = create_score_file(name, temp);
    if (!j.out)
        FATAL("opening %s\n", name.c_str());
    // Lines of a file that grew since the first pass are not read; rows of a
    // file that shrank stay zero.
    std::string_view line;
    bool input_left = true;
    for (uint64_t i = 0; i < rows; i++) {
        input_left = input_left && read_line(lines, line);
        take_row(j, input_left ? &line : nullptr);
    }
    end_input(j, f);
    finish_score_file(j, temp, name);
}

// Without traces one pass does it all. What the user sees is the same as
// with two passes: every row is checked before the row count is printed, and
// every error that two passes would report after the count (the score file
// refused, not opened or not written) is reported after it here too, once
// the whole file has been checked.
static void process_in_one_pass(DataRun &run, FILE *f, const char *path) {
    const Settings &s = *run.settings;
    const std::string name = score_file_name(path, s.extension);
    const bool refused = is_input(run, name);
    std::string temp;
    FileJob j;
    start_job(j, run, path, UINT64_MAX);
    j.out = refused ? nullptr : create_score_file(name, temp);
    const bool opened = j.out != nullptr;

    LineReader &lines = data_lines;
    reader_start(lines, f);
    std::string_view line;
    uint64_t rows = 0;
    for (; read_line(lines, line); rows++)
        take_row(j, &line);
    end_input(j, f);
    print_rows(s, path, rows);
    if (refused)
        FATAL("not overwriting input file %s\n", name.c_str());
    if (!opened)
        FATAL("opening %s\n", name.c_str());
    finish_score_file(j, temp, name);
}

void process_datafile(DataRun &run, const char *path) {
    const Settings &s = *run.settings;
    FILE *f = platform_open_read(path);
    if (!s.quiet)
        printf("File:      %s\n", path);
    if (s.debug)
        DEBUG_TRACE("scanning file\n");
    if (!f)
        FATAL("opening %s\n", path);
    if (s.debug)
        process_in_two_passes(run, f, path);
    else
        process_in_one_pass(run, f, path);
}
