// What a run must never do, whatever its surroundings do to it: follow a
// link or block on the run log, write a line into it that the command line
// did not give, put progress text into a score file, leave a temporary file
// behind on a signal (with any number of threads), stop at a file size limit
// without a word, need memory out of proportion to a coefficient file, fail
// under a memory limit with threads where one thread fits, rename a score
// file into place before its data is on the disk, loosen a score file's
// permissions (even while it is written), be blocked by names another user
// made, or fail on a path the system takes.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "e2e_common.h"
#include "harness.h"

namespace fs = std::filesystem;

class Safety : public E2E {
protected:
    // Runs `script` with /bin/sh, the program (with its runner) as "$0" and
    // `args` as "$@": the script ends with exec "$0" "$@" and whatever
    // limits or redirections it wants.
    RunResult run_script(const std::string &script, const std::vector<std::string> &args) {
        std::vector<std::string> argv = {"/bin/sh", "-c", script};
        for (const std::string &r : runner())
            argv.push_back(r);
        argv.push_back(program());
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = run_program(argv);
        if (windows_build())  // the Windows program's line ends, as run() gives them
            for (std::string *text : {&r.out, &r.err})
                for (size_t at; (at = text->find("\r\n")) != std::string::npos;)
                    text->erase(at, 1);
        return r;
    }

