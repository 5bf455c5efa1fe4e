// The scanner reproduces the "%lg" conversion of the C library in two steps,
// as the library itself does: first it collects the characters of the token
// by fixed rules, then it converts what it collected. The count of characters
// consumed is the length of the collected token, even where the conversion
// uses less of it ("1e+" consumes three characters and is 1). Conversion goes
// through parse_double (std::from_chars, or strtod where the standard library
// lacks it), which rounds correctly like the C library's own conversion, so
// the value is the same bit for bit.
#include "textio.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "fromchars.h"
#include "pow10.h"
#include "strict_fp.h"

namespace {

// The default quiet NaN: exponent all ones, the quiet bit, sign bit clear.
constexpr uint64_t QUIET_NAN_BITS = 0x7ff8000000000000;

// The byte at q, or 0 at the end of the text: the view ends like a C string
// ends at its NUL, and a NUL byte inside the view ends it as well.
inline unsigned byte_at(const char *q, const char *end) {
    return q < end ? static_cast<unsigned char>(*q) : 0u;
}

// C locale isspace: blank, \t, \n, \v, \f, \r.
inline bool is_space(unsigned c) { return c == ' ' || c - '\t' < 5u; }
inline bool is_digit(unsigned c) { return c - '0' < 10u; }
inline bool is_xdigit(unsigned c) { return is_digit(c) || (c | 0x20u) - 'a' < 6u; }
// Case-insensitive test against a lower-case letter.
inline bool is_letter(unsigned c, char lower) { return (c | 0x20u) == static_cast<unsigned>(lower); }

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

enum class Kind : unsigned char { none, decimal, hex, infinity, nan };

struct Token {
    Kind kind = Kind::none;
    bool negative = false;
    const char *body = nullptr;  // first character after the sign
    const char *end = nullptr;   // one past the last character consumed
};

// Collects one "%lg" token at p: white space, an optional sign, then
//  - "inf" or "infinity" (once "infi" is seen, the whole word is required),
//  - "nan" (a parenthesised payload is not part of the token),
//  - "0x" and hex digits with an optional point, then 'p', an optional sign and
//    decimal digits once a digit was seen; "0x" alone is no number,
//  - decimal digits with an optional point, then 'e', an optional sign and
//    digits once a digit was seen; no digit at all is no number.
// An exponent marker and its sign are consumed even when no digit follows.
[[gnu::always_inline]] inline Token find_token(const char *p, const char *end) {
    Token t;
    const char *q = p;
    unsigned c;
    while (is_space(c = byte_at(q, end))) ++q;
    if (c == '+' || c == '-') {
        t.negative = c == '-';
        c = byte_at(++q, end);
    }
    t.body = q;
    if (is_digit(c) || c == '.') {
        bool hex = c == '0' && is_letter(byte_at(q + 1, end), 'x');
        if (hex) q += 2;
        const char *digits = q;
        if (hex) {
            while (is_xdigit(byte_at(q, end))) ++q;
        } else {
            q = skip_digits(q, end);
        }
        bool got_digit = q != digits;
        if (byte_at(q, end) == '.') {
            const char *fraction = ++q;
            if (hex) {
                while (is_xdigit(byte_at(q, end))) ++q;
            } else {
                q = skip_digits(q, end);
            }
            got_digit = got_digit || q != fraction;
        }
        if (hex) {
            if (q == t.body + 2) return t;  // "0x" and nothing after it
        } else if (!got_digit) {
            return t;  // "." or a sign alone
        }
        if (got_digit && is_letter(byte_at(q, end), hex ? 'p' : 'e')) {
            c = byte_at(++q, end);
            if (c == '+' || c == '-') ++q;
            while (is_digit(byte_at(q, end))) ++q;
        }
        t.kind = hex ? Kind::hex : Kind::decimal;
        t.end = q;
        return t;
    }
    if (is_letter(c, 'n')) {
        if (!is_letter(byte_at(q + 1, end), 'a') || !is_letter(byte_at(q + 2, end), 'n')) return t;
        t.kind = Kind::nan;
        t.end = q + 3;
        return t;
    }
    if (is_letter(c, 'i')) {
        if (!is_letter(byte_at(q + 1, end), 'n') || !is_letter(byte_at(q + 2, end), 'f')) return t;
        q += 3;
        if (is_letter(byte_at(q, end), 'i')) {
            static const char rest[] = "nity";
            for (const char *r = rest; *r; ++r)
                if (!is_letter(byte_at(++q, end), *r)) return t;
            ++q;
        }
        t.kind = Kind::infinity;
        t.end = q;
        return t;
    }
    return t;
}

// For a number that from_chars found out of range: true when it is too large
// (infinity), false when it is too small (zero). Out of range means the
// magnitude is beyond about 10^308 or below about 10^-324, so the position of
// the first nonzero digit relative to the point plus the exponent decides.
bool out_of_range_is_large(const char *p, const char *end, bool hex) {
    int64_t order = 0;  // in digits: > 0 for a leading nonzero integer digit
    bool seen_point = false, seen_nonzero = false;
    for (; p < end; ++p) {
        unsigned c = static_cast<unsigned char>(*p);
        if (c == '.') {
            seen_point = true;
        } else if (hex ? is_xdigit(c) : is_digit(c)) {
            if (seen_nonzero) {
                if (!seen_point) ++order;
            } else if (c != '0') {
                seen_nonzero = true;
                if (!seen_point) order = 1;
            } else if (seen_point) {
                --order;
            }
        } else {
            break;
        }
    }
    if (!seen_nonzero) return false;
    int64_t exponent = 0;
    if (p < end && is_letter(static_cast<unsigned char>(*p), hex ? 'p' : 'e')) {
        ++p;
        bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        for (; p < end && is_digit(static_cast<unsigned char>(*p)); ++p)
            if (exponent < (int64_t(1) << 40)) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return (hex ? 4 * order : order) + exponent > 0;
}

double convert(const Token &t) {
    double v = 0.0;
    switch (t.kind) {
    case Kind::none:
        break;
    case Kind::nan:
        // The C library gives the default quiet NaN, its sign taken from the
        // text.
        v = std::bit_cast<double>(QUIET_NAN_BITS);
        break;
    case Kind::infinity:
        v = std::numeric_limits<double>::infinity();
        break;
    case Kind::decimal:
    case Kind::hex: {
        bool hex = t.kind == Kind::hex;
        const char *digits = hex ? t.body + 2 : t.body;
        auto r = parse_double(digits, t.end, v,
                                 hex ? std::chars_format::hex : std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            v = out_of_range_is_large(digits, t.end, hex) ? std::numeric_limits<double>::infinity()
                                                          : 0.0;
        } else if (r.ec != std::errc()) {
            v = 0.0;  // "0x." converts as its leading "0"
        }
        break;
    }
    }
    return t.negative ? -v : v;
}

// v with its sign bit set when negative, without a branch.
inline double with_sign(double v, bool negative) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ (uint64_t(negative) << 63));
}

