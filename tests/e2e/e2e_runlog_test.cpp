// The run log: one line per run that names a coefficient file, with the
// local date and time and the command line in the parser's order, quoted and
// escaped; written before the coefficient file is read; never interleaved
// with the entries of concurrent runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

#include "harness.h"

namespace fs = std::filesystem;

class RunLog : public E2E {
protected:
    static std::vector<std::string> lines(const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // " <program path>": the first item of a run's entry.
    std::string program_item() const {
        std::string item(1, ' ');
        return item += argv0_seen(program());
    }

    // An entry without the date and time it begins with.
    static std::string after_date(const std::string &entry) {
        struct tm tm;
        return entry.substr(run_log_date(entry, tm));
    }

    // The date and time that begin an entry, read with `format` (strptime
    // form) and taken as UTC; `rest` receives what follows. -1 when the
    // entry does not begin with a date and time of `length` characters.
    static time_t entry_time(const std::string &entry, const char *format, size_t length,
                             std::string &rest) {
        struct tm tm = {};
        const char *end = strptime(entry.c_str(), format, &tm);
        if (!end || end != entry.c_str() + length)
            return -1;
        rest = end;
        return timegm(&tm);
    }
    // The same for the tests' own locale (see run_log_date).
    static time_t entry_time(const std::string &entry, std::string &rest) {
        struct tm tm;
        size_t length = run_log_date(entry, tm);
        if (length == 0)
            return -1;
        rest = entry.substr(length);
        return timegm(&tm);
    }

    // The run ended on the missing coefficient file, after logging.
    static void expect_missing_fsc(const RunResult &r, const std::string &fsc, const std::string &label) {
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: error: opening " + fsc + "\n") << label;
    }
};

// The quoting rule is run_log_items's (runlog_test); these prove that the
// arguments reach the log as the program received them, in the parser's
// order, and keep one row of each kind for the Windows program, whose
// arguments come through its command line.
TEST_F(RunLog, ArgumentsAreQuotedAndEscapedInParserOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string fsc;     // the coefficient file the run names
        std::string logged;  // the entry after the program path
    };
    const Case cases[] = {
        {{"-f", "my.fsc", "a.dat"}, "my.fsc", " -f my.fsc a.dat"},
        {{"-f", "my dir/x.fsc", "a b.dat"}, "my dir/x.fsc", " -f \"my dir/x.fsc\" \"a b.dat\""},
        {{"-f", "x.fsc", "q\"uo te\\d.dat"}, "x.fsc", " -f x.fsc \"q\\\"uo te\\\\d.dat\""},
        // No blank, comma or asterisk: unchanged, backslashes and quotes single.
        {{"-f", "x.fsc", "C:\\data\\a.dat", "say\"hi\""}, "x.fsc",
         " -f x.fsc C:\\data\\a.dat say\"hi\""},
        {{"--include-scores=1,3", "-f", "x.fsc"}, "x.fsc", " --include-scores=\"1,3\" -f x.fsc"},
        {{"-b1 3", "-f", "x.fsc"}, "x.fsc", " \"-b1 3\" -f x.fsc"},
        {{"-f", "x.fsc", "*.dat"}, "x.fsc", " -f x.fsc \"*.dat\""},
        {{"-f", "x.fsc", "", "b.dat"}, "x.fsc", " -f x.fsc  b.dat"},
        {{"--fsc-file=my \"x\".fsc"}, "my \"x\".fsc", " --fsc-file=\"my \\\"x\\\".fsc\""},
        {{"-qf", "x,y.fsc"}, "x,y.fsc", " -qf \"x,y.fsc\""},
        // Data file names given first are logged behind the options.
        {{"a.dat", "-f", "x.fsc", "b c.dat", "-i"}, "x.fsc", " -f x.fsc -i a.dat \"b c.dat\""},
        {{"-f", "x.fsc", "--", "-a b"}, "x.fsc", " -f x.fsc -- \"-a b\""},
    };
    for (const Case &c : cases) {
        std::string label = ::testing::PrintToString(c.args);
        unlink(path("logfile").c_str());
        RunResult r = run(c.args);
        expect_missing_fsc(r, c.fsc, label);
        std::string log = read("logfile");
        EXPECT_EQ(after_date(log), program_item() + c.logged + "\n") << label;
    }
}

