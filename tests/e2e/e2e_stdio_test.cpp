// A lone "-" as a data file: standard input read as a data file, its scores
// streamed to standard output, every progress line of the run moved to
// standard error, and the errors of a pipe stage.
#include <algorithm>
#include <filesystem>

#include "e2e_common.h"
#include "harness.h"

class Stdio : public E2E {
protected:
    // Identity coefficients with unit deviations and no mean: a row's scores
    // are its values.
    void write_identity(const std::string &name, size_t n) {
        write(name, coeff_file(std::vector<double>(n, 1.0), {}, identity(n)));
    }
    // The row text n times.
    static std::string rows_of(size_t n, const std::string &row) {
        std::string text;
        text.reserve(n * row.size());
        for (size_t i = 0; i < n; i++)
            text += row;
        return text;
    }
    // Runs `shell` | korvex -q -f c.fsc - >>out.txt (the shell's commands
    // in braces) through /bin/sh.
    RunResult run_fed(const std::string &shell) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "{ " + shell + "; } | \"$@\" >>out.txt",
                                         "sh"};
        for (const std::string &r : runner())
            argv.push_back(r);
        argv.insert(argv.end(), {program(), "-q", "-f", "c.fsc", "-"});
        return run_program(argv);
    }
};

static std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

static bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Equality of long texts, reported by the first difference rather than by
// a diff of megabytes.
static testing::AssertionResult same_text(const std::string &got, const std::string &want) {
    if (got == want)
        return testing::AssertionSuccess();
    size_t at = std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()),
                              want.begin()).first - got.begin();
    return testing::AssertionFailure()
           << got.size() << " bytes, expected " << want.size() << "; first difference at byte "
           << at << ": \"" << got.substr(at, 40) << "\" instead of \"" << want.substr(at, 40)
           << "\"";
}

// Standard error split into what comes before the first diagnostic and the
// diagnostics (line numbers replaced by '#').
static std::pair<std::string, std::string> before_and_diagnostics(const std::string &err) {
    const std::string text = diag_text(err);
    const size_t at = text.find("src/");
    if (at == std::string::npos)
        return {text, ""};
    return {text.substr(0, at), text.substr(at)};
}

// The same rows given as a file and as standard input: standard output holds
// exactly the bytes of the score file, and standard error exactly what the
// file's run printed on standard output, with "-" for the file's name.
TEST_F(Stdio, StandardInputGivesTheScoreFileBytesAndProgressOnStandardError) {
    struct Case {
        std::vector<std::string> options;
        const char *fsc;
        const char *score_file;
    };
    const Case cases[] = {
        {{}, "c.fsc", "d.sco"},
        {{"-q"}, "c.fsc", "d.sco"},
        {{"-a", "-b", "1,3"}, "n.fsc", "d.sco"},  // the include-list echo, the mean notice
        {{"-q", "-b", "2"}, "n.fsc", "d.sco"},
        {{"-i", "-s", "2"}, "c.fsc", "d.tad"},
    };
    write("c.fsc", coeff_file({2, 0.5, 4}, {1, -1, 3}, {{0.5, -0.25, 1}, {0.125, 2, 0}, {1, 1, 1}}));
    write("n.fsc", coeff_file({2, 0.5, 4}, {}, {{0.5, -0.25, 1}, {0.125, 2, 0}, {1, 1, 1}}));
    const std::string data = "1 2 3\n# note\n4 5\r\n\n-1.5e2 7 8 # text\n";
    write("d.dat", data);
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-f", c.fsc});
        std::string label;
        for (auto &a : args)
            label += a + " ";

        // Forward, the rows on lines 3 and 4 have fewer values than the
        // variables: the warning follows the Rows line.
        const bool inverse = !c.options.empty() && c.options[0] == "-i";
        auto short_rows = [&](const char *name) {
            return inverse ? std::string()
                           : "src/FILE.cpp:LINE:: warning: " + std::string(name) +
                                 ": 2 rows have fewer values than the 3 variables, first at "
                                 "line 3; their missing values are 0\n";
        };
        args.push_back("d.dat");
        input.reset();
        RunResult file_run = run(args);
        ASSERT_EQ(file_run.status, 0) << label << file_run.err;
        ASSERT_EQ(diag_text(file_run.err), short_rows("d.dat")) << label;

        args.back() = "-";
        input = data;
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << label << r.err;
        EXPECT_EQ(r.out, read(c.score_file)) << label;
        // The quiet line ends after the warning.
        std::string progress = replace_all(file_run.out, "d.dat", "-");
        const bool quiet = !c.options.empty() && c.options[0] == "-q";
        progress.insert(progress.size() - (quiet ? 1 : 0), short_rows("-"));
        EXPECT_EQ(diag_text(r.err), progress) << label;
    }
    // The argument is logged as given.
    const std::string log = read("logfile");
    EXPECT_TRUE(ends_with(log, " -f c.fsc -\n")) << log;
}

