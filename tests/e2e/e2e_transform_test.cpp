// Both directions end to end: the transforms' results in the score files,
// score file names, the inverted matrix, and the score file's safety rules.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "e2e_common.h"
#include "harness.h"

using Transform = E2E;

// The examples of the transforms are numeric_test's; these prove that the
// options and the coefficient file reach them: the mean, --no-mean-input,
// and the matrix's orientation (row times matrix).
TEST_F(Transform, ForwardWithAndWithoutMeanInput) {
    write("c.fsc", coeff_file({2, 4}, {1, 1}, {{1, 2}, {3, 4}}));
    write("a.dat", "3 5\n");
    RunResult r = run({"-f", "c.fsc", "a.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.sco"), sco_line({4, 6}));  // (1, 1) x fsc
    r = run({"--no-mean-input", "-f", "c.fsc", "a.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.sco"), sco_line({5.25, 8}));  // (1.5, 1.25) x fsc
}

TEST_F(Transform, InverseWithAndWithoutMeanOutput) {
    // fsc 2 0 / 0 4 inverts to 0.5 0 / 0 0.25.
    write("c.fsc", coeff_file({2, 4}, {1, 1}, {{2, 0}, {0, 4}}));
    write("a.sco", "2 4\n");
    RunResult r = run({"-i", "-f", "c.fsc", "a.sco"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.tad"), sco_line({3, 5}));
    r = run({"-i", "-m", "-f", "c.fsc", "a.sco"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.tad"), sco_line({2, 4}));
    // Without a mean in the file nothing is added, whatever the options.
    write("n.fsc", coeff_file({2, 4}, {}, {{2, 0}, {0, 4}}));
    r = run({"-i", "-f", "n.fsc", "a.sco"});
    EXPECT_EQ(read("a.tad"), sco_line({2, 4}));
}

// In the inverse direction the include list zeroes score columns before the
// product: fsc 1 0 0 / 0 1 0 / 1 0 2 inverts to 1 0 0 / 0 1 0 / -0.5 0 0.5,
// so the third score counts in the first output column too.
TEST_F(Transform, InverseWithIncludeList) {
    write("c.fsc", coeff_file({2, 4, 1}, {1, 1, 1}, {{1, 0, 0}, {0, 1, 0}, {1, 0, 2}}));
    write("a.sco", "2 4 6\n-2 0 1\n");
    RunResult r = run({"-i", "-a", "-f", "c.fsc", "a.sco"});
    EXPECT_EQ(r.status, 0) << r.err;
    // (2, 4, 6) x inverse = (-1, 4, 3), then times std plus mean.
    EXPECT_EQ(read("a.tad"), sco_line({-1, 17, 4}) + sco_line({-4, 1, 1.5}));
    r = run({"-i", "-a", "-b", "1,2", "-f", "c.fsc", "a.sco"});
    EXPECT_EQ(r.status, 0) << r.err;
    // (2, 4, 0) x inverse = (2, 4, 0); (-2, 0, 0) gives (-2, 0, 0).
    EXPECT_EQ(read("a.tad"), sco_line({5, 17, 1}) + sco_line({-3, 1, 1}));
}

TEST_F(Transform, OneScorePerLine) {
    write("c.fsc", coeff_file({1, 1}, {}, {{1, 2}, {3, 4}}));
    write("a.dat", "1 1\n2 0\n");
    RunResult r = run({"-s", "1", "-f", "c.fsc", "a.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.sco"), " 4.0000000e+000\n 2.0000000e+000\n");
}

TEST_F(Transform, ZeroRowsWriteTracesInOrder) {
    write("c.fsc", coeff_file({1, 1}, {}, identity(2)));
    write("a.dat", "");
    RunResult r = run({"--debug", "-f", "c.fsc", "a.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: debug: scanning file\n"
                                "src/FILE.cpp:LINE:: debug: reading file\n"
                                "src/FILE.cpp:LINE:: debug: standardize()\n"
                                "src/FILE.cpp:LINE:: debug: korvex()\n"
                                "src/FILE.cpp:LINE:: debug: writefile()\n");
    EXPECT_EQ(read("a.sco"), "");
    r = run({"--debug", "-i", "-f", "c.fsc", "a.dat"});
    EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: debug: matinv()\n"
                                "src/FILE.cpp:LINE:: debug: scanning file\n"
                                "src/FILE.cpp:LINE:: debug: reading file\n"
                                "src/FILE.cpp:LINE:: debug: korvex()\n"
                                "src/FILE.cpp:LINE:: debug: unstandardize()\n"
                                "src/FILE.cpp:LINE:: debug: writefile()\n");
}

TEST_F(Transform, DebugDumpOfInvertedMatrix) {
    write("c.fsc", coeff_file({1, 1}, {0, 0}, {{2, 0}, {0, -4}}));
    for (bool with_data : {false, true}) {
        // Row 1 is scaled by the pivot's reciprocal -0.25, so its 0 becomes -0.
        std::vector<std::string> args = {"-i", "--debug", "-f", "c.fsc"};
        if (with_data) {
            write("a.sco", "1 1\n");
            args.push_back("a.sco");
        }
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string expect = "Extension: .tad\nColumns:   2\nScores:    2\n"
                             "fsc matrix after inverse:\n"
                             "  5.00000e-001  0.00000e+000\n"
                             " -0.00000e+000 -2.50000e-001\n";
        if (with_data)
            expect += "File:      a.sco\nRows:      1\n";
        EXPECT_EQ(after_banner(r.out), expect);
    }
}

TEST_F(Transform, ExtensionRules) {
    write("c.fsc", coeff_file({1, 1}, {}, identity(2)));
    write("a.dat", "1 2\n");
    // The extension rule is score_extension's (scorefile_test); these prove
    // that the extension shown is the one the files get.
    struct {
        std::vector<std::string> args;
        const char *shown;
        const char *file;
    } cases[] = {
        {{"-i", "-e", ".sco"}, ".tad", "a.tad"},
        {{"-e", "txt"}, ".txt", "a.txt"},
        // Windows drops the trailing dot of a file name.
        {{"-e", ""}, ".", windows_build() ? "a" : "a."},
        {{"-i"}, ".tad", "a.tad"},
    };
    for (auto &c : cases) {
        std::filesystem::remove(path(c.file));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-f", "c.fsc", "a.dat"});
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("Extension: ") + c.shown + "\n"), std::string::npos);
        EXPECT_TRUE(exists(c.file)) << c.file;
    }
}

TEST_F(Transform, ScoreFileNames) {
    write("c.fsc", coeff_file({1}, {}, identity(1)));
    std::filesystem::create_directories(path("a.b"));
    std::filesystem::create_directories(path("dir"));
    // The naming rule is score_file_name's (scorefile_test); these prove the
    // files land there, with each system's path separators.
    struct {
        const char *data;
        const char *score;
    } cases[] = {
        {"run1.dat", "run1.sco"},
        {"./a.b/data", "a.b/data.sco"},
        {"dir/.hidden", "dir/.hidden.sco"},
    };
    for (auto &c : cases) {
        write(c.data, "7\n");
        RunResult r = run({"-f", "c.fsc", c.data});
        EXPECT_EQ(r.status, 0) << c.data << r.err;
        EXPECT_EQ(read(c.score), sco_line({7})) << c.data;
        std::filesystem::remove(path(c.score));
    }
    EXPECT_FALSE(exists("a.sco"));
    EXPECT_FALSE(exists(".sco"));
}

TEST_F(Transform, NeverOverwritesAnInput) {
    write("c.fsc", coeff_file({1}, {}, identity(1)));
    write("x.sco", "5\n");
    write("a.dat", "1\n");
    write("b.dat", "2\n");
    // The data file itself, a data file named later, the coefficient file,
    // and the same file under another name.
    RunResult r = run({"-f", "c.fsc", "x.sco"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "not overwriting input file x.sco\n");
    EXPECT_EQ(read("x.sco"), "5\n");
    // The file was read and counted first, as for any score file error.
    EXPECT_NE(r.out.find("File:      x.sco\nRows:      1\n"), std::string::npos) << r.out;

    r = run({"-f", "c.fsc", "b.dat", "a.dat", "a.sco"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(exists("b.sco"));  // written before the refusal
    ExpectError(r.err, "not overwriting input file a.sco\n");

    write("c.sco", read("c.fsc"));
    r = run({"-f", "c.sco", "c.dat"});
    EXPECT_EQ(r.status, 1);

    std::filesystem::remove(path("b.sco"));
    std::filesystem::create_symlink("b.dat", path("link.sco"));
    write("link.dat", "3\n");
    r = run({"-f", "c.fsc", "b.dat", "link.dat"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "not overwriting input file link.sco\n");
    EXPECT_EQ(read("b.dat"), "2\n");
}

TEST_F(Transform, FailedWriteKeepsTheOldFile) {
    write("c.fsc", coeff_file({1}, {}, identity(1)));
    // A target that is a directory.
    write("d.dat", "1\n");
    ASSERT_EQ(mkdir(path("d.sco").c_str(), 0755), 0);
    RunResult r = run({"-f", "c.fsc", "d.dat"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "writing d.sco\n");
    EXPECT_TRUE(std::filesystem::is_directory(path("d.sco")));

    // A full disk, imitated by a file size limit on the process.
    std::string rows;
    for (int i = 0; i < 2000; i++)
        rows += std::to_string(i) + "\n";
    write("e.dat", rows);
    write("e.sco", "old\n");
    max_file_size = 4096;
    r = run({"-f", "c.fsc", "e.dat"});
    max_file_size = -1;
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "writing e.sco\n");
    EXPECT_EQ(read("e.sco"), "old\n");
    // No temporary file is left behind.
    for (auto &entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "c.fsc" || name == "d.dat" || name == "d.sco" || name == "e.dat" ||
                    name == "e.sco" || name == "logfile" || name == "bin")
            << name;
    }
}

TEST_F(Transform, RowErrorComesBeforeWriteError) {
    write("c.fsc", coeff_file({1}, {}, identity(1)));
    std::string rows;
    for (int i = 0; i < 5000; i++)
        rows += std::to_string(i) + "\n";
    write("e.dat", rows + "1 2\n");
    write("e.sco", "old\n");
    max_file_size = 4096;  // writing fails long before the bad row is read
    RunResult r = run({"-f", "c.fsc", "e.dat"});
    max_file_size = -1;
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "\nnumber of variables in std (1)\nand in e.dat (2) mismatch.\n");
    EXPECT_EQ(r.out.find("Rows:"), std::string::npos);
    EXPECT_EQ(read("e.sco"), "old\n");
}

// Rows are read and written in blocks; with debug traces the file is read
// twice. Neither changes a byte of the score file.
TEST_F(Transform, ManyBlocksWithAndWithoutTraces) {
    write("c.fsc", coeff_file({2, 0.5}, {1, -1}, {{0.5, -0.25}, {0.125, 2}}));
    std::string rows;
    for (int i = 0; i < 140000; i++) {
        rows += std::to_string(i % 977) + "." + std::to_string(i % 13) + " -" + std::to_string(i % 31);
        rows += i % 5000 == 0 ? "\n# comment\n\n" : "\n";
    }
    write("a.dat", rows);
    RunResult r = run({"-f", "c.fsc", "a.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string plain = read("a.sco");
    EXPECT_NE(r.out.find("Rows:      140028\n"), std::string::npos) << r.out;
    r = run({"--debug", "-f", "c.fsc", "a.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("a.sco"), plain);
    // A row after a block boundary is the same as that row on its own.
    write("b.dat", "88.1 -13\n");  // row 65547 of a.dat
    r = run({"-f", "c.fsc", "b.dat"});
    size_t line = 0, at = 0;
    for (; line < 65547 + 14; line++)  // 14 empty rows come before it
        at = plain.find('\n', at) + 1;
    EXPECT_EQ(plain.substr(at, plain.find('\n', at) + 1 - at), read("b.sco"));
}

TEST_F(Transform, SingularMatrixInInverseDirection) {
    write("c.fsc", coeff_file({1, 1}, {}, {{1, 2}, {2, 4}}));
    write("a.sco", "1 1\n");
    RunResult r = run({"-i", "-f", "c.fsc", "a.sco"});
    EXPECT_EQ(r.status, 1);
    ExpectError(r.err, "fsc matrix in c.fsc is singular\n");
    EXPECT_EQ(r.out.find("File:"), std::string::npos);
    EXPECT_FALSE(exists("a.tad"));
}

TEST_F(Transform, RoundTripGivesTheDataBack) {
    const std::vector<std::vector<double>> fsc = {{0.5, -0.2, 0.1, 0.3},
                                                  {0.1, 0.6, -0.3, 0.2},
                                                  {-0.4, 0.2, 0.7, 0.1},
                                                  {0.2, 0.1, 0.2, -0.8}};
    write("c.fsc", coeff_file({1.5, 20, 0.25, 3}, {10, -100, 0.5, 7}, fsc));
    std::string data;
    std::vector<std::vector<double>> rows;
    srand(7);
    for (int i = 0; i < 50; i++) {
        std::vector<double> row = {10 + (rand() % 1000) / 100.0, -100.0 + rand() % 400,
                                   (rand() % 1000) / 1000.0, 7 + (rand() % 200 - 100) / 10.0};
        rows.push_back(row);
        char buf[200];
        snprintf(buf, sizeof buf, "%.6f\t%.6f %.6f  %.6f\n", row[0], row[1], row[2], row[3]);
        data += buf;
    }
    write("a.dat", data);
    RunResult r = run({"-a", "-f", "c.fsc", "a.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"-a", "-i", "-f", "c.fsc", "a.sco"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string back = read("a.tad");
    const char *p = back.c_str();
    for (auto &row : rows)
        for (double expect : row) {
            char *end;
            double got = strtod(p, &end);
            ASSERT_NE(end, p);
            p = end;
            EXPECT_NEAR(got, expect, 1e-6 * std::max(1.0, std::fabs(expect)));
        }
}
