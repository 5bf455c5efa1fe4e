// The coefficient file: both layouts, sections in any order, and every
// consistency error with the numbers it prints.
#include "e2e_common.h"
#include "harness.h"

using Coeffs = E2E;

struct GoodFile {
    const char *name;
    const char *text;
    const char *summary;    // standard output after the extension line
    const char *score;      // a.sco for the data row "1 2 3" with -a
};

// Every good file here describes std 2 4 8 (or its -g form), mean 1 1 1 where
// present and the identity, so the score line shows what was read.
TEST_F(Coeffs, LayoutsAndSectionOrders) {
    const char *with_mean = "Columns:   3\nScores:    3\n";
    const char *no_mean = "No mean available for this data!\nColumns:   3\nScores:    3\n";
    const GoodFile cases[] = {
        {"fsc first", "[FSC_SORTED]\n1 0 0\n0 1 0\n0 0 1\n[STD]\n2 4 8\n[MEAN]\n1 1 1\n",
         with_mean, " 0.0000000e+000  2.5000000e-001  2.5000000e-001\n"},
        {"std first", "[STD]\n2 4 8\n[FSC_SORTED]\n1 0 0\n0 1 0\n0 0 1\n", no_mean,
         " 5.0000000e-001  5.0000000e-001  3.7500000e-001\n"},
        {"tags inside text, comments between tag and data",
         "[title] [MEAN] of the sample\n# c\n1 1 1\nsee [STD] below\n;c\n2 4 8\n"
         "[FSC_SORTED] sorted\n#c\n1 0 0\n0 1 0\n!c\n0 0 1\n[std]\n9\n",
         with_mean, " 0.0000000e+000  2.5000000e-001  2.5000000e-001\n"},
        {"legacy", "1 0 0\n0 1 0\n0 0 1\n\n2 4 8\n1 1 1\nnot read\n", with_mean,
         " 0.0000000e+000  2.5000000e-001  2.5000000e-001\n"},
        {"legacy with comments", "# title\n1 0 0\n;x\n0 1 0\n0 0 1\nignored\n!x\n2 4 8\n1 1 1\n",
         with_mean, " 0.0000000e+000  2.5000000e-001  2.5000000e-001\n"},
        {"blank before bracket is legacy", " [x]\n0 1 0\n0 0 1\n", nullptr, nullptr},
        {"later sections replace earlier ones",
         "[STD]\n9 9 9\n[MEAN]\n5 5 5\n[FSC_SORTED]\n1 0 0\n0 1 0\n0 0 1\n[STD]\n2 4 8\n"
         "[MEAN]\n1 1 1\n",
         with_mean, " 0.0000000e+000  2.5000000e-001  2.5000000e-001\n"},
    };
    write("a.dat", "1 2 3\n");
    for (const GoodFile &c : cases) {
        write("c.fsc", c.text);
        RunResult r = run({"-f", "c.fsc", "-a", "a.dat"});
        if (!c.summary) {  // " [x]" is a legacy matrix row of no values
            EXPECT_EQ(r.status, 1) << c.name;
            continue;
        }
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(after_banner(r.out), std::string("Extension: .sco\n") + c.summary +
                                           "File:      a.dat\nRows:      1\n")
            << c.name;
        EXPECT_EQ(read("a.sco"), c.score) << c.name;
    }
}

// Both directions scale by the smallest deviation: forward divides by it,
// inverse multiplies by it.
TEST_F(Coeffs, GlobalUsesSmallestDeviation) {
    write("c.fsc", "[STD]\n2.0 0.5 1.5\n[FSC_SORTED]\n1 0 0\n0 1 0\n0 0 1\n");
    write("a.dat", "1 2 3\n");
    RunResult r = run({"-g", "-f", "c.fsc", "a.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.sco"), sco_line({2, 4, 6}));
    r = run({"-i", "-g", "-f", "c.fsc", "a.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.tad"), sco_line({0.5, 1, 1.5}));
    r = run({"-i", "-f", "c.fsc", "a.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.tad"), sco_line({2, 1, 4.5}));
}

struct BadFile {
    const char *name;
    const char *text;
    const char *message;  // after "src/FILE.cpp:LINE:: error: "
};

