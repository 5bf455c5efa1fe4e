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
        FATAL("allocating %d bytes\n", (int)nvars);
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

// First pass: counts the rows and checks their widths without converting a
// number.
static uint64_t count_rows(FILE *f, const char *path, uint64_t nvars) {
    LineReader lines;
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
    if (m.rows * m.cols < rows * cols || m.data.empty())
        m = alloc_matrix(rows, cols);
    m.rows = rows;
    m.cols = cols;
}

static void write_chunk(FILE *out, const char *data, size_t size, bool &ok) {
    if (ok && size && fwrite(data, 1, size, out) != size)
        ok = false;
}

void process_datafile(DataRun &run, const char *path) {
    const Settings &s = *run.settings;
    const Coefficients &c = *run.coeffs;
    const uint64_t nvars = c.nvars;
    const uint64_t scores = s.scores;

    FILE *f = platform_open_read(path);
    if (!s.quiet)
        printf("File:      %s\n", path);
    if (s.debug)
        DEBUG_TRACE("scanning file\n");
    if (!f)
        FATAL("opening %s\n", path);
    const uint64_t rows = count_rows(f, path, nvars);
    if (s.quiet)
        printf("rows:%lu file:%s", (unsigned long)(uint32_t)rows, path);
    else
        printf("Rows:      %lu\n", (unsigned long)(uint32_t)rows);
    fclose(f);

    uint64_t block_rows = std::max<uint64_t>(1, BLOCK_BYTES / std::max<uint64_t>(1, nvars * 8));
    block_rows = std::min({block_rows, std::max<uint64_t>(run.block_rows_max, 1), std::max<uint64_t>(rows, 1)});
    Workspace &w = workspace;
    ensure_matrix(w.input, block_rows, nvars);
    ensure_matrix(w.output, block_rows, scores);

    if (s.debug)
        DEBUG_TRACE("reading file\n");
    f = platform_open_read(path);
    if (!f)
        FATAL("opening %s\n", path);
    LineReader lines;
    reader_start(lines, f);

    if (s.debug) {
        if (s.inverse) {
            DEBUG_TRACE("korvex()\n");
            DEBUG_TRACE("unstandardize()\n");
        } else {
            DEBUG_TRACE("standardize()\n");
            DEBUG_TRACE("korvex()\n");
        }
        DEBUG_TRACE("writefile()\n");
    }

    const std::string name = score_file_name(path, s.extension);
    if (is_input(run, name))
        FATAL("not overwriting input file %s\n", name.c_str());
    std::string temp;
    FILE *out = platform_create_temp_beside(name, temp);
    if (!out)
        FATAL("opening %s\n", name.c_str());
    pending_temp = temp;
    set_failure_cleanup(remove_pending_temp);

    const unsigned char *mask = run.include_mask->data();
    const double *fsc = c.fsc.data.data();
    const double *std = c.std.data();
    const double *mean_in = s.mean_input && c.has_mean ? c.mean.data() : nullptr;
    const double *mean_out = s.mean_output && c.has_mean ? c.mean.data() : nullptr;

    // Room for the longest row of text: every value and its separator.
    const size_t row_text_max = scores * (FORMAT_E_MAX + 1) + 1;
    w.text.resize(std::max(OUTPUT_CHUNK, row_text_max) + row_text_max);
    char *const text = w.text.data();
    const size_t flush_at = w.text.size() - row_text_max;
    size_t used = 0;
    bool ok = true;

    bool input_left = true;
    for (uint64_t done = 0; done < rows;) {
        const uint64_t nb = std::min(block_rows, rows - done);
        double *in = w.input.data.data();
        std::fill(in, in + nb * nvars, 0.0);
        // Rows beyond the end of a file that shrank since the first pass stay
        // zero; lines of a file that grew are not read.
        std::string_view line;
        for (uint64_t i = 0; i < nb && input_left; i++) {
            if (!read_line(lines, line)) {
                input_left = false;
                break;
            }
            uint64_t count = parse_values(line, in + i * nvars, mask, nvars);
            if (count > nvars)
                report_too_many_values(path, nvars, count);
        }
        double *o = w.output.data.data();
        if (s.inverse) {
            korvex(in, nb, nvars, fsc, scores, o, scores);
            unstandardize(o, nb, scores, scores, std, mean_out);
        } else {
            standardize(in, nb, nvars, std, mean_in);
            korvex(in, nb, nvars, fsc, scores, o, scores);
        }
        for (uint64_t i = 0; i < nb; i++) {
            char *p = text + used;
            const double *row = o + i * scores;
            for (uint64_t j = 0; j < scores; j++) {
                if (j)
                    *p++ = ' ';
                p = format_e(p, row[j], 7);
            }
            *p++ = '\n';
            used = p - text;
            if (used >= flush_at) {
                write_chunk(out, text, used, ok);
                used = 0;
            }
        }
        done += nb;
    }
    if (ferror(f))
        FATAL("reading %s\n", path);
    fclose(f);

    write_chunk(out, text, used, ok);
    if (fflush(out) != 0 || ferror(out))
        ok = false;
    if (fclose(out) != 0)
        ok = false;
    if (!ok || !platform_replace_file(temp, name))
        FATAL("writing %s\n", name.c_str());
    pending_temp.clear();
    set_failure_cleanup(nullptr);
}
