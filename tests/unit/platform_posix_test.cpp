// The POSIX platform layer: file operations and the pager.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>
#include <fstream>
#include <set>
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

// Names: ".korvex-", 16 random hexadecimal digits, ".tmp".
TEST_F(PlatformFiles, TempNamesCannotBeForeseen) {
    std::set<std::string> names;
    for (int i = 0; i < 20; i++) {
        std::string temp;
        FILE *f = platform_create_temp_beside(dir + "/a.sco", temp);
        ASSERT_NE(f, nullptr);
        fclose(f);
        const std::string name = fs::path(temp).filename();
        ASSERT_EQ(name.size(), 8u + 16 + 4) << name;
        EXPECT_EQ(name.substr(0, 8), ".korvex-");
        EXPECT_EQ(name.substr(24), ".tmp");
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 8), 24u) << name;
        names.insert(name.substr(8, 16));
        platform_remove_file(temp.c_str());
        platform_untrack_temp(temp);
    }
    EXPECT_EQ(names.size(), 20u);
}

// A temporary file is tracked from its creation until it is renamed into
// place or untracked; only tracked files go on the way out, and afterwards
// no temporary file is created or renamed into place. (In a child process:
// the removal is for a process about to end.)
TEST_F(PlatformFiles, TrackedTempsAreThoseNotYetReplaced) {
    std::string target = dir + "/a.sco", kept, untracked, left;
    auto child = [&] {
        for (std::string *t : {&kept, &untracked, &left}) {
            FILE *f = platform_create_temp_beside(target, *t);
            if (!f)
                _exit(2);
            fclose(f);
        }
        if (!platform_replace_file(kept, target))
            _exit(3);
        platform_untrack_temp(untracked);
        FILE *late = platform_create_temp_beside(target, kept);  // tracked: may not be renamed
        platform_remove_temps();
        std::string after;
        if (platform_create_temp_beside(dir + "/b.sco", after) != nullptr)
            _exit(4);
        if (late && platform_replace_file(kept, target))
            _exit(5);
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(dir + "/b.sco"));
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 2u) << "a.sco and the untracked file: " << ::testing::PrintToString(names);
}

// A temporary file has the permission bits of the user's own file it will
// replace from its creation, never wider than the umask (027 here) allows; a
// new one, or one that replaces another user's file, what the umask leaves
// of 0666.
TEST_F(PlatformFiles, TempFileHasTheReplacedFilesModeFromTheStart) {
    const std::string target = dir + "/a.sco";
    const struct {
        mode_t mode;
        bool another_users;
        mode_t temp;
    } cases[] = {
        {0600, false, 0600}, {0640, false, 0640}, {0666, false, 0640},
        {0604, false, 0600}, {0400, false, 0400}, {0666, true, 0640},
        {0600, true, 0640},
    };
    for (const auto &c : cases) {
        std::ofstream(target) << "old\n";
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        if (c.another_users && (geteuid() != 0 || chown(target.c_str(), 65534, 65534) != 0)) {
            unlink(target.c_str());
            continue;  // only root can give a file away
        }
        std::string temp;
        FILE *f = platform_create_temp_beside(target, temp);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(mode_of(temp), c.temp) << std::oct << c.mode << " " << c.another_users;
        EXPECT_TRUE(platform_sync_temp(f));
        EXPECT_TRUE(platform_close_temp(f));
        ASSERT_TRUE(platform_replace_file(temp, target));
        EXPECT_EQ(mode_of(target), c.temp) << std::oct << c.mode;
        unlink(target.c_str());
    }
}

// A fixed number of files may be tracked at once: creation fails beyond, and
// works again when one is renamed into place.
TEST_F(PlatformFiles, TrackedTempsAreBoundedAndSlotsComeBack) {
    std::vector<std::string> temps;
    for (int i = 0; i < 100000; i++) {
        std::string temp;
        FILE *f = platform_create_temp_beside(dir + "/a.sco", temp);
        if (!f)
            break;
        fclose(f);
        temps.push_back(temp);
    }
    ASSERT_FALSE(temps.empty());
    ASSERT_LT(temps.size(), 100000u);
    std::string temp;
    EXPECT_EQ(platform_create_temp_beside(dir + "/b.sco", temp), nullptr);
    ASSERT_TRUE(platform_replace_file(temps.back(), dir + "/a.sco"));
    temps.pop_back();
    FILE *f = platform_create_temp_beside(dir + "/b.sco", temp);
    ASSERT_NE(f, nullptr);
    fclose(f);
    temps.push_back(temp);
    for (const std::string &t : temps)
        platform_untrack_temp(t);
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
    ASSERT_EQ(platform_append_file(log.c_str(), "one\n"), AppendResult::written);
    ASSERT_EQ(platform_append_file(log.c_str(), "two\n"), AppendResult::written);
    EXPECT_EQ(slurp(log), "one\ntwo\n");
    EXPECT_EQ(mode_of(log), 0640u);
    EXPECT_EQ(platform_append_file(dir.c_str(), "x\n"), AppendResult::not_opened)
        << "a directory";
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

// The pager is whatever `more` PATH finds; these stand-ins show what it got
// and how korvex copes with one that quits early.
class PlatformPager : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const char *path = getenv("PATH");
        old_path = path ? path : "";
        setenv("PATH", dir.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        TempDirTest::TearDown();
    }
    void pager(const std::string &script) {
        std::string more = dir + "/more";
        std::ofstream(more) << "#!/bin/sh\nPATH='" << old_path << "'\n" << script << "\n";
        chmod(more.c_str(), 0755);
    }
    // Far more than a pipe holds, so that the writer has to wait for the pager.
    static std::string long_text() {
        std::string text;
        for (int i = 0; text.size() < (1u << 20); i++)
            text += "line " + std::to_string(i) + "\n";
        return text;
    }
    std::string old_path;
};

TEST_F(PlatformPager, PagerGetsEveryByteAndIsWaitedFor) {
    // The pager writes its copy only at its end: a caller that did not wait
    // for it would find the file missing or short.
    pager("cat > \"" + dir + "/part\" && mv \"" + dir + "/part\" \"" + dir + "/got\"");
    const std::string text = long_text();
    ASSERT_TRUE(platform_show_in_pager(text));
    EXPECT_TRUE(slurp(dir + "/got") == text) << "pager got " << slurp(dir + "/got").size()
                                              << " of " << text.size() << " bytes";
}

TEST_F(PlatformPager, PagerQuittingEarlyEndsTheWritingQuietly) {
    // Quits without reading, like a user pressing q at once: the write meets
    // a closed pipe. This process must neither die of SIGPIPE nor hang.
    pager("exit 0");
    struct sigaction dfl = {}, old, now;
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);  // as a shell starts korvex, whatever started the test
    const bool shown = platform_show_in_pager(long_text());
    sigaction(SIGPIPE, &old, &now);
    EXPECT_TRUE(shown);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "SIGPIPE's disposition is restored";
}

TEST_F(PlatformPager, NoPagerOnPathShowsNothing) {
    if (getenv("KORVEX_EMULATOR"))
        GTEST_SKIP() << "qemu-user starts a program by fork and exec, so posix_spawnp cannot "
                        "report that none was found";
    EXPECT_FALSE(platform_show_in_pager("text\n"));
}
