// Score files: their extensions and names, and the rules that keep a score
// file from replacing an input or a score file of the same run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform.h"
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
    EXPECT_EQ(files.verdict(dir + "/a.dat"), ScoreVerdict::refused_input);
    EXPECT_EQ(files.verdict(dir + "/sub/../c.fsc"), ScoreVerdict::refused_input);
    EXPECT_EQ(files.verdict(dir + "/a.sco"), ScoreVerdict::to_file);
    std::ofstream(dir + "/a.sco") << "scores\n";
    FileIdentity id;
    ASSERT_TRUE(platform_file_identity((dir + "/a.sco").c_str(), id));
    files.record_written(dir + "/a.sco", id);
    EXPECT_EQ(files.verdict(dir + "/a.sco"), ScoreVerdict::refused_written);
    EXPECT_EQ(files.verdict(dir + "/sub/../a.sco"), ScoreVerdict::refused_written);
    EXPECT_EQ(files.verdict(dir + "/b.sco"), ScoreVerdict::to_file);
}

// A score file recorded before it is in place (its temporary file still on
// its way to the disk) is refused as it will be once there: by its place
// through symbolic links (also a chain of them, relative or absolute), and
// by the identity of its temporary file, not of the file it replaces, whose
// other hard link stays free.
TEST_F(RunFilesTest, RecordedFileIsJudgedAsOnceInPlace) {
    std::ofstream(dir + "/old.sco") << "old\n";  // what a.sco is now
    std::filesystem::create_hard_link(dir + "/old.sco", dir + "/a.sco");
    std::filesystem::create_hard_link(dir + "/old.sco", dir + "/h.sco");
    std::ofstream(dir + "/temp") << "new\n";     // what a.sco will be
    std::filesystem::create_directory(dir + "/sub");
    std::filesystem::create_symlink("a.sco", dir + "/l1.sco");
    std::filesystem::create_symlink("../l1.sco", dir + "/sub/l2.sco");
    std::filesystem::create_symlink(dir + "/a.sco", dir + "/abs.sco");
    std::filesystem::create_symlink("old.sco", dir + "/o.sco");
    std::filesystem::create_symlink("loop.sco", dir + "/loop.sco");
    FileIdentity temp;
    ASSERT_TRUE(platform_file_identity((dir + "/temp").c_str(), temp));
    RunFiles files({dir + "/c.fsc"});
    files.record_written(dir + "/a.sco", temp);
    const struct {
        const char *name;
        ScoreVerdict verdict;
    } cases[] = {
        {"/a.sco", ScoreVerdict::refused_written},
        {"/l1.sco", ScoreVerdict::refused_written},
        {"/sub/l2.sco", ScoreVerdict::refused_written},
        {"/abs.sco", ScoreVerdict::refused_written},
        {"/h.sco", ScoreVerdict::to_file},    // the replaced file's other name
        {"/o.sco", ScoreVerdict::to_file},    // a link to it
        {"/loop.sco", ScoreVerdict::to_file}, // a loop leads nowhere
        {"/temp", ScoreVerdict::refused_written},
    };
    for (const auto &c : cases)
        EXPECT_EQ(files.verdict(dir + c.name), c.verdict) << c.name;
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
