#include "coeffs.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "diag.h"
#include "matrixrows.h"
#include "names.h"
#include "platform.h"
#include "textblocks.h"
#include "textio.h"

// The mismatch messages, spelt once: "number of <a> (<na>) and number of <b>
// (<nb>) is missmatched", each on a line of its own below the prefix. The
// counts are shown as 32-bit signed numbers, the documented form: the
// truncation is deliberate. A macro, so that every report names its own line.
#define FATAL_MISMATCH(a, na, b, nb)                                                      \
    FATAL("\nnumber of %s (%d) and\nnumber of %s (%d) is missmatched\n", a, (int)(na), b, \
          (int)(nb))

// The reader's state: the stream's lines and one line of look-ahead, which
// read_fsc_matrix takes to measure the matrix and hands back.
struct CoeffReader {
    WorkerPool *pool = nullptr;  // reads the rows of the matrix after its first
    LineCursor lines;
    std::string_view pending;
    bool has_pending = false;
    uint64_t keep_columns = UINT64_MAX;  // matrix columns stored per row
};

static bool next_line(CoeffReader &r, std::string_view &line) {
    if (r.has_pending) {
        r.has_pending = false;
        line = r.pending;
        return true;
    }
    return r.lines.next(line);
}

static std::vector<double> read_vector(std::string_view line, uint64_t n) {
    std::vector<double> v = alloc_vector(n);
    parse_values(line, v.data(), nullptr, n);
    return v;
}

static void read_fsc_matrix(CoeffReader &r, Coefficients &c) {
    std::string_view line;
    if (!next_line(r, line))
        FATAL("Unexpected end of file\n");
    r.pending = line;  // measured here, read again below
    r.has_pending = true;
    uint64_t n = count_values(line);
    if (c.nvars != 0 && c.has_std && n != c.nvars)
        FATAL_MISMATCH("std", c.nvars, "fsc", n);
    c.nvars = n;
    // The matrix grows as its rows arrive: a first row that promises a wide
    // matrix costs no more memory than the rows that follow it.
    c.fsc = Matrix();
    c.fsc.cols = std::min(n, r.keep_columns);
    c.has_fsc = true;
    if (n == 0)
        return;  // the peeked line is still to be read
    // The first row is the peeked line, of n values. Values past the kept
    // columns are counted, not stored, so a row of any width is measured
    // without writing past its row.
    next_line(r, line);
    parse_values(line, append_row(c.fsc, n), nullptr, c.fsc.cols);
    // The others, parsed on every thread of the run and taken in row order.
    const uint64_t keep = c.fsc.cols;
    MatrixRowsRead rows = read_matrix_rows(
        r.lines, n - 1, n, keep, *r.pool, [&](const double *values, uint64_t count) {
            for (uint64_t i = 0; i < count; i++)
                std::copy(values + i * keep, values + (i + 1) * keep, append_row(c.fsc, n));
        });
    if (rows.bad_row)
        FATAL_MISMATCH("read", rows.bad_count, "expected", n);
    if (rows.rows < n - 1)
        FATAL_MISMATCH("columns", n, "rows", 1 + rows.rows);
}

// A std or mean line (`kind`): checked against the matrix, when one was
// read, and read into `v` in place of the earlier vector of its kind.
static void read_vector_line(std::string_view line, Coefficients &c, std::vector<double> &v,
                             bool &present, const char *kind) {
    uint64_t n = count_values(line);
    if (c.nvars != 0 && c.has_fsc && n != c.nvars)
        FATAL_MISMATCH("fsc", c.nvars, kind, n);
    c.nvars = n;
    v.clear();
    v = read_vector(line, n);
    present = true;
}

static void read_std_line(std::string_view line, bool global, Coefficients &c) {
    read_vector_line(line, c, c.std, c.has_std, "std");
    if (global && !c.std.empty()) {
        // The smallest deviation for every variable. A NaN never compares
        // smaller, so it never becomes the minimum (unless it is the first).
        double smallest = c.std[0];
        for (double x : c.std)
            if (x < smallest)
                smallest = x;
        for (double &x : c.std)
            x = smallest;
    }
}

static void read_mean_line(std::string_view line, Coefficients &c) {
    read_vector_line(line, c, c.mean, c.has_mean, "mean");
}

