#include "tablehead.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "fields.h"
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

namespace {

// A header of one field that holds another separator than `separator`: the
// separator was not given. The error says so; it is never guessed.
void add_separator_hint(const std::vector<std::string> &header, char separator,
                        std::string &error) {
    if (header.size() != 1)
        return;
    for (const char *other : {",", ";", "|", "\t"}) {
        if (*other == separator || header[0].find(*other) == std::string::npos)
            continue;
        // Built by appending, not with +: GCC 12 warns falsely (-Wrestrict).
        std::string option = "tab";
        if (*other != '\t')
            option.assign(1, '\'').append(other).append(1, '\'');
        const std::string what = *other == '\t' ? "a tab" : option;
        error.insert(error.size() - 1,
                     " (it is one field that holds " + what + ": --sep=" + option + "?)");
        return;
    }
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
                              const ColumnNeeds &needs) {
    TableHeader h;
    const char sep = format.separator;
    const size_t size = text.size();
    std::string_view line;
    bool found = false;
    while (!found && next_physical_line(text, line)) {
        h.lines++;
        found = !is_blank_record(line);
    }
    if (!found) {
        h.error = "no header line\n";
        return h;
    }
    std::vector<std::string> header, row;
    std::string error;
    if (!split_record(line, sep, false, header, error)) {
        h.error = "line " + std::to_string(h.lines) + ": " + error + " in the header line\n";
        return h;
    }
    if (!header_is_utf8(header, h.lines, h.error))
        return h;
    h.skip = size - text.size();
    bool row_names = false;
    while (next_physical_line(text, line)) {
        if (is_blank_record(line))
            continue;
        row_names = split_record(line, sep, false, row, error) && row.size() == header.size() + 1;
        break;
    }
    h.columns = match_columns(header, row_names, needs, h.error);
    if (!h.error.empty())
        add_separator_hint(header, sep, h.error);
    return h;
}
