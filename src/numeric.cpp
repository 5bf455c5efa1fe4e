// Matrix store, transforms and in-place inversion.
#include "numeric.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "diag.h"
#include "strict_fp.h"

// Room for `count` doubles in `v` (which holds fewer), or the end of the run
// with the size of the request.
static void reserve_doubles(std::vector<double> &v, uint64_t count) {
    bool failed = count > v.max_size();
    if (!failed) {
        try {
            v.reserve(count);
        } catch (const std::bad_alloc &) {
            failed = true;
        } catch (const std::length_error &) {
            failed = true;
        }
    }
    if (failed)
        FATAL_ALLOCATING(count > UINT64_MAX / sizeof(double) ? UINT64_MAX : count * sizeof(double));
}

// rows x cols, or UINT64_MAX when that does not fit 64 bits.
static uint64_t product(uint64_t rows, uint64_t cols) {
    return cols != 0 && rows > UINT64_MAX / cols ? UINT64_MAX : rows * cols;
}

std::vector<double> alloc_vector(uint64_t n) {
    std::vector<double> v;
    reserve_doubles(v, n);
    v.resize(n);
    return v;
}

double *append_row(Matrix &m, uint64_t rows_max) {
    const uint64_t used = m.rows * m.cols;
    if (used + m.cols > m.data.capacity()) {
        // Twice the rows held so far, at most rows_max: memory follows the
        // rows that are there. The first time up to 8 rows, as many as fit
        // in 64 KiB: a single wide row (millions of values) is not taken
        // eight times over before the next one has come.
        const uint64_t first = std::clamp<uint64_t>((64u << 10) / 8 / std::max<uint64_t>(m.cols, 1),
                                                    1, 8);
        uint64_t rows = std::max(first, m.rows > UINT64_MAX / 2 ? UINT64_MAX : 2 * m.rows);
        rows = std::max(std::min(rows, rows_max), m.rows + 1);
        reserve_doubles(m.data, product(rows, m.cols));
    }
    m.data.resize(used + m.cols);
    return m.data.data() + m.rows++ * m.cols;
}

void standardize(double *block, uint64_t rows, uint64_t nvars, const double *std,
                 const double *mean) {
    for (uint64_t i = 0; i < rows; i++) {
        double *x = block + i * nvars;
        if (mean) {
            for (uint64_t j = 0; j < nvars; j++)
                x[j] = (x[j] - mean[j]) / std[j];
        } else {
            for (uint64_t j = 0; j < nvars; j++)
                x[j] = x[j] / std[j];
        }
    }
}

void unstandardize(double *block, uint64_t rows, uint64_t stride, uint64_t scores,
                   const double *std, const double *mean) {
    for (uint64_t i = 0; i < rows; i++) {
        double *x = block + i * stride;
        if (mean) {
            for (uint64_t j = 0; j < scores; j++)
                x[j] = x[j] * std[j] + mean[j];
        } else {
            for (uint64_t j = 0; j < scores; j++)
                x[j] = x[j] * std[j];
        }
    }
}

// The product is computed in tiles of TILE_ROWS rows by up to TILE_COLS
// output columns whose sums live in local variables. Each sum still starts at
// +0.0 and takes its products for k = 0, 1, 2, ... in order, so the bits are
// those of the plain triple loop; the tile only gives the processor
// TILE_ROWS x TILE_COLS independent sums to overlap, where the plain loop
// waits for every addition before the next, and lets the compiler pair
// neighbouring columns in vector registers.
constexpr uint64_t TILE_ROWS = 4;
constexpr uint64_t TILE_COLS = 4;
// Rows handled per sweep over the column panels: the sweep's input rows
// (about 128 KiB of them) stay in cache while every panel reads them.
constexpr uint64_t SWEEP_BYTES = 128 << 10;

