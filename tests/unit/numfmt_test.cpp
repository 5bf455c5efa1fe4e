// format_e: printf's "% .Ne" with a three-digit exponent, checked on fixed
// cases and against snprintf over a million doubles of every kind.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numfmt.h"

namespace {

std::string fmt(double v, int precision) {
    char buf[FORMAT_E_MAX + 8];
    memset(buf, 'x', sizeof buf);
    char *end = format_e(buf, v, precision);
    EXPECT_LE(end - buf, (ptrdiff_t)FORMAT_E_MAX);
    EXPECT_EQ(end[0], 'x') << "wrote past the returned end";
    return std::string(buf, end);
}

// What glibc's printf writes, with a two-digit exponent widened to three,
// and a NaN as " nan" whatever its sign (printf writes "-nan").
std::string reference(double v, int precision) {
    if (std::isnan(v))
        return " nan";
    char buf[64];
    int n = snprintf(buf, sizeof buf, "% .*e", precision, v);
    std::string s(buf, n);
    size_t e = s.find('e');
    if (e != std::string::npos && s.size() - e == 4)
        s.insert(e + 2, 1, '0');
    return s;
}

double nan_with_sign(bool negative) {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
}

TEST(FormatE, FixedCases) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int precision;
        const char *text;
    } cases[] = {
        {0.0, 7, " 0.0000000e+000"},
        {-0.0, 7, "-0.0000000e+000"},
        {1.0, 7, " 1.0000000e+000"},
        {1e100, 7, " 1.0000000e+100"},
        {-4.5e-12, 7, "-4.5000000e-012"},
        {1.2345678, 7, " 1.2345678e+000"},
        {DBL_MAX, 7, " 1.7976931e+308"},
        {-DBL_MIN, 7, "-2.2250739e-308"},
        {5e-324, 7, " 4.9406565e-324"},
        // Exact ties at the eighth digit go to the even neighbour.
        {123456785.0, 7, " 1.2345678e+008"},
        {123456795.0, 7, " 1.2345680e+008"},
        {99999999.5, 7, " 1.0000000e+008"},
        {0.125, 1, " 1.2e-001"},
        {0.375, 1, " 3.8e-001"},
        // Just above a tie rounds up.
        {std::nextafter(123456785.0, 1e9), 7, " 1.2345679e+008"},
        {2.5, 0, " 2e+000"},
        {3.5, 0, " 4e+000"},
        {1.0, 5, " 1.00000e+000"},
        {-123.456, 5, "-1.23456e+002"},
        {0.1, 17, " 1.00000000000000006e-001"},
        {-DBL_MIN / 3, 17, "-7.41691286169066963e-309"},
        {inf, 7, " inf"},
        {-inf, 5, "-inf"},
        {nan_with_sign(false), 7, " nan"},
        {nan_with_sign(true), 7, " nan"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fmt(c.value, c.precision), c.text) << "precision " << c.precision;
}

// Every NaN is " nan": either sign bit, quiet or signalling, any payload, the
// NaN an invalid operation makes on this processor, at every precision.
TEST(FormatE, EveryNanIsWrittenWithTheBlankOfAPositiveNumber) {
    volatile double inf = std::numeric_limits<double>::infinity(), zero = 0.0;
    const double nans[] = {
        nan_with_sign(false),
        nan_with_sign(true),
        std::bit_cast<double>(0xfff8000000000000ull),  // x86's default NaN
        std::bit_cast<double>(0x7ff0000000000001ull),  // signalling
        std::bit_cast<double>(0xfff0000000000001ull),
        std::bit_cast<double>(0xffffffffffffffffull),  // every payload bit
        inf - inf,
        zero * inf,
        zero / zero,
        -(inf - inf),
    };
    for (double v : nans) {
        ASSERT_TRUE(std::isnan(v));
        for (int precision = 0; precision <= 17; precision++)
            EXPECT_EQ(fmt(v, precision), " nan")
                << std::hex << std::bit_cast<uint64_t>(v) << " precision " << precision;
    }
}

// Count of values for the differential test: KORVEX_DIFF_VALUES sets it,
// KORVEX_DIFF_SCALE multiplies the default.
size_t diff_values(size_t fallback) {
    if (const char *v = getenv("KORVEX_DIFF_VALUES"))
        return strtoull(v, nullptr, 10);
    if (const char *s = getenv("KORVEX_DIFF_SCALE"))
        return (size_t)((double)fallback * strtod(s, nullptr));
    return fallback;
}

