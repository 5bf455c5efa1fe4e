#include "rowblocks.h"

#include <algorithm>

#include "numeric.h"
#include "numfmt.h"
#include "textblocks.h"
#include "textio.h"

// Rows are parsed and transformed in groups whose input values take about
// this many bytes, so that they stay in cache between the stages.
static constexpr uint64_t GROUP_BYTES = 256u << 10;

// Transforms `n` rows of scratch.in into scratch.out and appends their text.
static void score_group(const RowWork &w, uint64_t n, RowScratch &s, RowBlockResult &r) {
    double *in = s.in.data();
    double *out = s.out.data();
    if (w.inverse) {
        multiply_panels(in, n, w.nvars, w.panels, w.scores, out, w.scores);
        unstandardize(out, n, w.scores, w.scores, w.std, w.mean);
    } else {
        standardize(in, n, w.nvars, w.std, w.mean);
        multiply_panels(in, n, w.nvars, w.panels, w.scores, out, w.scores);
    }
    // Room for the longest text of every row: each value and its separator.
    const uint64_t row_text_max = w.scores * (FORMAT_E_MAX + 1) + 1;
    r.text.reserve(r.text_size + n * row_text_max, r.text_size);
    char *p = r.text.data() + r.text_size;
    for (uint64_t i = 0; i < n; i++) {
        const double *row = out + i * w.scores;
        for (uint64_t k = 0; k < w.scores; k++) {
            if (k)
                *p++ = ' ';
            p = format_e(p, row[k], 7);
        }
        *p++ = '\n';
    }
    r.text_size = (size_t)(p - r.text.data());
}

void score_rows(const RowWork &w, std::string_view lines, RowScratch &s, RowBlockResult &r,
                size_t text_limit) {
    r.rows = r.lines = 0;
    r.consumed = 0;
    r.too_wide = false;
    r.too_wide_count = 0;
    r.missing_rows = r.first_missing = 0;
    r.text_size = 0;
    const uint64_t group = std::max<uint64_t>(1, GROUP_BYTES / std::max<uint64_t>(1, w.nvars * 8));
    s.in.reserve(group * w.nvars);
    s.out.reserve(group * w.scores);
    std::string_view rest = lines, line;
    while (!rest.empty() && r.text_size < text_limit) {
        uint64_t n = 0;
        while (n < group && next_physical_line(rest, line)) {
            r.lines++;
            if (is_comment_line(line))
                continue;
            double *row = s.in.data() + n * w.nvars;
            const DataRow d = parse_data_row(line, row, w.mask, w.nvars);
            if (d.count > w.nvars) {
                // The rows before it keep their text: standard output gets
                // every row before a faulty one.
                if (n)
                    score_group(w, n, s, r);
                r.too_wide = true;
                r.too_wide_count = d.count;
                r.consumed = (size_t)(line.data() - lines.data());
                return;
            }
            if (d.missing && r.missing_rows++ == 0)
                r.first_missing = r.lines;
            n++;
            r.rows++;
        }
        if (n)
            score_group(w, n, s, r);
        r.consumed = (size_t)(rest.data() - lines.data());
    }
}
