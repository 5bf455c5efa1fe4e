// include_list: the include list (-b) and the column mask made from it.
//
// The list names, by 1-based column number, the input columns whose values
// stay ("1,2,5-6"); every other column reads as 0. It may hold only digits,
// '-', ',' and blanks; the option loop checks that. It is parsed once the
// coefficient file has told how many columns there are. Commas and blanks
// separate items, blanks may stand around a range's hyphen, a range may be
// given high to low. The list ends silently at the first item that cannot
// be read, at a first number of 0 or less, and after an item whose first
// number exceeds the column count; a range's upper end is clamped to it.
#pragma once

#include <cstdint>
#include <vector>

// True when `list` holds only the characters an include list may hold.
bool include_list_chars_ok(const char *list);

// One item as read: a single column, or a range after the swap of its ends
// and before its clamp to the column count.
struct IncludeItem {
    int64_t lo = 0, hi = 0;
    bool range = false;
};

struct IncludeList {
    std::vector<unsigned char> mask;  // one byte per column, nonzero: kept
    std::vector<IncludeItem> items;   // the items read, in order, for the echo
};

// The mask for `nvars` columns; without a list (nullptr) every column is
// kept and there are no items.
IncludeList parse_include_list(const char *list, uint64_t nvars);
