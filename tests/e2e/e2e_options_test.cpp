// The command line: every option of the table, upper-case letters,
// abbreviations, the -s spellings, the include-list check, the extension
// forms, "--", a lone "-" and strict POSIX processing.
//
// Settings show in the extension line (help printed directly with --more and
// no coefficient file), in the run log's argument order, in the summary lines
// for a real coefficient file, and in the data files the run opens.
#include <unistd.h>

#include "e2e_common.h"
#include "harness.h"

class Options : public E2E {
protected:
    // The arguments of the only run-log entry, after the date and time
    // and the program path.
    std::string logged_args() {
        std::string log = read("logfile");
        std::string prefix(" ");
        prefix += argv0_seen(program());
        struct tm tm;
        size_t date = run_log_date(log, tm);
        EXPECT_EQ(log.find('\n'), log.size() - 1) << "one entry: " << log;
        EXPECT_NE(date, 0u) << log;
        EXPECT_EQ(log.compare(date, prefix.size(), prefix), 0) << log;
        return log.size() > date + prefix.size() ? log.substr(date + prefix.size()) : log;
    }

    // A sectioned coefficient file of n variables: std 1, mean 0, identity.
    void write_fsc(const std::string &name, size_t n) {
        write(name, coeff_file(std::vector<double>(n, 1.0), std::vector<double>(n, 0.0), identity(n)));
    }

    // The run ended on "opening <file>".
    void expect_opening_error(const RunResult &r, const std::string &file, const std::string &label) {
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(diag_text(r.err), "src/FILE.cpp:LINE:: error: opening " + file + "\n") << label;
    }
};

// Settings that show in the extension line; with --more and no coefficient
// file the help follows it directly.
TEST_F(Options, ExtensionLineReflectsDirectionQuietAndExtension) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "Extension: .sco\n"},
        {{"-i"}, "Extension: .tad\n"},
        {{"-I"}, "Extension: .tad\n"},
        {{"--inv"}, "Extension: .tad\n"},
        {{"--inverse"}, "Extension: .tad\n"},
        // The forms of -e; the extension rule itself is score_extension's
        // (scorefile_test).
        {{"-e", "txt"}, "Extension: .txt\n"},
        {{"-Etxt"}, "Extension: .txt\n"},
        {{"--extension=out"}, "Extension: .out\n"},
        {{"--ext", "a.b"}, "Extension: .a.b\n"},
        {{"-e", "x", "-e", "y"}, "Extension: .y\n"},
        {{"-i", "-e", "sco"}, "Extension: .tad\n"},
        {{"-q"}, "ext:.sco "},
        {{"--q"}, "ext:.sco "},
        {{"--silence"}, "ext:.sco "},
        {{"-iq"}, "ext:.tad "},
        {{"-Qi"}, "ext:.tad "},
        // Accepted options that change nothing visible here.
        {{"-b", "1,3-5", "-m", "-M", "-g", "-G", "-x", "-X", "--debug", "--no-mean-input",
          "--no-mean-o", "--allow", "--glob", "-s", "5", "--all", "-B", ""},
         "Extension: .sco\n"},
        {{"-b", " ,-0123456789"}, "Extension: .sco\n"},
        {{"a.dat", "--", "-i"}, "Extension: .sco\n"},
    };
    for (auto &[args, line] : cases) {
        std::vector<std::string> argv = {"--more"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string label = ::testing::PrintToString(args);
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(r.err, "") << label;
        std::string rest = line.back() == ' ' ? r.out : after_banner(r.out);
        std::string head = line.back() == ' ' ? "Korvex: " + line : line;
        EXPECT_EQ(rest.rfind(head + "\nUsage: ", 0), 0u) << label << ":\n" << r.out;
    }
}

