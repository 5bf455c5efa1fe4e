// digits: runs of decimal digits for the number scanner (textio), looked at
// eight bytes at a time where eight remain, skipped or added up into an
// integer. Only textio includes it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The byte at q, or 0 at the end of the text: the view ends like a C string
// ends at its NUL, and a NUL byte inside the view ends it as well.
inline unsigned byte_at(const char *q, const char *end) {
    return q < end ? static_cast<unsigned char>(*q) : 0u;
}

inline bool is_digit(unsigned c) { return c - '0' < 10u; }

// Digits are looked at eight bytes at a time where eight remain (on
// little-endian machines, where the first byte is the word's lowest).
constexpr bool SWAR_DIGITS = std::endian::native == std::endian::little;
constexpr uint64_t BYTE_ONES = 0x0101010101010101ULL;

inline uint64_t load8(const char *q) {
    uint64_t x;
    memcpy(&x, q, sizeof x);
    return x;
}

// How many of the eight bytes of x, from the first, are decimal digits. A
// byte is a digit when its high nibble is 3 and adding 6 keeps it so. A carry
// out of a non-digit byte can only disturb the bytes after it, and only the
// first non-digit matters.
inline int leading_digits8(uint64_t x) {
    uint64_t other = ((x ^ (0x30 * BYTE_ONES)) | ((x + 0x06 * BYTE_ONES) ^ (0x30 * BYTE_ONES))) &
                     (0xf0 * BYTE_ONES);
    return other ? std::countr_zero(other) >> 3 : 8;
}

// Skips decimal digits.
inline const char *skip_digits(const char *q, const char *end) {
    if constexpr (SWAR_DIGITS) {
        while (end - q >= 8) {
            int run = leading_digits8(load8(q));
            q += run;
            if (run < 8) return q;
        }
    }
    while (is_digit(byte_at(q, end))) ++q;
    return q;
}

// Adds the run of decimal digits at q to mantissa, counting them (leading
// zeros too) in digits. Returns the end of the run, or nullptr when the run
// would take mantissa past 19 digits. Eight bytes at a time: the digits of the
// run are moved to the top of the word, so the bytes below act as leading
// zeros, and combined pairwise into one number.
[[gnu::always_inline]] inline const char *accumulate_digits(const char *q, const char *end,
                                                            uint64_t &mantissa, int &digits) {
    static constexpr uint64_t pow10_u64[9] = {1,      10,      100,      1000,     10000,
                                              100000, 1000000, 10000000, 100000000};
    if constexpr (SWAR_DIGITS) {
        while (end - q >= 8) {
            const uint64_t x = load8(q);
            const int run = leading_digits8(x);
            if (run == 0)
                return q;
            if (digits + run > 19)
                return nullptr;
            // A borrow out of a byte past the run only reaches bytes that
            // the shift drops.
            uint64_t v = (x - 0x30 * BYTE_ONES) << (8 * (8 - run));
            v = ((v & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
            v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
            v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
            mantissa = mantissa * pow10_u64[run] + (uint32_t)v;
            digits += run;
            q += run;
            if (run < 8)
                return q;
        }
    }
    for (unsigned c; is_digit(c = byte_at(q, end)); ++q) {
        if (++digits > 19)
            return nullptr;
        mantissa = mantissa * 10 + (c - '0');
    }
    return q;
}
