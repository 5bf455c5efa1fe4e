// The POSIX platform layer's file operations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

class PlatformFiles : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        old_umask = umask(027);
    }
    void TearDown() override {
        umask(old_umask);
        TempDirTest::TearDown();
    }
    static mode_t mode_of(const std::string &path) {
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    mode_t old_umask = 0;
};

TEST_F(PlatformFiles, TempFileIsNewUniqueBesideTargetAndReplacesIt) {
    fs::create_directory(dir + "/sub");
    std::string target = dir + "/sub/a.sco";
    {
        std::ofstream(target) << "old\n";
    }
    std::string t1, t2;
    FILE *f1 = platform_create_temp_beside(target, t1);
    FILE *f2 = platform_create_temp_beside(target, t2);
    ASSERT_NE(f1, nullptr);
    ASSERT_NE(f2, nullptr);
    EXPECT_NE(t1, t2);
    EXPECT_EQ(fs::path(t1).parent_path(), fs::path(dir + "/sub"));
    EXPECT_EQ(mode_of(t1), 0640u) << "created with 0666 under the umask";
    fputs("new\n", f1);
    EXPECT_EQ(fclose(f1), 0);
    fclose(f2);
    platform_remove_file(t2.c_str());
    platform_untrack_temp(t2);
    EXPECT_FALSE(fs::exists(t2));

    ASSERT_TRUE(platform_replace_file(t1, target));
    EXPECT_EQ(slurp(target), "new\n");
    EXPECT_FALSE(fs::exists(t1));
    EXPECT_EQ(fs::directory_iterator(dir + "/sub")->path(), fs::path(target));
}

TEST_F(PlatformFiles, TempFileForBareNameIsInCurrentDirectory) {
    std::string cwd = fs::current_path();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string temp;
    FILE *f = platform_create_temp_beside("a.sco", temp);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(temp.find('/'), std::string::npos) << temp;
    EXPECT_TRUE(fs::exists(dir + "/" + temp));
}

TEST_F(PlatformFiles, TempFileInMissingDirectoryFails) {
    std::string temp = "unchanged";
    EXPECT_EQ(platform_create_temp_beside(dir + "/missing/a.sco", temp), nullptr);
    EXPECT_EQ(temp, "unchanged");
}

TEST_F(PlatformFiles, IdentityIsTheSameForEveryPathOfOneFile) {
    std::string a = dir + "/a", b = dir + "/b";
    std::ofstream(a) << "x";
    std::ofstream(b) << "x";
    ASSERT_EQ(link(a.c_str(), (dir + "/hard").c_str()), 0);
    FileIdentity ia, ib, ihard, idot;
    ASSERT_TRUE(platform_file_identity(a.c_str(), ia));
    ASSERT_TRUE(platform_file_identity(b.c_str(), ib));
    ASSERT_TRUE(platform_file_identity((dir + "/hard").c_str(), ihard));
    ASSERT_TRUE(platform_file_identity((dir + "/./a").c_str(), idot));
    EXPECT_EQ(ia, ihard);
    EXPECT_EQ(ia, idot);
    EXPECT_FALSE(ia == ib);
    EXPECT_FALSE(platform_file_identity((dir + "/missing").c_str(), ia));
}

TEST_F(PlatformFiles, AppendCreatesUnderUmaskAndAppends) {
    std::string log = dir + "/logfile";
    ASSERT_TRUE(platform_append_file(log.c_str(), "one\n"));
    ASSERT_TRUE(platform_append_file(log.c_str(), "two\n"));
    EXPECT_EQ(slurp(log), "one\ntwo\n");
    EXPECT_EQ(mode_of(log), 0640u);
    EXPECT_FALSE(platform_append_file(dir.c_str(), "x\n")) << "a directory";
}

TEST_F(PlatformFiles, OpenReadReadsAndFailsOnMissingFile) {
    std::string p = dir + "/in";
    std::ofstream(p) << "1 2\n";
    FILE *f = platform_open_read(p.c_str());
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_NE(fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "1 2\n");
    fclose(f);
    EXPECT_EQ(platform_open_read((dir + "/missing").c_str()), nullptr);
}
