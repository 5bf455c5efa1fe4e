// matrixrows: the rows of a coefficient matrix read in parallel.
//
// read_matrix_rows takes the next `rows` lines that are not comment lines
// from a line cursor, each a number row of exactly `width` values, and hands
// the first `keep` values of each row to `append`, in row order, in groups.
// Blocks of lines are parsed by the pool's threads and taken back in order,
// so the rows, and the first faulty row reported, are those a plain loop
// over the cursor's lines would give. After all the rows, the cursor goes on
// at the line after the last one; after a faulty row or the end of the
// input, somewhere after it.
#pragma once

#include <cstdint>
#include <functional>

class LineCursor;
class WorkerPool;

struct MatrixRowsRead {
    uint64_t rows = 0;        // rows taken
    bool bad_row = false;     // row `rows` holds bad_count values, not width
    uint64_t bad_count = 0;
    // Otherwise, rows < the rows asked for means the input ended first.
};

// `append(values, count)`: `count` rows of `keep` values each, contiguous.
MatrixRowsRead read_matrix_rows(LineCursor &lines, uint64_t rows, uint64_t width,
                                uint64_t keep, WorkerPool &pool,
                                const std::function<void(const double *, uint64_t)> &append);
