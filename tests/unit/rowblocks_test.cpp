// Score text of blocks: the text of a file's blocks in order, however the
// file is cut and however the text is limited, is the score text of the
// whole file by the plain rules; a too-wide row stops a block where it
// stands, with the text of the rows before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include <sstream>

#include "coeffs.h"
#include "options.h"
#include "roadjobs.h"
#include "rowblocks.h"
#include "sample_rows.h"
#include "textblocks.h"

class RowBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        settings.scores = 3;
        sample_coefficients(coeffs);
        mask = {1, 0, 1, 1};
        text = sample_lines(3000) + "9 8 7 6";  // last line without newline
    }

    // The score text of `text` by the plain rules, independently: sscanf's
    // "%lg%n", the triple loop in its fixed order, printf's "% .7e" with the
    // exponent widened to three digits.
    std::string reference() const {
        const uint64_t nvars = coeffs.nvars, scores = settings.scores;
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && (line[0] == '#' || line[0] == ';' || line[0] == '!'))
                continue;
            std::vector<double> x(nvars, 0.0);
            const char *p = line.c_str();
            double v;
            int used;
            for (uint64_t k = 0; k < nvars && sscanf(p, "%lg%n", &v, &used) == 1; k++, p += used)
                x[k] = mask[k] ? v : 0.0;
            std::vector<double> y(scores);
            if (!settings.inverse)
                for (uint64_t j = 0; j < nvars; j++)
                    x[j] = (x[j] - coeffs.mean[j]) / coeffs.std[j];
            for (uint64_t j = 0; j < scores; j++) {
                double sum = +0.0;
                for (uint64_t k = 0; k < nvars; k++)
                    sum = sum + x[k] * coeffs.fsc.row(k)[j];
                y[j] = settings.inverse ? sum * coeffs.std[j] + coeffs.mean[j] : sum;
            }
            for (uint64_t j = 0; j < scores; j++) {
                char buf[64];
                const int n = snprintf(buf, sizeof buf, "% .7e", y[j]);
                if (j)
                    out += ' ';
                out.append(buf, n - 2);  // e+dd -> e+0dd
                out += '0';
                out.append(buf + n - 2, 2);
            }
            out += "\n";
        }
        return out;
    }

    // What every block reads, made from the settings as a run makes it.
    const RowWork &work() {
        shared.emplace(settings, coeffs, mask.data(), 1);
        return shared->rows;
    }

    // Score text of `text` cut into blocks of `target` bytes, each block's
    // text limited to `limit` bytes (the rest done by further calls).
    std::string in_blocks(size_t target, size_t limit, uint64_t *rows = nullptr,
                          uint64_t *lines = nullptr) {
        FILE *f = tmpfile();
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        BlockReader reader;
        reader.start(f);
        TextBlock block;
        RowScratch scratch;
        RowBlockResult r;
        const RowWork w = work();
        std::string out;
        uint64_t total_rows = 0, total_lines = 0;
        while (reader.next(block, target)) {
            std::string_view rest = block.text();
            while (!rest.empty()) {
                score_rows(w, rest, scratch, r, limit);
                EXPECT_FALSE(r.error);
                EXPECT_GT(r.consumed, 0u);
                out.append(r.text.data(), r.text_size);
                total_rows += r.rows;
                total_lines += r.lines;
                rest.remove_prefix(r.consumed);
            }
        }
        fclose(f);
        if (rows)
            *rows = total_rows;
        if (lines)
            *lines = total_lines;
        return out;
    }

    Settings settings;
    Coefficients coeffs;
    std::vector<unsigned char> mask;
    std::optional<RoadWork> shared;
    std::string text;
};

TEST_F(RowBlocks, BlocksInOrderMakeTheScoreFile) {
    for (int inverse : {0, 1}) {
        settings.inverse = inverse;
        const std::string whole = reference();
        ASSERT_FALSE(whole.empty());
        for (size_t target : {1u, 100u, 4096u, 1u << 20})
            for (size_t limit : {size_t(1), size_t(500), SIZE_MAX}) {
                uint64_t rows = 0, lines = 0;
                EXPECT_EQ(in_blocks(target, limit, &rows, &lines), whole)
                    << "target " << target << ", limit " << limit << ", inverse " << inverse;
                EXPECT_EQ(rows, (uint64_t)std::count(whole.begin(), whole.end(), '\n'));
                EXPECT_EQ(lines, (uint64_t)std::count(text.begin(), text.end(), '\n') + 1);
            }
    }
}

TEST_F(RowBlocks, TooWideRowStopsTheBlockThere) {
    const std::string lines = "1 2\n# c\n1 2 3 4\n\n5 6 7 8 9\n1 2 3 4 5 6\n";
    RowScratch scratch;
    RowBlockResult r;
    score_rows(work(), lines, scratch, r, SIZE_MAX);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, RowError::Kind::too_wide);
    EXPECT_EQ(r.error->count, 5u);
    EXPECT_EQ(r.error->line, 5u);
    EXPECT_EQ(r.short_rows.rows, 2u);  // "1 2" and the empty line, before it
    EXPECT_EQ(r.short_rows.first_line, 1u);
    EXPECT_EQ(r.rows, 3u);   // the rows before it
    EXPECT_EQ(r.lines, 5u);  // its own line counted
    EXPECT_EQ(lines.substr(r.consumed), "5 6 7 8 9\n1 2 3 4 5 6\n");
    // The rows before it have their text (standard output gets them).
    const std::string text(r.text.data(), r.text_size);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}
