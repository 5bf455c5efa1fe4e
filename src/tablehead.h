// tablehead: a table's header line, and the model's columns found in it.
//
// The header is the first line that is not blank, after an Excel "sep=X"
// first line, which names the separator of the file (and must agree with
// --sep where that was given). Its fields (fields.h) are matched with the
// model's names exactly, after unquoting. Row names (RowNames) are decided
// by the header and the first data row alone: by default where the file
// shows them as R's write.table writes them, the first data row one field
// longer than the header (an empty last field, a separator at the end of
// the line, aside) with its first field quoted; the first column then
// holds row names and has the empty name. A name the model needs that is
// missing is reported with the line the header was read from and what may
// be wrong (header_hints: the nearest name and how it differs; a header of
// one field that holds another separator; a header written as a comment).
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


// What the row-names rule looks at in the first data row: its count of
// fields (as parse_table_row counts them, but for an empty last field),
// whether its first field is quoted, and whether its last field is empty and
// bare (a separator at the end of the line). open_quote: a quote does not
// close; nothing else is valid.
struct RecordShape {
    uint64_t fields = 0;
    bool first_quoted = false;
    bool last_empty = false;
    bool open_quote = false;
};
RecordShape record_shape(std::string_view line, char separator);

// What read_table_header found.
struct TableHeader {
    TableColumns columns;
    TableFormat format;  // the rows' form: the one given, with a "sep=" line's separator
    // The text ended before the header line and the first data row after
    // it: more text may change what is found.
    bool incomplete = false;
    size_t skip = 0;     // bytes of the text up to and with the header line
    uint64_t lines = 0;  // the lines among them
    std::string error;   // not empty: what is wrong (after "<file>: ", with its newline)
};

// Reads the header at the start of `text` (the first block of a table, a
// byte order mark already skipped) and matches it with `needs`; the first
// data row after it tells R's row names. `separator_given`: --sep was
// given, and a "sep=" line that names another is an error.
TableHeader read_table_header(std::string_view text, const TableFormat &format,
                              const ColumnNeeds &needs, bool separator_given = false);
