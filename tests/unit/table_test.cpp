// Delimited tables: fields to values, header matching, names lines, and the
// text of a score table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fields.h"
#include "names.h"
#include "table.h"
#include "tablehead.h"
#include "tablewrite.h"
#include "textblocks.h"

namespace {

using Names = std::vector<std::string>;
// Expected rows use NaN for a missing value, and NaN never equals itself, so the checks below test
// such columns with std::isnan or compare the text from show instead.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Builds a format from a separator and a decimal character. set_missing runs even when no token
// list is given, taking the format's own default list, so every format here goes through the same
// setup.
TableFormat format_of(char separator, char decimal = '.', const Names *missing = nullptr) {
    TableFormat f;
    f.separator = separator;
    f.decimal = decimal;
    set_missing(f, missing ? *missing : f.missing);
    return f;
}

// Columns a, b, c read in that order, as a header "a,b,c" and a model
// naming a, b, c give them.
TableColumns abc(const Names *keep = nullptr, bool row_names = false) {
    // Static because needs stores only a pointer to it, so the names must outlive that pointer.
    static const Names names = {"a", "b", "c"};
    ColumnNeeds needs;
    needs.nvars = 3;
    needs.names = &names;
    needs.keep = keep;
    std::string error;
    // The header has an unused id column, which gives four fields (five with row names) and
    // field_of_var {0, 1, 2}. It also gives the keep tests a column outside the model.
    TableColumns c = match_columns({"a", "b", "c", "id"}, row_names, needs, error);
    EXPECT_EQ(error, "");
    return c;
}

// Joins the values with blanks and writes NaN as nan, so rows holding NaN can be compared as text:
// {1, NaN} becomes "1.000000 nan".
std::string show(const std::vector<double> &v) {
    std::string s;
    for (double x : v) {
        if (!s.empty())
            s += ' ';
        s += std::isnan(x) ? std::string("nan") : std::to_string(x);
    }
    return s;
}

// One line of a table and what parsing it against the a, b, c, id columns must yield. fields is
// the count of fields seen, bad_field is the first bad column (ABSENT_FIELD when the row ends
// before a needed column), and bad_text is that field's raw text with its quotes kept.
struct RowCase {
    char separator;
    char decimal;
    std::string line;
    std::vector<double> values;  // a, b, c
    bool missing;
    uint64_t bad_field;          // when missing
    std::string bad_text;
    uint64_t fields;
};

TEST(TableRow, FieldsToValues) {
    // A bad field yields NaN and sets missing. The unused fourth column may hold anything, or be
    // absent, without making the row missing.
    const RowCase cases[] = {
        {',', '.', "1,2,3,x\n", {1, 2, 3}, false, 0, "", 4},
        {',', '.', " 1 ,\t2\t, 3 ,x", {1, 2, 3}, false, 0, "", 4},      // blanks around
        {',', '.', "1,2,3,x\r\n", {1, 2, 3}, false, 0, "", 4},          // CR LF
        {',', '.', "\"1\",\"2.5\", \"3\" ,\"x\"", {1, 2.5, 3}, false, 0, "", 4},  // quoted numbers
        {',', '.', "1e3,-2.5E-2,+4,x", {1000, -0.025, 4}, false, 0, "", 4},
        {',', '.', "0x10,inf,-0,x", {16, Inf, -0.0}, false, 0, "", 4},
        {',', '.', "1,,3,x", {1, NaN, 3}, true, 1, "", 4},               // empty field
        {',', '.', "1,NA,3,x", {1, NaN, 3}, true, 1, "NA", 4},
        {',', '.', "1,NaN,3,x", {1, NaN, 3}, true, 1, "NaN", 4},
        {',', '.', "nan,2,3,x", {NaN, 2, 3}, true, 0, "nan", 4},
        {',', '.', "1,2,NULL,x", {1, 2, NaN}, true, 2, "NULL", 4},
        {',', '.', "1,.,3,x", {1, NaN, 3}, true, 1, ".", 4},
        {',', '.', "1,\"NA\",3,x", {1, NaN, 3}, true, 1, "\"NA\"", 4},
        {',', '.', "1.5x,2,3,x", {NaN, 2, 3}, true, 0, "1.5x", 4},       // the whole field
        {',', '.', "1 2,2,3,x", {NaN, 2, 3}, true, 0, "1 2", 4},
        {',', '.', "1,2-,3,x", {1, NaN, 3}, true, 1, "2-", 4},
        {',', '.', "\"1\"x,2,3,x", {NaN, 2, 3}, true, 0, "\"1\"x", 4},   // text after the quote
        {',', '.', "1,\"2\"\"\",3,x", {1, NaN, 3}, true, 1, "\"2\"\"\"", 4},
        {',', '.', std::string("1,2\0" "5,3,x", 10), {1, NaN, 3}, true, 1, std::string("2\0" "5", 3), 4},
        {',', '.', "1,x,NA,x", {1, NaN, NaN}, true, 1, "x", 4},          // the first bad field
        {',', '.', "1,2\n", {1, 2, NaN}, true, ABSENT_FIELD, "", 2},     // short row
        {',', '.', "1\n", {1, NaN, NaN}, true, ABSENT_FIELD, "", 1},
        {',', '.', "1,2,3\n", {1, 2, 3}, false, 0, "", 3},               // an unused column lacks
        {',', '.', "1,2,3,\"a,b\"", {1, 2, 3}, false, 0, "", 4},
        {';', ',', "1,5;-2,25e1;3;x", {1.5, -22.5, 3}, false, 0, "", 4},  // decimal comma
        {';', ',', "\"1,5\";2;3;x", {1.5, 2, 3}, false, 0, "", 4},
        {';', ',', "1.5;2;3;x", {NaN, 2, 3}, true, 0, "1.5", 4},        // a point is text then
        {';', ',', "1;2;3,0;1,5", {1, 2, 3}, false, 0, "", 4},
        {';', '.', "1,5;2;3;x", {NaN, 2, 3}, true, 0, "1,5", 4},
        {';', ',', "1,5x;2;3;x", {NaN, 2, 3}, true, 0, "1,5x", 4},
        {';', ',', "0x1,8p1;-inf;1,25e;x", {3, -Inf, 1.25}, false, 0, "", 4},
        {'\t', ',', " 1,5\t-,5\t3,\tx", {1.5, -0.5, 3}, false, 0, "", 4},
        {' ', ',', "1,5  2,5\t3 x", {1.5, 2.5, 3}, false, 0, "", 4},
        {'\t', '.', "1\t\t3\tx", {1, NaN, 3}, true, 1, "", 4},           // empty between tabs
        {'\t', '.', " 1 \t2\t3\tx y", {1, 2, 3}, false, 0, "", 4},
        {'|', '.', "1|2|3|x", {1, 2, 3}, false, 0, "", 4},
        {' ', '.', "  1   2\t3  x ", {1, 2, 3}, false, 0, "", 4},        // runs of blanks
        {' ', '.', "\"1\" \"\" 3 \"x y\"", {1, NaN, 3}, true, 1, "\"\"", 4},
        {' ', '.', "1 2", {1, 2, NaN}, true, ABSENT_FIELD, "", 2},
    };
    // Every case runs twice, without and with plan_table_rows. The planned path must give the same
    // values, counts and bad fields as the general parser.
    for (const RowCase &c : cases)
    for (bool planned : {false, true}) {
        TableFormat format = format_of(c.separator, c.decimal);
        TableColumns columns = abc();
        if (planned)  // the fast path where the format allows it
            plan_table_rows(columns, format, nullptr, 3);
        // Filled with -99, so a column the parser leaves unwritten shows up as a wrong value.
        std::vector<double> row(3, -99);
        // No mask and no kept fields, so only the three variables are read.
        TableRow r = parse_table_row(c.line, format, columns, row.data(), nullptr, 3, nullptr);
        std::string label = "line [" + c.line + "] separator [" + c.separator + "]" +
                            (planned ? " planned" : "");
        EXPECT_FALSE(r.open_quote) << label;
        EXPECT_EQ(r.fields, c.fields) << label;
        EXPECT_EQ(r.missing, c.missing) << label;
        for (size_t k = 0; k < 3; k++) {
            if (std::isnan(c.values[k])) {
                EXPECT_TRUE(std::isnan(row[k])) << label << " column " << k << ": " << show(row);
            } else {
                EXPECT_EQ(row[k], c.values[k]) << label << " column " << k;
                // Checks the sign as well, since -0.0 == 0.0; the "-0" case must come out
                // negative.
                EXPECT_EQ(std::signbit(row[k]), std::signbit(c.values[k])) << label;
            }
        }
        // bad_field and bad_text are checked only for rows marked missing.
        if (c.missing) {
            EXPECT_EQ(r.bad_field, c.bad_field) << label;
            EXPECT_EQ(std::string(r.bad_text), c.bad_text) << label;
        }
    }
}

// Fields past the last column read are still counted, except separators inside quotes, and a quote
// left open is reported there too.
TEST(TableRow, TooWideAndOpenQuote) {
    TableFormat format = format_of(',');
    TableColumns columns = abc();
    std::vector<double> row(3);
    TableRow r = parse_table_row("1,2,3,x,\"5,6\",7\n", format, columns, row.data(), nullptr, 3,
                                 nullptr);
    EXPECT_FALSE(r.open_quote);
    EXPECT_EQ(r.fields, 6u);  // the quoted comma does not count
    // One empty field after the header's last is a separator at the end of
    // the line; a second, or a quoted one, is a field.
    const std::pair<const char *, uint64_t> ends[] = {
        {"1,2,3,x,\n", 4}, {"1,2,3,x, \r\n", 4}, {"1,2,3,x,,\n", 6}, {"1,2,3,x,\"\"\n", 5},
        {"1,2,3,,\n", 4}, {"1,2,3,,,\n", 6}, {"1,2,3,\n", 4}};
    // Traced on "1,2,3,x,,\n": a single trailing comma after x would be dropped, but here two
    // empty fields follow x, so both count and the row has 6 fields.
    for (const auto &[line, fields] : ends) {
        r = parse_table_row(line, format, columns, row.data(), nullptr, 3, nullptr);
        EXPECT_EQ(r.fields, fields) << line;
    }
    // A trailing tab after the header's last field is dropped the same way, which leaves 4 fields.
    TableFormat tabs = format_of('\t');
    r = parse_table_row("1\t2\t3\tx\t\n", tabs, columns, row.data(), nullptr, 3, nullptr);
    EXPECT_EQ(r.fields, 4u);
    // A quote opened in column b and never closed sets open_quote.
    r = parse_table_row("1,\"2,3,x\n", format, columns, row.data(), nullptr, 3, nullptr);
    EXPECT_TRUE(r.open_quote);
    r = parse_table_row("1,2,3,x,\"y\n", format, columns, row.data(), nullptr, 3, nullptr);
    EXPECT_TRUE(r.open_quote);  // also past the last column read
}

TEST(TableRow, MissingTokensOfTheOptionReplaceTheList) {
    // Only tokens that read as numbers under the decimal character go into numeric_missing. With a
    // point, 9,5 is text; with a comma it is a number. n/a is text under both.
    const Names tokens = {"-999", "9,5", "n/a"};
    TableFormat dot = format_of(',', '.', &tokens);
    EXPECT_EQ(dot.numeric_missing, Names({"-999"}));
    TableFormat comma = format_of(';', ',', &tokens);
    EXPECT_EQ(comma.numeric_missing, Names({"-999", "9,5"}));
    TableColumns columns = abc();
    // With a numeric token to look up, the plan maps every field to -1, the value these tests show
    // for fields left to the general parser.
    plan_table_rows(columns, dot, nullptr, 3);  // no fast path: -999 must be looked up
    EXPECT_EQ(columns.plan, std::vector<int32_t>(4, -1));
    std::vector<double> row(3);
    // Tokens match by text, not by value. -999.0 is read as the number, while -999 and the quoted
    // " -999" are missing. bad_text is the first bad field, column a's -999.
    TableRow r = parse_table_row("-999,-999.0,\" -999\",x", dot, columns, row.data(), nullptr, 3, nullptr);
    EXPECT_TRUE(std::isnan(row[0]));
    EXPECT_EQ(row[1], -999.0);  // another text of the same number
    EXPECT_TRUE(std::isnan(row[2]));
    EXPECT_EQ(r.bad_text, "-999");
    // In the comma format, 9,5 and n/a are tokens; NA also reads as NaN, so all three columns are
    // NaN.
    r = parse_table_row("9,5;NA;n/a;x", comma, columns, row.data(), nullptr, 3, nullptr);
    EXPECT_TRUE(std::isnan(row[0]) && std::isnan(row[1]) && std::isnan(row[2]));
}

TEST(TableRow, MaskKeptColumnsAndColumnsNotInTheTable) {
    TableFormat format = format_of(',');
    // Keeps id and b. kept counts both, and the kept fields come out in this order, id first.
    const Names keep = {"id", "b"};
    TableColumns columns = abc(&keep);
    ASSERT_EQ(columns.kept, 2u);
    // A mask of 0 on b means that variable is not read and becomes 0; its text is still kept.
    const unsigned char mask[] = {1, 0, 1};
    plan_table_rows(columns, format, mask, 3);
    // The plan maps fields a and c straight to variables 0 and 2. Masked b and the kept-only id
    // are -1.
    EXPECT_EQ(columns.plan, std::vector<int32_t>({0, -1, 2, -1}));
    std::vector<double> row(3);
    KeptField kept[2];
    // NA in masked b does not make the row missing. id's text keeps its quotes and doubled quote,
    // loses the blanks around it, and is marked as_is.
    TableRow r = parse_table_row("1,NA, 3 , \"a,\"\"b\" \n", format, columns, row.data(), mask, 3, kept);
    EXPECT_FALSE(r.missing);  // the masked column is 0, not missing
    EXPECT_EQ(show(row), show({1, 0, 3}));
    EXPECT_EQ(std::string(kept[0].text, kept[0].size), "\"a,\"\"b\"");
    EXPECT_TRUE(kept[0].as_is);
    EXPECT_EQ(std::string(kept[1].text, kept[1].size), "NA");
    // A short row: b is masked and so 0, c is absent and so NaN, and id, also absent, has a null
    // text.
    r = parse_table_row("1,2", format, columns, row.data(), mask, 3, kept);
    EXPECT_EQ(show(row), show({1, 0, NaN}));
    EXPECT_EQ(kept[0].text, nullptr);  // absent

    // Variables past those the table holds (a partial inverse) are 0.
    const Names factors = {"F1", "F2", "F3"};
    // A partial match: the table has only F1 and F2 of three factors. So vars is 2, and F3 is
    // written as 0 rather than NaN without making the row missing; the -99 fill shows it was
    // written.
    ColumnNeeds needs;
    needs.nvars = 3;
    needs.names = &factors;
    needs.partial = true;
    std::string error;
    TableColumns partial = match_columns({"F1", "F2"}, false, needs, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(partial.vars, 2u);
    row.assign(3, -99);
    r = parse_table_row("1,2", format, partial, row.data(), nullptr, 3, nullptr);
    EXPECT_FALSE(r.missing);
    EXPECT_EQ(show(row), show({1, 2, 0}));
}

TEST(TableRow, RowNamesComeFirst) {
    TableFormat format = format_of(' ');
    // An empty name in keep keeps the row-names column.
    const Names keep = {""};
    TableColumns columns = abc(&keep, true);
    // Row names add a field before the header's four, so a data row has five.
    EXPECT_EQ(columns.fields, 5u);
    std::vector<double> row(3);
    KeptField kept[1];
    TableRow r = parse_table_row("\"r1\" 1 2 3 x\n", format, columns, row.data(), nullptr, 3, kept);
    EXPECT_EQ(r.fields, 5u);
    EXPECT_EQ(show(row), show({1, 2, 3}));
    // The row name is kept with its quotes.
    EXPECT_EQ(std::string(kept[0].text, kept[0].size), "\"r1\"");
}

// A header and a model's needs, with the error match_columns must report. When there is no error,
// field_of_var gives the header field each variable comes from, with a row-names column counted as
// field 0.
struct MatchCase {
    Names header;
    bool row_names;
    Names names;  // the model's; empty: none
    bool partial;
    Names keep;
    std::string error;
    std::vector<uint64_t> field_of_var;  // when no error
};

TEST(MatchColumns, FindsTheModelsColumnsByName) {
    // Names match exactly and by case. An unused name may repeat, but a used or kept one may not,
    // and a name that differs only in case is offered in the error. In the inverse cases, only the
    // leading factors present are matched, and a gap (a, c without b) is an error.
    const MatchCase cases[] = {
        {{"c", "id", "a", "b"}, false, {"a", "b", "c"}, false, {}, "", {2, 3, 0}},
        {{"a", "b", "c", "a b"}, false, {"a", "b", "c"}, false, {}, "", {0, 1, 2}},
        {{"x", "x", "a", "b", "c"}, false, {"a", "b", "c"}, false, {}, "", {2, 3, 4}},  // unused twice
        {{"a", "b"}, false, {"a", "b", "c"}, false, {}, "the header line has no column \"c\"\n", {}},
        {{"A", "b", "c"}, false, {"a", "b", "c"}, false, {},
         "the header line has no column \"a\"; did you mean \"A\"? (the case differs)\n", {}},
        {{"a", "b", "c", "b"}, false, {"a", "b", "c"}, false, {},
         "the header line has more than one column \"b\"\n", {}},
        {{"a", "b", "c"}, true, {"a", "b", "c"}, false, {}, "", {1, 2, 3}},
        {{"a", "b", "c"}, false, {"a", "b", "c"}, false, {"id"},
         "the header line has no column \"id\" to keep\n", {}},
        {{"a", "b", "c", "id", "id"}, false, {"a", "b", "c"}, false, {"id"},
         "the header line has more than one column \"id\"\n", {}},
        {{"a", "b", "c"}, true, {"a", "b", "c"}, false, {""}, "", {1, 2, 3}},  // row names kept
        {{"", "a", "b", "c"}, false, {"a", "b", "c"}, false, {""}, "", {1, 2, 3}},
        // No names: the first columns in order, row names aside.
        {{"p", "q", "r", "s"}, false, {}, false, {}, "", {0, 1, 2}},
        {{"p", "q", "r"}, true, {}, false, {}, "", {1, 2, 3}},
        {{"p", "q"}, false, {}, false, {}, "the header line has 2 columns, fewer than the 3 variables\n", {}},
        {{"p", "q"}, false, {}, true, {}, "", {0, 1}},
        // Inverse: the first factors, the rest read as 0.
        {{"b", "a"}, false, {"a", "b", "c"}, true, {}, "", {1, 0}},
        {{"a", "c"}, false, {"a", "b", "c"}, true, {}, "the header line has no column \"b\" but has \"c\"\n", {}},
        {{"b", "c"}, false, {"a", "b", "c"}, true, {}, "the header line has no column \"a\"\n", {}},
    };
    for (const MatchCase &c : cases) {
        ColumnNeeds needs;
        needs.nvars = 3;
        needs.names = &c.names;
        needs.partial = c.partial;
        needs.keep = &c.keep;
        std::string error;
        TableColumns columns = match_columns(c.header, c.row_names, needs, error);
        std::string label = testing::PrintToString(c.header) + " names " + testing::PrintToString(c.names);
        EXPECT_EQ(error, c.error) << label;
        if (!c.error.empty())
            continue;
        EXPECT_EQ(columns.field_of_var, c.field_of_var) << label;
        // unchecked is set exactly when the model gives no names, so the columns are taken by
        // position.
        EXPECT_EQ(columns.unchecked, c.names.empty()) << label;
        EXPECT_EQ(columns.fields, c.header.size() + c.row_names) << label;
        // actions, indexed by field, must point back at the variable whose field_of_var entry
        // names that field, so the two maps stay inverse.
        for (uint64_t k = 0; k < columns.field_of_var.size(); k++)
            EXPECT_EQ(columns.actions[columns.field_of_var[k]].var, (int32_t)k) << label;
    }
}

// The header: the first line that is not blank, what it takes of the text
// (bytes and lines), R's row names told by the first data row (one field
// longer, its first field quoted), and what is wrong with it.
TEST(TableHeader, LineRowNamesAndErrors) {
    static const Names names = {"a", "b", "c"};
    ColumnNeeds needs;
    needs.nvars = 3;
    needs.names = &names;
    // skip counts the bytes up to and including the header's line end, and lines counts the lines
    // read. For "\n \t\r\nc,a,b\n" that is 1 + 4 + 6 = 11 bytes over 3 lines.
    const struct {
        char separator;
        std::string text;
        size_t skip;
        uint64_t lines;
        bool row_names;
        std::string error;
    } cases[] = {
        {',', "a,b,c\n1,2,3\n", 6, 1, false, ""},
        {',', "\n \t\r\nc,a,b\n1,2,3\n", 11, 3, false, ""},
        {',', "a,b,c\n\n \"r1\" ,1,2,3\n", 6, 1, true, ""},  // the first data row, blanks before it
        {',', "a,b,c\nr1,1,2,3\n", 6, 1, false, ""},          // not quoted: no row name
        {',', "a,b,c", 5, 1, false, ""},                      // the header alone, no newline
        {';', "a;b;c\r\n\"x\";1;2;3\r\n", 7, 1, true, ""},
        {',', "\n\n", 0, 2, false, "no header line\n"},
        // The quote runs on to the end of the text, its line breaks included.
        {',', "\na,\"b\nc\n", 0, 3, false, "line 2: a quote that does not close in the header line\n"},
        {',', "a;b;c\n1;2;3\n", 6, 1, false,
         "the header line (line 1) has no column \"a\" (it is one field that holds ';': --sep=';'?)\n"},
        {'\t', "a,b\tc\n", 7, 1, false, "the header line (line 1) has no column \"a\"\n"},  // two fields: no hint
    };
    for (const auto &c : cases) {
        const TableHeader h = read_table_header(c.text, format_of(c.separator), needs);
        EXPECT_EQ(h.error, c.error) << c.text;
        EXPECT_EQ(h.lines, c.lines) << c.text;
        if (!c.error.empty())
            continue;
        EXPECT_EQ(h.skip, c.skip) << c.text;
        EXPECT_EQ(h.columns.row_names, c.row_names) << c.text;
        // With row names, the header reports one field more than the three matched variables.
        EXPECT_EQ(h.columns.fields, 3u + c.row_names) << c.text;
    }
}

TEST(SplitRecord, HeadersAndLists) {
    struct Case {
        std::string line;
        char separator;
        Names fields;
    } cases[] = {
        {"a,b,c\n", ',', {"a", "b", "c"}},
        {"\"\",\"x,y\", say \"\"hi\"\" ,\"say \"\"hi\"\"\"\r\n", ',', {"", "x,y", "say \"\"hi\"\"", "say \"hi\""}},
        {"a, ,c,", ',', {"a", "", "c", ""}},
        {"", ',', {""}},
        {"\"a b\" c\t d \n", ' ', {"a b", "c", "d"}},
        {"   ", ' ', {}},
        {"a\tb c\t", '\t', {"a", "b c", ""}},
        {"\xC3\xA4pfel;\"mean radius\"", ';', {"\xC3\xA4pfel", "mean radius"}},
    };
    // A wholly quoted field loses its quotes and its doubled quotes collapse, while unquoted text
    // keeps them. A trailing separator adds an empty field. With a blank separator, runs of blanks
    // and tabs split once, and an all-blank line has no fields.
    for (const Case &c : cases) {
        Names fields;
        std::string error;
        EXPECT_TRUE(split_record(c.line, c.separator, false, fields, error)) << c.line;
        EXPECT_EQ(fields, c.fields) << c.line;
    }
    Names fields;
    std::string error;
    // An unclosed quote makes split_record return false and fill in the message.
    EXPECT_FALSE(split_record("a,\"b,c\n", ',', false, fields, error));
    EXPECT_EQ(error, "a quote that does not close");
}

TEST(NamesLine, ReadsTheVariablesAndFactorsLines) {
    struct Case {
        std::string line;
        NamesKind kind;
        Names names;
        std::string error;
    } cases[] = {
        {"# variables: \"A1\",\"A2\",\"mean radius\",\"x,y\",\"say \"\"hi\"\"\"\n", NamesKind::variables,
         {"A1", "A2", "mean radius", "x,y", "say \"hi\""}, ""},
        {"# factors: \"MR1\",\"MR2\"\r\n", NamesKind::factors, {"MR1", "MR2"}, ""},
        {"# factors:MR1 , \tMR2,\"#3\",\"\xCE\xB1\"", NamesKind::factors, {"MR1", "MR2", "#3", "\xCE\xB1"}, ""},
        {"# variables (the columns of a data file, in this order): a b\n", NamesKind::none, {}, ""},
        {"#variables: a\n", NamesKind::none, {}, ""},
        {"# Variables: a\n", NamesKind::none, {}, ""},
        {"# variables: \"a\",\"b\n", NamesKind::variables, {}, "a quote that does not close"},
        {"# variables: a,,b\n", NamesKind::variables, {}, "an empty name"},
        {"# variables:\n", NamesKind::variables, {}, "an empty name"},
        {"# factors: \"\"\n", NamesKind::factors, {}, "an empty name"},
        {"# factors: \"a\"b\n", NamesKind::factors, {}, "text after the closing quote of \"ab\""},
        {"# factors: a\"b\n", NamesKind::factors, {}, "a quote inside the bare name a\"b"},
        {"# factors: \"a\rb\"\n", NamesKind::factors, {}, "a line end inside a name"},
        {"# factors: a,b,\"a\"\n", NamesKind::factors, {}, "\"a\" is named twice"},
        {"# variables: x, y ,\"y\"\n", NamesKind::variables, {}, "\"y\" is named twice"},
        {"# variables: a,A\n", NamesKind::variables, {"a", "A"}, ""},
    };
    // Only the exact lowercase prefixes "# variables:" and "# factors:" make a names line. Any
    // other comment gives none with no error, and an error still reports the kind found.
    for (const Case &c : cases) {
        NamesLine n = parse_names_line(c.line);
        EXPECT_EQ(n.kind, c.kind) << c.line;
        EXPECT_EQ(n.error, c.error) << c.line;
        // Names are compared only when there is no error. a and A are distinct, so they do not
        // count as named twice.
        if (c.error.empty()) {
            EXPECT_EQ(n.names, c.names) << c.line;
        }
    }
    // Longer than any line buffer: read whole.
    std::string line = "# variables: ";
    Names many;
    // 5000 quoted names make one very long line, and parse_names_line must still return every name
    // in order.
    for (int i = 0; i < 5000; i++) {
        many.push_back("variable number " + std::to_string(i));
        if (i)
            line += ',';
        line += '"';
        line += many.back();
        line += '"';
    }
    NamesLine n = parse_names_line(line + "\n");
    EXPECT_EQ(n.error, "");
    EXPECT_EQ(n.names, many);
}

TEST(TableText, BomBlankRecordsAndFieldValues) {
    // The UTF-8 byte order mark is skipped only when all three bytes are there; two of them count
    // as none.
    EXPECT_EQ(utf8_bom_length("\xEF\xBB\xBF" "a,b"), 3u);
    EXPECT_EQ(utf8_bom_length("\xEF\xBB"), 0u);
    EXPECT_EQ(utf8_bom_length("a,b"), 0u);
    // A blank record holds only blanks and line ends; a lone separator makes it a record with
    // fields.
    EXPECT_TRUE(is_blank_record("\n"));
    EXPECT_TRUE(is_blank_record(" \t\r\n"));
    EXPECT_FALSE(is_blank_record(",\n"));
    // field_value strips one pair of quotes and undoes doubled quotes. Text after a closing quote
    // is joined on, so "a" b becomes a b.
    EXPECT_EQ(field_value("\"a\"\"b\""), "a\"b");
    EXPECT_EQ(field_value("plain"), "plain");
    EXPECT_EQ(field_value("\"a\" b"), "a b");
}

TEST(TableText, ScoresAsInPlainModeWithoutTheLeadingBlank) {
    struct Case {
        double value;
        char decimal;
        const char *text;
    } cases[] = {
        {1.5, '.', "1.5000000e+000"},
        {-2.25e-12, '.', "-2.2500000e-012"},
        {0.0, '.', "0.0000000e+000"},
        {1e100, ',', "1,0000000e+100"},
        {-0.125, ',', "-1,2500000e-001"},
        {NaN, '.', "NA"},
        {-NaN, ',', "NA"},
        {Inf, '.', "inf"},
        {-Inf, ',', "-inf"},
    };
    for (const Case &c : cases) {
        // Scores get eight significant digits and a three-digit exponent, using the given decimal
        // character. NaN of either sign is written NA and infinities as inf. TABLE_SCORE_MAX
        // bounds the text, and the returned pointer marks its end.
        char buf[TABLE_SCORE_MAX];
        char *end = write_table_score(buf, c.value, c.decimal);
        EXPECT_EQ(std::string(buf, end), c.text);
    }
}

TEST(TableText, HeaderAndKeptFieldsQuotedWhereNeeded) {
    // Header names are quoted when they hold the separator or a quote, start with a blank, or are
    // empty, like the row-names column's "". Inner quotes are doubled.
    EXPECT_EQ(table_header_line({"", "id"}, {"MR1", "x,y", "say \"hi\"", " lead"}, format_of(',')),
              "\"\",id,MR1,\"x,y\",\"say \"\"hi\"\"\",\" lead\"\n");
    // With a blank separator, a name holding a blank is quoted, but a;b is not, since a semicolon
    // separates nothing there.
    EXPECT_EQ(table_header_line({}, {"F1", "mean radius", "a;b"}, format_of(' ')),
              "F1 \"mean radius\" a;b\n");
    EXPECT_EQ(table_header_line({}, {"a;b", "c"}, format_of(';')), "\"a;b\";c\n");
    EXPECT_EQ(table_header_line({}, {"a\tb"}, format_of('\t')), "\"a\tb\"\n");

    // A kept field marked as_is is copied byte for byte. Otherwise its value is quoted anew with
    // inner quotes doubled, so a"b becomes "a""b".
    struct Case {
        const char *bytes;
        bool as_is;
        const char *text;
    } cases[] = {
        {"\"007\"", true, "\"007\""},   // quoted stays quoted
        {"abc", true, "abc"},
        {"\"a\"b", false, "\"ab\""},     // text after the quote: the value quoted
        {"a\"b", false, "\"a\"\"b\""},
    };
    for (const Case &c : cases) {
        KeptField f;
        f.text = c.bytes;
        f.size = (uint32_t)strlen(c.bytes);
        f.as_is = c.as_is;
        // kept_field_max sizes the buffer as an upper bound; the string is then cut back to the
        // end that write_kept_field returns.
        std::string out(kept_field_max(f), '\0');
        out.resize((size_t)(write_kept_field(out.data(), f) - out.data()));
        EXPECT_EQ(out, c.text);
    }
    // A KeptField left as constructed counts as absent and is written NA, which fits in two bytes.
    KeptField absent;
    char buf[2];
    EXPECT_EQ(std::string(buf, write_kept_field(buf, absent)), "NA");
}

}  // namespace