// R rows of `in` (stride nvars) times the panel `f` of W columns (stride W).
template <uint64_t R, uint64_t W>
[[gnu::always_inline]] inline void product_tile(const double *in, uint64_t nvars,
                                               const double *f, double *out,
                                               uint64_t out_stride) {
    double sum[R][W];
    for (uint64_t r = 0; r < R; r++)
        for (uint64_t w = 0; w < W; w++)
            sum[r][w] = +0.0;
    for (uint64_t k = 0; k < nvars; k++, f += W) {
        for (uint64_t r = 0; r < R; r++) {
            const double a = in[r * nvars + k];
            for (uint64_t w = 0; w < W; w++)
                sum[r][w] = sum[r][w] + a * f[w];
        }
    }
    for (uint64_t r = 0; r < R; r++)
        for (uint64_t w = 0; w < W; w++)
            out[r * out_stride + w] = sum[r][w];
}

// The full-width tile with its four columns in one vector: each lane is one
// column's sum, taking the same products in the same order as above.
typedef double vec4 __attribute__((vector_size(4 * sizeof(double))));

template <uint64_t R>
[[gnu::always_inline]] inline void product_tile4(const double *in, uint64_t nvars,
                                                const double *f, double *out,
                                                uint64_t out_stride) {
    vec4 sum[R];
    for (uint64_t r = 0; r < R; r++)
        sum[r] = vec4{+0.0, +0.0, +0.0, +0.0};
    for (uint64_t k = 0; k < nvars; k++, f += 4) {
        vec4 fk;
        memcpy(&fk, f, sizeof fk);
        for (uint64_t r = 0; r < R; r++)
            sum[r] = sum[r] + in[r * nvars + k] * fk;
    }
    for (uint64_t r = 0; r < R; r++)
        memcpy(out + r * out_stride, &sum[r], sizeof sum[r]);
}

// `rows` rows of `in` times the panel `f` of W columns.
template <uint64_t W>
[[gnu::always_inline]] inline void product_panel(const double *in, uint64_t rows,
                                                uint64_t nvars, const double *f, double *out,
                                                uint64_t out_stride) {
    uint64_t i = 0;
    for (; i + TILE_ROWS <= rows; i += TILE_ROWS) {
        if constexpr (W == 4)
            product_tile4<TILE_ROWS>(in + i * nvars, nvars, f, out + i * out_stride, out_stride);
        else
            product_tile<TILE_ROWS, W>(in + i * nvars, nvars, f, out + i * out_stride, out_stride);
    }
    for (; i < rows; i++)
        product_tile<1, W>(in + i * nvars, nvars, f, out + i * out_stride, out_stride);
}

std::vector<double> product_panels(const double *fsc, uint64_t nvars, uint64_t fsc_cols,
                                   uint64_t scores) {
    // The first `scores` columns of fsc, copied into panels of TILE_COLS
    // columns (fewer in the last), each panel nvars rows deep and contiguous.
    // Reading fsc in place would touch a new cache line, and for wide
    // matrices a new page, for every k.
    std::vector<double> panels = alloc_vector(nvars * scores);
    for (uint64_t j = 0; j < scores; j += TILE_COLS) {
        const uint64_t w = std::min(TILE_COLS, scores - j);
        double *p = panels.data() + j * nvars;
        for (uint64_t k = 0; k < nvars; k++)
            for (uint64_t c = 0; c < w; c++)
                *p++ = fsc[k * fsc_cols + j + c];
    }
    return panels;
}

