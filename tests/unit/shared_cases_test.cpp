// The shared grammar cases (tests/cases/*.tsv), which the Python and R
// packages' tests read too: korvex's number-row reader and names-line reader
// against every line. One adapter per grammar turns korvex's entry points
// into what a case states; the rest reads the files.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "table.h"
#include "textio.h"

namespace {

// One case: its line number in the file and its columns, unescaped.
struct Case {
    int line = 0;
    std::vector<std::string> columns;
};

std::string unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'v': out += '\v'; break;
        case 'f': out += '\f'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case 'x':
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
            break;
        default: ADD_FAILURE() << "unknown escape \\" << c << " in " << text;
        }
    }
    return out;
}

std::vector<Case> read_cases(const std::string &name) {
    std::ifstream in(std::string(KORVEX_CASES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << name;
    std::vector<Case> cases;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.starts_with("##"))
            continue;
        Case c{number, {}};
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            c.columns.push_back(unescape(field));
        if (line.back() == '\t')
            c.columns.emplace_back();  // an empty last column
        cases.push_back(c);
    }
    EXPECT_GT(cases.size(), 20u) << name;
    return cases;
}

// A value as a case writes it: a hexadecimal float ("%a", which the C
// library reads exactly) or one of the words.
double expected_value(const std::string &text) {
    const bool negative = text[0] == '-';
    const std::string_view body = std::string_view(text).substr(negative ? 1 : 0);
    if (body == "inf")
        return negative ? -INFINITY : INFINITY;
    if (body == "nan")
        return std::bit_cast<double>(negative ? 0xfff8000000000000u : 0x7ff8000000000000u);
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    EXPECT_TRUE(body.starts_with("0x") && end == text.c_str() + text.size()) << "bad value " << text;
    return v;
}

std::vector<double> expected_values(const std::string &column) {
    std::vector<double> values;
    std::stringstream words(column);
    for (std::string w; words >> w;)
        values.push_back(expected_value(w));
    return values;
}

std::vector<uint64_t> bits(const std::vector<double> &values) {
    std::vector<uint64_t> b;
    for (double v : values)
        b.push_back(std::bit_cast<uint64_t>(v));
    return b;
}

// The adapter of number rows: the values korvex reads from a line of a
// coefficient file, and how far it read. Its three entry points must agree.
struct RowRead {
    size_t consumed = 0;
    std::vector<double> values;
};

RowRead read_row(std::string_view text) {
    RowRead r;
    const char *p = text.data(), *end = p + text.size();
    for (double v; size_t n = scan_number(p, end, &v);) {
        EXPECT_EQ(scan_number_extent(p, end), n) << "extent at offset " << r.consumed;
        r.values.push_back(v);
        p += n;
        r.consumed += n;
    }
    EXPECT_EQ(count_values(text), r.values.size());
    std::vector<double> row(r.values.size() + 1, -7.0);
    EXPECT_EQ(parse_values(text, row.data(), nullptr, r.values.size()), r.values.size());
    row.pop_back();
    EXPECT_EQ(bits(row), bits(r.values)) << "parse_values";
    return r;
}

TEST(SharedCases, NumberRows) {
    for (const Case &c : read_cases("number_rows.tsv")) {
        SCOPED_TRACE("number_rows.tsv line " + std::to_string(c.line));
        ASSERT_EQ(c.columns.size(), 3u);
        RowRead got = read_row(c.columns[0]);
        EXPECT_EQ(got.consumed, std::stoul(c.columns[1]));
        EXPECT_EQ(bits(got.values), bits(expected_values(c.columns[2])));
    }
}

// The adapter of names lines: the kind, then "names" and the names, or
// "error" and what is wrong, as the case file writes them.
std::vector<std::string> read_names_line(const std::string &line) {
    NamesLine n = parse_names_line(line);
    if (n.kind == NamesKind::none)
        return {"none"};
    std::vector<std::string> r = {n.kind == NamesKind::variables ? "variables" : "factors"};
    if (!n.error.empty())
        return r.push_back("error"), r.push_back(n.error), r;
    r.push_back("names");
    r.insert(r.end(), n.names.begin(), n.names.end());
    return r;
}

TEST(SharedCases, NamesLines) {
    for (const Case &c : read_cases("names_lines.tsv")) {
        SCOPED_TRACE("names_lines.tsv line " + std::to_string(c.line));
        ASSERT_GE(c.columns.size(), 2u);
        EXPECT_EQ(read_names_line(c.columns[0]),
                  std::vector<std::string>(c.columns.begin() + 1, c.columns.end()));
    }
}

}  // namespace
