// Number rows: read number after number, masks and limits, and the data
// row's missing values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "textio.h"

namespace {


// The documented quirks of the "%lg%n" conversion, with their consumed counts.
TEST(ScanNumber, ReadsTokensTheWayLgDoes) {
    // Expected value for the cases that overflow or spell out infinity; "1e400" and "-1e400" must
    // round to infinity of the matching sign.
    const double inf = INFINITY;
    struct Case {
        const char *text;
        // The value is compared only when this count is nonzero, so the cases that read no number
        // carry 0 as a placeholder.
        size_t consumed;  // 0: no number
        double value;
    } cases[] = {
        {"1e", 2, 1.0},          {"1e+", 3, 1.0},         {"1e+x", 3, 1.0},
        {"0x1p", 4, 1.0},        {"0x.8", 4, 0.5},        {"1.", 2, 1.0},
        {"0x", 0, 0},            {"+", 0, 0},             {".", 0, 0},
        {"-.", 0, 0},            {"e5", 0, 0},            {"--1", 0, 0},
        {"infinity", 8, inf},    {"INF", 3, inf},         {"+inf", 4, inf},
        {"-Infinity!", 9, -inf}, {"infin", 0, 0},         {"in", 0, 0},
        {"1e400", 5, inf},       {"-1e400", 6, -inf},     {"1e-400", 6, 0.0},
        {"  \t-2.5E-2,", 10, -0.025},                     {"4.9406564584124654e-324", 23, 4.9406564584124654e-324},
        {"2.4703282292062328e-324", 23, 4.9406564584124654e-324},
        {"00x1", 2, 0.0},        {"1e+-2", 3, 1.0},       {"0x1.8p1", 7, 3.0},
        {" \n\v\f\r", 0, 0},     {"", 0, 0},
    };
    for (const Case &c : cases) {
        std::string_view s = c.text;
        // The sentinel stays unless scan_number stores a value; it is not checked for the cases
        // that consume nothing.
        double v = -999.0;
        EXPECT_EQ(scan_number(s.data(), s.data() + s.size(), &v), c.consumed) << c.text;
        // The extent function must report the same length without producing a value, so both are
        // held to one table case by case.
        EXPECT_EQ(scan_number_extent(s.data(), s.data() + s.size()), c.consumed) << c.text;
        if (c.consumed) {
            EXPECT_EQ(v, c.value) << c.text;
            // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked on its own; "1e-400"
            // must give +0.0, not -0.0.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
        }
    }
    double v = 0;
    // Underflow keeps the sign: all 7 bytes are consumed and v is a zero with its sign bit set,
    // which equality alone cannot tell from +0.0.
    std::string_view minus_zero = "-1e-400";
    ASSERT_EQ(scan_number(minus_zero.data(), minus_zero.data() + minus_zero.size(), &v), 7u);
    EXPECT_TRUE(v == 0.0 && std::signbit(v));

    // NaN never equals itself, so these cases check isnan and the sign bit instead of the value;
    // "nan(abc)" is expected to consume only its first 3 bytes.
    struct NanCase {
        std::string_view text;
        size_t consumed;
        bool negative;
    } nans[] = {{"nan", 3, false}, {"-NaN", 4, true}, {"+nan", 4, false}, {"nan(abc)", 3, false}};
    for (const NanCase &c : nans) {
        ASSERT_EQ(scan_number(c.text.data(), c.text.data() + c.text.size(), &v), c.consumed) << c.text;
        EXPECT_TRUE(std::isnan(v)) << c.text;
        EXPECT_EQ(std::signbit(v), c.negative) << c.text;
    }
}

TEST(ScanNumber, StopsAtTheEndOfTheViewAndAtNul) {
    std::string_view digits = "12345e7";
    double v = 0;
    // The end pointer bounds the scan: with the view cut after "12", the digits that follow are
    // never read and v is 12.
    EXPECT_EQ(scan_number(digits.data(), digits.data() + 2, &v), 2u);
    EXPECT_EQ(v, 12.0);
    EXPECT_EQ(scan_number(digits.data(), digits.data() + 6, &v), 6u);  // "12345e": the marker alone
    EXPECT_EQ(v, 12345.0);
    std::string nul("7\0" "8", 3);
    // An embedded NUL ends the number as the end of the view would, so only "7" is consumed.
    EXPECT_EQ(scan_number(nul.data(), nul.data() + nul.size(), &v), 1u);
    std::string blank_nul(" \0" "8", 3);
    // Leading blanks followed by a NUL are no number, so the extent is 0 rather than the blank's
    // length.
    EXPECT_EQ(scan_number_extent(blank_nul.data(), blank_nul.data() + blank_nul.size()), 0u);
}

TEST(NumberRow, CountsAndParsesNumberAfterNumber) {
    struct Case {
        std::string line;
        std::vector<double> values;
    } cases[] = {
        {"1  2\t3 ", {1, 2, 3}},
        {"1 2 x 3", {1, 2}},
        {"x 1 2", {}},
        {"", {}},
        {"\n", {}},
        {" # 1 2\n", {}},
        {"1 2 # note", {1, 2}},
        {"1e3 -2.5E-2 +4", {1000, -0.025, 4}},
        {"1-2", {1, -2}},
        {"1,2,3", {1}},
        {"1 2\r\n", {1, 2}},
        {"1.5e 2", {1.5, 2}},
        {"0x10 .5 inf", {16, 0.5, INFINITY}},
        {std::string("1 2\0" " 3", 6), {1, 2}},
    };
    for (const Case &c : cases) {
        // count_values must agree with how many numbers parse_values stores when the limit equals
        // that count.
        EXPECT_EQ(count_values(c.line), c.values.size()) << c.line;
        // Slots are preset to -7 so one left unwritten would show; the extra slot is dropped
        // before comparing.
        std::vector<double> row(c.values.size() + 1, -7.0);
        EXPECT_EQ(parse_values(c.line, row.data(), nullptr, c.values.size()), c.values.size()) << c.line;
        row.pop_back();
        EXPECT_EQ(row, c.values) << c.line;
    }
}

TEST(NumberRow, MaskZeroesColumnsAndStillCountsThem) {
    const unsigned char mask[] = {1, 0, 1};
    double row[3] = {-1, -1, -1};
    // A column the mask clears is still read and counted, but 0 is stored for it: "4 5 6" gives
    // {4, 0, 6} and a count of 3.
    EXPECT_EQ(parse_values("4 5 6", row, mask, 3), 3u);
    EXPECT_EQ(std::vector<double>(row, row + 3), (std::vector<double>{4, 0, 6}));

    double row2[3] = {-1, -1, -1};
    // Text in a masked-out column still ends the row: only "4" counts, and the later columns keep
    // their -1.
    EXPECT_EQ(parse_values("4 x 6", row2, mask, 3), 1u);
    EXPECT_EQ(std::vector<double>(row2, row2 + 3), (std::vector<double>{4, -1, -1}));
}

TEST(NumberRow, ValuesPastTheLimitAreCountedNotStored) {
    double row[4] = {-1, -1, -1, -1};
    // With limit 2, the five numbers before "x" are counted but only 1 and 2 are stored; the "6"
    // after the text is not counted.
    EXPECT_EQ(parse_values("1 2 3 4 5 x 6", row, nullptr, 2), 5u);
    EXPECT_EQ(std::vector<double>(row, row + 4), (std::vector<double>{1, 2, -1, -1}));
    // A limit of 0 stores nothing, so row[0] keeps the 1 from the call above.
    EXPECT_EQ(parse_values("7 8", row, nullptr, 0), 2u);
    EXPECT_EQ(row[0], 1.0);
}

// Rows of a data file with nvars 3: text where a number should be makes the
// columns from the first unread one missing (NaN, or 0 where the mask leaves
// the column out); a row that ends early at its end or at a comment
// character keeps the caller's zeros.
TEST(DataRow, TextWhereANumberShouldBeIsMissing) {
    // The missing value is compared bit for bit below and pinned to one quiet NaN pattern at the
    // end.
    const double M = missing_value();
    const unsigned char first_and_third[] = {1, 0, 1};
    const unsigned char first_two[] = {1, 1, 0};
    struct Case {
        std::string line;
        const unsigned char *mask;
        std::vector<double> stored;
        uint64_t count;
        bool missing;
    } cases[] = {
        {"1 NA 3", nullptr, {1, M, M}, 1, true},
        {"x 1 2", nullptr, {M, M, M}, 0, true},
        {"1,2,3", nullptr, {1, M, M}, 1, true},
        {"1 2", nullptr, {1, 2, 0}, 2, false},
        {"1 2 # note", nullptr, {1, 2, 0}, 2, false},
        {"1 2 3 label", nullptr, {1, 2, 3}, 3, false},
        {"1 NA 3", first_and_third, {1, 0, M}, 1, true},
        {"1 NA", first_two, {1, M, 0}, 1, true},
        {"1 2 x", first_two, {1, 2, 0}, 2, false},  // every missing column left out
        {"", nullptr, {0, 0, 0}, 0, false},
        {"\n", nullptr, {0, 0, 0}, 0, false},
        {" # note\n", nullptr, {0, 0, 0}, 0, false},
        {"1 ;x", nullptr, {1, 0, 0}, 1, false},
        {"1\t!x", nullptr, {1, 0, 0}, 1, false},
        {"1 2 \r\n", nullptr, {1, 2, 0}, 2, false},
        {std::string("1 \0" "x", 4), nullptr, {1, 0, 0}, 1, false},  // NUL ends the text
        {"1 2 -", nullptr, {1, 2, M}, 2, true},
        {"1 2 0x", nullptr, {1, 2, M}, 2, true},
        {"nan -inf", nullptr, {M, -INFINITY, 0}, 2, false},  // numbers, not text
        {"1 2 3 4 x", nullptr, {1, 2, 3}, 4, false},         // too many: counted only
    };
    for (const Case &c : cases) {
        std::vector<double> row(4, 99.0);  // every column up to the limit is written
        row[3] = -7.0;                     // and nothing past it
        // The limit is 3 while the row has 4 slots, so row[3] staying -7 shows nothing is written
        // past the limit.
        DataRow r = parse_data_row(c.line, row.data(), c.mask, 3);
        EXPECT_EQ(r.count, c.count) << c.line;
        EXPECT_EQ(r.missing, c.missing) << c.line;
        std::vector<double> want = c.stored;
        want.push_back(-7.0);
        // Bit for bit: a missing value is the quiet NaN with the sign bit clear.
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(std::bit_cast<uint64_t>(row[k]), std::bit_cast<uint64_t>(want[k]))
                << "'" << c.line << "' column " << k;
    }
    EXPECT_EQ(std::bit_cast<uint64_t>(M), 0x7ff8000000000000u);
}

TEST(NumberRow, WideRowIsReadAsOneLine) {
    std::string line;
    std::vector<double> expected;
    for (int i = 0; i < 5000; ++i) {
        // Values run from -3.125 to about 3.124 in steps of 1.25e-3, each formatted to about 15
        // bytes, so the line exceeds 64 KiB.
        double v = (i - 2500) * 1.25e-3;
        char buf[32];
        snprintf(buf, sizeof buf, "% .7e ", v);
        line += buf;
        // The expected value is parsed back from the same text, so the comparison can be exact
        // rather than approximate.
        expected.push_back(strtod(buf, nullptr));
    }
    line += "\n";
    // The line must exceed 64 KiB so that it is far longer than a small fixed buffer would hold.
    ASSERT_GT(line.size(), 16384u * 4);
    EXPECT_EQ(count_values(line), 5000u);
    std::vector<double> row(5000);
    EXPECT_EQ(parse_values(line, row.data(), nullptr, row.size()), 5000u);
    EXPECT_EQ(row, expected);
}

}  // namespace
