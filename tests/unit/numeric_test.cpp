// Matrix store, transforms and inversion: exact results to the bit, the
// order of operations, and the fast product checked against a plain loop.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numeric.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Same bits, or both NaN (a NaN's sign and payload are not specified).
bool same(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// The product in one call, through the panels.
void multiply_rows(const double *in, uint64_t rows, uint64_t nvars, const double *fsc,
                   uint64_t fsc_cols, uint64_t scores, double *out, uint64_t out_stride) {
    if (rows == 0 || scores == 0)
        return;
    const std::vector<double> panels = product_panels(fsc, nvars, fsc_cols, scores);
    multiply_panels(in, rows, nvars, panels.data(), scores, out, out_stride);
}

std::string show(const std::vector<double> &v) {
    std::ostringstream s;
    s.precision(17);
    for (double x : v)
        s << ' ' << x;
    return s.str();
}

#define EXPECT_SAME_VALUES(got, want)                                    \
    do {                                                                 \
        const std::vector<double> &g_ = (got), &w_ = (want);             \
        bool ok_ = g_.size() == w_.size();                               \
        for (size_t i_ = 0; ok_ && i_ < g_.size(); i_++)                 \
            ok_ = same(g_[i_], w_[i_]);                                  \
        EXPECT_TRUE(ok_) << "got " << show(g_) << "\nwant" << show(w_); \
    } while (0)

// ---- Matrix store ----

TEST(MatrixStore, VectorsAreZeroed) {
    EXPECT_EQ(alloc_vector(4), std::vector<double>(4, 0.0));
    EXPECT_TRUE(alloc_vector(0).empty());
}

// The message gives the size of the request in full; a size beyond 64 bits
// as the largest one.
TEST(MatrixStoreDeathTest, SizeBeyondSixtyFourBitsIsAnAllocationError) {
    EXPECT_EXIT(alloc_vector((1ull << 61) + 1), testing::ExitedWithCode(1),
                "src/[a-z_]+.cpp:[0-9]+:: error: allocating 18446744073709551615 bytes\n");
    Matrix m;
    m.cols = 1ull << 62;
    EXPECT_EXIT(append_row(m, 100), testing::ExitedWithCode(1),
                "error: allocating 18446744073709551615 bytes\n");
}

TEST(MatrixStoreDeathTest, MemoryThatCannotBeHadIsAnAllocationError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process itself on a request this large";
#else
    // 2^60 + 40 bytes: more than any address space holds.
    EXPECT_EXIT(alloc_vector((1ull << 57) + 5), testing::ExitedWithCode(1),
                "error: allocating 1152921504606847016 bytes\n");
    Matrix m;
    m.cols = 1ull << 40;
    EXPECT_EXIT(append_row(m, 100), testing::ExitedWithCode(1),
                "error: allocating 70368744177664 bytes\n");  // 8 rows of 2^40
#endif
}

// Rows are added one at a time: the block grows with them, zeroed, never
// beyond the most rows it was told of.
TEST(MatrixStore, AppendedRowsGrowTheBlockUpToItsLimit) {
    Matrix m;
    m.cols = 3;
    for (uint64_t r = 0; r < 20; r++) {
        double *row = append_row(m, 20);
        EXPECT_EQ(m.rows, r + 1);
        EXPECT_EQ(row, m.row(r));
        EXPECT_EQ(std::vector<double>(row, row + 3), std::vector<double>(3, 0.0));
        row[0] = (double)r;
        EXPECT_LE(m.data.capacity(), 20u * 3) << r;
    }
    for (uint64_t r = 0; r < 20; r++)
        EXPECT_EQ(m.row(r)[0], (double)r);
    // Past the limit it still grows, one row at a time.
    append_row(m, 20);
    EXPECT_EQ(m.rows, 21u);
    EXPECT_EQ(m.data.size(), 63u);
}

// ---- Transforms ----

// One row through standardize + multiply_rows (forward) or multiply_rows + unstandardize
// (inverse) with nvars 2.
struct TransformCase {
    const char *name;
    bool inverse;
    std::vector<double> std, mean;  // mean empty: none
    std::vector<double> fsc, input;
    uint64_t scores;
    std::vector<double> standardized, output;  // output has 2 columns
};

TEST(Transforms, WorkedExamples) {
    const double S = -7.0;  // sentinel in output columns that are not computed
    const TransformCase cases[] = {
        {"mean subtracted", false, {2, 4}, {1, 1}, {1, 0, 0, 1}, {3, 5}, 2, {1, 1}, {1, 1}},
        {"no mean", false, {2, 4}, {}, {1, 0, 0, 1}, {3, 5}, 2, {1.5, 1.25}, {1.5, 1.25}},
        // Row times fsc: column j sums input[k] * fsc[k][j].
        {"row times matrix", false, {1, 1}, {}, {1, 2, 3, 4}, {1, 1}, 2, {1, 1}, {4, 6}},
        {"one score", false, {1, 1}, {}, {1, 2, 3, 4}, {1, 1}, 1, {1, 1}, {4, S}},
        // A division: 3 * (1 / 10) would give 0.30000000000000004.
        {"divides by std", false, {10, 10}, {}, {1, 0, 0, 1}, {3, 3}, 2, {0.3, 0.3}, {0.3, 0.3}},
        // Products of -0.0 summed from +0.0 give +0.0.
        {"negative zeros", false, {1, 1}, {}, {1, 2, 3, 4}, {-0.0, -0.0}, 2, {-0.0, -0.0}, {0.0, 0.0}},
        // std 0: infinity, and NaN where the centred value is 0.
        {"zero std", false, {0, 0}, {1, 2}, {1, 0, 0, 1}, {3, 2}, 2, {inf, nan}, {nan, nan}},
        // Each product is rounded before it is added: 0.1 * 10 rounds to 1,
        // so the sum is exactly 0 (a fused multiply-add would leave 2^-54).
        {"no fused multiply-add", false, {1, 1}, {}, {-1, 0, 10, 0}, {1, 0.1}, 1, {1, 0.1}, {0, S}},
        {"inverse", true, {2, 4}, {1, 1}, {0.5, 0, 0, 0.25}, {2, 4}, 2, {}, {3, 5}},
        {"inverse no mean", true, {2, 4}, {}, {0.5, 0, 0, 0.25}, {2, 4}, 2, {}, {2, 4}},
        {"inverse one score", true, {2, 4}, {1, 1}, {0.5, 0, 0, 0.25}, {2, 4}, 1, {}, {3, S}},
        // Multiply, then add, each rounded: 0.1 * 10 is 1, plus -1 is 0.
        {"inverse rounds product", true, {10, 1}, {-1, 0}, {1, 0, 0, 1}, {0.1, 0}, 1, {}, {0, S}},
        {"inverse zero std", true, {0, 0}, {1, 2}, {1, 0, 0, 1}, {5, -5}, 2, {}, {1, 2}},
    };
    for (const TransformCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> in = c.input, out = {S, S};
        const double *mean = c.mean.empty() ? nullptr : c.mean.data();
        if (c.inverse) {
            multiply_rows(in.data(), 1, 2, c.fsc.data(), 2, c.scores, out.data(), 2);
            unstandardize(out.data(), 1, 2, c.scores, c.std.data(), mean);
        } else {
            standardize(in.data(), 1, 2, c.std.data(), mean);
            EXPECT_SAME_VALUES(in, c.standardized);
            multiply_rows(in.data(), 1, 2, c.fsc.data(), 2, c.scores, out.data(), 2);
        }
        EXPECT_SAME_VALUES(out, c.output);
    }
}

TEST(Transforms, NoRowsTouchNothing) {
    double in = -7, out = -7, std1 = 2, fsc = 3;
    standardize(&in, 0, 1, &std1, nullptr);
    multiply_rows(&in, 0, 1, &fsc, 1, 1, &out, 1);
    unstandardize(&out, 0, 1, 1, &std1, nullptr);
    EXPECT_EQ(in, -7);
    EXPECT_EQ(out, -7);
}

// ---- Differential test of the transforms against plain loops ----

void plain_product(const double *in, uint64_t rows, uint64_t nvars, const double *fsc,
                  uint64_t scores, double *out, uint64_t out_stride) {
    for (uint64_t i = 0; i < rows; i++)
        for (uint64_t j = 0; j < scores; j++) {
            double sum = 0.0;
            for (uint64_t k = 0; k < nvars; k++)
                sum = sum + in[i * nvars + k] * fsc[k * nvars + j];
            out[i * out_stride + j] = sum;
        }
}

double diff_scale() {
    const char *s = getenv("KORVEX_DIFF_SCALE");
    return s ? strtod(s, nullptr) : 1.0;
}

// Random values with a wide range of magnitudes, and some of the special
// values mixed in at the given rate.
struct RandomValues {
    std::mt19937_64 gen;
    double specials;  // fraction of -0.0, +0.0, infinities and NaN
    double operator()() {
        std::uniform_real_distribution<double> u(0, 1);
        if (u(gen) < specials) {
            const double v[] = {0.0, -0.0, inf, -inf, nan, -nan};
            return v[gen() % 6];
        }
        double x = 2 * u(gen) - 1;
        return gen() % 4 == 0 ? std::ldexp(x, (int)(gen() % 80) - 40) : x;
    }
};

// Bit-for-bit comparison. A NaN only has to meet a NaN: when a sum and a
// product are both NaN, which one's sign and payload the addition passes on
// depends on the operand order the compiler picked for the commutative
// addition, so neither loop fixes it.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

TEST(TransformsDifferential, MatchPlainLoopsBitForBit) {
    std::mt19937_64 gen(12345);
    struct Shape {
        uint64_t rows, nvars;
    };
    // Shapes that reach every tile remainder, several row sweeps, the sizes
    // the program meets, and the empty ones.
    std::vector<Shape> shapes = {{0, 5},   {3, 0},  {1, 1},   {4, 4},    {5, 3},  {7, 9},
                                 {9, 10},  {33, 30}, {17, 100}, {2000, 10}, {9, 3000}, {3, 7}};
    const int random_shapes = (int)(200 * diff_scale());
    for (int t = 0; t < random_shapes; t++)
        shapes.push_back({gen() % 40, gen() % 40});
    int checked = 0;
    for (const Shape &sh : shapes) {
        const uint64_t rows = sh.rows, nvars = sh.nvars;
        RandomValues value{std::mt19937_64(gen()), (double)(gen() % 3) * 0.05};
        std::vector<double> fsc(nvars * nvars), input(rows * nvars), std_(nvars), mean(nvars);
        for (double &x : fsc) x = value();
        for (double &x : input) x = value();
        for (double &x : std_) x = value();
        for (double &x : mean) x = value();
        const bool with_mean = gen() & 1;
        const double *m = with_mean ? mean.data() : nullptr;
        // Every score count from 0 to nvars for small matrices; otherwise the
        // small counts, one more and, unless that is slow, the full ones.
        std::vector<uint64_t> score_counts;
        for (uint64_t s = 0; s <= std::min<uint64_t>(nvars, 12); s++)
            score_counts.push_back(s);
        if (nvars > 12)
            score_counts.push_back(13 + gen() % (std::min<uint64_t>(nvars, 40) - 12));
        if (nvars > 12 && nvars <= 200)
            score_counts.insert(score_counts.end(), {nvars - 1, nvars});
        for (uint64_t scores : score_counts) {
            SCOPED_TRACE(testing::Message() << rows << " rows, " << nvars << " vars, " << scores
                                            << " scores, mean " << with_mean);
            const uint64_t stride = scores + gen() % 3;
            // Forward: standardize, then the product.
            std::vector<double> a = input, b = input;
            standardize(a.data(), rows, nvars, std_.data(), m);
            for (uint64_t i = 0; i < rows; i++)
                for (uint64_t j = 0; j < nvars; j++) {
                    double x = b[i * nvars + j];
                    if (m)
                        x = x - m[j];
                    b[i * nvars + j] = x / std_[j];
                }
            ASSERT_TRUE(same_bits(a, b)) << "standardize";
            std::vector<double> out_a(rows * stride, -7.0), out_b(rows * stride, -7.0);
            multiply_rows(a.data(), rows, nvars, fsc.data(), nvars, scores, out_a.data(), stride);
            plain_product(b.data(), rows, nvars, fsc.data(), scores, out_b.data(), stride);
            ASSERT_TRUE(same_bits(out_a, out_b)) << "multiply_rows";
            // Inverse: unstandardize the product.
            unstandardize(out_a.data(), rows, stride, scores, std_.data(), m);
            for (uint64_t i = 0; i < rows; i++)
                for (uint64_t j = 0; j < scores; j++) {
                    double x = out_b[i * stride + j] * std_[j];
                    if (m)
                        x = x + m[j];
                    out_b[i * stride + j] = x;
                }
            ASSERT_TRUE(same_bits(out_a, out_b)) << "unstandardize";
            checked++;
        }
    }
    EXPECT_GT(checked, 200);
}

// ---- Matrix inversion ----

struct InvCase {
    const char *name;
    int32_t n;
    std::vector<double> block;
    MatinvStatus status;
    std::vector<double> result;
    std::vector<int32_t> pivots;  // -1: not written (the caller's value)
};

TEST(Matinv, ExactResults) {
    const InvCase cases[] = {
        // Multiplying by the reciprocal of the pivot, not dividing by it:
        // element (1, 1) would be -0.49999999999999994 otherwise.
        {"1 2 / 3 4", 2, {1, 2, 3, 4}, MatinvStatus::done,
         {-1.9999999999999996, 0.9999999999999998, 1.4999999999999998, -0.4999999999999999}, {1, 1}},
        {"10 7 / 3 5", 2, {10, 7, 3, 5}, MatinvStatus::done,
         {0.1724137931034483, -0.24137931034482762, -0.10344827586206899, 0.3448275862068966},
         {0, 1}},
        {"interchange", 2, {0, 1, 1, 0}, MatinvStatus::done, {0, 1, 1, 0}, {1, 1}},
        {"diagonal", 2, {2, 0, 0, 4}, MatinvStatus::done, {0.5, 0, 0, 0.25}, {0, 1}},
        // Equal absolute values: the first row wins.
        {"tie", 2, {1, 5, -1, 2}, MatinvStatus::done,
         {0.2857142857142858, -0.7142857142857142, 0.14285714285714285, 0.14285714285714285},
         {0, 1}},
        // A zero multiplier leaves its row alone, so the -0.0 stays.
        {"negative zero kept", 2, {2, 1, -0.0, 3}, MatinvStatus::done,
         {0.5, -0.16666666666666666, -0.0, 0.3333333333333333}, {0, 1}},
        {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, MatinvStatus::done, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2}},
        // Two interchanges undone in reverse order: the inverse is the transpose.
        {"cyclic permutation", 3, {0, 0, 1, 1, 0, 0, 0, 1, 0}, MatinvStatus::done, {0, 1, 0, 0, 0, 1, 1, 0, 0},
         {1, 2, 2}},
        // An infinite pivot has reciprocal 0.
        {"infinite pivot", 2, {inf, 1, 2, 3}, MatinvStatus::done, {0, 0, 0, 0.3333333333333333}, {0, 1}},
        // A NaN multiplier is applied and spreads over its row.
        {"NaN multiplier", 2, {1, nan, 0, 1}, MatinvStatus::done, {nan, nan, 0, 1}, {0, 1}},
        // The product of the pivots underflows to zero, the inversion goes on.
        {"tiny pivots", 2, {1e-200, 0, 0, 1e-200}, MatinvStatus::done, {1e+200, 0, 0, 1e+200}, {0, 1}},
        {"tiny pivots, negative", 2, {-1e-200, 0, 0, 1e-200}, MatinvStatus::done, {-1e+200, -0.0, 0, 1e+200},
         {0, 1}},
        // Singular: stops at column 1, whose pivot entry keeps the caller's value.
        {"singular", 2, {1, 2, 2, 4}, MatinvStatus::singular, {0.5, 2, -0.5, 0}, {1, -1}},
        // NaN is never a pivot: column 1 has only NaN left.
        {"NaN column", 2, {nan, 1, 2, 3}, MatinvStatus::singular, {0.5, 1.5, nan, nan}, {1, -1}},
        {"zero column", 3, {0, 1, 2, -0.0, 3, 4, 0, 5, 6}, MatinvStatus::singular, {0, 1, 2, -0.0, 3, 4, 0, 5, 6},
         {-1, -1, -1}},
    };
    for (const InvCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> a = c.block;
        std::vector<int32_t> pivots(c.n, -1);
        EXPECT_EQ(matinv(c.n, a.data(), pivots.data()), c.status);
        EXPECT_SAME_VALUES(a, c.result);
        EXPECT_EQ(pivots, c.pivots);
    }
}

