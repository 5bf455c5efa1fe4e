// Fields are found in one pass over the line. A field of a model column
// that is a bare number (the common case) is read by the number scanner
// straight from the line: the scan itself finds where the field ends, and
// only a field where the scan does not end at the separator goes the general
// way (quotes, text, the decimal comma).
#include "table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "numfmt.h"
#include "textio.h"

namespace {

// A blank around a field: a space, or a tab unless the tab separates.
inline bool is_blank(char c, char separator) {
    return c == ' ' || (c == '\t' && separator != '\t');
}

inline const char *skip_blanks(const char *p, const char *end, char separator) {
    while (p < end && is_blank(*p, separator))
        ++p;
    return p;
}

// The line without its LF and a CR before it.
inline std::string_view record_of(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// One field as read_field finds it.
struct RawField {
    const char *begin = nullptr;  // its bytes, blanks around them dropped
    const char *end = nullptr;
    bool quoted = false;
    bool as_is = true;       // quoted well, or bare without a quote
    bool escapes = false;    // "" inside the quotes
    bool open_quote = false; // the quote does not close on the line
};

// Where a bare field (starting at p, not at a blank) ends: at the separator,
// or for the blank separator at a blank.
inline const char *bare_end(const char *p, const char *end, char separator) {
    if (separator == ' ') {
        while (p < end && *p != ' ' && *p != '\t')
            ++p;
        return p;
    }
    const void *s = memchr(p, separator, (size_t)(end - p));
    return s ? static_cast<const char *>(s) : end;
}

// Reads the field that starts at p (after a separator, or at the start of
// the record). Returns where the next field starts; `more` tells whether
// there is one.
const char *read_field(const char *p, const char *end, char separator, RawField &f, bool &more) {
    f = RawField();
    p = skip_blanks(p, end, separator);
    f.begin = p;
    const char *stop;  // where the field's text ends, before the blanks after it
    if (p < end && *p == '"') {
        f.quoted = true;
        const char *q = p + 1;
        for (;;) {
            const void *quote = memchr(q, '"', (size_t)(end - q));
            if (!quote) {
                f.open_quote = true;
                f.end = end;
                more = false;
                return end;
            }
            q = static_cast<const char *>(quote) + 1;
            if (q < end && *q == '"') {
                f.escapes = true;
                ++q;
                continue;
            }
            break;
        }
        // After the closing quote: blanks, then the separator or the end; any
        // other text belongs to the field, which is then not as it should be.
        const char *t = skip_blanks(q, end, separator);
        const bool at_separator = t == end || (separator == ' ' ? t > q : *t == separator);
        if (at_separator) {
            stop = q;
        } else {
            f.as_is = false;
            stop = bare_end(t, end, separator);
        }
    } else {
        stop = bare_end(p, end, separator);
        f.as_is = !memchr(p, '"', (size_t)(stop - p));
    }
    const char *next = stop;
    while (stop > f.begin && is_blank(stop[-1], separator))
        --stop;
    f.end = stop;
    if (separator == ' ') {
        next = skip_blanks(next, end, separator);
        more = next < end;
        return next;
    }
    next = skip_blanks(next, end, separator);
    more = next < end;  // at the separator
    return more ? next + 1 : end;
}

// The value of a field's bytes: quotes removed, doubled quotes made single,
// text after the closing quote kept.
void unquote(const char *p, const char *end, std::string &out) {
    out.clear();
    if (p == end || *p != '"') {
        out.assign(p, end);
        return;
    }
    for (++p; p < end; ++p) {
        if (*p == '"') {
            if (p + 1 < end && p[1] == '"') {
                out += '"';
                ++p;
                continue;
            }
            out.append(p + 1, end);
            return;
        }
        out += *p;
    }
}

// Reads [p, end) as one number, all of it, with `decimal` as the decimal
// mark; blanks around it are allowed.
bool whole_number(const char *p, const char *end, char decimal, double &value) {
    p = skip_blanks(p, end, 0);
    while (end > p && is_blank(end[-1], 0))
        --end;
    if (p == end)
        return false;
    if (decimal == ',') {
        // ',' becomes the point and '.' a comma, which no number holds.
        char local[64];
        std::string big;
        const size_t n = (size_t)(end - p);
        char *copy = local;
        if (n > sizeof local) {
            big.resize(n);
            copy = big.data();
        }
        for (size_t i = 0; i < n; i++)
            copy[i] = p[i] == ',' ? '.' : p[i] == '.' ? ',' : p[i];
        return scan_number(copy, copy + n, &value) == n;
    }
    return scan_number(p, end, &value) == (size_t)(end - p);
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

bool split_record(std::string_view line, char separator, bool strict,
                  std::vector<std::string> &fields, std::string &error) {
    fields.clear();
    line = record_of(line);
    const char *p = line.data(), *end = p + line.size();
    if (separator == ' ' && skip_blanks(p, end, separator) == end)
        return true;  // no field at all
    bool more = true;
    RawField f;
    std::string value;
    while (more) {
        p = read_field(p, end, separator, f, more);
        if (f.open_quote) {
            error = "a quote that does not close";
            return false;
        }
        unquote(f.begin, f.end, value);
        if (strict) {
            if (!f.as_is) {
                error = f.quoted ? "text after the closing quote of \"" + value + "\""
                                 : "a quote inside the bare name " + value;
                return false;
            }
            if (value.empty()) {
                error = "an empty name";
                return false;
            }
            if (value.find_first_of("\r\n") != std::string::npos) {
                error = "a line end inside a name";
                return false;
            }
        }
        fields.push_back(value);
    }
    return true;
}

NamesLine parse_names_line(std::string_view line) {
    NamesLine r;
    static constexpr std::string_view variables = "# variables:", factors = "# factors:";
    if (line.starts_with(variables)) {
        r.kind = NamesKind::variables;
        line.remove_prefix(variables.size());
    } else if (line.starts_with(factors)) {
        r.kind = NamesKind::factors;
        line.remove_prefix(factors.size());
    } else {
        return r;
    }
    // Two columns of one name could not be told apart: a repeat is an error.
    std::unordered_set<std::string_view> seen;
    if (split_record(line, ',', true, r.names, r.error))
        for (const std::string &name : r.names)
            if (!seen.insert(name).second) {
                r.error = "\"" + name + "\" is named twice";
                break;
            }
    return r;
}

bool parse_option_list(std::string_view list, std::vector<std::string> &items,
                       std::string &error) {
    return split_record(list, ',', false, items, error);
}

TableColumns match_columns(const std::vector<std::string> &header, bool row_names,
                           const ColumnNeeds &needs, std::string &error) {
    TableColumns c;
    c.row_names = row_names;
    if (row_names)
        c.names.push_back("");
    c.names.insert(c.names.end(), header.begin(), header.end());
    c.fields = c.names.size();
    c.actions.assign(c.fields, FieldAction());
    std::unordered_map<std::string_view, std::vector<uint64_t>> where;
    for (uint64_t i = 0; i < c.fields; i++)
        where[c.names[i]].push_back(i);
    // The one field of `name`, or an error.
    auto find = [&](const std::string &name, const char *what, uint64_t &field) {
        auto it = where.find(name);
        if (it == where.end()) {
            error = "the header line has no column \"" + name + "\"" + what + "\n";
            return false;
        }
        if (it->second.size() > 1) {
            error = "the header line has more than one column \"" + name + "\"\n";
            return false;
        }
        field = it->second[0];
        return true;
    };
    const std::vector<std::string> *names = needs.names;
    if (names && !names->empty()) {
        for (uint64_t j = 0; j < names->size(); j++) {
            const std::string &name = (*names)[j];
            if (needs.partial && j > 0 && !where.count(name)) {
                // The first factors only: none of the later ones may stand.
                for (uint64_t k = j + 1; k < names->size(); k++)
                    if (where.count((*names)[k])) {
                        error = "the header line has no column \"" + name + "\" but has \"" +
                                (*names)[k] + "\"\n";
                        return c;
                    }
                break;
            }
            uint64_t field;
            if (!find(name, "", field))
                return c;
            c.actions[field].var = (int32_t)j;
            c.field_of_var.push_back(field);
        }
    } else {
        c.unchecked = true;
        const uint64_t first = row_names ? 1 : 0;
        const uint64_t available = c.fields - first;
        if (!needs.partial && available < needs.nvars) {
            error = "the header line has " + std::to_string(available) + " columns, fewer than the " +
                    std::to_string(needs.nvars) + " variables\n";
            return c;
        }
        const uint64_t n = std::min<uint64_t>(available, needs.nvars);
        for (uint64_t j = 0; j < n; j++) {
            c.actions[first + j].var = (int32_t)j;
            c.field_of_var.push_back(first + j);
        }
    }
    c.vars = c.field_of_var.size();
    if (needs.keep) {
        for (const std::string &name : *needs.keep) {
            uint64_t field;
            if (!find(name, " to keep", field))
                return c;
            c.actions[field].kept = (int32_t)c.kept++;
        }
    }
    return c;
}

bool is_blank_record(std::string_view line) {
    line = record_of(line);
    return skip_blanks(line.data(), line.data() + line.size(), 0) == line.data() + line.size();
}

std::string field_value(std::string_view bytes) {
    std::string out;
    unquote(bytes.data(), bytes.data() + bytes.size(), out);
    return out;
}

void plan_table_rows(TableColumns &columns, const TableFormat &format, const unsigned char *mask,
                     uint64_t limit) {
    columns.plan.assign(columns.fields, -1);
    const char sep = format.separator;
    if (format.decimal != '.' || sep == ' ' || sep == '\t' || !format.numeric_missing.empty())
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
    // Stores a variable's value; the first field that makes one missing is
    // remembered.
    auto store = [&](int32_t var, double v, uint64_t field, const char *begin, const char *stop) {
        row[var] = v;
        if (v != v) {
            r.missing = true;
            if (!have_bad) {
                have_bad = true;
                while (begin < stop && is_blank(*begin, 0))
                    ++begin;
                r.bad_field = field;
                r.bad_text = std::string_view(begin, (size_t)(stop - begin));
            }
        }
    };
    for (uint64_t k = 0; k < columns.kept; k++)
        kept[k] = KeptField();
    if (sep == ' ')
        p = skip_blanks(p, end, sep);
    bool more = p < end || sep != ' ';
    uint64_t c = 0;
    RawField f;
    // Read once: the stores into the row could otherwise make the compiler
    // read them again for every field.
    const FieldAction *actions = columns.actions.data();
    const uint64_t nfields = columns.fields;
    const bool bare_numbers = format.decimal == '.';
    const bool numeric_missing = !format.numeric_missing.empty();
    const int32_t *plan = columns.plan.size() == nfields ? columns.plan.data() : nullptr;
    while (more) {
        if (plan) {
            // The planned fields' bare numbers, one after the other, until a
            // field that is not one (read again the general way below).
            for (int32_t var; c < nfields && (var = plan[c]) >= 0;) {
                double *slot = row + var;
                const size_t n = scan_number(p, end, slot);
                const char *t = p + n;
                if (!n || (t != end && *t != sep))
                    break;
                if (*slot != *slot)
                    store(var, *slot, c, p, t);
                ++c;
                if (t == end) {
                    p = end;
                    more = false;
                    break;
                }
                p = t + 1;
            }
            if (!more)
                break;
        }
        if (c >= nfields) {
            // Too wide: only the count of fields is of use now.
            while (more) {
                p = read_field(p, end, sep, f, more);
                if (f.open_quote) {
                    r.open_quote = true;
                    return r;
                }
                ++c;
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
            // An empty field between tabs: the scan would skip the tab.
            double *slot = row + a.var;
            const size_t n = q < end && *q == '\t' ? 0 : scan_number(q, end, slot);
            const char *t = q + n;
            if (n && (t == end || *t == sep || (sep == ' ' && *t == '\t'))) {
                const double v = *slot;
                if (v != v || numeric_missing)
                    store(a.var, v == v && is_missing_number(format, q, t) ? missing : v, c, q, t);
                ++c;
                if (t == end) {
                    more = false;
                    p = end;
                } else if (sep == ' ') {
                    p = skip_blanks(t, end, sep);
                    more = p < end;
                } else {
                    more = true;
                    p = t + 1;
                }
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
            store((int32_t)k, missing, c, end, end);
        }
    }
    for (uint64_t k = vars; k < limit; k++)
        row[k] = 0.0;
    return r;
}

void append_field(std::string &out, std::string_view value, char separator, bool quote) {
    if (!quote) {
        quote = value.find_first_of("\"\r\n") != std::string_view::npos ||
                (separator == ' ' ? value.empty() || value.find_first_of(" \t") != std::string_view::npos
                                  : value.find(separator) != std::string_view::npos) ||
                (!value.empty() && (is_blank(value.front(), 0) || is_blank(value.back(), 0)));
    }
    if (!quote) {
        out += value;
        return;
    }
    out += '"';
    for (char ch : value) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
}

std::string table_header_line(const std::vector<std::string> &kept,
                              const std::vector<std::string> &scores, const TableFormat &format) {
    std::string line;
    bool first = true;
    for (const auto *list : {&kept, &scores}) {
        for (const std::string &name : *list) {
            if (!first)
                line += format.separator;
            first = false;
            append_field(line, name, format.separator, name.empty());
        }
    }
    line += '\n';
    return line;
}

char *write_table_score(char *out, double value, char decimal, bool after_byte) {
    if (value != value) {
        memcpy(out, "NA", 2);
        return out + 2;
    }
    char *end;
    if (!std::signbit(value) && after_byte) {
        // The blank of a non-negative value goes where the byte before it
        // stands, which is put back.
        const char before = out[-1];
        end = format_e(out - 1, value, 7);
        out[-1] = before;
    } else {
        end = format_e(out, value, 7);
        if (*out == ' ') {
            memmove(out, out + 1, (size_t)(end - out - 1));
            --end;
        }
    }
    if (decimal == ',') {
        char *point = static_cast<char *>(memchr(out, '.', (size_t)(end - out)));
        if (point)
            *point = ',';
    }
    return end;
}

char *write_kept_field(char *out, const KeptField &field) {
    if (!field.text) {
        memcpy(out, "NA", 2);
        return out + 2;
    }
    if (field.as_is) {
        memcpy(out, field.text, field.size);
        return out + field.size;
    }
    std::string value;
    unquote(field.text, field.text + field.size, value);
    *out++ = '"';
    for (char ch : value) {
        if (ch == '"')
            *out++ = '"';
        *out++ = ch;
    }
    *out++ = '"';
    return out;
}
