// tablehead: a table's header line, and the model's columns found in it.
//
// The header is the first line that is not blank; its fields (fields.h) are
// matched with the model's names exactly, after unquoting. When the first
// data row has exactly one field more than the header, the first column
// holds row names (R's convention) and has the empty name; a header that
// fills the text alone is taken without row names. A header of one field
// that holds another separator than the one given gets a hint in its error.
// A header that is not UTF-8 is an error that names the option --encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table.h"

// The names the columns are matched with. `names` empty: the model names
// none, and the first columns are taken in order. `partial` (the inverse
// direction, where names are the factors): the header may hold the first
// few names only, the rest are read as 0; otherwise every name is needed.
struct ColumnNeeds {
    uint64_t nvars = 0;
    const std::vector<std::string> *names = nullptr;
    bool partial = false;
    const std::vector<std::string> *keep = nullptr;  // columns copied to the scores
};

// Matches `header` (its fields, unquoted) against `needs`; `row_names`: the
// data rows hold one field more, the row names first. Returns the columns,
// or an error message (after "<file>: ", with its newline) in `error`.
TableColumns match_columns(const std::vector<std::string> &header, bool row_names,
                           const ColumnNeeds &needs, std::string &error);


// What read_table_header found.
struct TableHeader {
    TableColumns columns;
    size_t skip = 0;     // bytes of the text up to and with the header line
    uint64_t lines = 0;  // the lines among them
    std::string error;   // not empty: what is wrong (after "<file>: ", with its newline)
};

// Reads the header at the start of `text` (the first block of a table, a
// byte order mark already skipped) and matches it with `needs`; the first
// data row after it tells R's row names.
TableHeader read_table_header(std::string_view text, const TableFormat &format,
                              const ColumnNeeds &needs);
