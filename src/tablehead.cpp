#include "tablehead.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "fields.h"
#include "header_hints.h"
#include "records.h"
#include "textblocks.h"
#include "transcode.h"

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
            error = "the header line has no column \"" + name + "\"" + what +
                    missing_name_hint(name, header) + "\n";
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

RecordShape record_shape(std::string_view line, char separator) {
    RecordShape shape;
    line = record_of(line);
    const char *p = line.data(), *end = p + line.size();
    if (separator == ' ' && skip_field_blanks(p, end, separator) == end)
        return shape;
    bool more = true;
    RawField f;
    while (more) {
        p = read_field(p, end, separator, f, more);
        if (f.open_quote) {
            shape.open_quote = true;
            return shape;
        }
        if (shape.fields++ == 0)
            shape.first_quoted = f.quoted;
        shape.last_empty = f.begin == f.end && !f.quoted && separator != ' ';
    }
    return shape;
}

namespace {

// The separator an Excel "sep=X" line names: X (`known` if korvex reads
// it), or 0 when the line is no such line.
char excel_separator(std::string_view line, bool &known) {
    line = record_of(line);
    known = false;
    if (line.size() != 5 || !line.starts_with("sep="))
        return 0;
    const char c = line[4];
    known = c == ',' || c == ';' || c == '|' || c == '\t' || c == ' ';
    return c;
}

// How --sep names a separator.
std::string separator_option(char sep) {
    // Built by appending, not with +: GCC 12 warns falsely (-Wrestrict).
    std::string option = sep == '\t' ? "tab" : sep == ' ' ? "space" : "";
    if (option.empty())
        option.assign(1, '\'').append(1, sep).append(1, '\'');
    return option;
}

// The hints to a header whose names were not found: a header of one field
// that holds another separator (the separator was not given: said, never
// guessed), and a header written as a comment line.
std::string header_hints(const std::vector<std::string> &header, std::string_view line,
                         char separator) {
    if (header.size() == 1) {
        for (const char other : {',', ';', '|', '\t', ' '}) {
            if (other == separator || header[0].find(other) == std::string::npos)
                continue;
            const std::string what = other == '\t'   ? "a tab"
                                     : other == ' ' ? "blanks"
                                                    : separator_option(other);
            return " (it is one field that holds " + what + ": --sep=" + separator_option(other) +
                   "?)";
        }
    }
    if (line.starts_with("#"))
        return " (it begins with '#': a header written as a comment, as numpy's savetxt does "
               "unless given comments='')";
    return "";
}

// A header in another encoding than UTF-8 matches no name: said, with the
// column and the option that reads it.
bool header_is_utf8(const std::vector<std::string> &header, uint64_t line, std::string &error) {
    for (size_t i = 0; i < header.size(); i++) {
        const std::string &name = header[i];
        const size_t valid = utf8_valid_prefix(name);
        if (valid == name.size())
            continue;
        size_t from = valid;  // up to 20 bytes of what comes before, as context
        while (from > 0 && valid - from < 20 && (unsigned char)name[from - 1] >= 0x20)
            from--;
        while (from < valid && ((unsigned char)name[from] & 0xC0) == 0x80)
            from++;  // not inside a character
        char byte[8];
        snprintf(byte, sizeof byte, "0x%02X", (unsigned char)name[valid]);
        error = "line " + std::to_string(line) + ": the header line is not UTF-8 (column " +
                std::to_string(i + 1) + ", byte " + byte + " after \"" +
                name.substr(from, valid - from) +
                "\"); name the file's encoding, such as --encoding=cp1252 or --encoding=latin1\n";
        return false;
    }
    return true;
}

}  // namespace

TableHeader read_table_header(std::string_view text, const TableFormat &format,
                              const ColumnNeeds &needs, bool separator_given) {
    TableHeader h;
    h.format = format;
    const size_t size = text.size();
    std::string_view line;
    bool found = false;
    uint64_t spanned = 0;
    while (!found && next_record(text, line, h.format.separator, spanned)) {
        h.lines += spanned;
        bool known;
        const char named = h.lines == 1 ? excel_separator(line, known) : 0;
        if (named && !known) {
            h.error = "line 1: \"sep=" + std::string(1, named) +
                      "\" names a separator korvex does not read (, ; | tab space)\n";
            return h;
        }
        if (named && separator_given && named != format.separator) {
            // Appended in turn: GCC 12 warns (-Wrestrict, falsely) on the
            // chain of + on 32-bit targets.
            std::string &e = h.error = "line 1: \"sep=";
            e += named;
            e += "\" names the separator ";
            e += separator_option(named);
            e += ", but --sep=";
            e += separator_option(format.separator);
            e += " was given\n";
            return h;
        }
        if (named)
            h.format.separator = named;
        else
            found = !is_blank_record(line);
    }
    if (!found) {
        h.incomplete = true;
        h.error = "no header line\n";
        return h;
    }
    const char sep = h.format.separator;
    const std::string line_number = std::to_string(h.lines - spanned + 1);  // where it begins
    std::vector<std::string> header;
    std::string error;
    if (!split_record(line, sep, false, header, error)) {
        h.error = "line " + line_number + ": " + error + " in the header line\n";
        return h;
    }
    if (!header_is_utf8(header, h.lines - spanned + 1, h.error))
        return h;
    h.skip = size - text.size();
    // The first data row: one field longer than the header (a separator at
    // the end of the line aside), and with its first field quoted as R
    // writes row names unless the user said yes or no.
    bool row_names = false;
    std::string_view row;
    h.incomplete = true;
    while (next_record(text, row, sep, spanned)) {
        if (is_blank_record(row))
            continue;
        h.incomplete = false;
        const RecordShape shape = record_shape(row, sep);
        const uint64_t fields = shape.fields - (shape.last_empty ? 1 : 0);
        row_names = format.row_names != RowNames::no && !shape.open_quote &&
                    fields == header.size() + 1 &&
                    (format.row_names == RowNames::yes || shape.first_quoted);
        break;
    }
    h.columns = match_columns(header, row_names, needs, h.error);
    if (!h.error.empty()) {
        // Where the header was read from, and what may be wrong with it.
        const std::string_view start = "the header line";
        if (h.error.starts_with("the header line has no column"))
            h.error.insert(start.size(), " (line " + line_number + ")");
        h.error.insert(h.error.size() - 1, header_hints(header, line, sep));
    }
    return h;
}