static void read_sectioned(CoeffReader &r, bool global, Coefficients &c) {
    std::string_view line;
    while (next_line(r, line)) {
        if (line.find("[STD]") != std::string_view::npos) {
            if (!next_line(r, line))
                FATAL("Unexpected end of file\n");
            read_std_line(line, global, c);
        } else if (line.find("[MEAN]") != std::string_view::npos) {
            if (!next_line(r, line))
                FATAL("Unexpected end of file\n");
            read_mean_line(line, c);
        } else if (line.find("[FSC_SORTED]") != std::string_view::npos) {
            read_fsc_matrix(r, c);
        }
    }
}

static void read_legacy(CoeffReader &r, bool global, Coefficients &c) {
    std::string_view line;
    read_fsc_matrix(r, c);
    if (!next_line(r, line))  // the line after the matrix is not used
        FATAL("Unexpected end of file\n");
    if (!next_line(r, line))
        FATAL("Unexpected end of file\n");
    read_std_line(line, global, c);
    if (!next_line(r, line))
        FATAL("Unexpected end of file\n");
    read_mean_line(line, c);
}

// Items are checked against the item read before them as they arrive; some
// orders of sections (a vector without numbers, a mean read before the
// matrix) slip past those checks. Everything later steps read is sized by
// nvars, so a file whose std, mean and matrix do not all agree is refused.
static void check_sizes(const Coefficients &c) {
    if (!c.has_fsc)
        return;
    uint64_t n = c.fsc.rows;
    if (c.has_std && c.std.size() != n)
        FATAL_MISMATCH("std", c.std.size(), "fsc", n);
    if (c.has_mean && c.mean.size() != n)
        FATAL_MISMATCH("fsc", n, "mean", c.mean.size());
}

// The names lines met while the file is read: taken, or the first fault
// among them kept for after the reading (comment lines are also seen while
// the matrix's rows are parsed on the pool, where the run cannot end).
struct NamesLines {
    std::string fault;  // the message, after the file's name
    bool variables = false, factors = false;

    void take(std::string_view line, Coefficients &c) {
        NamesLine n = parse_names_line(line);
        if (n.kind == NamesKind::none || !fault.empty())
            return;
        const bool is_variables = n.kind == NamesKind::variables;
        const std::string kind = is_variables ? "\"# variables:\"" : "\"# factors:\"";
        bool &seen = is_variables ? variables : factors;
        if (!n.error.empty())
            fault = n.error + " in the " + kind + " line\n";
        else if (seen)
            fault = "a second " + kind + " line\n";
        seen = true;
        (is_variables ? c.variables : c.factors) = std::move(n.names);
    }
};

static void check_names(const char *path, const NamesLines &names, const Coefficients &c) {
    const unsigned long long nvars = c.nvars, variables = c.variables.size(),
                             factors = c.factors.size();
    if (!names.fault.empty())
        FATAL("%s: %s", path, names.fault.c_str());
    if (names.variables && variables != nvars)
        FATAL("%s: the \"# variables:\" line names %llu variables, the matrix has %llu\n", path, variables, nvars);
    if (names.factors && factors > nvars)
        FATAL("%s: the \"# factors:\" line names %llu factors, more than the %llu variables\n", path, factors, nvars);
}

void read_coefficients(const char *path, bool global, uint64_t keep_columns, WorkerPool &pool,
                       Coefficients &c) {
    FILE *f = platform_open_read(path);
    if (!f)
        FATAL("opening %s\n", path);
    CoeffReader r;
    r.pool = &pool;
    r.keep_columns = keep_columns;
    r.lines.start(f);
    r.lines.observe_failure([path](const std::string &fault) {
        if (fault.empty())
            FATAL("reading %s\n", path);
        FATAL("reading %s: %s\n", path, fault.c_str());
    });
    NamesLines names;
    r.lines.observe_comments(
        [&](std::string_view line) { names.take(line, c); });
    if (r.lines.skip_bom_and_peek() == '[')
        read_sectioned(r, global, c);
    else
        read_legacy(r, global, c);
    fclose(f);
    check_sizes(c);
    check_names(path, names, c);
}
