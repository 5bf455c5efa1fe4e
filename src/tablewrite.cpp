/*
 * Writes the parts of a score table's lines: the header of kept and score names, each score, and
 * each kept field. Quoting is decided in append_field and write_kept_field, and every quoted field
 * goes through write_quoted. write_table_score and write_kept_field write into a caller's buffer
 * sized by TABLE_SCORE_MAX or kept_field_max and return the end, so calls can be chained.
 */
#include "tablewrite.h"

#include <cmath>
#include <cstring>

#include "fields.h"
#include "numfmt.h"

namespace {

// Writes `value` quoted at `out`, each quote inside doubled; at most
// 2 * value.size() + 2 bytes. Returns the end of its text.
char *write_quoted(char *out, std::string_view value) {
    *out++ = '"';
    for (char ch : value) {
        if (ch == '"')
            *out++ = '"';
        *out++ = ch;
    }
    *out++ = '"';
    return out;
}

}  // namespace

void append_field(std::string &out, std::string_view value, char separator, bool quote) {
    if (!quote) {
        quote = value.find_first_of("\"\r\n") != std::string_view::npos ||
                (separator == ' ' ? value.empty() || value.find_first_of(" \t") != std::string_view::npos
                                  : value.find(separator) != std::string_view::npos) ||
                (!value.empty() && (is_field_blank(value.front(), 0) || is_field_blank(value.back(), 0)));
    }
    if (!quote) {
        out += value;
        return;
    }
    const size_t at = out.size();
    // Grown to the worst case, then cut to what was written: a"b reserves 8 bytes and keeps the 6
    // of "a""b".
    out.resize(at + 2 * value.size() + 2);
    out.resize((size_t)(write_quoted(out.data() + at, value) - out.data()));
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
            // An empty name is always quoted, so it is written as "" and still stands as a field.
            append_field(line, name, format.separator, name.empty());
        }
    }
    line += '\n';
    return line;
}

char *write_table_score(char *out, double value, char decimal, bool after_byte) {
    // Only NaN compares unequal to itself.
    if (value != value) {
        memcpy(out, "NA", 2);
        return out + 2;
    }
    char *end;
    // Writing one byte early lets the leading blank of a non-negative value fall on out[-1], which
    // is then restored, so no text is moved.
    if (!std::signbit(value) && after_byte) {
        // The blank of a non-negative value goes where the byte before it
        // stands, which is put back.
        const char before = out[-1];
        end = format_e(out - 1, value, 7);
        out[-1] = before;
    } else {
        end = format_e(out, value, 7);
        // Negative values begin with '-', so only a blank is shifted away.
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
    // A null text is an absent field.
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
    return write_quoted(out, value);
}