// Values of every kind that formatting can get wrong.
class ValueSource {
  public:
    explicit ValueSource(uint64_t seed) : gen_(seed) {
        for (int k = -1074; k <= 1023; k++)
            fixed_.push_back(std::ldexp(1.0, k));
        for (int k = -323; k <= 308; k++) {
            double p = strtod(("1e" + std::to_string(k)).c_str(), nullptr);
            fixed_.insert(fixed_.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
            // Rounds up into the next power of ten: 9.99999995e(k-1).
            for (const char *m : {"9.99999995e", "9.9999995e", "9.999995e", "9.99995e"}) {
                double q = strtod((m + std::to_string(k - 1)).c_str(), nullptr);
                fixed_.insert(fixed_.end(), {q, std::nextafter(q, 0.0), std::nextafter(q, HUGE_VAL)});
            }
        }
        const double inf = std::numeric_limits<double>::infinity();
        fixed_.insert(fixed_.end(), {0.0, inf, nan_with_sign(false), nan_with_sign(true), DBL_MAX,
                                     DBL_MIN, DBL_TRUE_MIN, std::nextafter(DBL_MIN, 0.0)});
    }

    size_t fixed_count() const { return fixed_.size(); }

    double next(size_t i) {
        if (i < fixed_.size())
            return sign(fixed_[i]);
        switch (i % 8) {
        case 0:  // any bit pattern: NaN payloads, subnormals, all exponents
            return std::bit_cast<double>(gen_());
        case 1:  // normal, exponent uniform over its range
            return sign(std::ldexp(1.0 + (double)(gen_() >> 12) / 0x1p52,
                                   (int)(gen_() % 2046) - 1022));
        case 2:  // subnormal
            return std::bit_cast<double>((gen_() & 0x800fffffffffffffull) | 1);
        case 3:
            return halfway(7);
        case 4:
            return halfway(5);
        case 5: {  // a tie's neighbour, one step either way
            double h = halfway(gen_() & 1 ? 7 : 5);
            return std::nextafter(h, gen_() & 1 ? 0.0 : HUGE_VAL * h);
        }
        case 6: {  // NaN of either sign with a random payload, or infinity
            uint64_t b = 0x7ff0000000000000ull | (gen_() & 0x800fffffffffffffull);
            return std::bit_cast<double>(b);
        }
        default:  // short decimals, like hand-typed data
            return sign((double)(int64_t)(gen_() % 2000001 - 1000000) /
                        std::pow(10.0, (double)(gen_() % 12)));
        }
    }

  private:
    double sign(double v) { return gen_() & 1 ? -v : v; }

    // An exactly representable value whose decimal digits end in a 5 right
    // after the last printed digit of "%.<precision>e": D = precision + 2
    // significant digits. Either N * 10^t with N an odd multiple of 5 and
    // t >= 0, or M / 2^s (= M * 5^s / 10^s) with M odd and M * 5^s of D digits.
    double halfway(int precision) {
        const int digits = precision + 2;
        const double lo = std::pow(10.0, digits - 1), hi = std::pow(10.0, digits);
        if (gen_() % 3 == 0) {
            double n = lo + 5 + 10 * (double)(gen_() % (uint64_t)((hi - lo) / 10));
            int t = (int)(gen_() % 8);
            double v = n * std::pow(10.0, t);
            if (v >= 0x1p53)
                v = n;
            return sign(v);
        }
        for (;;) {
            int s = 1 + (int)(gen_() % 25);
            double p5 = std::pow(5.0, s);
            double mlo = std::ceil(lo / p5), mhi = std::floor((hi - 1) / p5);
            if (mhi < mlo)
                continue;
            double m = mlo + (double)(gen_() % (uint64_t)(mhi - mlo + 1));
            if (std::fmod(m, 2.0) == 0.0)
                m = m + 1 <= mhi ? m + 1 : m - 1;
            if (m < mlo || m * p5 >= hi)
                continue;
            return sign(std::ldexp(m, -s));
        }
    }

    std::mt19937_64 gen_;
    std::vector<double> fixed_;
};

TEST(FormatE, MatchesPrintfOnRandomValuesOfEveryKind) {
    ValueSource src(20240611);
    const size_t count = std::max(diff_values(1000000), src.fixed_count());
    size_t mismatches = 0;
    for (size_t i = 0; i < count; i++) {
        const double v = src.next(i);
        for (int precision : {7, 5}) {
            std::string got = fmt(v, precision), want = reference(v, precision);
            if (got != want && ++mismatches <= 20)
                ADD_FAILURE() << std::hexfloat << v << " precision " << precision << ": got \""
                              << got << "\", printf gives \"" << want << "\"";
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << count << " values";
}

TEST(FormatE, MatchesPrintfAtEveryPrecision) {
    ValueSource src(7);
    const size_t count = diff_values(1000000) / 50 + src.fixed_count();
    for (int precision = 0; precision <= 17; precision++) {
        size_t mismatches = 0;
        for (size_t i = 0; i < count; i++) {
            const double v = src.next(i);
            std::string got = fmt(v, precision), want = reference(v, precision);
            if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << v << " precision " << precision << ": got \""
                              << got << "\", printf gives \"" << want << "\"";
        }
    }
}

}  // namespace

// Values within a few steps of a rounding midpoint, at every decimal exponent
// where the printed digits come from scaled double arithmetic: the rounding
// decision there must be exact.
TEST(FormatE, NearMidpointsAcrossTheCommonRange) {
    std::mt19937_64 gen(99);
    size_t mismatches = 0;
    for (int e10 = -17; e10 <= 31; e10++)
        for (int i = 0; i < 4000; i++) {
            for (int precision : {7, 5}) {
                const uint64_t span = precision == 7 ? 90000000 : 900000;
                uint64_t n = (precision == 7 ? 10000000 : 100000) + gen() % span;
                char text[64];
                snprintf(text, sizeof text, "%llu5e%d", (unsigned long long)n,
                         e10 - precision - 1);
                double mid = strtod(text, nullptr);
                for (int step = -2; step <= 2; step++) {
                    double v = mid;
                    for (int s = 0; s < std::abs(step); s++)
                        v = std::nextafter(v, step < 0 ? 0.0 : HUGE_VAL);
                    std::string got = fmt(v, precision), want = reference(v, precision);
                    if (got != want && ++mismatches <= 20)
                        ADD_FAILURE() << std::hexfloat << v << " precision " << precision
                                      << ": got \"" << got << "\", printf gives \"" << want
                                      << "\"";
                }
            }
        }
    EXPECT_EQ(mismatches, 0u);
}
