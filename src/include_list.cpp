#include "include_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "diag.h"

bool include_list_chars_ok(const char *list) {
    return list[strspn(list, "0123456789-, ")] == '\0';
}

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a decimal integer with an optional sign after optional white space,
// as scanf's "%ld" does. Returns false when there is no number at *p.
static bool scan_long(const char *&p, int64_t &value) {
    const char *q = p;
    while (is_space(*q))
        q++;
    bool negative = false;
    if (*q == '-' || *q == '+')
        negative = *q++ == '-';
    if (*q < '0' || *q > '9')
        return false;
    int64_t v = 0;
    for (; *q >= '0' && *q <= '9'; q++)  // saturates where strtol would
        v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (*q - '0');
    value = negative ? -v : v;
    p = q;
    return true;
}

static const char *skip_blanks_and_commas(const char *p) {
    while (*p == ',' || is_space(*p))
        p++;
    return p;
}

static const char *skip_digits(const char *p) {
    while (*p >= '0' && *p <= '9')
        p++;
    return p;
}

IncludeList parse_include_list(const char *list, uint64_t nvars) {
    IncludeList result;
    try {
        result.mask.assign(nvars, list ? 0 : 1);
    } catch (...) {
        FATAL_ALLOCATING(nvars);
    }
    if (!list)
        return result;
    const int64_t n = (int64_t)nvars;
    const char *p = list;
    for (;;) {
        p = skip_blanks_and_commas(p);
        // "%ld - %ld": a number, then optionally white space, "-", a number.
        IncludeItem item;
        int64_t hi = -1;
        const char *q = p;
        if (!scan_long(q, item.lo))
            break;
        const char *r = q;
        while (is_space(*r))
            r++;
        bool second = *r == '-' && scan_long(++r, hi);
        if (item.lo <= 0)
            break;
        item.range = hi >= 0;
        item.hi = item.range ? hi : item.lo;
        if (item.hi < item.lo)
            std::swap(item.lo, item.hi);
        result.items.push_back(item);
        if (item.lo <= 0)  // a range such as 5-0 names no column below 1: the list ends
            break;
        if (item.lo > n)
            break;
        for (int64_t k = item.lo - 1; k < std::min(item.hi, n); k++)
            result.mask[k] = 1;
        // Move past the item.
        const char *next = skip_blanks_and_commas(skip_digits(p));
        if (second)
            next = skip_blanks_and_commas(skip_digits(skip_blanks_and_commas(next + 1)));
        if (next == p)
            break;
        p = next;
    }
    return result;
}
