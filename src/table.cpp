// The fields of a data row are found in one pass over the line. A field of a
// model column that is a bare number (the common case) is read by the number
// scanner straight from the line: the scan itself finds where the field
// ends, and only a field where the scan does not end at the separator goes
// the general way (fields.h: quotes, text, the decimal comma).
#include "table.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "fields.h"
#include "textio.h"

namespace {

// White space the number scanner skips that is not a blank between fields
// of every separator: a tab, a line end, \v, \f.
inline bool scan_skips(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads [p, end) as one number, all of it, with `decimal` as the decimal
// mark; blanks around it are allowed.
bool whole_number(const char *p, const char *end, char decimal, double &value) {
    p = skip_field_blanks(p, end, 0);
    while (end > p && is_field_blank(end[-1], 0))
        --end;
    if (p == end)
        return false;
    return scan_number(p, end, &value, decimal) == (size_t)(end - p);
}

// The number a field holds, if it holds one: a bare field, or a quoted one
// without doubled quotes.
bool field_number(const RawField &f, char decimal, double &value) {
    if (f.open_quote || !f.as_is || f.escapes)
        return false;
    if (f.quoted)
        return whole_number(f.begin + 1, f.end - 1, decimal, value);
    return whole_number(f.begin, f.end, decimal, value);
}

// A field of bytes [begin, end) that reads as a number is one of the missing
// tokens.
bool is_missing_number(const TableFormat &format, const char *begin, const char *end) {
    if (format.numeric_missing.empty())
        return false;
    std::string value;
    unquote(begin, end, value);
    // As numbers are read: blanks inside the quotes do not count.
    const size_t first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? "" : value.substr(first, value.find_last_not_of(" \t") + 1 - first);
    return std::find(format.numeric_missing.begin(), format.numeric_missing.end(), value) !=
           format.numeric_missing.end();
}

}  // namespace

void set_missing(TableFormat &format, std::vector<std::string> tokens) {
    format.missing = std::move(tokens);
    format.numeric_missing.clear();
    for (const std::string &t : format.missing) {
        double v;
        if (whole_number(t.data(), t.data() + t.size(), format.decimal, v) && v == v)
            format.numeric_missing.push_back(t);
    }
}

void plan_table_rows(TableColumns &columns, const TableFormat &format, const unsigned char *mask,
                     uint64_t limit) {
    columns.plan.assign(columns.fields, -1);
    const char sep = format.separator;
    if (sep == format.decimal || sep == ' ' || sep == '\t' || !format.numeric_missing.empty())
        return;
    for (uint64_t c = 0; c < columns.fields; c++) {
        const FieldAction a = columns.actions[c];
        if (a.var >= 0 && (uint64_t)a.var < limit && (!mask || mask[a.var]) && a.kept < 0)
            columns.plan[c] = a.var;
    }
}

TableRow parse_table_row(std::string_view line, const TableFormat &format,
                         const TableColumns &columns, double *row, const unsigned char *mask,
                         uint64_t limit, KeptField *kept) {
    TableRow r;
    line = record_of(line);
    const char sep = format.separator;
    const char *p = line.data(), *end = p + line.size();
    const double missing = missing_value();
    bool have_bad = false;
    // Stores a variable's value; the first field that makes one missing, and
    // the first that is infinite, are remembered.
    auto store = [&](int32_t var, double v, uint64_t field, const char *begin, const char *stop) {
        row[var] = v;
        const bool nan = v != v;
        if (!nan && !std::isinf(v))
            return;
        while (begin < stop && is_field_blank(*begin, 0))
            ++begin;
        const std::string_view text(begin, (size_t)(stop - begin));
        if (nan && !have_bad) {
            have_bad = true;
            r.bad_field = field;
            r.bad_text = text;
        } else if (!nan && !r.infinite) {
            r.infinite_field = field;
            r.infinite_text = text;
        }
        (nan ? r.missing : r.infinite) = true;
    };
    for (uint64_t k = 0; k < columns.kept; k++)
        kept[k] = KeptField();
    if (sep == ' ')
        p = skip_field_blanks(p, end, sep);
    bool more = p < end || sep != ' ';
    uint64_t c = 0;
    RawField f;
    // Read once: the stores into the row could otherwise make the compiler
    // read them again for every field.
    const FieldAction *actions = columns.actions.data();
    const uint64_t nfields = columns.fields;
    // A bare number can be read where it stands unless its decimal mark
    // separates (such numbers are quoted, and go the general way).
    const char decimal = format.decimal;
    const bool bare_numbers = decimal != sep;
    const bool numeric_missing = !format.numeric_missing.empty();
    const int32_t *plan = columns.plan.size() == nfields ? columns.plan.data() : nullptr;
    // Where the field after a bare number that ends at t starts (`more`
    // tells whether there is one).
    auto after_number = [&](const char *t) {
        if (t == end) {
            more = false;
            return end;
        }
        if (sep == ' ') {
            const char *next = skip_field_blanks(t, end, sep);
            more = next < end;
            return next;
        }
        more = true;
        return t + 1;
    };
    while (more) {
        if (plan) {
            // The planned fields' bare numbers, one after the other, until a
            // field that is not one (read again the general way below).
            for (int32_t var; c < nfields && (var = plan[c]) >= 0;) {
                double *slot = row + var;
                const size_t n = scan_number(p, end, slot, decimal);
                const char *t = p + n;
                if (!n || (t != end && *t != sep))
                    break;
                if (!(std::fabs(*slot) <= DBL_MAX))  // NaN or infinite
                    store(var, *slot, c, p, t);
                ++c;
                p = after_number(t);
                if (!more)
                    break;
            }
            if (!more)
                break;
        }
        if (c >= nfields) {
            // More fields than the header. One empty field after the last is
            // a separator at the end of the line (as rows written with a
            // separator after each field have), not a field; otherwise the
            // row is too wide, and only the count of fields is of use now.
            const uint64_t full = c;
            bool empty = true;
            while (more) {
                p = read_field(p, end, sep, f, more);
                if (f.open_quote) {
                    r.open_quote = true;
                    return r;
                }
                empty = f.begin == f.end && !f.quoted;
                ++c;
            }
            if (c == full + 1 && empty && sep != ' ') {
                c = full;
                break;
            }
            r.fields = c;
            return r;
        }
        const FieldAction a = actions[c];
        const bool read = a.var >= 0 && (uint64_t)a.var < limit && (!mask || mask[a.var]);
        if (read && a.kept < 0 && bare_numbers) {
            // A bare number, read where it stands: the scan finds its end
            // and skips the blanks before it (the spaces only, where the tab
            // separates). Anything else after it goes the general way.
            const char *q = p;
            if (sep == '\t')
                while (q < end && *q == ' ')
                    ++q;
            // A field that starts with white space the scan would skip (an
            // empty field between tabs; \v, \f or a CR before a tab or a
            // blank) goes the general way: the scan must not run over the
            // separator into the next field.
            double *slot = row + a.var;
            const size_t n = q < end && scan_skips(*q) ? 0 : scan_number(q, end, slot, decimal);
            const char *t = q + n;
            if (n && (t == end || *t == sep || (sep == ' ' && *t == '\t'))) {
                const double v = *slot;
                if (!(std::fabs(v) <= DBL_MAX) || numeric_missing)
                    store(a.var, v == v && is_missing_number(format, q, t) ? missing : v, c, q, t);
                ++c;
                p = after_number(t);
                continue;
            }
        }
        p = read_field(p, end, sep, f, more);
        if (f.open_quote) {
            r.open_quote = true;
            return r;
        }
        if (a.var >= 0 && (uint64_t)a.var < limit) {
            if (read) {
                double v;
                if (!field_number(f, format.decimal, v) || is_missing_number(format, f.begin, f.end))
                    v = missing;
                store(a.var, v, c, f.begin, f.end);
            } else {
                row[a.var] = 0.0;
            }
        }
        if (a.kept >= 0) {
            KeptField &k = kept[a.kept];
            k.text = f.begin;
            k.size = (uint32_t)(f.end - f.begin);
            k.as_is = f.as_is;
        }
        ++c;
    }
    r.fields = c;
    // The columns a short row lacks are missing; those not read from the
    // table are 0.
    const uint64_t vars = std::min(columns.vars, limit);
    if (c < columns.fields) {
        for (uint64_t k = 0; k < vars; k++) {
            if (columns.field_of_var[k] < c)
                continue;
            if (mask && !mask[k]) {
                row[k] = 0.0;
                continue;
            }
            store((int32_t)k, missing, ABSENT_FIELD, end, end);
        }
    }
    for (uint64_t k = vars; k < limit; k++)
        row[k] = 0.0;
    return r;
}
