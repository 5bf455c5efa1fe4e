// numeric: the matrix store, the forward and inverse transforms and the
// in-place inversion of the coefficient matrix.
//
// Results depend on the order of floating-point operations, and that order is
// fixed here: every sum starts at +0.0 and adds its products for k = 0, 1, 2,
// ... in that order; standardize divides (never multiplies by a reciprocal);
// matinv scales the pivot row by the pivot's reciprocal. The build forbids
// contraction into fused multiply-add, so results are the same bits on every
// machine.
#pragma once

#include <cstdint>
#include <vector>

// rows x cols doubles in one contiguous row-major block.
struct Matrix {
    uint64_t rows = 0;
    uint64_t cols = 0;
    std::vector<double> data;
    double *row(uint64_t r) { return data.data() + r * cols; }
    const double *row(uint64_t r) const { return data.data() + r * cols; }
};

// New zeroed vector of n doubles; ends the run with "allocating %llu bytes\n"
// (n x 8) when the memory cannot be had.
std::vector<double> alloc_vector(uint64_t n);

// Adds a row of zeros at the end of `m` (m.cols values) and returns it. The
// block grows as rows arrive, to twice the rows it holds but never beyond
// `rows_max` rows, so that memory follows the rows actually read. Ends the
// run with "allocating %llu bytes\n" when the memory cannot be had.
double *append_row(Matrix &m, uint64_t rows_max);

// Forward scaling of `rows` rows of `nvars` values at `block` (row stride
// nvars): x = input; x = x - mean[j] when mean is given; x / std[j].
void standardize(double *block, uint64_t rows, uint64_t nvars, const double *std,
                 const double *mean);

// The product of rows with fsc, in two steps, for many calls with one fsc:
// the first `scores` columns of fsc arranged for the product (ends the run
// when the memory cannot be had), and the product with them, which allocates
// nothing and may run on any thread. multiply_panels gives
// out[i][j] = sum over k = 0..nvars-1 of in[i][k] * fsc[k][j], for j < scores,
// each sum starting at +0.0 and adding in the order of k. `in` has stride
// nvars, `out` stride out_stride, `fsc` is nvars x fsc_cols row-major;
// scores <= fsc_cols, and `out` overlaps neither `in` nor `fsc`. Columns of
// `out` from `scores` on are not written.
std::vector<double> product_panels(const double *fsc, uint64_t nvars, uint64_t fsc_cols,
                                   uint64_t scores);
void multiply_panels(const double *in, uint64_t rows, uint64_t nvars, const double *panels,
                     uint64_t scores, double *out, uint64_t out_stride);

// Inverse scaling of the first `scores` columns of `rows` rows at `block`
// (stride `stride`): x = v * std[j]; x = x + mean[j] when mean is given.
void unstandardize(double *block, uint64_t rows, uint64_t stride, uint64_t scores,
                   const double *std, const double *mean);

enum class MatinvStatus : int32_t { done = 1, singular = 2, bad_size = 3 };

// Gauss-Jordan inversion with partial pivoting, in place on the n x n
// row-major block. `pivots` has n entries; entry k receives the pivot row of
// column k when column k is reached. done: the block holds the inverse.
// singular: column k had no usable pivot (only zeros and NaN from row k
// down); the block is partly reduced. bad_size: n <= 0, nothing touched.
MatinvStatus matinv(int32_t n, double *block, int32_t *pivots);