    // Names of the temporary files korvex makes beside its score files.
    std::vector<std::string> temp_files() const {
        std::vector<std::string> names;
        for (auto &entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(".korvex-", 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    // Starts korvex with `args` in the test directory, its standard streams
    // on the null device, the signals that end a run at their default action
    // and `environment` as its whole environment; returns its process id.
    pid_t start_quietly(std::vector<std::string> args, std::vector<std::string> environment) {
        args.insert(args.begin(), program());
        const std::vector<std::string> emulator = runner();  // empty unless emulated
        args.insert(args.begin(), emulator.begin(), emulator.end());
        std::vector<char *> argv, envp;
        for (std::string &a : args)
            argv.push_back(a.data());
        for (std::string &e : environment)
            envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null < 0 || chdir(dir.c_str()) != 0)
                _exit(126);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                signal(s, SIG_DFL);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    mode_t mode_of(const std::string &name) const {
        struct stat st;
        EXPECT_EQ(stat(path(name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    }

    // Runs `work` while another user (65534) watches the test directory
    // (inotify) and opens every temporary file the moment it appears;
    // `seen` and `opened` receive the watcher's counts of such files.
    void watched(const std::function<void()> &work, long &seen, long &opened) {
        const std::string watcher = path("watcher");
        if (!fs::exists(watcher)) {
            fs::copy_file(KORVEX_INOTIFY_READER, watcher);
            ASSERT_EQ(chmod(watcher.c_str(), 0755), 0);
        }
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534",
                  "--clear-groups", watcher.c_str(), dir.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(out[1]);
        FILE *from_watcher = fdopen(out[0], "r");
        // The watcher ends with the test, whatever fails.
        struct Ender {
            pid_t pid;
            FILE *from;
            ~Ender() {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                fclose(from);
            }
        } ender{pid, from_watcher};
        char line[64] = {};
        ASSERT_NE(fgets(line, sizeof line, from_watcher), nullptr);
        ASSERT_STREQ(line, "watching\n");
        work();
        kill(pid, SIGTERM);
        ASSERT_EQ(fscanf(from_watcher, "%ld %ld", &seen, &opened), 2);
    }

    // A coefficient file of one variable that keeps every value as it is.
    void write_identity_fsc() { write("c.fsc", coeff_file({1}, {}, identity(1))); }

    // `rows` rows of one value each, and the score file they give.
    std::string write_rows(const std::string &name, int rows) {
        std::string data, scores;
        for (int i = 0; i < rows; i++) {
            data += std::to_string(i) + "\n";
            scores += sco_line({(double)i});
        }
        write(name, data);
        return scores;
    }
};

static const char *const exec_program = "exec \"$0\" \"$@\"";

// The entry of a run holds only what its command line gave: a control
// character in an argument is written as three octal digits in quotes, so an
// entry is always one line.
TEST_F(Safety, RunLogEntryIsAlwaysOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string logged;  // after the program path
    };
    const Case cases[] = {
        {{"-f", "x.fsc", "a\necho pwned >>~/.bashrc\n.dat"},
         " -f x.fsc \"a\\012echo pwned >>~/.bashrc\\012.dat\""},
        {{"-f", "x.fsc", "tab\there.dat", "del\x7f", "bell\x07\x1f"},
         " -f x.fsc \"tab\\011here.dat\" \"del\\177\" \"bell\\007\\037\""},
        {{"-f", "x.fsc", "cr\r\"q\"\\"}, " -f x.fsc \"cr\\015\\\"q\\\"\\\\\""},
        // In "--name=value" form only the value is quoted; a control
        // character in the name is written in octal too.
        {{"-f", "x.fsc", "--", "--a\tb=c\nd"}, " -f x.fsc -- --a\\011b=\"c\\012d\""},
        {{"--fsc-file=x.fsc", "\x01"}, " --fsc-file=x.fsc \"\\001\""},
    };
    for (const Case &c : cases) {
        std::string label = ::testing::PrintToString(c.args);
        unlink(path("logfile").c_str());
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: error: opening x.fsc\n") << label;
        std::string log = read("logfile");
        struct tm tm;
        size_t date = run_log_date(log, tm);
        EXPECT_NE(date, 0u) << log;
        std::string expected(1, ' ');  // not a literal: GCC 12 warns falsely (-Wrestrict)
        expected += argv0_seen(program()) + c.logged + "\n";
        EXPECT_EQ(log.substr(date), expected) << label;
    }
}

// "logfile" as a symbolic link (to a file of the user who runs korvex, made
// by another user in a shared directory) or as a FIFO is not opened: the run
// says "No logfile entry" and goes on, and the link's target stays as it was.
TEST_F(Safety, RunLogIsNeverFollowedThroughALinkNorWaitedFor) {
    if (windows_build())
        GTEST_SKIP() << "Wine shows a Unix symbolic link as the file it points to";
    // Where the test runs as root, the victim is another user: root made
    // the link in a directory both may write to.
    std::vector<std::string> victim;
    std::string korvex = program();
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
        victim = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The build may sit in a folder that other users cannot enter (a
        // checkout under a private temporary folder): the victim runs a copy.
        korvex = path("korvex");
        fs::copy_file(program(), korvex);
        ASSERT_EQ(chmod(korvex.c_str(), 0755), 0);
    }
    struct Case {
        std::string what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"link to a file", [&] { fs::create_symlink("victim.rc", path("logfile")); }},
        {"link to no file", [&] { fs::create_symlink("made.rc", path("logfile")); }},
        {"FIFO without a reader", [&] {
             ASSERT_EQ(mkfifo(path("logfile").c_str(), 0666), 0);
             ASSERT_EQ(chmod(path("logfile").c_str(), 0666), 0);  // writable for the victim
         }},
    };
    for (const Case &c : cases) {
        unlink(path("logfile").c_str());
        unlink(path("made.rc").c_str());
        write("victim.rc", "alias ls='ls -F'\n");
        if (!victim.empty()) {
            ASSERT_EQ(chown(path("victim.rc").c_str(), 65534, 65534), 0);
        }
        c.make();
        std::vector<std::string> argv = victim;
        // A run that waits for the FIFO is ended after 10 s (status 124).
        argv.insert(argv.end(), {"/usr/bin/timeout", "10"});
        for (const std::string &r : runner())
            argv.push_back(r);
        argv.insert(argv.end(), {korvex, "-f", "x.fsc", "a\necho pwned\n.dat"});
        RunResult r = run_program(argv);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(diag_text(r.err), "No logfile entry\nsrc/FILE.cpp:LINE:: error: opening x.fsc\n")
            << c.what;
        EXPECT_EQ(read("victim.rc"), "alias ls='ls -F'\n") << c.what;
        EXPECT_FALSE(exists("made.rc")) << c.what;
    }
}

// A write to the run log that fails or comes up short (a full disk,
// imitated by a file size limit) is reported; the run goes on.
TEST_F(Safety, FailedOrShortRunLogWriteIsReported) {
    const long limit = 4096;
    for (long before : {limit, limit - 10}) {
        write("logfile", std::string(before - 1, 'x') + "\n");
        write_identity_fsc();
        write("a.dat", "2\n");
        max_file_size = limit;  // the harness ignores SIGXFSZ for the run
        RunResult r = run({"-f", "c.fsc", "a.dat"});
        max_file_size = -1;
        EXPECT_EQ(r.status, 0) << before;
        EXPECT_EQ(r.err, "No logfile entry\n") << before;
        EXPECT_EQ(read("a.sco"), sco_line({2})) << before;
    }
}

// Standard streams closed at start stay away from the files korvex opens:
// progress text (here more than a stream buffer of it, so that some is
// written while a score file is open) never lands in a score file.
TEST_F(Safety, ClosedStandardStreamsNeverReachAFile) {
    if (windows_build())
        GTEST_SKIP() << "Wine itself fails when started with closed descriptors (its server "
                        "protocol breaks, runs end early)";
    write_identity_fsc();
    std::vector<std::string> data;
    std::string scores;
    for (int i = 0; i < 300; i++) {
        data.push_back("observations-of-weather-station-" + std::to_string(i) + ".dat");
        scores = write_rows(data.back(), 2);
    }
    for (const char *closing : {"<&- >&-", ">&-", "<&- >&- 2>&-"})
        for (bool quiet : {true, false}) {
            std::string label = std::string(closing) + (quiet ? " -q" : "");
            std::vector<std::string> args = {"-f", "c.fsc"};
            if (quiet)
                args.insert(args.begin(), "-q");
            args.insert(args.end(), data.begin(), data.end());
            RunResult r = run_script(std::string(exec_program) + " " + closing, args);
            EXPECT_EQ(r.status, 0) << label << ": " << r.err;
            for (const std::string &name : data) {
                std::string sco = name.substr(0, name.size() - 4) + ".sco";
                const std::string got = read(sco);
                ASSERT_TRUE(got == scores) << label << ": " << sco << " begins "
                                           << ::testing::PrintToString(got.substr(0, 80));
                unlink(path(sco).c_str());
            }
            EXPECT_EQ(read("c.fsc"), written["c.fsc"]) << label;
        }
}

// SIGINT, SIGTERM, SIGHUP and SIGPIPE in the middle of a large file: the
// temporary score file goes, the old score file stays, and the process ends
// by the signal.
TEST_F(Safety, SignalRemovesTheTemporaryFileAndEndsTheRun) {
    if (windows_build())
        GTEST_SKIP() << "POSIX signals";
    write("c.fsc", coeff_file({2, 4}, {1, 1}, identity(2)));
    std::string rows;
    for (int i = 0; i < 2000000; i++)
        rows += "1.5 -2.25\n";
    write("big.dat", rows);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        std::string label = strsignal(sig);
        write("big.sco", "old\n");
        const pid_t pid = start_quietly({"-f", "c.fsc", "big.dat"}, {});
        ASSERT_GE(pid, 0);
        // Wait until the score file is being written.
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 20000 && temp_files().empty() && !ended; i++) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            usleep(1000);
        }
        ASSERT_FALSE(ended) << label << ": the run ended before its temporary file was seen";
        ASSERT_FALSE(temp_files().empty()) << label;
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << label << ": " << status;
        EXPECT_EQ(temp_files(), std::vector<std::string>()) << label;
        EXPECT_EQ(read("big.sco"), "old\n") << label;
    }
}

// A file size limit (ulimit -f, whose signal would end the process) makes
// writes fail like a full disk: the run log notes it, a score file reports
// it and keeps the old file.
TEST_F(Safety, FileSizeLimitIsAWriteErrorNotTheEnd) {
    if (windows_build())
        GTEST_SKIP() << "POSIX file size limit";
    write_identity_fsc();
    write("a.dat", "3\n");
    write_rows("e.dat", 5000);  // 80 KB of scores
    write("e.sco", "old\n");
    const std::string log(48 * 1024, 'x');
    write("logfile", log);
    // 40 blocks: 20 KB in 512-byte blocks (dash), 40 KB in 1024-byte ones.
    RunResult r = run_script(std::string("ulimit -f 40 && ") + exec_program,
                             {"-f", "c.fsc", "a.dat", "e.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(diag_text(r.err), "No logfile entry\nsrc/FILE.cpp:LINE:: error: writing e.sco\n");
    EXPECT_EQ(read("a.sco"), sco_line({3}));
    EXPECT_EQ(read("e.sco"), "old\n");
    EXPECT_EQ(read("logfile"), log);
    EXPECT_EQ(temp_files(), std::vector<std::string>());
}

// A replaced score file keeps its permission bits; a new one gets those the
// umask leaves.
TEST_F(Safety, ReplacedScoreFileKeepsItsPermissions) {
    if (windows_build())
        GTEST_SKIP() << "POSIX permissions";
    write_identity_fsc();
    write("a.dat", "4\n");
    for (mode_t mode : {0600, 0640, 0604, 0751, 0444}) {
        write("a.sco", "old\n");
        ASSERT_EQ(chmod(path("a.sco").c_str(), mode), 0);
        RunResult r = run({"-f", "c.fsc", "a.dat"});
        EXPECT_EQ(r.status, 0) << std::oct << mode;
        EXPECT_EQ(read("a.sco"), sco_line({4})) << std::oct << mode;
        EXPECT_EQ(mode_of("a.sco"), mode) << std::oct << mode;
    }
    unlink(path("a.sco").c_str());
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_EQ(run({"-f", "c.fsc", "a.dat"}).status, 0);
    EXPECT_EQ(mode_of("a.sco"), 0666 & ~mask);
}

// Another user who makes files under the temporary names korvex would pick
// (here: 1,000 names from its process id on) does not stop a run.
TEST_F(Safety, TakenTemporaryNamesDoNotBlockARun) {
    if (windows_build())
        GTEST_SKIP() << "the shell's process id is not the Windows program's";
    write_identity_fsc();
    write("a.dat", "5\n");
    RunResult r = run_script("i=0; while [ $i -lt 1000 ]; do : >.korvex-$$-$i.tmp; "
                             "i=$((i+1)); done; " + std::string(exec_program),
                             {"-f", "c.fsc", "a.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.sco"), sco_line({5}));
    std::vector<std::string> left = temp_files();
    EXPECT_EQ(left.size(), 1000u);
    for (const std::string &name : left)
        EXPECT_EQ(read_raw(name), "") << name;
}

// Two data files of one run whose score files would be one file (same name,
// or the same file under another name): the second is refused where a
// refusal to overwrite an input comes, and the first one's scores stay.
TEST_F(Safety, ScoreFileWrittenByThisRunIsNotOverwritten) {
    write_identity_fsc();
    ASSERT_TRUE(fs::create_directory(path("sub")));
    const std::string first = write_rows("run1.dat", 3);
    struct Case {
        std::string second;  // data file whose score file is run1.sco again
        std::string named;   // the score file's name, as the message gives it
    };
    const Case cases[] = {
        {"run1.txt", "run1.sco"},
        {"./run1", "./run1.sco"},
        {"sub/../run1.x", "sub/../run1.sco"},
        {"run1.dat", "run1.sco"},  // the same data file twice
    };
    write("run1.txt", "7\n8\n");
    write("run1", "7\n");
    write("run1.x", "7\n");
    write("b.dat", "9\n");
    for (const Case &c : cases) {
        unlink(path("run1.sco").c_str());
        unlink(path("b.sco").c_str());
        RunResult r = run({"-f", "c.fsc", "run1.dat", c.second, "b.dat"});
        EXPECT_EQ(r.status, 1) << c.second;
        EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: error: not overwriting " + c.named +
                                        " written by this run\n")
            << c.second;
        EXPECT_EQ(read("run1.sco"), first) << c.second;
        // The second file was read and counted first, as for any refusal.
        EXPECT_NE(r.out.find("File:      " + c.second + "\nRows:      "), std::string::npos)
            << r.out;
        EXPECT_FALSE(exists("b.sco")) << c.second;
        EXPECT_EQ(temp_files(), std::vector<std::string>()) << c.second;
    }
    // Different score files of one run are all written.
    RunResult r = run({"-f", "c.fsc", "run1.dat", "b.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("b.sco"), sco_line({9}));
}

// A failed write of standard output (a full device) ends the run with an
// error and status 1, after the score files were written.
TEST_F(Safety, FailedStandardOutputIsAnError) {
    write_identity_fsc();
    write("a.dat", "6\n");
    for (const char *quiet : {"-q", "-f"}) {
        unlink(path("a.sco").c_str());
        std::vector<std::string> args = {"-f", "c.fsc", "a.dat"};
        if (std::string(quiet) == "-q")
            args.insert(args.begin(), quiet);
        RunResult r = run_script(std::string(exec_program) + " >/dev/full", args);
        EXPECT_EQ(r.status, 1) << quiet;
        EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: error: writing standard output\n")
            << quiet;
        EXPECT_EQ(read("a.sco"), sco_line({6})) << quiet;
    }
    // The help printed directly.
    RunResult r = run_script(std::string(exec_program) + " >/dev/full", {"--more"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "writing standard output\n");
}

// Address-space limits (ulimit -v) for the memory tests, in KB.
class SafetyMemory : public Safety {
protected:
    void SetUp() override {
        Safety::SetUp();
        if (windows_build())
            GTEST_SKIP() << "POSIX memory limit";
#ifdef KORVEX_SANITIZED
        GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
#endif
        if (emulated())
            GTEST_SKIP() << "qemu-user needs address space of its own for its code translation";
        // One thread: each further thread takes address space of its own (a
        // stack, the blocks in flight), which is not what these limits
        // measure. Where a test runs threads too, it says so.
        setenv("KORVEX_THREADS", "1");
    }
    RunResult run_limited(long kb, const std::vector<std::string> &args) {
        return run_script("ulimit -v " + std::to_string(kb) + " && " + exec_program, args);
    }
    // The smallest limit, in steps of 1 MB, under which `args` run to the
    // end: what korvex needs for a small run.
    long smallest_limit(const std::vector<std::string> &args) {
        for (long kb = 1024; kb <= 512 * 1024; kb += 1024)
            if (run_limited(kb, args).status == 0)
                return kb;
        ADD_FAILURE() << "no limit up to 512 MB lets a small run through";
        return 512 * 1024;
    }
    // Exactly one diagnostic, the allocation error.
    static bool is_allocation_error(const std::string &err) {
        const std::string text = diag_text(err);
        const std::string head = "src/FILE.cpp:LINE:: error: allocating ", tail = " bytes\n";
        return text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
               text.find_first_not_of("0123456789", head.size()) == text.size() - tail.size();
    }
};

// The 30 KB coefficient file of 15,000 numbers on one line: a matrix 15,000
// wide of which one row is there. korvex finds that out with memory of the
// order of the file (not 1.8 GB of zeros first); under any limit from what
// a small run needs up, it ends with the file's own error or the allocation
// error, status 1, one diagnostic, never an abort.
TEST_F(SafetyMemory, WideCoefficientRowNeedsMemoryOfTheFilesOrder) {
    std::string row;
    for (int i = 0; i < 15000; i++)
        row += i % 7 ? "0 " : "1 ";
    write("wide.fsc", row + "\n");  // legacy layout
    write_identity_fsc();
    const long base = smallest_limit({"-a", "-f", "c.fsc"});
    const std::string mismatch = "src/FILE.cpp:LINE:: error: \nnumber of columns (15000) and\n"
                                 "number of rows (1) is missmatched\n";
    // With one thread and with eight (the thread that cannot be started
    // leaves the pool smaller), never anything but one of these.
    for (const char *threads : {"1", "8"}) {
        setenv("KORVEX_THREADS", threads);
        for (long kb = base; kb <= base + 8 * 1024; kb += 256) {
            RunResult r = run_limited(kb, {"-a", "-f", "wide.fsc"});
            EXPECT_EQ(r.status, 1) << kb << " KB: " << r.err;
            EXPECT_TRUE(diag_text(r.err) == mismatch || is_allocation_error(r.err))
                << threads << " threads, " << kb << " KB: " << r.err;
        }
    }
    setenv("KORVEX_THREADS", "1");
    for (const char *direction : {"-a", "-i"}) {
        RunResult r = run_limited(base + 8 * 1024, {direction, "-f", "wide.fsc"});
        EXPECT_EQ(r.status, 1) << direction;
        EXPECT_EQ(diag_text(r.err), mismatch) << direction;
    }
}

// A data file whose one line needs more memory than the limit leaves: the
// allocation error with the size asked for, status 1, no temporary file,
// the old score file as it was.
TEST_F(SafetyMemory, LineBeyondTheLimitIsAnAllocationError) {
    write_identity_fsc();
    write("small.dat", "1\n2\n");
    const long base = smallest_limit({"-f", "c.fsc", "small.dat"});
    write("long.dat", "1\n" + std::string(24 << 20, ' ') + "2\n3\n");
    write("long.sco", "old\n");
    RunResult r = run_limited(base + 4 * 1024, {"-f", "c.fsc", "long.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_allocation_error(r.err)) << r.err;
    EXPECT_EQ(read("long.sco"), "old\n");
    EXPECT_EQ(temp_files(), std::vector<std::string>());
    // With room enough the same file goes through.
    r = run_limited(base + 128 * 1024, {"-f", "c.fsc", "long.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("long.sco"), sco_line({1}) + sco_line({2}) + sco_line({3}));
}

// A run that succeeds with one thread under an address-space limit succeeds
// with any number (the default, 2 and 8), with the same score file: the
// pool starts fewer threads and keeps fewer blocks in flight instead.
TEST_F(SafetyMemory, RunThatFitsWithOneThreadFitsWithAnyNumber) {
    write("m.fsc", coeff_file({1, 2, 3, 4, 5}, {0.5, 0, 0, 0, -1}, identity(5)));
    std::string rows;
    uint64_t x = 12345;
    char value[32];
    while (rows.size() < (5400u << 10)) {
        for (int c = 0; c < 5; c++) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            snprintf(value, sizeof value, c ? " %.3f" : "%.3f", (double)(x >> 40) / 1e5 - 80);
            rows += value;
        }
        rows += '\n';
    }
    write("big.dat", rows);
    const std::vector<std::string> args = {"-q", "-f", "m.fsc", "big.dat"};
    const long base = smallest_limit(args);
    const std::string scores = read("big.sco");
    ASSERT_FALSE(scores.empty());
    for (const char *threads : {"", "2", "8"}) {
        if (*threads)
            setenv("KORVEX_THREADS", threads);
        else
            unsetenv("KORVEX_THREADS");
        for (long kb : {base, base + 8 * 1024, base + 32 * 1024}) {
            unlink(path("big.sco").c_str());
            RunResult r = run_limited(kb, args);
            EXPECT_EQ(r.status, 0) << threads << " threads, " << kb << " KB: " << r.err;
            EXPECT_TRUE(read("big.sco") == scores) << threads << " threads, " << kb << " KB";
        }
    }
}

// The order of a run's syncs and renames, from a library preloaded into
// korvex that logs them (fsync, fdatasync: the descriptor's path; rename:
// the names as given).
class SafetySync : public Safety {
protected:
    void SetUp() override {
        Safety::SetUp();
        if (windows_build())
            GTEST_SKIP() << "a preloaded library and POSIX calls";
#ifdef KORVEX_SANITIZED
        GTEST_SKIP() << "the sanitizers' runtime must come first in the library list";
#endif
        if (emulated())
            GTEST_SKIP() << "the emulated build is static: no library can be preloaded into it";
        setenv("LD_PRELOAD", KORVEX_SYNC_LOG_SHIM);
        setenv("KORVEX_TEST_SYNC_LOG", path("sync.log"));
    }
    std::vector<std::string> sync_log() {
        std::vector<std::string> lines;
        std::string text = read_raw("sync.log");
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        unlink(path("sync.log").c_str());
        return lines;
    }
};

// Every score file's data is on the disk before it is renamed into place,
// and each directory a score file went to is synced once, after the last
// rename; the run-log entry is synced, and the directory of a new run log.
// KORVEX_SYNC=0 syncs nothing and renames the same.
TEST_F(SafetySync, EveryScoreFileIsSyncedBeforeItsRename) {
    write_identity_fsc();
    ASSERT_TRUE(fs::create_directory(path("sub")));
    write_rows("a.dat", 3);
    write_rows("b.dat", 5000);  // more than a stream buffer of scores
    write_rows("sub/c.dat", 2);
    write("a.sco", "old\n");
    const std::vector<std::string> args = {"-f", "c.fsc", "a.dat", "b.dat", "sub/c.dat"};
    // A sync of the file system that reports an error (here every one: the
    // library fails it) leaves each file to be synced on its own.
    for (const char *threads : {"1", "3", "1 syncfs fails", "3 syncfs fails"}) {
        setenv("KORVEX_THREADS", std::string(threads, 1));
        if (strchr(threads, ' '))
            setenv("KORVEX_TEST_SYNCFS_FAILS", "1");
        unlink(path("logfile").c_str());
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> log = sync_log();
        const std::string all = ::testing::PrintToString(log);
        size_t last_rename = 0;
        for (const char *sco : {"a.sco", "b.sco", "sub/c.sco"}) {
            const std::string name = fs::path(sco).filename();
            const std::string folder = fs::path(path(sco)).parent_path();
            size_t renamed = log.size();
            std::string temp;
            for (size_t i = 0; i < log.size(); i++)
                if (log[i].starts_with("rename .korvex-") && log[i].ends_with(".tmp " + name)) {
                    renamed = i;
                    temp = log[i].substr(7, log[i].size() - 8 - name.size());
                }
            ASSERT_LT(renamed, log.size()) << threads << ": " << sco << " not renamed: " << all;
            // Its own sync, or one of its file system (one file system here).
            const auto synced = std::find_if(log.begin(), log.begin() + renamed,
                                             [&](const std::string &l) {
                                                 return l == "fdatasync " + folder + "/" + temp ||
                                                        l.starts_with("syncfs ");
                                             });
            EXPECT_NE(synced, log.begin() + renamed)
                << threads << ": " << sco << " renamed before its data was synced: " << all;
            last_rename = std::max(last_rename, renamed);
        }
        for (const std::string &folder : {dir, path("sub")})
            EXPECT_EQ(std::count(log.begin() + last_rename, log.end(), "fsync " + folder), 1)
                << threads << ": " << folder << ": " << all;
        EXPECT_EQ(std::count(log.begin(), log.end(), "fdatasync " + path("logfile")), 1) << all;
        EXPECT_EQ(std::count(log.begin(), log.end(), "fsync " + dir), 2) << "new run log: " << all;
        EXPECT_EQ(read("b.sco").size(), 5000u * 16);
    }
    unsetenv("KORVEX_TEST_SYNCFS_FAILS");
    setenv("KORVEX_SYNC", "0");
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> log = sync_log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &l) { return l.starts_with("rename "); }),
              3)
        << ::testing::PrintToString(log);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &l) { return l.find("sync ") != l.npos; }),
              0)
        << ::testing::PrintToString(log);
}

// Another user who watches the directory (inotify) and opens every
// temporary file the moment it appears never reads the scores of a private
// score file (mode 0600): the temporary file is never more open than the
// score file it replaces.
TEST_F(Safety, PrivateScoreFileIsNeverReadableWhileWritten) {
    if (windows_build())
        GTEST_SKIP() << "POSIX permissions and inotify";
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root to run the watcher as another user";
    if (emulated())
        GTEST_SKIP() << "the watcher is built for the emulated machine and started directly";
    write_identity_fsc();
    std::vector<std::string> args = {"-f", "c.fsc"};
    for (int i = 0; i < 300; i++) {
        const std::string name = "private" + std::to_string(i);
        write_rows(name + ".dat", 20);
        write(name + ".sco", "old\n");
        ASSERT_EQ(chmod(path(name + ".sco").c_str(), 0600), 0);
        args.push_back(name + ".dat");
    }
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const mode_t mask = umask(022);  // new files readable by all, as usual
    for (const char *threads : {"1", "3"}) {
        long seen = -1, opened = -1;
        watched([&] {
            setenv("KORVEX_THREADS", threads);
            RunResult r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
        }, seen, opened);
        EXPECT_GE(seen, 300) << threads << " threads";
        EXPECT_EQ(opened, 0) << threads << " threads: temporary files opened by another user";
        for (int i = 0; i < 300; i++)
            EXPECT_EQ(mode_of("private" + std::to_string(i) + ".sco"), 0600u) << i;
    }
    umask(mask);
}

// SIGTERM at random moments of a run of 8 threads over 3,000 small files
// never leaves a temporary file: none is created or renamed once the signal
// is handled, and the one being created meanwhile is removed too.
TEST_F(Safety, SignalAtAnyMomentWithThreadsLeavesNoTemporaryFile) {
    if (windows_build())
        GTEST_SKIP() << "POSIX signals";
    if (emulated())
        GTEST_SKIP() << "80 runs over 3,000 files are too slow under the emulator; run natively";
    write_identity_fsc();
    // "s<i><extension>" (built so, not with +: GCC 12 warns falsely, -Wrestrict)
    auto small = [](int i, const char *extension) {
        std::string name(1, 's');
        name += std::to_string(i);
        name += extension;
        return name;
    };
    std::vector<std::string> args = {"-q", "-f", "c.fsc"};
    for (int i = 0; i < 3000; i++) {
        args.push_back(small(i, ".dat"));
        write(args.back(), "1\n2\n");
    }
    // Starts a run and sends SIGTERM after `delay_us` (none: runs to its end);
    // returns its wait status.
    auto run_until = [&](long delay_us) {
        const pid_t pid = start_quietly(args, {"KORVEX_THREADS=8", "KORVEX_SYNC=0"});
        if (delay_us >= 0) {
            usleep((useconds_t)delay_us);
            kill(pid, SIGTERM);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        for (int i = 0; i < 3000; i++)
            unlink(path(small(i, ".sco")).c_str());
        return status;
    };
    // The signals come within the shortest of three whole runs (the first
    // one may be slowed by a cold cache or a busy machine).
    long whole_us = LONG_MAX;
    for (int i = 0; i < 3; i++) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run_until(-1), 0);
        whole_us = std::min(whole_us, (long)std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    }
    uint64_t x = 42;
    int killed = 0;
    for (int round = 0; round < 80; round++) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const long delay = whole_us / 20 + (long)((x >> 33) % (uint64_t)(whole_us * 9 / 10));
        const int status = run_until(delay);
        EXPECT_TRUE(status == 0 || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
            << status;
        killed += WIFSIGNALED(status);
        // A run that ended before its signal was faster than the runs
        // measured (a machine that got less busy): later signals come sooner.
        if (!WIFSIGNALED(status))
            whole_us = whole_us * 3 / 4;
        const std::vector<std::string> left = temp_files();
        ASSERT_EQ(left, std::vector<std::string>())
            << "round " << round << ", SIGTERM after " << delay << " us";
    }
    EXPECT_GE(killed, 20) << "too few runs were ended by the signal (whole run " << whole_us
                          << " us)";
}

// A data file whose path is a few bytes short of the longest path the
// system takes gets its score file: the temporary file beside it, whose full
// name would be too long, is reached through its directory.
TEST_F(Safety, LongestDataPathGetsItsScoreFile) {
    if (windows_build())
        GTEST_SKIP() << "POSIX path limits";
    write_identity_fsc();
    // Folders down to 4,070 bytes, the data file "ffffff.dat" in the last:
    // 4,081 bytes, and its temporary file's full name 4,100.
    std::string folder = dir;
    while (folder.size() < 4070) {
        const size_t length = std::min<size_t>(200, 4070 - folder.size() - 1);
        folder += '/';
        folder.append(std::max<size_t>(length, 1), 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << strerror(errno);
    }
    ASSERT_EQ(folder.size(), 4070u);
    const std::string data = folder + "/ffffff.dat";
    ASSERT_EQ(data.size(), 4081u);
    {
        FILE *f = fopen(data.c_str(), "w");
        ASSERT_NE(f, nullptr) << strerror(errno);
        fputs("7\n", f);
        fclose(f);
    }
    RunResult r = run({"-f", "c.fsc", data});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string sco = data.substr(0, data.size() - 4) + ".sco";
    FILE *f = fopen(sco.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    EXPECT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    EXPECT_EQ(line, sco_line({7}));
}

// A full disk (a small tmpfs of its own, mounted in a mount namespace of the
// run's own) stops a run at the same file with the same error, leaving the
// same files, with 1, 2 and 8 threads: nothing of a later file reaches the
// disk before its turn.
TEST_F(Safety, FullDiskGivesTheSameOutcomeWithEveryThreadCount) {
    if (windows_build())
        GTEST_SKIP() << "POSIX mounts";
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    if (emulated())
        GTEST_SKIP() << "the run in its own mount namespace starts korvex without the emulator";
    write_identity_fsc();
    write_rows("big.dat", 60000);  // 960 KB of scores
    std::vector<std::string> args = {"big.dat"};
    for (int i = 0; i < 8; i++) {
        args.push_back("small" + std::to_string(i) + ".dat");
        write_rows(args.back(), 4000);  // 64 KB of scores each
    }
    ASSERT_TRUE(fs::create_directory(path("disk")));
    // The inputs take about 500 KB of the 1,700; the rest holds the big
    // file's scores and a few small files'. (The run log's entry differs
    // from run to run by its time.)
    const std::string script =
        "mount -t tmpfs -o size=1700k tmpfs disk || exit 77\n"
        "cp ./*.dat c.fsc disk/ && cd disk || exit 78\n"
        "\"$0\" -q -f c.fsc \"$@\"\n"
        "echo \"status $?\"\n"
        "for f in .* *; do [ -f \"$f\" ] && [ \"$f\" != logfile ] && echo \"$f $(cksum < \"$f\")\"; done\n";
    RunResult first;
    for (const char *threads : {"1", "2", "8"}) {
        setenv("KORVEX_THREADS", threads);
        std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script,
                                         program()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = run_program(argv);
        if (r.status == 77)
            GTEST_SKIP() << "no tmpfs here: " << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        if (std::string(threads) == "1") {
            first = r;
            EXPECT_NE(r.out.find("status 1\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("big.sco "), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(".korvex-"), std::string::npos) << r.out;
            EXPECT_NE(r.err.find(":: error: writing small"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(diag_text(r.err), diag_text(first.err)) << threads << " threads";
            EXPECT_EQ(r.out, first.out) << threads << " threads";
        }
    }
}

// SIGTERM at random moments of runs whose allocator takes a lock of its own
// and holds it a while (a preloaded library): the run never hangs (the
// handler waits on nothing that may need that lock), it ends by the signal or
// completes, never with an error of its own (a refused rename is no write
// error), and leaves no temporary file, with syncing on, with one thread and
// with eight.
TEST_F(Safety, SignalNeverHangsNorEndsAsAnErrorWithALockingAllocator) {
    if (windows_build())
        GTEST_SKIP() << "POSIX signals";
#ifdef KORVEX_SANITIZED
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#endif
    if (emulated())
        GTEST_SKIP() << "the emulated build is static: no library can be preloaded into it";
    write_identity_fsc();
    std::vector<std::string> args = {"-q", "-f", "c.fsc"};
    // "s<i><extension>" (built so, not with +: GCC 12 warns falsely, -Wrestrict)
    auto small = [](int i, const char *extension) {
        std::string name(1, 's');
        name += std::to_string(i);
        name += extension;
        return name;
    };
    for (int i = 0; i < 400; i++) {
        args.push_back(small(i, ".dat"));
        write(args.back(), "1\n2\n");
    }
    const std::string preload = std::string("LD_PRELOAD=") + KORVEX_LOCKING_MALLOC_SHIM;
    auto clean = [&] {
        for (int i = 0; i < 400; i++)
            unlink(path(small(i, ".sco")).c_str());
    };
    for (const char *threads : {"KORVEX_THREADS=1", "KORVEX_THREADS=8"}) {
        // The signals come within the shortest of three whole runs.
        long whole_us = LONG_MAX;
        for (int i = 0; i < 3; i++) {
            const auto start = std::chrono::steady_clock::now();
            const pid_t pid = start_quietly(args, {threads, preload});
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << threads << " " << status;
            whole_us = std::min(whole_us, (long)std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
            clean();
        }
        uint64_t x = 7;
        int killed = 0;
        for (int round = 0; round < 30; round++) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const long delay = whole_us / 20 + (long)((x >> 33) % (uint64_t)(whole_us * 9 / 10));
            const pid_t pid = start_quietly(args, {threads, preload});
            usleep((useconds_t)delay);
            kill(pid, SIGTERM);
            // A hang is told from a slow end by a generous wait.
            int status = 0;
            bool ended = false;
            for (int waited_ms = 0; waited_ms < 30000 && !ended; waited_ms += 5) {
                ended = waitpid(pid, &status, WNOHANG) == pid;
                if (!ended)
                    usleep(5000);
            }
            if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            ASSERT_TRUE(ended) << threads << ": hung after SIGTERM at " << delay << " us";
            EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                        (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
                << threads << ", round " << round << ": status " << status;
            killed += WIFSIGNALED(status);
            if (!WIFSIGNALED(status))  // faster than measured: signals come sooner
                whole_us = whole_us * 3 / 4;
            EXPECT_EQ(temp_files(), std::vector<std::string>()) << threads << ", round " << round;
            clean();
        }
        EXPECT_GE(killed, 5) << threads << ": too few runs ended by the signal";
    }
}

// Under a limit of 32 open files, a run over 60 folders with syncing on
// works as it does without syncing: fewer files wait together.
TEST_F(Safety, FewOpenFilesAndManyFoldersWithSyncing) {
    if (windows_build())
        GTEST_SKIP() << "POSIX limits";
    write_identity_fsc();
    std::vector<std::string> args = {"-q", "-f", "c.fsc"};
    std::string expected[60];
    for (int i = 0; i < 60; i++) {
        std::string folder(1, 'd');
        folder += std::to_string(i);
        ASSERT_TRUE(fs::create_directory(path(folder)));
        expected[i] = write_rows(folder + "/f.dat", 3 + i);
        args.push_back(folder + "/f.dat");
    }
    for (const char *threads : {"1", "8"})
        for (const char *sync : {"1", "0"}) {
            setenv("KORVEX_THREADS", threads);
            setenv("KORVEX_SYNC", sync);
            RunResult r = run_script("ulimit -n 32 || exit 77\n" + std::string(exec_program), args);
            if (r.status == 77)
                GTEST_SKIP() << "no open-file limit here";
            EXPECT_EQ(r.status, 0) << threads << " threads, sync " << sync << ": " << r.err;
            for (int i = 0; i < 60; i++) {
                std::string sco(1, 'd');
                sco += std::to_string(i);
                sco += "/f.sco";
                EXPECT_EQ(read_raw(sco), expected[i]) << sco;
                unlink(path(sco).c_str());
            }
        }
}

// A data file cut short while it is read (after its first block was read
// ahead, while an earlier data file, standard input, holds the run back)
// ends the run with an error that names it, and so does one replaced by
// another file; one that grows is read to its end.
TEST_F(Safety, DataFileChangedWhileReadIsAnError) {
    if (windows_build())
        GTEST_SKIP() << "POSIX processes and /proc";
    if (emulated())
        GTEST_SKIP() << "the emulator's own descriptors hide korvex's";
    write_identity_fsc();
    const struct {
        const char *what;
        const char *error;  // null: none
    } cases[] = {
        {"shrinks", "big.dat: the file became shorter while it was read\n"},
        {"is replaced", "big.dat: the file was replaced or removed while it was read\n"},
        {"grows", nullptr},
    };
    for (const auto &c : cases) {
        write_rows("big.dat", 300000);  // about 2 MB: several blocks
        write("big.sco", "old\n");
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(err[1], 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(in[1]);
            close(err[0]);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            char *const environment[] = {const_cast<char *>("KORVEX_THREADS=4"),
                                         const_cast<char *>("LANG=C"), nullptr};
            execle(program().c_str(), program().c_str(), "-q", "-f", "c.fsc", "-", "big.dat",
                   (char *)nullptr, environment);
            _exit(127);
        }
        close(in[0]);
        close(err[1]);
        // Wait until the run has opened big.dat ahead of its turn.
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        const std::string big = fs::canonical(path("big.dat")).string();
        bool opened = false;
        for (int tries = 0; tries < 2000 && !opened; tries++) {
            std::error_code ec;
            for (auto &e : fs::directory_iterator(fds, ec))
                opened = opened || fs::read_symlink(e.path(), ec) == big;
            if (!opened)
                usleep(5000);
        }
        ASSERT_TRUE(opened) << c.what;
        const std::string what = c.what;
        if (what == "shrinks") {
            ASSERT_EQ(truncate(path("big.dat").c_str(), 50000), 0);
        } else if (what == "is replaced") {
            write_rows("other.dat", 10);
            ASSERT_EQ(rename(path("other.dat").c_str(), path("big.dat").c_str()), 0);
        } else {
            FILE *f = fopen(path("big.dat").c_str(), "a");
            ASSERT_NE(f, nullptr);
            fputs("300000\n", f);
            fclose(f);
        }
        close(in[1]);  // standard input ends: big.dat's turn
        std::string errors;
        char buf[4096];
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
            errors.append(buf, (size_t)n);
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        if (c.error) {
            EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
            EXPECT_TRUE(diag_text(errors).ends_with(std::string(":: error: ") + c.error))
                << c.what << ": " << errors;
            EXPECT_EQ(read_raw("big.sco"), "old\n") << c.what;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": " << errors;
            EXPECT_EQ(read_raw("big.sco").size(), 300001u * 16) << c.what;
        }
        EXPECT_EQ(temp_files(), std::vector<std::string>()) << c.what;
    }
}

// Another user plants a score file open to all (0666) in a shared sticky
// folder, and watches it (inotify) to read every temporary file the moment
// it appears: korvex, with umask 077, never makes its temporary file or its
// score file readable by others, whatever the planted file's mode.
TEST_F(Safety, AnotherUsersPlantedFileLendsNoMode) {
    if (windows_build())
        GTEST_SKIP() << "POSIX permissions and inotify";
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root to plant a file as another user and watch as them";
    if (emulated())
        GTEST_SKIP() << "the watcher is built for the emulated machine and started directly";
    write_identity_fsc();
    write_rows("big.dat", 200000);
    ASSERT_EQ(chmod(path("big.dat").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);  // a shared folder, as /tmp
    const mode_t mask = umask(077);
    for (const char *threads : {"1", "3"}) {
        write("big.sco", "planted\n");
        ASSERT_EQ(chown(path("big.sco").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(path("big.sco").c_str(), 0666), 0);
        long seen = -1, opened = -1;
        watched([&] {
            setenv("KORVEX_THREADS", threads);
            RunResult r = run({"-q", "-f", "c.fsc", "big.dat"});
            EXPECT_EQ(r.status, 0) << r.err;
        }, seen, opened);
        EXPECT_GE(seen, 1) << threads << " threads";
        EXPECT_EQ(opened, 0) << threads << " threads: the temporary file was opened by the other user";
        EXPECT_EQ(mode_of("big.sco") & 077, 0u) << std::oct << mode_of("big.sco");
        EXPECT_EQ(read_raw("big.sco").size(), 200000u * 16);
    }
    umask(mask);
}

// KORVEX_THREADS=1 is one thread of work: a run waiting for its data (a FIFO
// opened in its turn) has one thread, syncing on; with 4, four.
TEST_F(Safety, OneThreadMeansOneThread) {
    if (windows_build())
        GTEST_SKIP() << "POSIX FIFOs and /proc";
    if (emulated())
        GTEST_SKIP() << "the emulator runs threads of its own";
#ifdef KORVEX_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer runs a thread of its own";
#endif
    write_identity_fsc();
    write_rows("a.dat", 5);
    ASSERT_EQ(mkfifo(path("p.dat").c_str(), 0600), 0);
    for (const char *threads : {"1", "4"}) {
        const pid_t pid = start_quietly({"-q", "-f", "c.fsc", "a.dat", "p.dat"},
                                        {std::string("KORVEX_THREADS=") + threads});
        // Once a.dat's score file is in place, the run is at p.dat, whose
        // opening waits for a writer.
        const std::string task = "/proc/" + std::to_string(pid) + "/task";
        for (int tries = 0; tries < 2000 && !exists("a.sco"); tries++)
            usleep(5000);
        ASSERT_TRUE(exists("a.sco"));
        usleep(50000);
        size_t count = 0;
        for (auto &e : fs::directory_iterator(task)) {
            (void)e;
            count++;
        }
        EXPECT_EQ(count, (size_t)atoi(threads)) << threads;
        const int fd = open(path("p.dat").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "1\n", 2), 2);
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        unlink(path("a.sco").c_str());
        unlink(path("p.sco").c_str());
    }
}

// In a shared sticky folder, a score file that another user owns cannot be
// replaced by a user without the right to: korvex refuses it in its turn,
// with the reason, before writing anything, and leaves it as it is; the
// score files before it are in place.
TEST_F(Safety, AnotherUsersFileInAStickyFolderIsRefusedWithItsReason) {
    if (windows_build())
        GTEST_SKIP() << "POSIX permissions";
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root to plant a file as another user and run as a third";
    if (emulated())
        GTEST_SKIP() << "the run as another user starts korvex without the emulator";
    write_identity_fsc();
    const std::string scores = write_rows("a.dat", 3);
    write_rows("big.dat", 10);
    write("big.sco", "planted\n");
    for (const char *name : {"c.fsc", "a.dat", "big.dat"})
        ASSERT_EQ(chmod(path(name).c_str(), 0644), 0);
    ASSERT_EQ(chown(path("big.sco").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path("big.sco").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    for (const char *sync : {"1", "0"}) {
        setenv("KORVEX_SYNC", sync);
        RunResult r = run_program({"/usr/bin/setpriv", "--reuid=65533", "--regid=65533",
                                   "--clear-groups", program(), "-q", "-f", "c.fsc", "a.dat",
                                   "big.dat"});
        EXPECT_EQ(r.status, 1) << sync;
        EXPECT_TRUE(diag_text(r.err).ends_with(
            ":: error: not replacing big.sco: another user's file in a folder where only its owner may replace it\n"))
            << r.err;
        EXPECT_EQ(read_raw("big.sco"), "planted\n");
        EXPECT_EQ(read_raw("a.sco"), scores);
        EXPECT_EQ(temp_files(), std::vector<std::string>());
        unlink(path("a.sco").c_str());
    }
}