TEST(Matinv, BadSizeTouchesNothing) {
    for (int32_t n : {0, -1, std::numeric_limits<int32_t>::min()}) {
        double block[1] = {5};
        int32_t pivots[1] = {-9};
        EXPECT_EQ(matinv(n, block, pivots), MatinvStatus::bad_size);
        EXPECT_EQ(block[0], 5);
        EXPECT_EQ(pivots[0], -9);
    }
}

// Largest |(A x inv)[r][c] - I[r][c]|.
double distance_from_identity(const std::vector<double> &a, const std::vector<double> &inv,
                              size_t n) {
    double worst = 0;
    for (size_t r = 0; r < n; r++)
        for (size_t c = 0; c < n; c++) {
            double s = 0;
            for (size_t k = 0; k < n; k++)
                s += a[r * n + k] * inv[k * n + c];
            worst = std::max(worst, std::fabs(s - (r == c ? 1.0 : 0.0)));
        }
    return worst;
}

// Regular 300 x 300 matrices whose pivot product leaves the double range:
// pivots near 0.05 (0.05^300 underflows) and near 20 (20^300 overflows).
// Nothing of the inversion depends on that product.
TEST(Matinv, PivotProductOutOfRangeStillInverts) {
    const size_t n = 300;
    for (double diagonal : {0.05, 20.0}) {
        SCOPED_TRACE(diagonal);
        std::mt19937_64 gen(99);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> a(n * n);
        // Off-diagonal entries small enough that the diagonal dominates, so
        // every pivot stays near `diagonal`; rows are shuffled so the
        // pivoting has interchanges to undo.
        for (size_t r = 0; r < n; r++)
            for (size_t c = 0; c < n; c++)
                a[r * n + c] = r == c ? diagonal * (1 + 0.1 * u(gen)) : diagonal * 1e-3 * u(gen);
        for (size_t r = n - 1; r > 0; r--) {
            size_t s = gen() % (r + 1);
            for (size_t c = 0; c < n; c++)
                std::swap(a[r * n + c], a[s * n + c]);
        }
        std::vector<double> inv = a;
        std::vector<int32_t> pivots(n, 0);
        EXPECT_EQ(matinv((int32_t)n, inv.data(), pivots.data()), MatinvStatus::done);
        EXPECT_LT(distance_from_identity(a, inv, n), 1e-12);
    }
}

}  // namespace