TEST_F(Coeffs, ConsistencyErrors) {
    const BadFile cases[] = {
        {"std label after matrix", "[FSC_SORTED]\n1 0 0\n0 1 0\n0 0 1\n[STD]\nstd: 1 2 3\n",
         "\nnumber of fsc (3) and\nnumber of std (0) is missmatched\n"},
        {"matrix wider than std", "[STD]\n1 1\n[FSC_SORTED]\n1 0 0\n0 1 0\n0 0 1\n",
         "\nnumber of std (2) and\nnumber of fsc (3) is missmatched\n"},
        {"mean after matrix", "[FSC_SORTED]\n1 0\n0 1\n[MEAN]\n1 2 3\n",
         "\nnumber of fsc (2) and\nnumber of mean (3) is missmatched\n"},
        {"blank line among rows", "[FSC_SORTED]\n1 0 0\n\n0 1 0\n0 0 1\n",
         "\nnumber of read (0) and\nnumber of expected (3) is missmatched\n"},
        {"row too wide", "[FSC_SORTED]\n1 0 0\n0 1 0 5\n0 0 1\n",
         "\nnumber of read (4) and\nnumber of expected (3) is missmatched\n"},
        {"too few rows", "[FSC_SORTED]\n1 0 0\n0 1 0\n",
         "\nnumber of columns (3) and\nnumber of rows (2) is missmatched\n"},
        {"std tag on last line", "[FSC_SORTED]\n1\n[STD]\n# trailing comment\n",
         "Unexpected end of file\n"},
        {"mean tag on last line", "[MEAN]", "Unexpected end of file\n"},
        {"matrix tag on last line", "[STD]\n1\n[FSC_SORTED]\n", "Unexpected end of file\n"},
        {"legacy ends after matrix", "1 0\n0 1\n", "Unexpected end of file\n"},
        {"legacy ends before mean", "1 0\n0 1\n\n1 1\n", "Unexpected end of file\n"},
        {"empty legacy file", "", "Unexpected end of file\n"},
        {"comment-only legacy file", "# nothing\n; here\n", "Unexpected end of file\n"},
        // Orders that a check at arrival cannot see are refused at the end.
        {"empty std before matrix", "[STD]\n\n[FSC_SORTED]\n1 0\n0 1\n",
         "\nnumber of std (0) and\nnumber of fsc (2) is missmatched\n"},
        {"mean before std and matrix", "[MEAN]\n1 2\n[STD]\n1 1 1\n[FSC_SORTED]\n1 0 0\n0 1 0\n0 0 1\n",
         "\nnumber of fsc (3) and\nnumber of mean (2) is missmatched\n"},
        {"std before mean and matrix", "[STD]\n1 1 1\n[MEAN]\n1 2\n[FSC_SORTED]\n1 0\n0 1\n",
         "\nnumber of std (3) and\nnumber of fsc (2) is missmatched\n"},
        {"legacy empty first row", "\n1 0\n0 1\nx\n1 1\n1 1\n",
         "\nnumber of std (2) and\nnumber of fsc (0) is missmatched\n"},
    };
    for (const BadFile &c : cases) {
        write("c.fsc", c.text);
        write("a.dat", "1 2 3\n");
        RunResult r = run({"-f", "c.fsc", "a.dat"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(diag_text(r.err), std::string("src/FILE.cpp:LINE:: error: ") + c.message)
            << c.name;
        EXPECT_EQ(r.out.find("File:"), std::string::npos) << c.name;
        EXPECT_FALSE(exists("a.sco")) << c.name;
        EXPECT_EQ(read("a.dat"), "1 2 3\n");
    }
}

TEST_F(Coeffs, MissingSectionsEndAfterSummary) {
    for (const char *text : {"[STD]\n1 1\n", "[FSC_SORTED]\n1 0\n0 1\n[MEAN]\n0 0\n"}) {
        write("c.fsc", text);
        RunResult r = run({"-f", "c.fsc"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Columns:   2\nScores:    2\n"), std::string::npos) << r.out;
        ExpectError(r.err, "no [STD] or [FSC_SORTED] in c.fsc\n");
    }
}

// A file whose items hold no values sets no variables: refused after the
// summary, where missing sections are, instead of writing empty score lines.
TEST_F(Coeffs, NoVariablesEndAfterSummary) {
    for (const char *text : {"[STD]\n\n[FSC_SORTED]\n\n", "[FSC_SORTED]\n\n[STD]\nstd: none\n",
                             "\n\n\n\n"}) {
        write("c.fsc", text);
        write("a.dat", "1 2 3\n");
        for (const char *direction : {"-a", "-i"}) {
            RunResult r = run({direction, "-f", "c.fsc", "a.dat"});
            EXPECT_EQ(r.status, 1) << text;
            EXPECT_NE(r.out.find("Columns:   0\nScores:    0\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("File:"), std::string::npos) << r.out;
            EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: error: no variables in c.fsc\n")
                << text;
            EXPECT_FALSE(exists("a.sco") || exists("a.tad")) << text;
        }
    }
}

// A legacy file of a 3,000 x 3,000 identity (18 MB of text, 72 MB of
// doubles) under a 100 MB address-space limit: the inverse direction needs
// the whole matrix, and the request that fails is reported in full; the
// forward direction keeps only the columns of its three scores and succeeds.
TEST_F(Coeffs, AllocationErrorGivesTheFullSize) {
#ifdef KORVEX_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
#else
    if (windows_build())
        GTEST_SKIP() << "the limit is set by a POSIX shell";
    if (emulated())
        GTEST_SKIP() << "qemu-user needs address space of its own for its code translation";
    const size_t n = 3000;
    // n values: `one` in column `at`, `other` elsewhere.
    auto row = [&](size_t at, char one, char other) {
        std::string r(2 * n, ' ');
        for (size_t k = 0; k < n; k++)
            r[2 * k] = k == at ? one : other;
        r.back() = '\n';
        return r;
    };
    std::string text;
    for (size_t i = 0; i < n; i++)
        text += row(i, '1', '0');
    // The ignored line, the deviations, the means.
    write("c.fsc", text + "\n" + row(0, '1', '1') + row(0, '0', '0'));
    write("a.dat", "1 2 3\n");
    // One thread: further threads take address space of their own (a
    // stack, the rows in flight), so the request that fails comes earlier.
    setenv("KORVEX_THREADS", "1");
    auto limited = [&](const char *direction) {
        return run_program({"/bin/sh", "-c", "ulimit -v 100000 && exec \"$0\" \"$@\"", program(),
                            direction, "-f", "c.fsc", "a.dat"});
    };
    RunResult inverse = limited("-i");
    EXPECT_EQ(inverse.status, 1);
    ExpectError(inverse.err, "allocating 72000000 bytes\n");
    EXPECT_FALSE(exists("a.tad"));
    RunResult forward = limited("-s3");
    EXPECT_EQ(forward.status, 0) << forward.err;
    EXPECT_EQ(read("a.sco"), sco_line({1, 2, 3}));
#endif
}

TEST_F(Coeffs, UnreadableCoefficientFile) {
    RunResult r = run({"-f", "nope.fsc"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "opening nope.fsc\n");
}
