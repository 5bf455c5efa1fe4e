// Fields are found in one pass over the record: memchr to the next quote or
// separator, then the blanks around the field trimmed.
#include "fields.h"

#include <cstring>

namespace {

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

}  // namespace

const char *read_field(const char *p, const char *end, char separator, RawField &f, bool &more) {
    f = RawField();
    p = skip_field_blanks(p, end, separator);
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
        const char *t = skip_field_blanks(q, end, separator);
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
    while (stop > f.begin && is_field_blank(stop[-1], separator))
        --stop;
    f.end = stop;
    next = skip_field_blanks(next, end, separator);
    more = next < end;
    if (separator == ' ')
        return next;
    return more ? next + 1 : end;  // past the separator
}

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

std::string field_value(std::string_view bytes) {
    std::string out;
    unquote(bytes.data(), bytes.data() + bytes.size(), out);
    return out;
}

bool split_record(std::string_view line, char separator, bool strict,
                  std::vector<std::string> &fields, std::string &error) {
    fields.clear();
    line = record_of(line);
    const char *p = line.data(), *end = p + line.size();
    if (separator == ' ' && skip_field_blanks(p, end, separator) == end)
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

bool is_blank_record(std::string_view line) {
    line = record_of(line);
    return skip_field_blanks(line.data(), line.data() + line.size(), 0) == line.data() + line.size();
}
