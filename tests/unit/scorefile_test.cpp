// Score files: their extensions and names, and the rules that keep a score
// file from replacing an input or a score file of the same run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scorefile.h"
#include "temp_dir.h"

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
        // A compression suffix goes first, in any case, unless it is the
        // whole name.
        {"new.csv.gz", ".sco", "new.sco"},
        {"dir/new.dat.ZST", ".sco", "dir/new.sco"},
        {"a.b.xz", ".tad", "a.tad"},
        {"data.gz", ".sco", "data.sco"},
        {"dir/.gz", ".sco", "dir/.gz.sco"},
        {"x.gz/y", ".sco", "x.gz/y.sco"},
        {"x.tgz", ".sco", "x.sco"},
        {"x.csv.gzip", ".sco", "x.csv.sco"},
    };
    for (auto &c : cases)
        EXPECT_EQ(score_file_name(c.data, c.ext), c.score) << c.data;
}

using RunFilesTest = TempDirTest;

// An input, or a score file this run wrote, is refused by its path and by
// any other path to the same file; other names may be written.
TEST_F(RunFilesTest, InputsAndWrittenFilesAreRefusedByPathAndIdentity) {
    std::ofstream(dir + "/a.dat") << "1\n";
    std::ofstream(dir + "/c.fsc") << "x\n";
    std::filesystem::create_directory(dir + "/sub");
    RunFiles files({dir + "/c.fsc", dir + "/a.dat"});
    EXPECT_EQ(files.verdict(dir + "/a.dat"), ScoreVerdict::input);
    EXPECT_EQ(files.verdict(dir + "/sub/../c.fsc"), ScoreVerdict::input);
    EXPECT_EQ(files.verdict(dir + "/a.sco"), ScoreVerdict::write);
    std::ofstream(dir + "/a.sco") << "scores\n";
    files.record_written(dir + "/a.sco");
    EXPECT_EQ(files.verdict(dir + "/a.sco"), ScoreVerdict::written);
    EXPECT_EQ(files.verdict(dir + "/sub/../a.sco"), ScoreVerdict::written);
    EXPECT_EQ(files.verdict(dir + "/b.sco"), ScoreVerdict::write);
}

using ScoreFileTest = TempDirTest;

// The score file appears only when put in place, complete; the file it
// replaces stays as it was until then.
TEST_F(ScoreFileTest, AppearsWholeOnlyWhenPutInPlace) {
    const std::string name = dir + "/a.sco";
    std::ofstream(name) << "old\n";
    ScoreFile f(name);
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.opened());
    EXPECT_TRUE(f.replaces());
    f.write("1\n", 2);
    f.write("2\n", 2);
    std::ifstream before(name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "old\n");
    ASSERT_TRUE(f.put_in_place());
    std::ifstream after(name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), "1\n2\n");
    platform_let_go(f.let_go());
    EXPECT_EQ(f.let_go(), -1);  // let go once
}
