// rowblocks: the lines of one block of a data file turned into score text,
// on any thread.
//
// score_rows reads each line that is not a comment line as one row (textio's
// data rows: the columns the include mask leaves out stored as 0, missing
// values as NaN), runs the rows through the transforms of numeric in groups
// of bounded size, and appends one line of score text per row. For a table
// (--csv, with the columns its header gave), every line that is not blank
// is a row (table.h), and each line of text holds the row's kept fields and
// its scores in the table's form (tablewrite.h). A row that ends the run (a
// RowError) stops the block where it stands, after the text of the rows
// before it. score_rows touches nothing but its arguments: it reports
// nothing, ends nothing, and leaves every decision about errors to the
// caller, which takes blocks back in file order. Rows do not depend on each
// other, so the text of a file's blocks, put together in order, is the text
// of the whole file done at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Rows of one kind (with missing values; plain rows with fewer values than
// the variables; a table's rows with infinite values): how many, and the
// first of them. One record for a block
// and for a whole file, which adds its blocks' records in order.
struct RowsOfKind {
    uint64_t rows = 0;
    uint64_t first_line = 0;  // the physical line of the first, from 1; 0 while rows is 0
    // Tables, rows with missing (or infinite) values: the first row's field
    // that made a value missing (ABSENT_FIELD: one the row lacks) or
    // infinite, the row's count of fields and the field's bytes as read.
    uint64_t field = 0;
    uint64_t row_fields = 0;
    std::string text;

    // The record of a later block, `lines_before` lines of the file before it.
    void add(const RowsOfKind &later, uint64_t lines_before) {
        if (later.rows && rows == 0) {
            first_line = lines_before + later.first_line;
            field = later.field;
            row_fields = later.row_fields;
            text = later.text;
        }
        rows += later.rows;
    }
};

// A row that ends the run: nothing after it was taken, and the text holds
// the rows before it.
struct RowError {
    enum class Kind : unsigned char {
        too_wide,    // more values than nvars, or (tables) more fields than the header
        open_quote,  // tables: a quote that does not close
    } kind = Kind::too_wide;
    uint64_t line = 0;    // counted from 1 in `lines`
    uint64_t count = 0;   // too_wide: its values or fields
};

struct RowBlockResult {
    uint64_t rows = 0;       // rows taken
    uint64_t lines = 0;      // physical lines taken, comment lines included
    size_t consumed = 0;     // bytes taken: all of them unless the text reached its limit
    RowsOfKind missing;      // rows with missing values
    RowsOfKind short_rows;   // plain rows with fewer than nvars values, ending early
    RowsOfKind infinite;     // tables: rows with an infinite value, none missing
    std::optional<RowError> error;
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
