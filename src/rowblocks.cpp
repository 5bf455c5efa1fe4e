#include "rowblocks.h"

#include <algorithm>

#include "fields.h"
#include "numeric.h"
#include "records.h"
#include "numfmt.h"
#include "table.h"
#include "tablewrite.h"
#include "textblocks.h"
#include "textio.h"

// Rows are parsed and transformed in groups whose input values take about
// this many bytes, so that they stay in cache between the stages.
static constexpr uint64_t GROUP_BYTES = 256u << 10;

// Transforms `n` rows of scratch.in into scratch.out.
static void transform_group(const RowWork &w, uint64_t n, RowScratch &s) {
    double *in = s.in.data();
    double *out = s.out.data();
    if (w.inverse) {
        multiply_panels(in, n, w.nvars, w.panels, w.scores, out, w.scores);
        unstandardize(out, n, w.scores, w.scores, w.std, w.mean);
    } else {
        standardize(in, n, w.nvars, w.std, w.mean);
        multiply_panels(in, n, w.nvars, w.panels, w.scores, out, w.scores);
    }
}

// Transforms `n` rows and appends their text: plain, or a table's lines
// (the kept fields, then the scores) when `columns` is given.
static void score_group(const RowWork &w, uint64_t n, RowScratch &s, RowBlockResult &r,
                        const TableColumns *columns) {
    transform_group(w, n, s);
    const double *out = s.out.data();
    // Room for the longest text of every row: each value (quoted, for a
    // table) and its separator.
    uint64_t text_max = n * (w.scores * (FORMAT_E_MAX + 3) + 1);
    const uint64_t nkept = columns ? columns->kept : 0;
    const KeptField *kept = s.kept.data();
    for (uint64_t i = 0; i < n * nkept; i++)
        text_max += kept_field_max(kept[i]) + 1;
    r.text.reserve(r.text_size + text_max, r.text_size);
    char *p = r.text.data() + r.text_size;
    if (!columns) {
        for (uint64_t i = 0; i < n; i++) {
            const double *row = out + i * w.scores;
            for (uint64_t k = 0; k < w.scores; k++) {
                if (k)
                    *p++ = ' ';
                p = format_e(p, row[k], 7);
            }
            *p++ = '\n';
        }
    } else {
        const char sep = w.table->separator, decimal = w.table->decimal;
        // The decimal comma where the comma separates: each score quoted,
        // as spreadsheets write such numbers, so that the table reads back.
        const bool quoted = sep == decimal;
        for (uint64_t i = 0; i < n; i++) {
            const double *row = out + i * w.scores;
            bool first = true;
            for (uint64_t k = 0; k < nkept; k++) {
                if (!first)
                    *p++ = sep;
                first = false;
                p = write_kept_field(p, kept[i * nkept + k]);
            }
            for (uint64_t k = 0; k < w.scores; k++) {
                if (!first)
                    *p++ = sep;
                first = false;
                if (quoted && row[k] == row[k]) {
                    *p++ = '"';
                    p = write_table_score(p, row[k], decimal, true);
                    *p++ = '"';
                } else {
                    p = write_table_score(p, row[k], decimal, p > r.text.data());
                }
            }
            *p++ = '\n';
        }
    }
    r.text_size = (size_t)(p - r.text.data());
}

void score_rows(const RowWork &w, std::string_view lines, RowScratch &s, RowBlockResult &r,
                size_t text_limit, const TableColumns *columns, const TableFormat *format) {
    const TableFormat *read_format = format ? format : w.table;
    r.rows = r.lines = 0;
    r.consumed = 0;
    r.missing = RowsOfKind();
    r.short_rows = RowsOfKind();
    r.infinite = RowsOfKind();
    r.error.reset();
    r.text_size = 0;
    // A group's kept fields count against its bytes too: many kept columns
    // make small groups, not a large reservation on every thread.
    const uint64_t nkept = columns ? columns->kept : 0;
    const uint64_t row_bytes = w.nvars * sizeof(double) + nkept * sizeof(KeptField);
    const uint64_t group = std::max<uint64_t>(1, GROUP_BYTES / std::max<uint64_t>(1, row_bytes));
    s.in.reserve(group * w.nvars);
    s.out.reserve(group * w.scores);
    if (nkept)
        s.kept.reserve(group * nkept);
    std::string_view rest = lines, line;
    while (!rest.empty() && r.text_size < text_limit) {
        uint64_t n = 0;
        while (n < group && next_physical_line(rest, line)) {
            r.lines++;
            double *row = s.in.data() + n * w.nvars;
            bool missing;
            uint64_t more_lines = 0;  // a record's lines after its first
            if (columns) {
                if (is_blank_record(line))
                    continue;
                KeptField *kept = s.kept.data() + n * nkept;
                TableRow t = parse_table_row(line, *read_format, *columns, row, w.mask, w.nvars, kept);
                if (t.open_quote && !rest.empty()) {
                    // A quoted field with line breaks: the record runs on
                    // (the block ends where a record ends), and is read again.
                    const char *at = line.data();
                    const size_t left = (size_t)(rest.data() + rest.size() - at);
                    line = std::string_view(at, record_length(std::string_view(at, left),
                                                              read_format->separator));
                    rest = std::string_view(at + line.size(), left - line.size());
                    more_lines = (uint64_t)std::count(line.begin(), line.end() - 1, '\n');
                    t = parse_table_row(line, *read_format, *columns, row, w.mask, w.nvars, kept);
                }
                if (t.open_quote)
                    r.error = RowError{RowError::Kind::open_quote, r.lines, 0};
                else if (t.fields > columns->fields)
                    r.error = RowError{RowError::Kind::too_wide, r.lines, t.fields};
                missing = t.missing;
                if (missing && r.missing.rows == 0) {
                    r.missing.field = t.bad_field;
                    r.missing.row_fields = t.fields;
                    r.missing.text.assign(t.bad_text);
                }
                if (t.infinite && !missing && r.infinite.rows++ == 0) {
                    r.infinite.first_line = r.lines;
                    r.infinite.field = t.infinite_field;
                    r.infinite.row_fields = t.fields;
                    r.infinite.text.assign(t.infinite_text);
                }
            } else {
                if (is_comment_line(line))
                    continue;
                const DataRow d = parse_data_row(line, row, w.mask, w.nvars);
                if (d.count > w.nvars)
                    r.error = RowError{RowError::Kind::too_wide, r.lines, d.count};
                missing = d.missing;
                if (d.short_row && r.short_rows.rows++ == 0)
                    r.short_rows.first_line = r.lines;
            }
            if (r.error) {
                // The rows before it keep their text: standard output gets
                // every row before a faulty one.
                if (n)
                    score_group(w, n, s, r, columns);
                r.consumed = (size_t)(line.data() - lines.data());
                return;
            }
            if (missing && r.missing.rows++ == 0)
                r.missing.first_line = r.lines;
            r.lines += more_lines;
            n++;
            r.rows++;
        }
        if (n)
            score_group(w, n, s, r, columns);
        r.consumed = (size_t)(rest.data() - lines.data());
    }
}
