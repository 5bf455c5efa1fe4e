// Data files: score file extensions and names, and the block-wise reading,
// which must give exactly the output of the whole file processed at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "datafiles.h"
#include "korvex.h"
#include "temp_dir.h"

// With no extension given, the default is .sco, or .tad when inverse. A given extension gets a dot
// put in front if it lacks one, and only then is .sco swapped for .tad under inverse. Any other
// extension, .tad included, stays as it is either way; an empty one becomes a lone ".".
TEST(ScoreExtension, DefaultDotAndInverseRule) {
    const struct {
        std::optional<std::string> given;
        bool inverse;
        const char *extension;
    } cases[] = {
        {std::nullopt, false, ".sco"},
        {std::nullopt, true, ".tad"},
        {".sco", true, ".tad"},  // given or not, .sco becomes .tad inverse
        {"sco", true, ".tad"},   // after the dot is put in front
        {".out", true, ".out"},
        {".tad", false, ".tad"},
        {"txt", false, ".txt"},
        {".txt", false, ".txt"},
        {"", false, "."},
        {"..x", false, "..x"},
    };
    for (auto &c : cases)
        EXPECT_EQ(score_extension(c.given, c.inverse), c.extension)
            << (c.given ? *c.given : "(none)") << " inverse " << c.inverse;
}

// Only a dot in the last path component starts an extension, so "./a.b/data" keeps its directory
// dot. A leading dot marks a hidden name, not an extension. A trailing dot is replaced like any
// extension, and an empty data name gives the extension alone.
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

// Four variables, each with std, mean and a 4x4 fsc matrix, all columns kept and three scores. The
// data file is written fresh for each test.
class Blocks : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        run.settings.scores = 3;
        run.settings.quiet = true;
        run.console.quiet = true;
        run.extension = ".sco";
        Coefficients &coeffs = run.coeffs;
        coeffs.nvars = 4;
        coeffs.has_std = coeffs.has_mean = coeffs.has_fsc = true;
        coeffs.std = {1.5, 2.0, 0.25, 3.0};
        coeffs.mean = {0.5, -1.0, 2.0, 0.0};
        coeffs.fsc = alloc_matrix(4, 4);
        const double f[16] = {0.3, -0.1, 0.2, 0.05, 0.1, 0.4, -0.3, 0.2,
                              -0.2, 0.1, 0.5, 0.1, 0.05, 0.3, 0.1, -0.6};
        std::copy(f, f + 16, coeffs.fsc.data.begin());
        run.include_mask.assign(4, 1);
        // Rows of every kind, so that empty lines, comment lines and short
        // rows fall on block boundaries for some block size.
        std::string text;
        // i runs over 0..39, so kinds 0 to 4 come six times each and kinds 5 and 6 five times
        // each. The 35 output lines checked below are 6+6+6+5+5 scored rows plus the final line.
        // Comment, empty, ";" and "!" lines give none; a short row of kind 3 gives one line each,
        // which adds the other 6.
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
        // A final row with no newline must still be read and scored at end of file.
        write("d.dat", text + "9 8 7 6");  // last line without newline
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }

    // Removes the score file after reading it, so each call, and each block size, starts with no
    // d.sco left over from the last.
    std::string process(uint64_t block_rows_max) {
        run.work.block_rows_max = block_rows_max;
        std::string data = dir + "/d.dat";
        testing::internal::CaptureStdout();
        process_datafile(run, data.c_str());
        // The captured text is thrown away, but this call ends the capture, so the next process()
        // can start a new one.
        testing::internal::GetCapturedStdout();
        std::string out = slurp(dir + "/d.sco");
        std::filesystem::remove(dir + "/d.sco");
        return out;
    }

    ::Run run;  // (Test has a member function of that name)
};

// 1<<20 rows holds the whole file in one block, so that output is the reference. Sizes from 1 to
// 16 cut the rows at every offset of the seven-line pattern.
TEST_F(Blocks, EveryBlockSizeGivesTheSameFile) {
    for (bool inverse : {false, true}) {
        run.settings.inverse = inverse;
        const std::string whole = process(1u << 20);
        ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 35);
        for (uint64_t b : {1ull, 2ull, 3ull, 5ull, 7ull, 16ull})
            EXPECT_EQ(process(b), whole) << "block of " << b << " rows, inverse " << inverse;
    }
}

TEST_F(Blocks, MaskedColumnsAndFewerScores) {
    run.include_mask = {1, 0, 1, 0};
    run.settings.scores = 2;
    const std::string whole = process(1u << 20);
    for (uint64_t b : {1, 4, 6})
        EXPECT_EQ(process(b), whole) << b;
}

// The fifth column comes on row 101, long after many 2-row blocks have been scored. The run must
// still exit with status 1 and leave the old d.sco alone. The count of 2 regular files shows that
// no temporary score file is left beside it.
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
