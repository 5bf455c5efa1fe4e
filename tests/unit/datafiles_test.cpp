// Data files: score file names, and the block-wise second pass, which must
// give exactly the output of the whole file processed at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "coeffs.h"
#include "datafiles.h"
#include "options.h"
#include "temp_dir.h"

TEST(ScoreFileName, LastComponentOnly) {
    const struct {
        const char *data, *ext, *score;
    } cases[] = {
        {"run1.dat", ".sco", "run1.sco"},
        {"run1", ".sco", "run1.sco"},
        {"run1.dat", ".tad", "run1.tad"},
        {"x.part.dat", ".sco", "x.part.sco"},
        {"./a.b/data", ".sco", "./a.b/data.sco"},
        {"./data", ".sco", "./data.sco"},
        {"dir/.hidden", ".sco", "dir/.hidden.sco"},
        {"dir/.hidden.x", ".sco", "dir/.hidden.sco"},
        {"a.", ".sco", "a.sco"},
        {"/abs/p.q/r.s", ".", "/abs/p.q/r."},
        {"", ".sco", ".sco"},
    };
    for (auto &c : cases)
        EXPECT_EQ(score_file_name(c.data, c.ext), c.score) << c.data;
}

class Blocks : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        settings.scores = 3;
        settings.quiet = 1;
        coeffs.nvars = 4;
        coeffs.has_std = coeffs.has_mean = coeffs.has_fsc = true;
        coeffs.std = {1.5, 2.0, 0.25, 3.0};
        coeffs.mean = {0.5, -1.0, 2.0, 0.0};
        coeffs.fsc = alloc_matrix(4, 4);
        const double f[16] = {0.3, -0.1, 0.2, 0.05, 0.1, 0.4, -0.3, 0.2,
                              -0.2, 0.1, 0.5, 0.1, 0.05, 0.3, 0.1, -0.6};
        std::copy(f, f + 16, coeffs.fsc.data.begin());
        mask.assign(4, 1);
        // Rows of every kind, so that empty lines, comment lines and short
        // rows fall on block boundaries for some block size.
        std::string text;
        for (int i = 0; i < 40; i++) {
            switch (i % 7) {
            case 0: text += "# comment\n"; break;
            case 1: text += "\n"; break;
            case 2: text += std::to_string(i) + ".125 -2.5 3e-1 7\n"; break;
            case 3: text += std::to_string(i) + "\t0.5\n"; break;
            case 4: text += ";x\n!y\n1 2 3 4 trailing text\n"; break;
            case 5: text += "  -0 1e2 -3.75 0.0625\n"; break;
            default: text += std::to_string(i * 1000) + " 1 1 1\n";
            }
        }
        write("d.dat", text + "9 8 7 6");  // last line without newline
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }

    std::string process(uint64_t block_rows_max) {
        DataRun run;
        run.settings = &settings;
        run.coeffs = &coeffs;
        run.include_mask = &mask;
        run.block_rows_max = block_rows_max;
        std::string data = dir + "/d.dat";
        testing::internal::CaptureStdout();
        if (settings.debug)  // the traces
            testing::internal::CaptureStderr();
        process_datafile(run, data.c_str());
        if (settings.debug)
            testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        std::string out = slurp(dir + "/d.sco");
        std::filesystem::remove(dir + "/d.sco");
        return out;
    }

    Settings settings;
    Coefficients coeffs;
    std::vector<unsigned char> mask;
};

// Debug traces switch to reading the file twice; both ways must agree too.
TEST_F(Blocks, EveryBlockSizeGivesTheSameFile) {
    for (int inverse : {0, 1}) {
        settings.inverse = inverse;
        settings.debug = 0;
        const std::string whole = process(1u << 20);
        ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 35);
        for (int debug : {0, 1}) {
            settings.debug = debug;
            for (uint64_t b : {1ull, 2ull, 3ull, 5ull, 7ull, 16ull, 1ull << 20})
                EXPECT_EQ(process(b), whole)
                    << "block of " << b << " rows, inverse " << inverse << ", debug " << debug;
        }
    }
}

TEST_F(Blocks, MaskedColumnsAndFewerScores) {
    mask = {1, 0, 1, 0};
    settings.scores = 2;
    const std::string whole = process(1u << 20);
    for (uint64_t b : {1, 4, 6})
        EXPECT_EQ(process(b), whole) << b;
}

TEST_F(Blocks, LateTooWideRowStopsBeforeScoreFileExists) {
    std::string text;
    for (int i = 0; i < 100; i++)
        text += "1 2 3 4\n";
    write("d.dat", text + "1 2 3 4 5\n");
    write("d.sco", "old\n");
    EXPECT_EXIT(process(2), testing::ExitedWithCode(1),
                "number of variables in std \\(4\\)\nand in .*d.dat \\(5\\) mismatch.");
    EXPECT_EQ(slurp(dir + "/d.sco"), "old\n");
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(dir))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 2);  // d.dat and the untouched d.sco
}
