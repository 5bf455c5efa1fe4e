// The scanner reproduces the "%lg" conversion of the C library in two steps,
// as the library itself does: one tokenizer (find_token) collects the
// characters of the token by fixed rules, then the token is converted. The
// count of characters consumed is the length of the token, even where the
// conversion uses less of it ("1e+" consumes three characters and is 1).
// The decimals of real data are valued while they are collected, in the
// same pass (Token::exact); the others go through parse_double
// (std::from_chars, or strtod where the standard library lacks it), which
// rounds correctly like the C library's own conversion, so the value is the
// same bit for bit.
#include "textio.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "digits.h"
#include "fromchars.h"
#include "pow10.h"
#include "strict_fp.h"
#include "textblocks.h"

namespace {

// The default quiet NaN: exponent all ones, the quiet bit, sign bit clear.
constexpr uint64_t QUIET_NAN_BITS = 0x7ff8000000000000;

// C locale isspace: blank, \t, \n, \v, \f, \r.
inline bool is_space(unsigned c) { return c == ' ' || c - '\t' < 5u; }
inline bool is_xdigit(unsigned c) { return is_digit(c) || (c | 0x20u) - 'a' < 6u; }
// Case-insensitive test against a lower-case letter.
inline bool is_letter(unsigned c, char lower) { return (c | 0x20u) == static_cast<unsigned>(lower); }

enum class Kind : unsigned char { none, decimal, hex, infinity, nan };

// One "%lg" token, as find_token collects it.
struct Token {
    Kind kind = Kind::none;
    bool negative = false;
    // A decimal whose value is mantissa * 10^power with both exact (at most
    // 19 digits, a mantissa up to 2^53, a power within 10^22): one rounding
    // gives the correctly rounded value. Otherwise the digits are converted
    // from the text.
    bool exact = false;
    int power = 0;
    uint64_t mantissa = 0;
    const char *body = nullptr;  // first character after the sign
    const char *end = nullptr;   // one past the last character consumed
};

// A run of decimal digits at q: taken into `mantissa` while it is exact
// (Collect), else only skipped.
template <bool Collect>
[[gnu::always_inline]] inline const char *digit_run(const char *q, const char *end, bool &exact,
                                                    uint64_t &mantissa, int &digits) {
    if constexpr (Collect) {
        if (exact) {
            if (const char *r = accumulate_digits(q, end, mantissa, digits))
                return r;
            exact = false;  // past 19 digits: converted from the text
        }
    }
    return skip_digits(q, end);
}

// The rest of a decimal token from its first digit or mark at q. The
// decimal numbers of real data ("41.415693", "-2.5e-3") are collected and
// valued in this one pass over their characters (Collect): digits into an
// integer, the mark and the exponent into a power of ten.
template <bool Collect>
[[gnu::always_inline]] inline void decimal_token(Token &t, const char *q, const char *end,
                                                 unsigned mark) {
    bool exact = Collect;
    uint64_t mantissa = 0;
    int digits = 0;  // digits taken into the mantissa
    int power = 0;
    const char *start = q;
    q = digit_run<Collect>(q, end, exact, mantissa, digits);
    bool any_digit = q != start;
    unsigned c = byte_at(q, end);
    if (c == mark) {
        const char *fraction = ++q;
        q = digit_run<Collect>(q, end, exact, mantissa, digits);
        if (exact)  // at most 19 digits: the count fits
            power = -(int)(q - fraction);
        any_digit = any_digit || q != fraction;
        c = byte_at(q, end);
    }
    if (!any_digit)
        return;  // a mark alone, or a sign alone
    if ((c | 0x20u) == 'e') {
        // The marker and its sign are consumed even when no digit follows;
        // the value then ignores them.
        c = byte_at(++q, end);
        const bool negative = c == '-';
        if (c == '+' || c == '-')
            c = byte_at(++q, end);
        int exponent = 0;
        for (; is_digit(c); c = byte_at(++q, end)) {
            if constexpr (Collect) {
                if (exponent > 100000)
                    exact = false;
                else
                    exponent = exponent * 10 + (int)(c - '0');
            }
        }
        power += negative ? -exponent : exponent;
    }
    t.kind = Kind::decimal;
    t.end = q;
    if constexpr (Collect) {
        t.exact = exact && (mantissa == 0 || (mantissa <= (uint64_t(1) << 53) &&
                                              power >= -EXACT_POW10_MAX && power <= EXACT_POW10_MAX));
        t.mantissa = mantissa;
        t.power = power;
    }
}

// Collects one "%lg" token at p: white space, an optional sign, then
//  - "inf" or "infinity" (once "infi" is seen, the whole word is required),
//  - "nan" (a parenthesised payload is not part of the token),
//  - "0x" and hex digits with an optional decimal mark, then 'p', an optional
//    sign and decimal digits once a digit was seen; "0x" alone is no number,
//  - decimal digits with an optional decimal mark, then 'e', an optional sign
//    and digits once a digit was seen; no digit at all is no number.
// An exponent marker and its sign are consumed even when no digit follows.
// `decimal` is the decimal mark: '.' as the C library reads numbers, or ','
// (a '.' is then no part of a number). Collect: the value of an exact
// decimal is gathered on the way (Token::exact); without it, only the
// extent is found.
// What other_token finds: its kind and end.
struct OtherToken {
    Kind kind;
    const char *end;
};

// The token at q (after the sign) that is no decimal: hex, "nan", "inf",
// or none. Rare in data: kept out of the loops that read decimals, and
// given and giving values only, so that the token of those loops stays in
// registers.
[[gnu::noinline]] OtherToken other_token(const char *q, const char *end, unsigned mark) {
    const char *body = q;
    unsigned c = byte_at(q, end);
    if (is_digit(c)) {  // "0x"
        q += 2;
        const char *digits = q;
        while (is_xdigit(byte_at(q, end))) ++q;
        bool got_digit = q != digits;
        if (byte_at(q, end) == mark) {
            const char *fraction = ++q;
            while (is_xdigit(byte_at(q, end))) ++q;
            got_digit = got_digit || q != fraction;
        }
        if (q == body + 2) return {Kind::none, nullptr};  // "0x" and nothing after it
        if (got_digit && is_letter(byte_at(q, end), 'p')) {
            c = byte_at(++q, end);
            if (c == '+' || c == '-') ++q;
            while (is_digit(byte_at(q, end))) ++q;
        }
        return {Kind::hex, q};
    }
    if (is_letter(c, 'n')) {
        if (!is_letter(byte_at(q + 1, end), 'a') || !is_letter(byte_at(q + 2, end), 'n'))
            return {Kind::none, nullptr};
        return {Kind::nan, q + 3};
    }
    if (is_letter(c, 'i')) {
        if (!is_letter(byte_at(q + 1, end), 'n') || !is_letter(byte_at(q + 2, end), 'f'))
            return {Kind::none, nullptr};
        q += 3;
        if (is_letter(byte_at(q, end), 'i')) {
            static const char rest[] = "nity";
            for (const char *r = rest; *r; ++r)
                if (!is_letter(byte_at(++q, end), *r)) return {Kind::none, nullptr};
            ++q;
        }
        return {Kind::infinity, q};
    }
    return {Kind::none, nullptr};
}

template <bool Collect>
[[gnu::always_inline]] inline Token find_token(const char *p, const char *end, char decimal) {
    Token t;
    const char *q = p;
    unsigned c;
    while (is_space(c = byte_at(q, end))) ++q;
    // Signs come in no pattern the processor could predict: step over one
    // without a branch.
    t.negative = c == '-';
    q += t.negative | (c == '+');
    c = byte_at(q, end);
    t.body = q;
    const unsigned mark = static_cast<unsigned char>(decimal);
    if ((is_digit(c) || c == mark) && !(c == '0' && is_letter(byte_at(q + 1, end), 'x')))
        decimal_token<Collect>(t, q, end, mark);
    else {
        const OtherToken o = other_token(q, end, mark);
        t.kind = o.kind;
        t.end = o.end;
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

// v with its sign bit set when negative, without a branch.
inline double with_sign(double v, bool negative) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ (uint64_t(negative) << 63));
}

// The value of a decimal that is not exact, or of a hex token, from its
// text: parse_double reads the decimal point only, so a token with the
// decimal comma is read from a copy with the point in its place.
[[gnu::noinline]] double convert_text(bool hex, const char *digits, const char *stop,
                                      char decimal) {
    std::string copy;
    if (decimal != '.') {
        copy.assign(digits, stop);
        for (char &ch : copy)
            if (ch == decimal)
                ch = '.';
        digits = copy.data();
        stop = digits + copy.size();
    }
    double v = 0.0;
    auto r = parse_double(digits, stop, v, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = out_of_range_is_large(digits, stop, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc())
        v = 0.0;  // "0x." converts as its leading "0"
    return v;
}

// The value of a token that is a number.
[[gnu::always_inline]] inline double convert(const Token &t, char decimal) {
    double v;
    if (t.exact) {
        v = t.mantissa == 0 ? 0.0
            : t.power < 0   ? (double)t.mantissa / exact_pow10[-t.power]
                            : (double)t.mantissa * exact_pow10[t.power];
    } else if (t.kind == Kind::nan) {
        // The C library gives the default quiet NaN, its sign taken from the
        // text.
        v = std::bit_cast<double>(QUIET_NAN_BITS);
    } else if (t.kind == Kind::infinity) {
        v = std::numeric_limits<double>::infinity();
    } else {
        const bool hex = t.kind == Kind::hex;
        v = convert_text(hex, hex ? t.body + 2 : t.body, t.end, decimal);
    }
    return with_sign(v, t.negative);
}

// scan_number: the token, then its value from what the token collected.
// Out of line: the row loops that call it stay small, which measured faster
// than the tokenizer inlined into them.
[[gnu::noinline]] size_t scan_one(const char *p, const char *end, double *value, char decimal) {
    const Token t = find_token<true>(p, end, decimal);
    if (t.kind == Kind::none) return 0;
    *value = convert(t, decimal);
    return static_cast<size_t>(t.end - p);
}

[[gnu::always_inline]] inline size_t scan_extent(const char *p, const char *end, char decimal) {
    const Token t = find_token<false>(p, end, decimal);
    return t.kind == Kind::none ? 0 : static_cast<size_t>(t.end - p);
}

}  // namespace

size_t scan_number(const char *p, const char *end, double *value, char decimal) {
    return scan_one(p, end, value, decimal);
}

size_t scan_number_extent(const char *p, const char *end, char decimal) {
    return scan_extent(p, end, decimal);
}

uint64_t count_values(std::string_view line) {
    const char *p = line.data(), *end = p + line.size();
    uint64_t count = 0;
    for (size_t n; (n = scan_extent(p, end, '.')) != 0; p += n)
        ++count;
    return count;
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
            n = scan_one(p, end, &row[count], '.');
        } else {
            n = scan_extent(p, end, '.');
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
