// table: reading the data rows of delimited tables (CSV, TSV and the like)
// into the model's columns.
//
// Records and fields are as fields.h reads them. A field is a number only
// if the whole of it (quotes and blanks aside) is one number as textio's
// scanner reads it; with the decimal comma, ',' is its decimal mark and a
// '.' makes it text. A field whose text is one of the missing tokens, that
// is text, or that reads as NaN, is missing: NaN in its column. A data row
// with fewer fields than the header has missing values in the columns it
// lacks; more fields than the header is an error (the row names of R's
// convention aside, which tablehead recognises), but for one empty field
// after the header's last: a separator at the end of the line. A value that
// is infinite is recorded as such (TableRow::infinite).
//
// parse_table_row reads a data row into the model's columns on any thread,
// touching nothing but its arguments; the columns come from the header
// (tablehead.h), the plan of its fast path from plan_table_rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whether the data rows begin with a row name that the header line has no
// name for (R's write.table): `automatic` takes them where the file shows
// them as R writes them by default (the first data row one field longer
// than the header, its first field quoted); `yes` where the first data row
// is one field longer; `no` never.
enum class RowNames : unsigned char { automatic, yes, no };

// How a table is written; the same for the data files and the score files.
struct TableFormat {
    char separator = ',';  // ',', ';', '\t', '|', or ' ' for runs of blanks
    char decimal = '.';    // '.' or ','
    // Field texts that stand for a missing value.
    std::vector<std::string> missing = {"", "NA", "NaN", "nan", "NULL", "."};
    // Those of `missing` that read as numbers (set_missing keeps it so):
    // only they need a look-up when a field is a number.
    std::vector<std::string> numeric_missing;
    RowNames row_names = RowNames::automatic;  // read only from data files
};

// Sets the list of missing tokens (and numeric_missing from it).
void set_missing(TableFormat &format, std::vector<std::string> tokens);

// What a data row's field does: its value goes to variable `var` (or
// nowhere: -1), and it is copied to kept column `kept` (or not: -1).
struct FieldAction {
    int32_t var = -1;
    int32_t kept = -1;
};

// The columns of one table, found from its header.
struct TableColumns {
    uint64_t fields = 0;        // fields of a full data row
    bool row_names = false;     // the first field holds row names
    std::vector<FieldAction> actions;  // one per field of a full row
    uint64_t vars = 0;          // variables read from the table; any after them are 0
    std::vector<uint64_t> field_of_var;  // the field of each of those variables
    uint64_t kept = 0;          // kept columns
    std::vector<std::string> names;  // the name of each field (row names: "")
    bool unchecked = false;     // taken in order: the model names no columns
    // Set by plan_table_rows: for each field, the variable a bare number in
    // it goes to, read on the fast path, or -1.
    std::vector<int32_t> plan;
};

// Plans the fast reading of rows for the `format`, `mask` and `limit` that
// parse_table_row will be given: the fields whose bare numbers can be read
// where they stand (not kept, not left out, a separator that is neither
// white space nor the decimal mark, no missing token that reads as a
// number).
void plan_table_rows(TableColumns &columns, const TableFormat &format, const unsigned char *mask,
                     uint64_t limit);

// A kept field of a data row: the bytes of the field as read (quotes
// included, blanks around it not), and whether they can be written as they
// are (quoted well, or bare without a quote in them). An absent field has
// `text` null.
struct KeptField {
    const char *text = nullptr;
    uint32_t size = 0;
    bool as_is = true;
};

// The field that made a value missing when it is one the row lacks.
constexpr uint64_t ABSENT_FIELD = UINT64_MAX;

// A data row as parse_table_row read it.
struct TableRow {
    uint64_t fields = 0;        // fields of the row (counted to its end)
    bool open_quote = false;    // a quote does not close: nothing else is valid
    bool missing = false;       // some column read got NaN
    // The first field (in the row's order) that made a value missing, or
    // ABSENT_FIELD, and its bytes as read (empty when absent).
    uint64_t bad_field = 0;
    std::string_view bad_text;
    // A value read is infinite (such as "Inf"): the first such field and
    // its bytes as read.
    bool infinite = false;
    uint64_t infinite_field = 0;
    std::string_view infinite_text;
};

// Reads one data row (a physical line; its line end is dropped) into
// row[0] to row[limit - 1]: each variable from its field, 0.0 where `mask`
// (when given) leaves it out or it is not read from the table (after
// columns.vars), NaN where its field is missing, text, NaN or absent.
// Kept fields go to kept[0] to kept[columns.kept - 1]. Nothing is valid
// when open_quote is set; when fields > columns.fields the row is too wide
// and only `fields` is valid.
TableRow parse_table_row(std::string_view line, const TableFormat &format,
                         const TableColumns &columns, double *row, const unsigned char *mask,
                         uint64_t limit, KeptField *kept);

