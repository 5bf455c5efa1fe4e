// Exponent notation with a three-digit exponent.
//
// printf rounds the exact binary value to nearest, ties to even (glibc, in
// the default rounding mode). Most values take a fast path that gets the
// same digits from double arithmetic with an exact rounding decision: the
// value is scaled by an exactly representable power of ten into an integer
// range of precision + 1 digits, and the distance of the exact scaled value
// from the nearest midpoint is computed without error (Dekker's product).
// Values far from 1 (below about 1e-15 or above about 1e29 for seven digits)
// go to std::to_chars, which rounds the same way but is several times slower.
#include "numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "pow10.h"
#include "strict_fp.h"

namespace {

// 10^(i - 40), nearest doubles: where each decade starts, near enough to pick
// floor(log10(x)) almost always; the scaled value is checked exactly anyway.
struct DecadeTable {
    double v[81];
    constexpr DecadeTable() : v() {
        for (int i = 0; i < 81; i++) {
            double p = 1.0;
            for (int k = 0; k < (i < 40 ? 40 - i : i - 40); k++)
                p *= 10.0;
            v[i] = i < 40 ? 1.0 / p : p;
        }
    }
};
constexpr DecadeTable decades;
constexpr const double *decade_start = decades.v;

// Veltkamp's split of b into halves of 26 bits: b = b_hi + b_lo exactly.
constexpr void split(double b, double &b_hi, double &b_lo) {
    constexpr double splitter = 134217729.0;  // 2^27 + 1
    double cb = splitter * b;
    b_hi = cb - (cb - b);
    b_lo = b - b_hi;
}

// a * b = hi + lo exactly (no overflow or underflow assumed), with b given
// split. The build never contracts these into fused multiply-adds, which
// the splitting relies on.
inline void two_product(double a, double b, double b_hi, double b_lo, double &hi, double &lo) {
    double a_hi, a_lo;
    split(a, a_hi, a_lo);
    hi = a * b;
    lo = ((a_hi * b_hi - hi) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}

// The powers of ten of exact_pow10, split once.
struct SplitPowers {
    double hi[EXACT_POW10_MAX + 1], lo[EXACT_POW10_MAX + 1];
    constexpr SplitPowers() : hi(), lo() {
        for (int k = 0; k <= EXACT_POW10_MAX; k++)
            split(exact_pow10[k], hi[k], lo[k]);
    }
};
constexpr SplitPowers split_pow10;

// x rounded to an integer of precision + 1 digits and its decimal exponent,
// or false when x is outside the fast path's range.
inline bool round_digits(double x, int precision, uint64_t &digits, int &exponent) {
    // x = m * 2^e2 with m in [1, 2) for normal x; subnormals leave the fast
    // path below. floor(e2 * log10(2)) is floor(log10(x)) or one less.
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    const int e2 = (int)(bits >> 52) - 1023;
    if (e2 < -1022)
        return false;
    int e10 = (e2 * 78913) >> 18;  // floor(e2 * log10(2)) for |e2| < 1024
    if (e10 >= -40 && e10 < 40 && x >= decade_start[e10 + 41])
        e10++;
    const double low = exact_pow10[precision], high = exact_pow10[precision + 1];
    for (int attempt = 0; attempt < 3; attempt++) {
        int k = precision - e10;  // x * 10^k lies in [10^p, 10^(p+1))
        if (k < -EXACT_POW10_MAX || k > EXACT_POW10_MAX)
            return false;
        // scaled: x * 10^k (exactly scaled + lo where k >= 0, else the
        // rounded quotient).
        double scaled, lo = 0;
        if (k >= 0)
            two_product(x, exact_pow10[k], split_pow10.hi[k], split_pow10.lo[k], scaled, lo);
        else
            scaled = x / exact_pow10[-k];
        if (scaled < low) {
            e10--;
            continue;
        }
        if (scaled >= high) {
            e10++;
            continue;
        }
        // f: the scaled value rounded down; above, below: whether the exact
        // scaled value lies above or below f + 0.5. Whether to round up is
        // about as often yes as no, so it is computed without branches.
        const double f = (double)(uint64_t)scaled;  // floor: positive, below 2^53
        bool above, below;
        if (k >= 0) {
            double d = scaled - (f + 0.5);  // exact: both within one of each other
            above = (d > 0) | ((d == 0) & (lo > 0));
            below = (d < 0) | ((d == 0) & (lo < 0));
        } else {
            double mid_hi, mid_lo;
            two_product(f + 0.5, exact_pow10[-k], split_pow10.hi[-k], split_pow10.lo[-k], mid_hi,
                        mid_lo);  // the midpoint times 10^-k, exactly
            double d = (x - mid_hi) - mid_lo;  // x - mid_hi is exact (Sterbenz)
            above = d > 0;
            below = d < 0;
        }
        uint64_t n = (uint64_t)f;
        n += above | ((!below) & (n & 1));  // a tie goes to the even neighbour
        if (n >= (uint64_t)high) {  // 9.99999995 -> 1.0000000 of the next decade
            n /= 10;
            e10++;
        }
        digits = n;
        exponent = e10;
        return true;
    }
    return false;
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char *write_exponent(char *out, int exponent) {
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    unsigned e = (unsigned)(exponent < 0 ? -exponent : exponent);
    *out++ = (char)('0' + e / 100);
    memcpy(out, digit_pairs + 2 * (e % 100), 2);
    return out + 2;
}

// Writes "d.ddd...e+XXX" for the digits (precision + 1 of them).
template <int precision>
inline char *write_digits(char *out, uint64_t n, int exponent) {
    if constexpr (precision == 7 || precision == 5) {
        // Two halves of four digits, each split into pairs: short
        // independent chains of 32-bit arithmetic.
        uint32_t hi = (uint32_t)(n / 10000), lo = (uint32_t)(n % 10000);
        uint32_t lead = precision == 7 ? hi / 100 : hi;  // the first two digits
        out[0] = (char)('0' + lead / 10);
        out[1] = '.';
        out[2] = (char)('0' + lead % 10);
        out += 3;
        if constexpr (precision == 7) {
            memcpy(out, digit_pairs + 2 * (hi % 100), 2);
            out += 2;
        }
        memcpy(out, digit_pairs + 2 * (lo / 100), 2);
        memcpy(out + 2, digit_pairs + 2 * (lo % 100), 2);
        return write_exponent(out + 4, exponent);
    } else {
        char buf[24];
        char *p = buf + sizeof buf;
        int count = precision + 1;
        while (count >= 2) {
            p -= 2;
            memcpy(p, digit_pairs + 2 * (n % 100), 2);
            n /= 100;
            count -= 2;
        }
        if (count)
            *--p = (char)('0' + n % 10);
        *out++ = *p++;
        *out++ = '.';
        memcpy(out, p, precision);
        return write_exponent(out + precision, exponent);
    }
}

template <int... P>
inline char *write_digits_any(char *out, uint64_t n, int precision, int exponent,
                              std::integer_sequence<int, P...>) {
    char *end = nullptr;
    ((precision == P ? (end = write_digits<P>(out, n, exponent), 0) : 0), ...);
    return end;
}

}  // namespace

char *format_e(char *out, double value, int precision) {
    if (std::isnan(value)) {
        // The sign of a NaN means nothing and differs between processors
        // (x86 makes its NaNs negative, ARM, POWER and s390x positive): one
        // text for all of them.
        memcpy(out, " nan", 4);
        return out + 4;
    }
    *out++ = std::signbit(value) ? '-' : ' ';
    if (std::isinf(value)) {
        memcpy(out, "inf", 3);
        return out + 3;
    }
    const double x = std::fabs(value);
    uint64_t digits;
    int exponent;
    if (x != 0 && precision >= 1 && precision <= 14 && round_digits(x, precision, digits, exponent))
        return write_digits_any(out, digits, precision, exponent,
                                std::make_integer_sequence<int, 15>());
    // The sign is written above, so the digits come from the magnitude.
    char *end = std::to_chars(out, out + FORMAT_E_MAX - 1, x, std::chars_format::scientific,
                              precision)
                    .ptr;
    // to_chars writes at least two exponent digits, three from 1e100 on.
    // Widen two to three: "e+05" becomes "e+005".
    if (end[-3] == '+' || end[-3] == '-') {
        end[0] = end[-1];
        end[-1] = end[-2];
        end[-2] = '0';
        end++;
    }
    return end;
}
