// Reading a run's inputs as a user sees it: the coefficient file's summary,
// the include list, data files of every shape and their errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "e2e_common.h"
#include "harness.h"

class Reading : public E2E {
protected:
    // Identity coefficients with unit deviations and no mean: the score file
    // then holds the data values as they were read (and masked).
    void write_identity(const std::string &name, size_t n) {
        write(name, coeff_file(std::vector<double>(n, 1.0), {}, identity(n)));
    }
};

TEST_F(Reading, SummaryAndMissingMeanNotice) {
    write_identity("c.fsc", 3);
    RunResult r = run({"-f", "c.fsc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_banner(r.out),
              "Extension: .sco\nNo mean available for this data!\nColumns:   3\nScores:    3\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Reading, ScoreCountIsClampedToVariables) {
    write("c.fsc", coeff_file({1, 1}, {0, 0}, identity(2)));
    for (auto args : {std::vector<std::string>{"-a"}, {"-s", "1000"}, {"-s", "-1"}}) {
        args.insert(args.end(), {"-f", "c.fsc"});
        RunResult r = run(args);
        EXPECT_EQ(after_banner(r.out), "Extension: .sco\nColumns:   2\nScores:    2\n")
            << args[0];
    }
}

TEST_F(Reading, QuietRunIsOneLine) {
    write_identity("c.fsc", 2);
    write("a.dat", "1 2\n");
    write("b.dat", "3 4\n5 6\n");
    RunResult r = run({"-q", "-f", "c.fsc", "a.dat", "b.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Korvex: ext:.sco No mean available for this data!\n"
                     "cols:2 scores:2 rows:1 file:a.datrows:2 file:b.dat\n");
}

struct IncludeCase {
    const char *list;
    const char *echo;
    std::vector<int> kept;  // 1-based columns that keep their values
};

// The echo's form and the mask applied to the data; which columns a list
// keeps is include_list's rule (include_list_test).
TEST_F(Reading, IncludeListEchoAndMask) {
    const IncludeCase cases[] = {
        {"1,2,5-6", "1, 2, 5-6, \n", {1, 2, 5, 6}},
        {"7-20", "7-20, \n", {7, 8}},
        {" , ,", "\n", {}},
    };
    write_identity("c.fsc", 8);
    write("d.dat", "1 2 3 4 5 6 7 8\n");
    for (const IncludeCase &c : cases) {
        RunResult r = run({"-f", "c.fsc", "-a", "-b", c.list, "d.dat"});
        EXPECT_EQ(r.status, 0) << c.list << r.err;
        EXPECT_EQ(after_banner(r.out),
                  std::string("Extension: .sco\nNo mean available for this data!\n") + c.echo +
                      "Columns:   8\nScores:    8\nFile:      d.dat\nRows:      1\n")
            << "list '" << c.list << "'";
        std::vector<double> expect(8, 0.0);
        for (int k : c.kept)
            expect[k - 1] = k;
        EXPECT_EQ(read("d.sco"), sco_line(expect)) << "list '" << c.list << "'";
    }
}

TEST_F(Reading, QuietIncludeListPrintsNothingButMasks) {
    write_identity("c.fsc", 3);
    write("d.dat", "1 2 3\n");
    RunResult r = run({"-q", "-f", "c.fsc", "-a", "-b", "2", "d.dat"});
    EXPECT_EQ(r.out, "Korvex: ext:.sco No mean available for this data!\n"
                     "cols:3 scores:3 rows:1 file:d.dat\n");
    EXPECT_EQ(read("d.sco"), sco_line({0, 2, 0}));
}

// A score line of n missing scores: every sum took a NaN, written " nan".
static std::string nan_line(size_t n) {
    std::string line;
    for (size_t i = 0; i < n; i++)
        line += i ? "  nan" : " nan";
    return line + "\n";
}

TEST_F(Reading, RowsOfEveryShape) {
    write_identity("c.fsc", 5);
    // Short rows are padded with zeros; a comment line is no row; an empty
    // line (also the last one) is a row of zeros; a comment character ends a
    // row; other text where a number should be makes the rest of the row
    // missing, and so every score of the row.
    write("d.dat", "1 2 3 4 5\n1 2 3\n\n# note\n;x\n!x\n 7 # not a comment\n"
                   "1,2,3\n1-2\nx 5\n1e3 -2.5E-2 +4\n\n");
    RunResult r = run({"-f", "c.fsc", "-a", "d.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("File:      d.dat\nRows:      9\n"), std::string::npos) << r.out;
    EXPECT_EQ(read("d.sco"), sco_line({1, 2, 3, 4, 5}) + sco_line({1, 2, 3, 0, 0}) +
                                 sco_line({0, 0, 0, 0, 0}) + sco_line({7, 0, 0, 0, 0}) +
                                 nan_line(5) + sco_line({1, -2, 0, 0, 0}) + nan_line(5) +
                                 sco_line({1000, -0.025, 4, 0, 0}) +
                                 sco_line({0, 0, 0, 0, 0}));
    // Physical lines, comment lines counted: "1,2,3" stands on line 8. The
    // rows that end early are counted too (lines 2, 3, 7, 9, 11 and 12).
    EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: warning: d.dat: 2 rows hold text where a "
                                "number should be, first at line 8; their missing values are nan\n"
                                "src/FILE.cpp:LINE:: warning: d.dat: 6 rows have fewer values than "
                                "the 5 variables, first at line 2; their missing values are 0\n");
}

// A NaN is " nan" whatever its sign bit, which differs between processors
// for a NaN that an invalid operation makes (inf - inf, 0 x inf) and follows
// the text for "-nan": in a score file, on standard output and in the debug
// dump of the inverted matrix.
TEST_F(Reading, NanIsWrittenAlikeWhateverItsSign) {
    write_identity("c.fsc", 2);
    const std::string data = "-nan 1\ninf -inf\nNaN 0\n-inf 0\n";
    // -inf x 1 + 0 x 0 stays -inf; -inf x 0 is a NaN.
    const std::string scores = nan_line(2) + nan_line(2) + nan_line(2) + "-inf  nan\n";
    write("d.dat", data);
    RunResult r = run({"-f", "c.fsc", "-a", "d.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("d.sco"), scores);
    input = data;
    r = run({"-f", "c.fsc", "-a", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, scores);
    input.reset();
    // The NaN coefficient spreads over the first row of the inverse.
    write("n.fsc", "[STD]\n1 1\n[FSC_SORTED]\n2 -nan\n0 4\n");
    r = run({"-i", "--debug", "-f", "n.fsc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("fsc matrix after inverse:\n"
                         "  nan  nan\n"
                         "  0.00000e+000  2.50000e-001\n"),
              std::string::npos)
        << r.out;
}

struct MissingCase {
    std::vector<std::string> options;
    std::string row;
    std::string score;  // the row's line in the score file
    char warned;        // 'm' missing values, 's' a short row, 0 none
};

// nvars 3, identity coefficients: a missing value makes every score of its
// row nan; a column the include list leaves out is 0, never missing.
TEST_F(Reading, MissingValuesByRow) {
    write_identity("c.fsc", 3);
    const std::string one_two_zero = sco_line({1, 2, 0});
    const MissingCase cases[] = {
        {{}, "1 NA 3", nan_line(3), 'm'},
        {{}, "x 1 2", nan_line(3), 'm'},
        {{}, "x1 x2 x3", nan_line(3), 'm'},  // a header line
        {{}, "1,2,3", nan_line(3), 'm'},
        {{}, "1 2", one_two_zero, 's'},
        {{}, "1 2 # note", one_two_zero, 's'},
        {{}, "1 2 ;note", one_two_zero, 's'},
        {{}, "1 2 3 label", sco_line({1, 2, 3}), 0},
        {{}, " # note", sco_line({0, 0, 0}), 's'},
        {{}, "", sco_line({0, 0, 0}), 's'},
        {{"-b", "1,3"}, "1 NA 3", nan_line(3), 'm'},  // 1, 0, nan
        {{"-b", "1"}, "1 NA 3", sco_line({1, 0, 0}), 0},
        {{"-i"}, "1 NA", nan_line(3), 'm'},  // the inverse direction too
        {{"-i"}, "1 2", sco_line({1, 2, 0}), 0},  // a partial inverse: no warning
    };
    for (const MissingCase &c : cases) {
        write("d.dat", c.row + "\n");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-f", "c.fsc", "d.dat"});
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << c.row << "\n" << r.err;
        EXPECT_EQ(read(c.options == std::vector<std::string>{"-i"} ? "d.tad" : "d.sco"), c.score)
            << "'" << c.row << "'";
        const std::string warning =
            c.warned == 'm' ? "src/FILE.cpp:LINE:: warning: d.dat: 1 rows hold text where a "
                              "number should be, first at line 1; their missing values are nan\n"
            : c.warned == 's' ? "src/FILE.cpp:LINE:: warning: d.dat: 1 rows have fewer values "
                                "than the 3 variables, first at line 1; their missing values are 0\n"
                              : "";
        EXPECT_EQ(diag_text(r.err), warning) << "'" << c.row << "'";
    }
}

// The warning follows its file's Rows line, in quiet mode too, and a file
// without such rows has none.
TEST_F(Reading, MissingValuesWarningPerFile) {
    write_identity("c.fsc", 2);
    write("a.dat", "# header follows\nx y\n1 2\n3 NA\n");
    write("b.dat", "1 2\n3 4\n");
    const std::string warning = "src/FILE.cpp:LINE:: warning: a.dat: 2 rows hold text where a "
                                "number should be, first at line 2; their missing values are nan\n";
    for (bool quiet : {false, true}) {
        std::vector<std::string> args = {"-f", "c.fsc", "a.dat", "b.dat"};
        if (quiet)
            args.insert(args.begin(), "-q");
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(diag_text(r.err), warning) << "quiet " << quiet;
        EXPECT_EQ(read("a.sco"), nan_line(2) + sco_line({1, 2}) + nan_line(2));
        EXPECT_EQ(read("b.sco"), sco_line({1, 2}) + sco_line({3, 4}));
        if (quiet) {
            EXPECT_EQ(r.out, "Korvex: ext:.sco No mean available for this data!\n"
                             "cols:2 scores:2 rows:3 file:a.datrows:2 file:b.dat\n");
        }
    }
    if (windows_build())
        return;  // the order of the two streams is checked natively
    RunResult both = run_program({"/bin/sh", "-c", "exec " + shell_command() + " \"$@\" 2>&1",
                                  "sh", "-f", "c.fsc", "a.dat", "b.dat"});
    EXPECT_NE(diag_text(both.out).find("File:      a.dat\nRows:      3\n" + warning +
                                       "File:      b.dat\nRows:      2\n"),
              std::string::npos)
        << both.out;
}

TEST_F(Reading, CrlfDataFileReadsLikeLf) {
    write_identity("c.fsc", 2);
    write("d.dat", "1 2\r\n# c\r\n3\r\n\r\n");
    RunResult r = run({"-f", "c.fsc", "d.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("d.sco"), sco_line({1, 2}) + sco_line({3, 0}) + sco_line({0, 0}));
}

TEST_F(Reading, EmptyDataFileGivesEmptyScoreFile) {
    write_identity("c.fsc", 2);
    write("d.dat", "");
    write("e.dat", "# only\n# comments\n");
    RunResult r = run({"-f", "c.fsc", "d.dat", "e.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("File:      d.dat\nRows:      0\nFile:      e.dat\nRows:      0\n"),
              std::string::npos);
    EXPECT_TRUE(exists("d.sco"));
    EXPECT_EQ(read("d.sco"), "");
    EXPECT_EQ(read("e.sco"), "");
}

TEST_F(Reading, TooManyValuesStopsBeforeAnythingIsWritten) {
    write_identity("c.fsc", 5);
    write("a.dat", "1 2 3 4 5\n");
    write("b.dat", "1 2 3 4 5\n" + std::string(100000, '\n') + "1 2 3 4 5 6\n");
    RunResult r = run({"-f", "c.fsc", "a.dat", "b.dat"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "\nnumber of variables in std (5)\nand in b.dat (6) mismatch.\n");
    EXPECT_NE(r.out.find("Rows:      1\nFile:      b.dat\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Rows:      100002"), std::string::npos);
    EXPECT_TRUE(exists("a.sco"));  // the earlier file's result stays
    EXPECT_FALSE(exists("b.sco"));
}

TEST_F(Reading, FileLineComesBeforeOpenError) {
    write_identity("c.fsc", 2);
    RunResult r = run({"-f", "c.fsc", "missing.dat"});
    EXPECT_EQ(r.status, 1);
    const std::string last = "\nFile:      missing.dat\n";
    EXPECT_TRUE(r.out.size() >= last.size() &&
                r.out.compare(r.out.size() - last.size(), last.size(), last) == 0)
        << r.out;
    ExpectError(r.err, "opening missing.dat\n");
}

TEST_F(Reading, DirectoryAsDataFileIsAnError) {
    write_identity("c.fsc", 2);
    ASSERT_EQ(mkdir(path("d.dat").c_str(), 0755), 0);
    RunResult r = run({"-f", "c.fsc", "d.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: "), std::string::npos);
    EXPECT_FALSE(exists("d.sco"));
}

TEST_F(Reading, WideRowIsOneRow) {
    // 1200 values of 16 characters: a line of 19 KB.
    const size_t n = 1200;
    std::string fsc = "[STD]\n";
    for (size_t k = 0; k < n; k++)
        fsc += k ? " 1" : "1";
    fsc += "\n[FSC_SORTED]\n";
    for (size_t k = 0; k < n; k++) {
        fsc += "1 ";
        fsc += k == 0 ? "1 " : "0 ";
        fsc += k == n - 1 ? "1" : "0";
        for (size_t j = 3; j < n; j++)
            fsc += " 0";
        fsc += "\n";
    }
    write("c.fsc", fsc);
    std::string row;
    for (size_t k = 0; k < n; k++)
        row += k == n - 1 ? "3.0000000000000" : "1.0000000000000 ";
    ASSERT_GT(row.size(), 16384u);
    write("d.dat", row + "\n" + std::string(20000, ' ') + "5\n");
    RunResult r = run({"-f", "c.fsc", "d.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Rows:      2\n"), std::string::npos) << r.out;
    EXPECT_EQ(read("d.sco"), sco_line({1202, 1, 3}) + sco_line({5, 5, 0}));
}

// A data file is read once, also with debug traces: a FIFO, which can be read
// only once, gives every row exactly once, and the traces keep their order.
TEST_F(Reading, FifoWithDebugTracesGivesEveryRowOnce) {
    if (windows_build())
        GTEST_SKIP() << "no FIFO for a Windows program";
    write_identity("c.fsc", 2);
    ASSERT_EQ(mkfifo(path("f.dat").c_str(), 0600), 0);
    std::string rows, expect;
    for (int i = 1; i <= 3000; i++) {
        rows += std::to_string(i) + " " + std::to_string(-i) + (i % 1000 ? "\n" : "\n# c\n");
        expect += sco_line({double(i), double(-i)});
    }
    // The writer opens the FIFO when korvex opens it for reading, and
    // closes it after the last row; a second opening would find no writer.
    std::thread writer([&] {
        int fd = open(path("f.dat").c_str(), O_WRONLY);
        if (fd < 0)
            return;
        for (size_t at = 0; at < rows.size();) {
            ssize_t n = ::write(fd, rows.data() + at, rows.size() - at);
            if (n <= 0)
                break;
            at += (size_t)n;
        }
        close(fd);
    });
    RunResult r = run({"--debug", "-f", "c.fsc", "f.dat"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("File:      f.dat\nRows:      3000\n"), std::string::npos) << r.out;
    EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: debug: scanning file\n"
                                "src/FILE.cpp:LINE:: debug: reading file\n"
                                "src/FILE.cpp:LINE:: debug: standardize()\n"
                                "src/FILE.cpp:LINE:: debug: korvex()\n"
                                "src/FILE.cpp:LINE:: debug: writefile()\n");
    EXPECT_EQ(read("f.sco"), expect);
}
