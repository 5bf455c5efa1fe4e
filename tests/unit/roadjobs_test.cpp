// A data file's job ahead of its turn: what it opens and reads, and what it
// leaves for the main thread, by the stage it records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "coeffs.h"
#include "numeric.h"
#include "options.h"
#include "roadjobs.h"
#include "sample_rows.h"
#include "temp_dir.h"

class RoadJobs : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        sample_coefficients(coeffs);
        mask.assign(4, 1);
        settings.scores = 3;
        work.emplace(settings, coeffs, mask.data(), 1);
    }

    // Runs the job of `name` (written with `text` unless null) as a worker
    // would; `ahead`: it may open the file.
    void run_job(DataFile &f, const std::string &name, const char *text, bool ahead) {
        path = dir + "/" + name;
        if (text)
            std::ofstream(path, std::ios::binary) << text;
        f.prepare(*work, path.c_str(), dir + "/out.sco", ahead);
        f.run(0);
    }

    // The score text of `text` done as one block.
    std::string scores_of(const std::string &text) {
        RowBlockResult r;
        score_rows(work->rows, text, work->scratch[0], r, SIZE_MAX);
        return std::string(r.text.data(), r.text_size);
    }

    Settings settings;
    Coefficients coeffs;
    std::vector<unsigned char> mask;
    std::optional<RoadWork> work;
    std::string path;
};

// A small regular file is read, closed and scored ahead; its score text
// stays in memory, and nothing is written to the disk before its turn.
TEST_F(RoadJobs, SmallFileIsScoredAheadInMemory) {
    const std::string text = sample_lines(50);
    DataFile f;
    run_job(f, "a.dat", text.c_str(), true);
    EXPECT_EQ(f.ahead.stage, Stage::read);
    EXPECT_EQ(f.ahead.in, nullptr);
    EXPECT_FALSE(f.more_input());
    ASSERT_TRUE(f.ahead.size.has_value());
    EXPECT_EQ(*f.ahead.size, text.size());
    EXPECT_FALSE(f.ahead.score.opened());
    const RowBlockResult &r = f.first.result;
    EXPECT_EQ(std::string(r.text.data(), r.text_size), scores_of(text));
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"a.dat"});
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
    ASSERT_TRUE(f.first.result.error);
    EXPECT_EQ(f.first.result.error->kind, RowError::Kind::too_wide);
    EXPECT_EQ(f.first.result.error->line, 2u);
    EXPECT_FALSE(f.ahead.score.opened());
    f.close_input();
}
