// A data file's job ahead of its turn: what it opens and reads, and what it
// leaves for the main thread, by the stage it records.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "coeffs.h"
#include "numeric.h"
#include "roadjobs.h"
#include "sample_rows.h"
#include "temp_dir.h"

class RoadJobs : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        sample_coefficients(coeffs);
        mask.assign(4, 1);
        RowWork &w = work.rows;
        w.nvars = 4;
        w.scores = 3;
        w.mask = mask.data();
        w.std = coeffs.std.data();
        w.mean = coeffs.mean.data();
        work.panels = product_panels(coeffs.fsc.data.data(), 4, 4, 3);
        w.panels = work.panels.data();
        work.scratch.resize(1);
    }

    // Runs the job of `name` (written with `text` unless null) as a worker
    // would; `ahead`: it may open the file.
    void run_job(DataFile &f, const std::string &name, const char *text, bool ahead) {
        path = dir + "/" + name;
        if (text)
            std::ofstream(path, std::ios::binary) << text;
        f.prepare(work, path.c_str(), dir + "/out.sco", ahead);
        f.run(0);
    }

    // The score text of `text` done as one block.
    std::string scores_of(const std::string &text) {
        RowBlockResult r;
        score_rows(work.rows, text, work.scratch[0], r, SIZE_MAX);
        return std::string(r.text.data(), r.text_size);
    }

    Coefficients coeffs;
    std::vector<unsigned char> mask;
    RoadWork work;
    std::string path;
};

// A small regular file is read, closed and scored into its temporary file;
// the score file appears only when put in place.
TEST_F(RoadJobs, SmallFileIsScoredAhead) {
    const std::string text = sample_lines(50);
    DataFile f;
    run_job(f, "a.dat", text.c_str(), true);
    EXPECT_EQ(f.ahead.stage, Stage::scored);
    EXPECT_EQ(f.ahead.in, nullptr);
    EXPECT_FALSE(f.more_input());
    ASSERT_TRUE(f.ahead.size.has_value());
    EXPECT_EQ(*f.ahead.size, text.size());
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.sco"));
    ASSERT_TRUE(f.ahead.score.put_in_place());
    EXPECT_EQ(slurp(dir + "/out.sco"), scores_of(text));
}

// What the job leaves for the main thread: a file of several blocks stays
// open after its first; a file it may not open ahead, a missing one and
// a file with a too-wide row are left alone or unscored.
TEST_F(RoadJobs, WhatIsLeftForTheMainThread) {
    DataFile f;
    const std::string big = sample_lines(100000);
    ASSERT_GT(big.size(), TEXT_BLOCK_BYTES);
    run_job(f, "big.dat", big.c_str(), true);
    EXPECT_EQ(f.ahead.stage, Stage::reading);
    EXPECT_TRUE(f.more_input());
    EXPECT_FALSE(f.ahead.score.opened());
    f.close_input();
    EXPECT_EQ(f.ahead.stage, Stage::read);

    run_job(f, "later.dat", "1 2 3 4\n", false);
    EXPECT_EQ(f.ahead.stage, Stage::unopened);
    EXPECT_EQ(f.ahead.in, nullptr);

    run_job(f, "missing.dat", nullptr, true);
    EXPECT_EQ(f.ahead.stage, Stage::unopened);

    run_job(f, "wide.dat", "1 2 3 4\n1 2 3 4 5\n", true);
    EXPECT_EQ(f.ahead.stage, Stage::reading);  // the main thread reports it
    EXPECT_TRUE(f.first.result.too_wide);
    EXPECT_FALSE(f.ahead.score.opened());
    f.close_input();
}
