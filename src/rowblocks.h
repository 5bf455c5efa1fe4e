// rowblocks: the lines of one block of a data file turned into score text,
// on any thread.
//
// score_rows reads each line that is not a comment line as one row (textio's
// data rows: the columns the include mask leaves out stored as 0, missing
// values as NaN), runs the rows through the transforms of numeric in groups
// of bounded size, and appends one line of score text per row. For a table
// (--csv, with the columns its header gave), every line that is not blank
// is a row (table.h), and each line of text holds the row's kept fields and
// its scores in the table's form. It touches nothing but its
// arguments: it reports nothing, ends nothing, and leaves every decision
// about errors to the caller, which takes blocks back in file order. Rows do
// not depend on each other, so the text of a file's blocks, put together in
// order, is the text of the whole file done at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "table.h"

// What every block of one data file needs; read only while blocks run.
struct RowWork {
    uint64_t nvars = 0;
    uint64_t scores = 0;
    const unsigned char *mask = nullptr;  // nvars bytes: zero where a column is read as 0
    bool inverse = false;
    const double *std = nullptr;          // nvars (forward) or scores (inverse) values
    const double *mean = nullptr;         // subtracted (forward) or added (inverse), or null
    const double *panels = nullptr;       // fsc arranged by product_panels
    const TableFormat *table = nullptr;   // tables (--csv): their form; null: plain rows
};

// Memory that one thread reuses from block to block.
struct RowScratch {
    Buffer<double> in, out;
    Buffer<KeptField> kept;  // of a table's rows
};

struct RowBlockResult {
    uint64_t rows = 0;       // rows taken
    uint64_t lines = 0;      // physical lines taken, comment lines included
    size_t consumed = 0;     // bytes taken: all of them unless the text reached its limit
    bool too_wide = false;   // a row holds more than nvars values; nothing after it was
    uint64_t too_wide_count = 0;  // taken, and the text holds the rows before it
    uint64_t missing_rows = 0;    // rows with missing values
    uint64_t first_missing = 0;   // the line of the first, counted from 1 in `lines`
    uint64_t short_rows = 0;      // plain rows with fewer than nvars values, ending early
    uint64_t first_short = 0;     // the line of the first
    // Tables: a row with a quote that does not close is an error too
    // (too_wide: more fields than the header, too_wide_count of them).
    bool open_quote = false;
    uint64_t bad_line = 0;        // the line of the too-wide row or the open quote
    // The first row with missing values: the field that made the first one
    // missing (UINT64_MAX: a field the row lacks; it has missing_row_fields)
    // and its bytes.
    uint64_t missing_field = 0;
    uint64_t missing_row_fields = 0;
    std::string missing_text;
    // Tables: rows with an infinite value (none missing), the line of the
    // first, its field and its bytes.
    uint64_t infinite_rows = 0;
    uint64_t first_infinite = 0;
    uint64_t infinite_field = 0;
    std::string infinite_text;
    Buffer<char> text;       // score text, text_size bytes of it
    size_t text_size = 0;
};

// Takes the rows of `lines` (whole lines) into `result`, which is cleared
// first (its text's capacity is kept). Stops early, with `consumed` telling
// where, once the text holds `text_limit` bytes or more; the rest is for
// another call.
// `columns`: the rows are a table's, with these columns (work.table set),
// read in `format` (null: work.table's); the score text is in work.table's.
void score_rows(const RowWork &work, std::string_view lines, RowScratch &scratch,
                RowBlockResult &result, size_t text_limit, const TableColumns *columns = nullptr,
                const TableFormat *format = nullptr);
