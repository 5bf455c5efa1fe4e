// The include list: which characters it may hold, the columns it keeps and
// the items it echoes. The end-to-end tests prove only the wiring (the echo
// line and the mask applied to a data file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include_list.h"

TEST(IncludeList, AllowedCharacters) {
    for (const char *list : {"", "1,2,5-6", " ,-0123456789", "3 - 5"})
        EXPECT_TRUE(include_list_chars_ok(list)) << list;
    for (const char *list : {"1;2", "1:3", "1,2a", "1\t2", "+1", "1.5", "a"})
        EXPECT_FALSE(include_list_chars_ok(list)) << list;
}

// Items as the echo shows them: "lo, " or "lo-hi, ".
static std::string echo(const std::vector<IncludeItem> &items) {
    std::string text;
    for (const IncludeItem &item : items) {
        text += std::to_string(item.lo);
        if (item.range) {
            text += '-';
            text += std::to_string(item.hi);
        }
        text += ", ";
    }
    return text;
}

TEST(IncludeList, KeptColumnsAndItemsWithEightColumns) {
    const struct {
        const char *list;
        const char *items;
        std::vector<int> kept;  // 1-based
    } cases[] = {
        {"1,2,5-6", "1, 2, 5-6, ", {1, 2, 5, 6}},
        {"6-5", "5-6, ", {5, 6}},               // a range high to low, echoed low to high
        {"3-20", "3-20, ", {3, 4, 5, 6, 7, 8}},  // clamped after the echo
        {"3 5", "3, 5, ", {3, 5}},
        {"3 - 5", "3-5, ", {3, 4, 5}},
        {"3 -5", "3-5, ", {3, 4, 5}},
        {"1,20,3", "1, 20, ", {1}},  // 20 is echoed and ends the list
        {"3-,5", "3, ", {3}},        // a hyphen without a number ends it
        {"3--5", "3, ", {3}},        // a negative second number: a single column
        {"", "", {}},
        {" , ,", "", {}},
        {"0,2", "", {}},  // a first number of 0 ends the list at once
        {"0-5", "", {}},
        {"5-0", "0-5, ", {}},  // its low end 0 names no column: the list ends
        {"2,2,1-2", "2, 2, 1-2, ", {1, 2}},
        {"8,9", "8, 9, ", {8}},
        {"99999999999999999999,1", "9223372036854775807, ", {}},  // saturates
    };
    for (auto &c : cases) {
        IncludeList l = parse_include_list(c.list, 8);
        std::vector<unsigned char> mask(8, 0);
        for (int k : c.kept)
            mask[k - 1] = 1;
        EXPECT_EQ(l.mask, mask) << "list '" << c.list << "'";
        EXPECT_EQ(echo(l.items), c.items) << "list '" << c.list << "'";
    }
}

TEST(IncludeList, NoListKeepsEveryColumn) {
    IncludeList l = parse_include_list(nullptr, 3);
    EXPECT_EQ(l.mask, std::vector<unsigned char>(3, 1));
    EXPECT_TRUE(l.items.empty());
    EXPECT_TRUE(parse_include_list("1", 0).mask.empty());
}