TEST_F(RunLog, ProgramPathWithBlankIsQuotedAndEntriesAccumulate) {
    std::string copy = path("my dir/kv");
    fs::create_directories(path("my dir"));
    fs::copy_file(program(), copy);
    run({"-f", "x.fsc"}, copy);
    run({"-f", "y.fsc"});
    std::vector<std::string> entries = lines(read("logfile"));
    ASSERT_EQ(entries.size(), 2u);
    std::string quoted(" \"");
    for (char c : argv0_seen(copy)) {  // escaped: the Windows path has backslashes
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    EXPECT_EQ(after_date(entries[0]), quoted + "\" -f x.fsc");
    EXPECT_EQ(after_date(entries[1]), program_item() + " -f y.fsc");
}

// The date and time are the local ones (TZ), formatted for the environment's
// time locale.
TEST_F(RunLog, DateAndTimeAreLocalInTheEnvironmentsTimeLocale) {
    setenv("TZ", "KVX-5");  // five hours east of UTC
    time_t before = time(nullptr);
    run({"-f", "x.fsc"});
    time_t after = time(nullptr);
    std::string log = read("logfile"), rest;
    time_t logged = entry_time(log, rest) - 5 * 3600;
    EXPECT_EQ(rest, program_item() + " -f x.fsc\n");
    EXPECT_GE(logged, before) << log;
    EXPECT_LE(logged, after) << log;

    // A German time locale, built for this test: DD.MM.YYYY HH:MM:SS.
    std::string locales = path("locales");
    fs::create_directory(locales);
    // In the byte order of the machine korvex runs on (a cross build's
    // tests run on another).
    const char *order = std::endian::native == std::endian::big ? "--big-endian" : "--little-endian";
    RunResult def = run_program(
        {"localedef", order, "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    if (def.status != 0)
        GTEST_SKIP() << "cannot build a de_DE locale: " << def.err;
    setenv("LOCPATH", locales);
    // Windows formats with the user's regional settings, which Wine takes
    // from LC_MESSAGES (not LC_TIME).
    setenv(windows_build() ? "LC_MESSAGES" : "LC_TIME", "de_DE.UTF-8");
    unlink(path("logfile").c_str());
    before = time(nullptr);
    RunResult r = run({"-f", "x.fsc"});
    after = time(nullptr);
    expect_missing_fsc(r, "x.fsc", "de_DE");
    log = read("logfile");
    logged = entry_time(log, "%d.%m.%Y %H:%M:%S", 19, rest) - 5 * 3600;
    EXPECT_EQ(rest, program_item() + " -f x.fsc\n");
    EXPECT_GE(logged, before) << log;
    EXPECT_LE(logged, after) << log;
}

// "logfile" as a directory cannot be opened for appending, whoever runs the
// test (a read-only directory would not stop root).
TEST_F(RunLog, UnopenableLogIsNotedAndTheRunGoesOn) {
    fs::create_directory(path("logfile"));
    RunResult r = run({"-f", "x.fsc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(diag_text(r.err), "No logfile entry\nsrc/FILE.cpp:LINE:: error: opening x.fsc\n");
    EXPECT_TRUE(fs::is_empty(path("logfile")));

    // With a coefficient file the run completes (needs the coefficient reader).
    write("x.fsc", "[STD]\n1 1\n[MEAN]\n0 0\n[FSC_SORTED]\n1 0\n0 1\n");
    r = run({"-f", "x.fsc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "No logfile entry\n");
    EXPECT_NE(r.out.find("Columns:   2\nScores:    2\n"), std::string::npos) << r.out;
}

// A read-only current directory; root, who could write there anyway, runs
// the program as an unprivileged user.
TEST_F(RunLog, ReadOnlyDirectoryGivesNoEntry) {
    if (windows_build())
        GTEST_SKIP() << "POSIX permissions";
    std::vector<std::string> argv = runner();
    std::string korvex = program();
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv";
        // The build may sit in a folder that other users cannot enter (a
        // checkout under a private temporary folder): the other user runs a copy.
        korvex = path("korvex");
        fs::copy_file(program(), korvex);
        ASSERT_EQ(chmod(korvex.c_str(), 0755), 0);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups"});
    }
    argv.insert(argv.end(), {korvex, "-f", "x.fsc"});
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    RunResult r = run_program(argv);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(diag_text(r.err), "No logfile entry\nsrc/FILE.cpp:LINE:: error: opening x.fsc\n");
    EXPECT_NE(r.out.find("\nExtension: .sco\n"), std::string::npos) << r.out;
    EXPECT_FALSE(exists("logfile"));
}

// Two processes, each running korvex 200 times with a command line of about
// 10 KB, append to one log at the same time: every entry arrives whole.
TEST_F(RunLog, ConcurrentRunsNeverInterleaveEntries) {
    // Under Wine every run starts a Windows process, and under an emulator
    // an emulated one, which takes far longer.
    const int writers = 2, runs = windows_build() || emulated() ? 50 : 200, items = 100;
    auto item = [](int w, int i, int j) {
        std::string text(1, 'w');
        text += std::to_string(w) + " run" + std::to_string(i) + " item" + std::to_string(j);
        return text += std::string(1, ' ') + std::string(80, 'a' + j % 26);
    };
    std::set<std::string> expected;
    std::vector<std::vector<std::vector<std::string>>> argvs(writers);
    for (int w = 0; w < writers; w++)
        for (int i = 0; i < runs; i++) {
            std::vector<std::string> args = runner();
            args.insert(args.end(), {program(), "-f", "none.fsc"});
            std::string logged = program_item() + " -f none.fsc";
            for (int j = 0; j < items; j++) {
                args.push_back(item(w, i, j));
                logged += " \"";
                logged += args.back();
                logged += '"';
            }
            argvs[w].push_back(args);
            expected.insert(logged);
        }
    std::vector<std::string> envs;
    for (auto &[k, v] : env)
        envs.push_back(k + "=" + v);
    std::vector<char *> envp;
    for (auto &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<pid_t> children;
    for (int w = 0; w < writers; w++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(2);
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
            int failures = 0;
            for (auto &args : argvs[w]) {
                std::vector<char *> argv;
                for (auto &a : args)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                pid_t run_pid;
                int status = 0;
                if (posix_spawn(&run_pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) != 0 ||
                    waitpid(run_pid, &status, 0) < 0 || !WIFEXITED(status) ||
                    WEXITSTATUS(status) != 1)
                    failures++;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run did not end on the missing file";
    }

    std::vector<std::string> entries = lines(read("logfile"));
    EXPECT_EQ(entries.size(), (size_t)(writers * runs));
    int broken = 0;
    for (const std::string &e : entries) {
        std::string rest;
        bool whole = entry_time(e, rest) != -1 &&
                     expected.erase(rest) == 1;
        if (!whole && ++broken <= 3)
            ADD_FAILURE() << "broken entry: " << e.substr(0, 300) << "...";
    }
    EXPECT_EQ(broken, 0);
    EXPECT_TRUE(expected.empty()) << expected.size() << " entries missing";
}