// The product over all rows: sweeps of rows, and in each sweep every panel.
[[gnu::always_inline]] inline void multiply_panels_body(const double *in, uint64_t rows,
                                                        uint64_t nvars, const double *panels,
                                                        uint64_t scores, double *out,
                                                        uint64_t out_stride) {
    const uint64_t fit = SWEEP_BYTES / sizeof(double) / std::max<uint64_t>(nvars, 1);
    const uint64_t sweep = std::max(TILE_ROWS, fit / TILE_ROWS * TILE_ROWS);
    for (uint64_t i = 0; i < rows; i += sweep) {
        const uint64_t n = std::min(sweep, rows - i);
        const double *in_i = in + i * nvars;
        double *out_i = out + i * out_stride;
        for (uint64_t j = 0; j < scores; j += TILE_COLS) {
            const double *f = panels + j * nvars;
            switch (std::min(TILE_COLS, scores - j)) {
            case 1:
                product_panel<1>(in_i, n, nvars, f, out_i + j, out_stride);
                break;
            case 2:
                product_panel<2>(in_i, n, nvars, f, out_i + j, out_stride);
                break;
            case 3:
                product_panel<3>(in_i, n, nvars, f, out_i + j, out_stride);
                break;
            default:
                product_panel<TILE_COLS>(in_i, n, nvars, f, out_i + j, out_stride);
                break;
            }
        }
    }
}

// On x86 ELF targets, where the loader can pick a function's code by
// processor at run time, the product is also compiled for AVX2, whose vectors
// hold a tile's four columns at once. Every clone adds the same products in
// the same order and none fuses a multiply with an add, so all give the same
// bits. The clones and their resolver stay inside this file, defined before
// their one caller: other files call the plain function below, never the
// resolver (which some compilers would hand them as the function itself).
#if defined(KORVEX_MULTIVERSION) && (defined(__x86_64__) || defined(__i386__)) && \
    defined(__ELF__)
#define PRODUCT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PRODUCT_CLONES
#endif
PRODUCT_CLONES static void multiply_panels_cloned(const double *in, uint64_t rows,
                                                  uint64_t nvars, const double *panels,
                                                  uint64_t scores, double *out,
                                                  uint64_t out_stride) {
    multiply_panels_body(in, rows, nvars, panels, scores, out, out_stride);
}

void multiply_panels(const double *in, uint64_t rows, uint64_t nvars, const double *panels,
                     uint64_t scores, double *out, uint64_t out_stride) {
    if (rows == 0 || scores == 0)
        return;
    multiply_panels_cloned(in, rows, nvars, panels, scores, out, out_stride);
}

MatinvStatus matinv(int32_t n, double *a, int32_t *pivots) {
    if (n <= 0)
        return MatinvStatus::bad_size;
    const size_t N = (size_t)n;
    for (size_t k = 0; k < N; k++) {
        // Pivot search: the first row with the largest absolute value. The
        // test is on the difference, so NaN and zero never qualify.
        double best = 0.0;
        size_t p = 0;
        bool found = false;
        for (size_t r = k; r < N; r++) {
            const double v = std::fabs(a[r * N + k]);
            if (v - best > 0.0) {
                best = v;
                p = r;
                found = true;
            }
        }
        if (!found)
            return MatinvStatus::singular;
        pivots[k] = (int32_t)p;  // p < n, which is an int32_t
        double *row_k = a + k * N;
        if (p != k)
            std::swap_ranges(row_k, row_k + N, a + p * N);
        const double v = row_k[k];
        row_k[k] = 1.0;
        const double recip = 1.0 / v;
        for (size_t c = 0; c < N; c++)
            row_k[c] = row_k[c] * recip;
        for (size_t r = 0; r < N; r++) {
            if (r == k)
                continue;
            double *row_r = a + r * N;
            const double f = row_r[k];
            // A zero multiplier (either sign) leaves the row as it is, so a
            // -0.0 in the pivot column survives; a NaN multiplier is applied.
            if (f == 0.0)
                continue;
            row_r[k] = 0.0;
            for (size_t c = 0; c < N; c++)
                row_r[c] = row_r[c] - row_k[c] * f;
        }
    }
    // Undo the row interchanges by column interchanges in reverse order.
    for (size_t k = N; k-- > 0;) {
        const size_t p = (size_t)pivots[k];
        if (p == k)
            continue;
        for (size_t r = 0; r < N; r++)
            std::swap(a[r * N + k], a[r * N + p]);
    }
    return MatinvStatus::done;
}
