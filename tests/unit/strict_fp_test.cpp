// The floating-point rules of strict_fp.h, checked where they matter: values
// for which a fused multiply-add (a * b + c rounded once instead of twice)
// changes the result of the transforms, the inversion and the number writer.
// A build that lets the compiler fuse (-ffp-contract=fast, or a compiler
// that does so by default, on a processor with such an instruction) fails
// here. CI runs this on every target.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric.h"
#include "numfmt.h"

namespace {

// a * b = 1 - 2^-60 exactly, which rounds to 1.0: a * b - 1 is +0.0 when
// the product is rounded first, -2^-60 when fused with the subtraction.
const double a = 1.0 + 0x1p-30;
const double b = 1.0 - 0x1p-30;

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

TEST(StrictFp, UnstandardizeRoundsTheProductBeforeAddingTheMean) {
    std::vector<double> block = {a, a, a};
    const double std[] = {b, b, b}, mean[] = {-1.0, -1.0, -1.0};
    unstandardize(block.data(), 1, 3, 3, std, mean);
    for (double v : block)
        EXPECT_EQ(bits(v), bits(0.0)) << std::hexfloat << v;
}

// Rows (1, a) times columns (-1, b): -1 + a * b. Enough rows and columns to
// reach the four-row tiles, the remainder rows, the four-column vectors and
// a narrower panel.
TEST(StrictFp, ProductRoundsEachTermBeforeAddingIt) {
    const uint64_t rows = 6, nvars = 2, scores = 7;
    std::vector<double> in;
    for (uint64_t i = 0; i < rows; i++)
        in.insert(in.end(), {1.0, a});
    std::vector<double> fsc(nvars * scores);
    for (uint64_t j = 0; j < scores; j++) {
        fsc[j] = -1.0;
        fsc[scores + j] = b;
    }
    std::vector<double> out(rows * scores, 42.0);
    const std::vector<double> panels = product_panels(fsc.data(), nvars, scores, scores);
    multiply_panels(in.data(), rows, nvars, panels.data(), scores, out.data(), scores);
    for (double v : out)
        EXPECT_EQ(bits(v), bits(0.0)) << std::hexfloat << v;
}

// Eliminating column 0 leaves 1 - a * b in the second pivot's place: 0.0
// with the product rounded, so the matrix is singular to korvex; fused, it
// would be 2^-60 and the inversion would go on.
TEST(StrictFp, EliminationRoundsTheProductBeforeSubtracting) {
    double m[] = {1.0, a, b, 1.0};
    int32_t pivots[2];
    EXPECT_EQ(matinv(2, m, pivots), MatinvStatus::singular);
}

// Values just beside a rounding midpoint of the eighth digit, whose exact
// scaled distance from it the writer computes from split products; fused
// there, those products lose their exactness and the last digit turns.
TEST(StrictFp, WriterPicksTheDigitsOfTheExactValue) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0x1.301c16193f51dp+76, " 8.9757344e+022"},
        {0x1.002178350158ap+76, " 7.5596452e+022"},
        {0x1.1efea3538c57ap+76, " 8.4705878e+022"},
    };
    for (const auto &c : cases) {
        char buf[FORMAT_E_MAX];
        EXPECT_EQ(std::string(buf, format_e(buf, c.value, 7)), c.text) << std::hexfloat << c.value;
    }
}

}  // namespace
