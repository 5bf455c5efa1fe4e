// Matrix rows read in parallel: the rows, the first faulty row and the line
// the cursor goes on with are those of a plain loop over its lines, with any
// number of threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "matrixrows.h"
#include "textblocks.h"
#include "workers.h"

namespace {

struct Outcome {
    MatrixRowsRead read;
    std::vector<double> values;
    std::string next_line;  // the line read after the rows ("" at the end)
};

Outcome read_rows(const std::string &text, uint64_t rows, uint64_t width, uint64_t keep,
                  unsigned threads) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    LineCursor lines;
    lines.start(f);
    std::string_view line;
    EXPECT_TRUE(lines.next(line));  // the header
    WorkerPool pool(threads);
    Outcome o;
    o.read = read_matrix_rows(lines, rows, width, keep, pool, [&](const double *v, uint64_t n) {
        o.values.insert(o.values.end(), v, v + n * keep);
    });
    if (lines.next(line))
        o.next_line = std::string(line);
    fclose(f);
    return o;
}

// A row of `width` values, row r column c = r * 1000 + c + 0.5.
std::string row_text(uint64_t r, uint64_t width) {
    std::string s;
    for (uint64_t c = 0; c < width; c++) {
        if (c)
            s += ' ';
        s += std::to_string(r * 1000 + c);
        s += ".5";
    }
    return s + "\n";
}

}  // namespace

TEST(MatrixRows, RowsInOrderAndTheReaderGoesOnAfterThem) {
    const uint64_t n = 400, width = 300, keep = 7;
    std::string text = "[FSC_SORTED]\n";
    for (uint64_t r = 0; r < n; r++) {
        if (r % 37 == 0)
            text += "# comment between rows\n";
        text += row_text(r, width);
    }
    text += "; comment after\n[MEAN]\n1 2 3\n";
    ASSERT_GT(text.size(), 1000000u);  // several blocks
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        Outcome o = read_rows(text, n, width, keep, threads);
        EXPECT_EQ(o.read.rows, n) << threads;
        EXPECT_FALSE(o.read.bad_row);
        ASSERT_EQ(o.values.size(), n * keep);
        bool same = true;
        for (uint64_t r = 0; r < n; r++)
            for (uint64_t c = 0; c < keep; c++)
                same = same && o.values[r * keep + c] == r * 1000 + c + 0.5;
        EXPECT_TRUE(same) << threads;
        EXPECT_EQ(o.next_line, "[MEAN]\n") << threads;
    }
}

TEST(MatrixRows, FirstFaultyRowInOrder) {
    const uint64_t n = 300, width = 200;
    std::string text = "[FSC_SORTED]\n";
    for (uint64_t r = 0; r < n; r++) {
        if (r == 250)
            text += "1 2 3\n";  // faulty, in a late block
        else if (r == 280)
            text += row_text(r, width + 1);  // faulty too, later
        else
            text += row_text(r, width);
    }
    for (unsigned threads : {1u, 2u, 8u}) {
        Outcome o = read_rows(text, n, width, width, threads);
        EXPECT_TRUE(o.read.bad_row) << threads;
        EXPECT_EQ(o.read.rows, 250u) << threads;
        EXPECT_EQ(o.read.bad_count, 3u) << threads;
        EXPECT_EQ(o.values.size(), 250 * width);
    }
}

TEST(MatrixRows, InputEndsBeforeTheMatrix) {
    std::string text = "[FSC_SORTED]\n";
    for (uint64_t r = 0; r < 9; r++)
        text += row_text(r, 10) + "!\n";
    for (unsigned threads : {1u, 3u}) {
        Outcome o = read_rows(text, 10, 10, 10, threads);
        EXPECT_FALSE(o.read.bad_row);
        EXPECT_EQ(o.read.rows, 9u);
        EXPECT_EQ(o.next_line, "");
    }
    // The matrix ends exactly at the end of the input.
    Outcome o = read_rows(text, 9, 10, 10, 2);
    EXPECT_EQ(o.read.rows, 9u);
    EXPECT_FALSE(o.read.bad_row);
    EXPECT_EQ(o.next_line, "");
}

TEST(MatrixRows, RowsAfterTheMatrixMayHoldAnything) {
    // The lines after the last row are not rows, and neither their widths
    // nor their count matter.
    std::string text = "[FSC_SORTED]\n" + row_text(0, 3) + row_text(1, 3) + row_text(2, 3) +
                       "x\n" + row_text(3, 5);
    Outcome o = read_rows(text, 3, 3, 2, 2);
    EXPECT_EQ(o.read.rows, 3u);
    EXPECT_FALSE(o.read.bad_row);
    EXPECT_EQ(o.next_line, "x\n");
    EXPECT_EQ(o.values, (std::vector<double>{0.5, 1.5, 1000.5, 1001.5, 2000.5, 2001.5}));
}
