// table: delimited tables (CSV, TSV and the like) with a header line, and the
// names lines of a coefficient file.
//
// A record is one physical line; its LF, and a CR before it, are not part of
// it. Fields are separated by one separator byte (',', ';', '\t', '|'), or by
// runs of blanks (spaces and tabs) for the blank separator, which cannot
// express an empty field except as "". Blanks (spaces, and tabs unless the
// tab separates) around a field are not part of it. A field that begins with
// a double quote is quoted: it runs to the next lone quote, may hold the
// separator, and "" inside stands for one quote; text after its closing
// quote, up to the separator, is kept with it (the field is then no number).
// A quote that does not close on its line is an error: quoted fields do not
// span lines.
//
// A field is a number only if the whole of it (quotes and blanks aside) is
// one number as textio's scanner reads it; with the decimal comma, ',' is
// its decimal mark and a '.' makes it text. A field whose text is one of the
// missing tokens, that is text, or that reads as NaN, is missing: NaN in its
// column. A data row with fewer fields than the header has missing values in
// the columns it lacks; more fields than the header is an error, except that
// when the first data row has exactly one more field than the header, the
// first column holds row names (R's convention) and has the empty name.
//
// match_columns finds the model's columns in the header by name (exact, after
// unquoting); parse_table_row reads a data row into the model's columns on
// any thread, touching nothing but its arguments. The writers make the lines
// of a score table: kept fields as read (quoted again where needed), then
// scores as "% .7e" with a three-digit exponent, without the leading blank,
// the decimal mark swapped for the decimal comma, NaN as "NA".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How a table is written; the same for the data files and the score files.
struct TableFormat {
    char separator = ',';  // ',', ';', '\t', '|', or ' ' for runs of blanks
    char decimal = '.';    // '.' or ','
    // Field texts that stand for a missing value.
    std::vector<std::string> missing = {"", "NA", "NaN", "nan", "NULL", "."};
    // Those of `missing` that read as numbers (set_missing keeps it so):
    // only they need a look-up when a field is a number.
    std::vector<std::string> numeric_missing;
};

// Sets the list of missing tokens (and numeric_missing from it).
void set_missing(TableFormat &format, std::vector<std::string> tokens);

// Splits one record into its fields, unquoted, blanks around them dropped.
// `strict`: every field is either bare (no quote in it) or quoted with
// nothing after its closing quote, and no field is empty; used for lists of
// names. Returns false, with what is wrong in `error`, for a quote that does
// not close (or, when strict, a field that breaks those rules).
bool split_record(std::string_view line, char separator, bool strict,
                  std::vector<std::string> &fields, std::string &error);

// A names line of a coefficient file: "# variables: " or "# factors: " and a
// record of names, comma-separated, quoted as in a table; a name listed
// twice is an error naming it.
enum class NamesKind { none, variables, factors };
struct NamesLine {
    NamesKind kind = NamesKind::none;  // none: a plain comment line
    std::vector<std::string> names;
    std::string error;  // not empty: the line is malformed (what is wrong)
};
NamesLine parse_names_line(std::string_view line);

// The lists of --na and --keep: one record of comma-separated items, quoted
// as in a table; an empty item is the empty text. False with `error` set
// when a quote does not close.
bool parse_option_list(std::string_view list, std::vector<std::string> &items, std::string &error);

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

// Plans the fast reading of rows for the `format`, `mask` and `limit` that
// parse_table_row will be given: the fields whose bare numbers can be read
// where they stand (not kept, not left out, the decimal point, a separator
// that is not white space, no missing token that reads as a number).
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

// A data row as parse_table_row read it.
struct TableRow {
    uint64_t fields = 0;        // fields of the row (counted to its end)
    bool open_quote = false;    // a quote does not close: nothing else is valid
    bool missing = false;       // some column read got NaN
    // The first field (in the row's order) that made a value missing:
    // bad_field == fields when it is a field the row lacks.
    uint64_t bad_field = 0;
    std::string_view bad_text;  // its bytes as read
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

// A line holds nothing but blanks and its line end: no record.
bool is_blank_record(std::string_view line);

// The text of a field as read: its quotes and the doubling inside removed.
std::string field_value(std::string_view bytes);

// Appends `value` as one field, quoted (quotes inside doubled) when
// `quote`, when it holds the separator (for the blank separator: a blank),
// a quote, a CR or LF, blanks at either end, or is empty with the blank
// separator.
void append_field(std::string &out, std::string_view value, char separator, bool quote = false);

// The header line of a score table: `kept` names, then `scores` names, and
// a newline.
std::string table_header_line(const std::vector<std::string> &kept,
                              const std::vector<std::string> &scores, const TableFormat &format);

// The widest text write_table_score writes.
constexpr size_t TABLE_SCORE_MAX = 32;

// Writes a score at `out` (no terminator) and returns the end of its text:
// "% .7e" with a three-digit exponent, without a leading blank, ',' for the
// point with the decimal comma, and "NA" for NaN. `after_byte`: out[-1] may
// be written (it is put back), which saves moving the text.
char *write_table_score(char *out, double value, char decimal, bool after_byte = false);

// Writes a kept field at `out` and returns the end of its text: the bytes as
// read when they can be written as they are, else its value quoted again;
// an absent field as NA. At most kept_field_max(field) bytes.
char *write_kept_field(char *out, const KeptField &field);
inline size_t kept_field_max(const KeptField &field) { return 2 * size_t(field.size) + 2; }