// The decimal numbers of real data ("41.415693", "-2.5e-3") are collected and
// converted in one pass over their characters: digits into an integer, the
// point and the exponent into a power of ten. Returns the characters consumed
// (0 for no number), or -1 when the number needs the general way (more than
// 19 digits, a value beyond 2^53, a power beyond 10^22).
// Adds the run of decimal digits at q to mantissa, counting them (leading
// zeros too) in digits. Returns the end of the run, or nullptr when the run
// would take mantissa past 19 digits. Eight bytes at a time: the digits of the
// run are moved to the top of the word, so the bytes below act as leading
// zeros, and combined pairwise into one number.
inline const char *accumulate_digits(const char *q, const char *end, uint64_t &mantissa,
                                     int &digits) {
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

inline long scan_simple_decimal(const char *p, const char *q, const char *end, bool negative,
                                double *value) {
    uint64_t mantissa = 0;
    int digits = 0;  // digits taken into mantissa
    const char *start = q;
    q = accumulate_digits(q, end, mantissa, digits);
    if (!q)
        return -1;
    bool any_digit = q != start;
    int scale = 0;  // power of ten from digits after the point
    unsigned c = byte_at(q, end);
    if (c == '.') {
        const char *fraction = ++q;
        q = accumulate_digits(q, end, mantissa, digits);
        if (!q)
            return -1;
        scale = -(int)(q - fraction);
        any_digit = any_digit || q != fraction;
        c = byte_at(q, end);
    }
    if (!any_digit)
        return 0;  // ".", "-." and the like
    int exponent = 0;
    if ((c | 0x20u) == 'e') {
        // The marker and its sign are consumed even when no digit follows;
        // the value then ignores them.
        c = byte_at(++q, end);
        bool exp_negative = c == '-';
        if (c == '+' || c == '-')
            c = byte_at(++q, end);
        for (; is_digit(c); c = byte_at(++q, end)) {
            if (exponent > 100000)
                return -1;
            exponent = exponent * 10 + (int)(c - '0');
        }
        if (exp_negative)
            exponent = -exponent;
    }
    double v;
    if (mantissa == 0) {
        v = 0.0;
    } else {
        int e = scale + exponent;
        // Exact operands, one rounding: the correctly rounded value.
        if (mantissa > (uint64_t(1) << 53) || e < -EXACT_POW10_MAX || e > EXACT_POW10_MAX)
            return -1;
        v = e < 0 ? (double)mantissa / exact_pow10[-e] : (double)mantissa * exact_pow10[e];
    }
    *value = with_sign(v, negative);
    return q - p;
}

// scan_number: simple decimals on the fast path above; other decimals let
// from_chars find the extent and convert in one pass. Its extent is the
// token's, except that the token also takes an exponent marker (and its sign)
// that no digit follows. Everything else goes the general way.
inline size_t scan_one(const char *p, const char *end, double *value) {
    const char *q = p;
    unsigned c;
    while (is_space(c = byte_at(q, end))) ++q;
    // Signs come in no pattern the processor could predict: step over one
    // without a branch.
    bool negative = c == '-';
    q += negative | (c == '+');
    c = byte_at(q, end);
    if ((is_digit(c) || c == '.') && !(c == '0' && is_letter(byte_at(q + 1, end), 'x'))) {
        long simple = scan_simple_decimal(p, q, end, negative, value);
        if (simple >= 0)
            return static_cast<size_t>(simple);
        double v;
        auto r = parse_double(q, end, v, std::chars_format::general);
        if (r.ec == std::errc::invalid_argument) return 0;  // no digit
        const char *stop = r.ptr;
        if (r.ec == std::errc::result_out_of_range)
            v = out_of_range_is_large(q, stop, false) ? std::numeric_limits<double>::infinity() : 0.0;
        if (is_letter(byte_at(stop, end), 'e')) {
            // Cut short, or a second marker after a complete exponent?
            const char *k = stop;
            while (k > q && is_digit(static_cast<unsigned char>(k[-1]))) --k;
            if (k > q && (k[-1] == '+' || k[-1] == '-')) --k;
            if (!(k > q && is_letter(static_cast<unsigned char>(k[-1]), 'e'))) {
                c = byte_at(++stop, end);
                if (c == '+' || c == '-') ++stop;
            }
        }
        *value = negative ? -v : v;
        return static_cast<size_t>(stop - p);
    }
    Token t = find_token(p, end);
    if (t.kind == Kind::none) return 0;
    *value = convert(t);
    return static_cast<size_t>(t.end - p);
}

}  // namespace