// Which characters are refused is include_list's rule (include_list_test).
TEST_F(Options, IncludeListWithOtherCharacterEndsBeforeAnythingIsPrinted) {
    RunResult r = run({"-f", "x.fsc", "-b", "1;2", "a.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ExpectError(r.err, "option -b: \"1;2\" may hold only digits, '-', ',' and blanks\n");
    EXPECT_FALSE(exists("logfile"));
    // The long form is checked the same way.
    r = run({"--include-scores=1;2", "-f", "x.fsc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("option -b: \"1;2\""), std::string::npos) << r.err;
}

// The run log shows the arguments in the order the parser left them: data
// file names behind the options. The run then stops at the missing
// coefficient file, which shows which file the options named.
TEST_F(Options, DataFileNamesMoveBehindOptionsUnlessStrictPosix) {
    struct Case {
        std::vector<std::string> args;
        bool strict;
        std::string extension_line;
        std::string logged;  // "" when no entry is written
    };
    const Case cases[] = {
        {{"-I", "-F", "x.fsc", "a.dat"}, false, "Extension: .tad\n", " -I -F x.fsc a.dat\n"},
        {{"a.dat", "-f", "x.fsc", "b.dat"}, false, "Extension: .sco\n", " -f x.fsc a.dat b.dat\n"},
        {{"a.dat", "-if", "x.fsc", "b.dat", "-q"}, false, "", " -if x.fsc -q a.dat b.dat\n"},
        {{"-f", "x.fsc", "--", "-a.dat", "-i"}, false, "Extension: .sco\n",
         " -f x.fsc -- -a.dat -i\n"},
        {{"-f", "x.fsc", "a.dat", "-i"}, true, "Extension: .sco\n", " -f x.fsc a.dat -i\n"},
        {{"a.dat", "-f", "x.fsc"}, true, "Extension: .sco\n", ""},
    };
    for (const Case &c : cases) {
        std::string label = ::testing::PrintToString(c.args) + (c.strict ? " strict" : "");
        if (c.strict)
            setenv("POSIXLY_CORRECT", "1");
        else
            unsetenv("POSIXLY_CORRECT");
        unlink(path("logfile").c_str());
        unlink(path("pager.out").c_str());
        RunResult r = run(c.args);
        if (c.logged.empty()) {
            // The loop stopped at a.dat: no coefficient file, so the help.
            EXPECT_EQ(r.status, 1) << label;
            EXPECT_EQ(after_banner(r.out), c.extension_line) << label;
            EXPECT_NE(pager_output(), "") << label;
            EXPECT_FALSE(exists("logfile")) << label;
            continue;
        }
        expect_opening_error(r, "x.fsc", label);
        if (!c.extension_line.empty())
            EXPECT_EQ(after_banner(r.out), c.extension_line) << label;
        else
            EXPECT_EQ(r.out, "Korvex: ext:.tad ") << label;
        EXPECT_EQ(logged_args(), c.logged) << label;
    }
}

TEST_F(Options, LastCoefficientFileOptionCounts) {
    RunResult r = run({"-f", "one.fsc", "--fsc=two.fsc", "-F", "three.fsc"});
    expect_opening_error(r, "three.fsc", "-F last");
    r = run({"--fsc-file", "four.fsc"});
    expect_opening_error(r, "four.fsc", "--fsc-file");
}

// The following need the coefficient file reader: the score count shows in
// the summary after the clamp to the 20 variables of the file. The forms of
// the option are here, the number's conversion is parse_score_count's
// (options_test); a few conversions prove it is the one used.
TEST_F(Options, ScoreCountSpellingsAndClamp) {
    write_fsc("x.fsc", 20);
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 3},
        {{"-s", "5"}, 5},
        {{"-s5"}, 5},
        {{"-S", "7"}, 7},
        {{"--scores=5"}, 5},
        {{"--scores", "5"}, 5},
        {{"--sc=6"}, 6},
        {{"-s", "0"}, 3},
        {{"-s", "0x10"}, 16},
        {{"-s", "-4294967295"}, 1},  // -n is taken modulo 2^32
        {{"-s", "-1"}, 20},
        {{"-s", "1000"}, 20},
        {{"-s", "20"}, 20},
        {{"-a"}, 20},
        {{"-A"}, 20},
        {{"--all"}, 20},
        {{"-s", "2", "-a"}, 20},
        {{"--allow_fewer_scores"}, 3},
    };
    for (auto &[args, scores] : cases) {
        std::vector<std::string> argv = {"-f", "x.fsc"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string label = ::testing::PrintToString(args);
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 0) << label << ": " << r.err;
        EXPECT_EQ(after_banner(r.out), "Extension: .sco\nColumns:   20\nScores:    " +
                                           std::to_string(scores) + "\n")
            << label;
    }
}

TEST_F(Options, GroupedShortOptionsAndQuietSummary) {
    write_fsc("x.fsc", 20);
    RunResult r = run({"-qs5", "-f", "x.fsc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Korvex: ext:.sco cols:20 scores:5 \n");
    r = run({"-qaF", "x.fsc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Korvex: ext:.sco cols:20 scores:20 \n");
}

// -b hands its list on to the include list (echoed before the summary).
TEST_F(Options, IncludeListReachesTheRun) {
    write_fsc("x.fsc", 20);
    RunResult r = run({"-f", "x.fsc", "-b", "1,3-5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_banner(r.out), "Extension: .sco\n1, 3-5, \nColumns:   20\nScores:    3\n");
    r = run({"-f", "x.fsc", "--include-scores="});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_banner(r.out), "Extension: .sco\n\nColumns:   20\nScores:    3\n");
}

// "--" and a lone "-": the names after them are data files, opened in order.
TEST_F(Options, DashNamesAreDataFiles) {
    write_fsc("x.fsc", 20);
    RunResult r = run({"-f", "x.fsc", "--", "-a.dat"});
    EXPECT_EQ(after_banner(r.out),
              "Extension: .sco\nColumns:   20\nScores:    3\nFile:      -a.dat\n");
    expect_opening_error(r, "-a.dat", "--");
    // A lone "-" is standard input (here the null device: no rows); it moves
    // behind the options too. Progress then goes to standard error.
    unlink(path("logfile").c_str());
    r = run({"-", "-f", "x.fsc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(after_banner(r.err),
              "Extension: .sco\nColumns:   20\nScores:    3\nFile:      -\nRows:      0\n");
    EXPECT_EQ(logged_args(), " -f x.fsc -\n");
    r = run({"a.dat", "-f", "x.fsc", "b.dat"});
    EXPECT_EQ(after_banner(r.out),
              "Extension: .sco\nColumns:   20\nScores:    3\nFile:      a.dat\n");
    expect_opening_error(r, "a.dat", "a.dat first");
}