// Standard input is read as a data file is (in binary mode on Windows, as
// files are): line ends, a lone CR, a NUL byte and the Ctrl-Z byte give the
// same rows either way, and text where a number should be the same missing
// values and warning.
TEST_F(Stdio, StandardInputReadsLikeADataFile) {
    write_identity("c.fsc", 2);
    const std::string contents[] = {
        "1 2\r\n3\r\n\r\n",
        "1 2\n3\x1a" "4\n5 6\n",
        std::string("7\r8\n\0 9\n9", 9),
        "# header:\nx y\n1 NA\n",
        "",
    };
    for (const std::string &data : contents) {
        write("d.dat", data);
        input.reset();
        RunResult file_run = run({"-f", "c.fsc", "d.dat"});
        ASSERT_EQ(file_run.status, 0) << file_run.err;
        input = data;
        RunResult r = run({"-f", "c.fsc", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, read("d.sco")) << testing::PrintToString(data);
        EXPECT_EQ(r.err, replace_all(file_run.out + file_run.err, "d.dat", "-"));
    }
}

// The inverted matrix and the debug traces share standard error with the
// progress lines, each at its place.
TEST_F(Stdio, DebugTracesAndInvertedMatrixInOrderOnStandardError) {
    write("c.fsc", coeff_file({1, 1}, {}, {{2, 0}, {0, 4}}));
    input = "1 2\n";
    RunResult r = run({"-i", "--debug", "-f", "c.fsc", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sco_line({0.5, 0.5}));
    EXPECT_EQ(diag_text(after_banner(r.err)),
              "Extension: .tad\nNo mean available for this data!\nColumns:   2\nScores:    2\n"
              "src/FILE.cpp:LINE:: debug: matinv()\n"
              "fsc matrix after inverse:\n"
              "  5.00000e-001  0.00000e+000\n"
              "  0.00000e+000  2.50000e-001\n"
              "File:      -\n"
              "src/FILE.cpp:LINE:: debug: scanning file\n"
              "Rows:      1\n"
              "src/FILE.cpp:LINE:: debug: reading file\n"
              "src/FILE.cpp:LINE:: debug: korvex()\n"
              "src/FILE.cpp:LINE:: debug: unstandardize()\n"
              "src/FILE.cpp:LINE:: debug: writefile()\n");
}

// a.dat, standard input, b.dat: a.sco, then the scores of standard input on
// standard output, then b.sco; no score file for "-".
TEST_F(Stdio, MixedRunWritesFilesAndStandardOutputInOrder) {
    write_identity("c.fsc", 2);
    write("a.dat", "1 2\n");
    write("b.dat", "5 6\n7 8\n");
    input = "3 4\n\n";
    RunResult r = run({"-f", "c.fsc", "a.dat", "-", "b.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sco_line({3, 4}) + sco_line({0, 0}));
    EXPECT_EQ(read("a.sco"), sco_line({1, 2}));
    EXPECT_EQ(read("b.sco"), sco_line({5, 6}) + sco_line({7, 8}));
    EXPECT_EQ(diag_text(after_banner(r.err)),
              "Extension: .sco\nNo mean available for this data!\n"
              "Columns:   2\nScores:    2\n"
              "File:      a.dat\nRows:      1\n"
              "File:      -\nRows:      2\n"
              "src/FILE.cpp:LINE:: warning: -: 1 rows have fewer values than the 2 variables, "
              "first at line 2; their missing values are 0\n"
              "File:      b.dat\nRows:      2\n");
    for (const char *name : {"-.sco", ".sco", "-"})
        EXPECT_FALSE(exists(name)) << name;
}

// A second "-" finds standard input at its end: no rows.
TEST_F(Stdio, SecondDashReadsNoRows) {
    write_identity("c.fsc", 2);
    input = "1 2\n3 4\n";
    RunResult r = run({"-q", "-f", "c.fsc", "-", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sco_line({1, 2}) + sco_line({3, 4}));
    EXPECT_TRUE(ends_with(r.err, "cols:2 scores:2 rows:2 file:-rows:0 file:-\n")) << r.err;
}

// The option parser takes a lone "-" as a data file name wherever it stands,
// also after "--".
TEST_F(Stdio, DashAmongOptions) {
    write_identity("c.fsc", 2);
    struct Case {
        std::vector<std::string> args;
        const char *progress_end;
    };
    const Case cases[] = {
        {{"-", "-f", "c.fsc"}, "File:      -\nRows:      1\n"},
        {{"-f", "c.fsc", "--", "-"}, "File:      -\nRows:      1\n"},
        {{"-qf", "c.fsc", "-"}, "rows:1 file:-\n"},
        {{"--fsc-file=c.fsc", "-s", "1", "-", "-a"}, "File:      -\nRows:      1\n"},
    };
    for (const Case &c : cases) {
        input = "1 2\n";
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
        EXPECT_EQ(r.out, sco_line({1, 2})) << c.args[0];
        EXPECT_TRUE(ends_with(r.err, c.progress_end)) << r.err;
    }
}

// A file really named "-" is read as a file when named "./-".
TEST_F(Stdio, FileNamedDashIsReachedAsDotSlash) {
    write_identity("c.fsc", 2);
    write("-", "1 2\n");
    input = "9 9\n";
    RunResult r = run({"-f", "c.fsc", "./-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ends_with(r.out, "File:      ./-\nRows:      1\n")) << r.out;
    EXPECT_EQ(read("-.sco"), sco_line({1, 2}));
}

// An error in standard input after many rows (several blocks): the scores
// of every row before the bad one are on standard output, and the run ends
// with status 1; an earlier file's scores stay.
TEST_F(Stdio, ErrorMidStreamKeepsTheRowsBeforeIt) {
    write_identity("c.fsc", 2);
    write("a.dat", "1 2\n");
    const size_t n = 300001;
    input = rows_of(n, "1 2\n") + "1 2 3\n" + rows_of(1000, "5 6\n");
    RunResult r = run({"-f", "c.fsc", "a.dat", "-", "b.dat"});
    EXPECT_EQ(r.status, 1);
    auto [progress, diagnostics] = before_and_diagnostics(r.err);
    EXPECT_TRUE(ends_with(progress, "File:      -\n")) << r.err;
    EXPECT_EQ(diagnostics, "src/FILE.cpp:LINE:: error: \nnumber of variables in std (2)\n"
                           "and in - (3) mismatch.\n");
    EXPECT_TRUE(same_text(r.out, rows_of(n, sco_line({1, 2}))));
    EXPECT_EQ(read("a.sco"), sco_line({1, 2}));
    EXPECT_FALSE(exists("b.sco"));
}

// An error in a later file: standard input's scores are all out already.
TEST_F(Stdio, ErrorAfterStandardInputKeepsAllItsScores) {
    write_identity("c.fsc", 2);
    input = "1 2\n3 4\n";
    RunResult r = run({"-f", "c.fsc", "-", "missing.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, sco_line({1, 2}) + sco_line({3, 4}));
    EXPECT_TRUE(ends_with(diag_text(r.err), "File:      missing.dat\n"
                                            "src/FILE.cpp:LINE:: error: opening missing.dat\n"))
        << r.err;
}

// Standard output that cannot be written ends the run with status 1, for a
// few rows (found when the output is flushed) and for many (found while
// streaming).
TEST_F(Stdio, FullStandardOutputIsAnError) {
    if (windows_build())
        GTEST_SKIP() << "no /dev/full for a Windows program";
    write_identity("c.fsc", 2);
    stdout_path = "/dev/full";
    for (size_t n : {size_t(2), size_t(300000)}) {
        input = rows_of(n, "1 2\n");
        RunResult r = run({"-f", "c.fsc", "-"});
        EXPECT_EQ(r.status, 1) << n;
        auto [progress, diagnostics] = before_and_diagnostics(r.err);
        EXPECT_TRUE(ends_with(progress, "File:      -\n") || ends_with(progress, "Rows:      2\n"))
            << r.err;
        EXPECT_TRUE(diagnostics.find(":: error: writing standard output\n") != std::string::npos &&
                    ends_with(diagnostics, ":: error: writing standard output\n") &&
                    std::count(diagnostics.begin(), diagnostics.end(), '\n') == 1)
            << r.err;
    }
}

// Scores reach standard output while standard input is still open: a stage
// of a pipe streams its rows. The feeding shell holds back the last rows
// until the first scores have arrived (or a minute has passed, which fails
// the test).
TEST_F(Stdio, ScoresAreStreamedBeforeTheInputEnds) {
    write_identity("c.fsc", 2);
    // Well past one block of rows and one read of input.
    const size_t head_rows = 400000;
    write("head.dat", rows_of(head_rows, "0.5 -1.25\n"));
    write("tail.dat", "3 4\n");
    RunResult r = run_fed(
        "cat head.dat; i=0; while [ ! -s out.txt ]; do"
        "  if [ $i -ge 600 ]; then echo late >late; break; fi; sleep 0.1; i=$((i+1)); done;"
        "  cat tail.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists("late")) << "no scores before the end of the input";
    EXPECT_TRUE(
        same_text(read("out.txt"), rows_of(head_rows, sco_line({0.5, -1.25})) + sco_line({3, 4})));
}

// A co-process that waits for each reply: every line gets its scores while
// the input stalls after it, far short of a block, with any number of
// threads. The feeding shell sends the next line only once the scores of the
// last one are out (or a minute has passed, which fails the test).
TEST_F(Stdio, EachLineIsAnsweredWhileTheInputStalls) {
    write_identity("c.fsc", 2);
    const std::string feeder =
        "n=0; for row in '1 2' '3 4' '5 6'; do echo \"$row\"; n=$((n+1)); i=0;"
        "  while [ \"$(wc -l < out.txt)\" -lt $n ]; do"
        "    if [ $i -ge 600 ]; then echo late >>late; break; fi; sleep 0.1; i=$((i+1)); done;"
        "done";
    for (const char *threads : {"1", "2", "8"}) {
        setenv("KORVEX_THREADS", threads);
        write("out.txt", "");
        RunResult r = run_fed(feeder);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(exists("late")) << threads << " threads: a line waited for more input";
        EXPECT_TRUE(same_text(read("out.txt"),
                              sco_line({1, 2}) + sco_line({3, 4}) + sco_line({5, 6})))
            << threads << " threads";
        unlink(path("late").c_str());
    }
}
