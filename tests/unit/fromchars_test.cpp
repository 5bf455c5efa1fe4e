// parse_double_portable, the conversion korvex uses where the standard
// library has no std::from_chars for double: the same extent, error and
// value as std::from_chars, on fixed cases and (where the standard library
// has it) against std::from_chars on random texts of every number form.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "fromchars.h"

namespace {

struct Result {
    size_t used;
    std::errc ec;
    uint64_t bits;  // of the value, or of the sentinel where it is left alone
};

const double SENTINEL = 12345.0;

Result portable(const std::string &text, std::chars_format format) {
    double v = SENTINEL;
    auto r = parse_double_portable(text.data(), text.data() + text.size(), v, format);
    return {(size_t)(r.ptr - text.data()), r.ec, std::bit_cast<uint64_t>(v)};
}

TEST(ParseDoublePortable, ExtentErrorAndValue) {
    const auto general = std::chars_format::general, hex = std::chars_format::hex;
    const struct {
        const char *text;
        std::chars_format format;
        size_t used;
        std::errc ec;
        double value;
    } cases[] = {
        {"3.48739325", general, 10, std::errc{}, 0x1.be62e6ea85447p+1},
        {"0.1 2", general, 3, std::errc{}, 0.1},
        {".5x", general, 2, std::errc{}, 0.5},
        {"7.", general, 2, std::errc{}, 7.0},
        {"1.e2", general, 4, std::errc{}, 100.0},
        {"1e", general, 1, std::errc{}, 1.0},    // a marker without digits is not read
        {"1e+", general, 1, std::errc{}, 1.0},
        {"2E-3e4", general, 4, std::errc{}, 0.002},
        {"1e308", general, 5, std::errc{}, 1e308},
        {"4.9e-324", general, 8, std::errc{}, 0x1p-1074},   // the smallest subnormal
        {"2.2250738585072011e-308", general, 23, std::errc{}, 0x0.fffffffffffffp-1022},
        {"9007199254740993", general, 16, std::errc{}, 9007199254740992.0},  // tie to even
        {"123456789012345678901234567890", general, 30, std::errc{}, 1.2345678901234568e29},
        {"1e400", general, 5, std::errc::result_out_of_range, SENTINEL},
        {"1e-400", general, 6, std::errc::result_out_of_range, SENTINEL},
        {"2e-324", general, 6, std::errc::result_out_of_range, SENTINEL},  // rounds to 0
        {"0e999", general, 5, std::errc{}, 0.0},
        {".", general, 0, std::errc::invalid_argument, SENTINEL},
        {"e5", general, 0, std::errc::invalid_argument, SENTINEL},
        {"1.8p1", hex, 5, std::errc{}, 3.0},
        {"Ap-2z", hex, 4, std::errc{}, 2.5},
        {"1p", hex, 1, std::errc{}, 1.0},
        {"1.fffffffffffff8p0", hex, 18, std::errc{}, 2.0},  // rounds up to even
        {"1p-1075", hex, 7, std::errc::result_out_of_range, SENTINEL},
        {"1p1024", hex, 6, std::errc::result_out_of_range, SENTINEL},
        {"g", hex, 0, std::errc::invalid_argument, SENTINEL},
    };
    for (const auto &c : cases) {
        Result r = portable(c.text, c.format);
        EXPECT_EQ(r.used, c.used) << c.text;
        EXPECT_EQ(r.ec, c.ec) << c.text;
        EXPECT_EQ(r.bits, std::bit_cast<uint64_t>(c.value))
            << c.text << ": " << std::hexfloat << std::bit_cast<double>(r.bits);
    }
}

// A longer text than the conversion's buffer on the stack.
TEST(ParseDoublePortable, TextsOfAnyLength) {
    std::string text = std::string("0.") + std::string(300, '0') + "1e301";
    Result r = portable(text + " ", std::chars_format::general);
    EXPECT_EQ(r.used, text.size());
    EXPECT_EQ(r.bits, std::bit_cast<uint64_t>(1.0));
}

#ifdef __cpp_lib_to_chars
// Random decimal and hexadecimal texts: long mantissas, every exponent,
// subnormals, out-of-range values, markers without digits.
TEST(ParseDoublePortable, SameAsStdFromChars) {
    std::mt19937_64 gen(424242);
    auto digits = [&](int n, bool hex) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += "0123456789abcdef"[gen() % (hex ? 16 : 10)];
        return s;
    };
    for (int i = 0; i < 200000; i++) {
        const bool hex = gen() % 4 == 0;
        std::string text = digits((int)(gen() % (gen() % 8 == 0 ? 40 : 18)), hex);
        if (gen() % 2) {
            text += '.';
            text += digits((int)(gen() % 20), hex);
        }
        if (gen() % 3) {
            text += hex ? "p" : (gen() % 2 ? "e" : "E");
            if (gen() % 2)
                text += gen() % 2 ? "-" : "+";
            if (gen() % 8)
                text += std::to_string(gen() % (hex ? 1200 : 340));
        }
        if (gen() % 2)
            text += " 1";
        const auto format = hex ? std::chars_format::hex : std::chars_format::general;
        double want_v = SENTINEL;
        auto want = std::from_chars(text.data(), text.data() + text.size(), want_v, format);
        Result got = portable(text, format);
        ASSERT_EQ(got.ec, want.ec) << text;
        ASSERT_EQ(got.used, (size_t)(want.ptr - text.data())) << text;
        ASSERT_EQ(got.bits, std::bit_cast<uint64_t>(want_v)) << text;
    }
}
#endif

}  // namespace