size_t scan_number(const char *p, const char *end, double *value) { return scan_one(p, end, value); }

size_t scan_number_extent(const char *p, const char *end) {
    Token t = find_token(p, end);
    return t.kind == Kind::none ? 0 : static_cast<size_t>(t.end - p);
}

uint64_t count_values(std::string_view line) {
    const char *p = line.data(), *end = p + line.size();
    uint64_t count = 0;
    for (;;) {
        Token t = find_token(p, end);
        if (t.kind == Kind::none) return count;
        ++count;
        p = t.end;
    }
}

namespace {

// The loop of parse_values; `stop` receives the position of the scan that
// found no number.
inline uint64_t scan_row(std::string_view line, double *row, const unsigned char *mask,
                         uint64_t limit, const char *&stop) {
    const char *p = line.data(), *end = p + line.size();
    uint64_t count = 0;
    for (;;) {
        size_t n;
        if (count < limit && (!mask || mask[count])) {
            n = scan_one(p, end, &row[count]);
        } else {
            n = scan_number_extent(p, end);
            if (n && count < limit) row[count] = 0.0;
        }
        if (!n) {
            stop = p;
            return count;
        }
        ++count;
        p += n;
    }
}

// The scan stopped at text: after white space comes a character that is not
// the end of the line (the view's end or a NUL byte, both read as 0) and not
// one that begins a comment line.
bool stops_at_text(const char *p, const char *end) {
    unsigned c;
    while (is_space(c = byte_at(p, end))) ++p;
    return !is_comment_line(static_cast<char>(c));
}

}  // namespace

uint64_t parse_values(std::string_view line, double *row, const unsigned char *mask,
                      uint64_t limit) {
    const char *stop;
    return scan_row(line, row, mask, limit, stop);
}

double missing_value() { return std::bit_cast<double>(QUIET_NAN_BITS); }

DataRow parse_data_row(std::string_view line, double *row, const unsigned char *mask,
                       uint64_t limit) {
    const char *stop;
    DataRow r;
    r.count = scan_row(line, row, mask, limit, stop);
    if (r.count >= limit)
        return r;
    const bool text = stops_at_text(stop, line.data() + line.size());
    r.short_row = !text;
    const double missing = missing_value();
    for (uint64_t k = r.count; k < limit; ++k) {
        const bool kept = text && (!mask || mask[k]);
        row[k] = kept ? missing : 0.0;
        r.missing = r.missing || kept;
    }
    return r;
}
