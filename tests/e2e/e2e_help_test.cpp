// The help text: written into the pager `more` (status 1), printed directly
// when there is no pager (status 1) or with --more (status 0).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace fs = std::filesystem;

class Help : public E2E {
protected:
    // The maintainer's name as the banner gives it ("... by <name>").
    std::string maintainer() {
        RunResult r = run({"--more"});
        std::string banner = r.out.substr(0, r.out.find('\n'));
        size_t by = banner.find(" by ");
        EXPECT_NE(by, std::string::npos) << banner;
        return by == std::string::npos ? "" : banner.substr(by + 4);
    }

    // Everything the help prints, for a program called `name`.
    std::string help(const std::string &name) {
        return "\nUsage: " + name +
               " -i -s # -f <file.fsc> file1 [file2 ...]\n"
               "options:\n"
               "  -a, --all                 Get as many scores in output as nr. of variables.\n"
               "                            (Applies to normal korvex).\n"
               "  -f, --fsc-file=file.fsc   File with factor score coefficients from velmar.\n"
               "  -i, --inverse             Reverses the action.\n"
               "  -e, --extension=ext       New extension for score files.\n"
               "                            Default .sco  or .tad for inverse.\n"
               "  -b, --include-scores=\"1,2,5-6\"\n"
               "                            Include only supplied scores and\n"
               "                            zero remaining scores (applies to inverse korvex).\n"
               "  -m, --no-mean-output      Don't add mean to output (inverse).\n"
               "  -n, --no-mean-input       Don't subtract mean from input (forward).\n"
               "  -g, --global              Use the smallest std.dev. for normalization\n"
               "  -q, --quiet,--silence     Make the program quiet\n"
               "  -h, --help                Shows this help.\n"
               "  -s, --scores=#            How many scores we get (default 3).\n"
               "  -V, --version             Shows the version line and exits.\n"
               "      --csv                 Read and write tables with a header line (CSV);\n"
               "                            columns are found by the names in file.fsc.\n"
               "      --sep=C               Separator of the tables: , ; | tab space (default ,).\n"
               "      --decimal=C           Decimal mark of the tables: . or , (default .).\n"
               "      --na=LIST             Missing values (default \"\",NA,NaN,nan,NULL,.).\n"
               "      --keep=LIST           Columns copied in front of the scores, such as id.\n"
               "      --row-names=WHEN      Rows begin with a name the header lacks: auto\n"
               "                            (quoted, as R writes them), yes or no.\n"
               "      --encoding=NAME       Encoding of the data files without a byte order mark:\n"
               "                            utf-8 (default), latin1, cp1252, macroman, utf-16.\n"
               "\n"
               "Takes a data file and a file with\n"
               "factor score coefficients and\n"
               "produces eigenvalues.\n"
               "With option -i this process is reversed.\n"
               "The program takes a file with eigenvalues\n"
               "and a file with factor score coefficients and\n"
               "produces a data file.\n"
               "Copyright (C) " +
               maintainer() +
               "\n"
               "korvex comes with ABSOLUTELY NO WARRANTY.\n";
    }

    // The name the usage line gives for the program started as `path`: the
    // part after the last '/'. Under Wine the program sees a Windows path,
    // which holds no '/' and is printed whole.
    std::string usage_name(const std::string &path) const {
        return windows_build() ? argv0_seen(path) : fs::path(path).filename().string();
    }
    std::string program_name() const { return usage_name(program()); }

    // A copy of the program under `relative` in the test directory (a copy,
    // not a link, so that nothing can reach the original by its name).
    std::string copy_program(const std::string &relative) {
        std::string target = path(relative);
        fs::create_directories(fs::path(target).parent_path());
        fs::copy_file(program(), target);
        return target;
    }

    void remove_pager_output() { unlink(path("pager.out").c_str()); }
};

struct HelpCase {
    std::vector<std::string> args;
    const char *complaint;  // part of the parser's complaint, "" for none
    // The same complaint in the words of the MinGW-w64 runtime's parser.
    const char *windows_complaint = "";
};

TEST_F(Help, HelpOptionAndRejectedOptionsGoThroughPagerWithStatusOne) {
    const HelpCase cases[] = {
        {{"-h"}, ""},
        {{"-H"}, ""},
        {{"--help"}, ""},
        {{"--h"}, ""},
        {{"-?"}, ""},
        {{"-f", "x.fsc", "-h", "a.dat"}, ""},
        {{"-n"}, "invalid option -- 'n'", "unknown option -- n\n"},
        {{"-z"}, "invalid option -- 'z'", "unknown option -- z\n"},
        {{"-v"}, "invalid option -- 'v'", "unknown option -- v\n"},  // only -V is the version
        {{"--bogus"}, "unrecognized option '--bogus'", "unknown option -- bogus\n"},
        {{"--no-mean"}, "option '--no-mean' is ambiguous", "ambiguous option -- no-mean\n"},
        {{"--al"}, "option '--al' is ambiguous", "ambiguous option -- al\n"},
        {{"--s"}, "option '--s' is ambiguous", "ambiguous option -- s\n"},
        {{"--inverse=1"}, "option '--inverse' doesn't allow an argument",
         "option doesn't take an argument -- inverse\n"},
        {{"-f"}, "option requires an argument -- 'f'", "option requires an argument -- f\n"},
        {{"--scores"}, "option '--scores' requires an argument",
         "option requires an argument -- scores\n"},
        {{"-h", "--more"}, ""},  // the help acts before --more is seen
        {{"-h", "-b", "1;2"}, ""},  // options after the help are not looked at
        {{"--bogus", "--more"}, "unrecognized option '--bogus'", "unknown option -- bogus\n"},
    };
    const std::string expected = help(program_name());
    for (const HelpCase &c : cases) {
        std::string label = ::testing::PrintToString(c.args);
        remove_pager_output();
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(r.out, "") << label << ": nothing before the help";
        EXPECT_EQ(pager_output(), expected) << label;
        if (*c.complaint && windows_build())
            EXPECT_EQ(r.err, program_name() + ": " + c.windows_complaint) << label;
        else if (*c.complaint)
            EXPECT_NE(r.err.find(c.complaint), std::string::npos) << label << ": " << r.err;
        else
            EXPECT_EQ(r.err, "") << label;
        EXPECT_FALSE(exists("logfile")) << label;
    }
}

TEST_F(Help, MoreBeforeHelpPrintsDirectlyWithStatusZero) {
    const std::vector<std::vector<std::string>> cases = {
        {"--more", "-h"},
        {"--more", "-?"},
        {"--more", "--help"},
        {"--more", "-n"},  // a rejected option shows the help the same way
        {"--mo", "-f", "x.fsc", "-h"},
    };
    const std::string expected = help(program_name());
    for (const auto &args : cases) {
        std::string label = ::testing::PrintToString(args);
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(r.out, expected) << label;
        EXPECT_FALSE(exists("pager.out")) << label;
        EXPECT_FALSE(exists("logfile")) << label;
    }
}

// -V and --version print the banner line alone on standard output and exit
// 0, wherever they stand among the options; what follows them is not looked
// at, and nothing is logged, read or written.
TEST_F(Help, VersionOptionPrintsTheBannerLineWithStatusZero) {
    RunResult normal = run({"--more"});
    const std::string banner = normal.out.substr(0, normal.out.find('\n') + 1);
    ASSERT_EQ(banner.rfind("korvex Version ", 0), 0u) << normal.out;
    write("x.fsc", "garbage\n");
    write("a.dat", "1 2 3\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--version"},
        {"-V"},
        {"--vers"},  // an unambiguous abbreviation
        {"-q", "-V"},  // the banner line, not the quiet form
        {"--more", "--version"},
        {"-V", "--bogus"},
        {"-V", "-h"},
        {"-f", "x.fsc", "-V", "a.dat"},
        {"--sep=;", "-V"},  // ends the loop before the check of --csv
    };
    for (const auto &args : cases) {
        std::string label = ::testing::PrintToString(args);
        remove_pager_output();
        RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(r.out, banner) << label;
        EXPECT_EQ(r.err, "") << label;
        EXPECT_FALSE(exists("pager.out")) << label;
        EXPECT_FALSE(exists("logfile")) << label;
        EXPECT_FALSE(exists("a.sco")) << label;
    }
    // An option the parser rejects before it still shows the help.
    RunResult r = run({"--bogus", "-V"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(pager_output(), help(program_name()));
}

TEST_F(Help, NoCoefficientFileShowsHelpAfterBannerAndExtension) {
    RunResult r = run({"a.dat"});
    std::string banner = r.out.substr(0, r.out.find('\n') + 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(banner.rfind("korvex Version ", 0), 0u) << r.out;
    EXPECT_EQ(r.out, banner + "Extension: .sco\n");
    EXPECT_EQ(pager_output(), help(program_name()));
    EXPECT_EQ(r.err, "");

    remove_pager_output();
    r = run({"--more", "-i", "a.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + "Extension: .tad\n" + help(program_name()));
    EXPECT_FALSE(exists("pager.out"));

    r = run({"-q", "--more"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Korvex: ext:.sco " + help(program_name()));
    EXPECT_FALSE(exists("logfile"));
}

TEST_F(Help, UsageLineNamesTheProgramWithoutItsDirectories) {
    std::string spaced = copy_program("some dir/my prog");
    RunResult r = run({"-h"}, spaced);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(pager_output(), help(usage_name(spaced)));

    r = run({"--more", "-h"}, spaced);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help(usage_name(spaced)));

    if (windows_build())
        return;
    // Found through PATH: argv[0] has no slash, and a backslash is no
    // separator, so the name is printed whole.
    copy_program("bin/k\\vx");
    remove_pager_output();
    r = run({"-h"}, "k\\vx");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(pager_output(), help("k\\vx"));
}

// The program path is only printed, never handed to a command processor: a
// path full of characters that a shell would interpret runs nothing.
TEST_F(Help, ProgramPathIsNeverInterpreted) {
    // A Windows file name cannot hold a double quote; it gets what the
    // Windows command processor would act on instead.
    std::string nasty = copy_program(
        windows_build() ? "a b'c;e&x^y%PATH%!z(1)/k o'r;v&x (touch pwned2) ^&x %OS%.exe"
                        : "a b'c\"d;e$(touch pwned1)/k o\"r'v;x $(touch pwned2) `touch pwned3` &x");
    RunResult r = run({"-h"}, nasty);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pager_output(), help(usage_name(nasty)));
    for (const char *f : {"pwned1", "pwned2", "pwned3", "x", "e"})
        EXPECT_FALSE(exists(f)) << f;
    int entries = 0;
    for (auto &e : fs::directory_iterator(dir)) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 3) << "only bin/, the program's directory and pager.out";
}

TEST_F(Help, MissingPagerPrintsHelpDirectlyStillStatusOne) {
    if (emulated())
        GTEST_SKIP() << "qemu-user starts a program by fork and exec, so posix_spawnp cannot "
                        "report that none was found";
    fs::create_directory(path("empty"));
    setenv("PATH", path("empty"));
    unsetenv("WINEPATH");  // Wine's own Windows PATH holds no `more`
    RunResult r = run({"-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, help(program_name()));
    EXPECT_FALSE(exists("pager.out"));
}

// The help comes from the run itself: argument 0 naming another program on
// PATH does not make korvex start that program, only name it in the usage line.
TEST_F(Help, HelpIsWrittenByTheRunItselfNotByAnotherRun) {
    if (windows_build())
        GTEST_SKIP() << "Wine always gives the program its own path as argument 0";
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "needs bash's exec -a";
    write("bin/other", "#!/bin/sh\ntouch \"" + path("ran") + "\"\necho other\n");
    chmod(path("bin/other").c_str(), 0755);
    // qemu-user gives the program its argument 0 by its option -0.
    RunResult r = emulated() ? run_program({runner()[0], "-0", "other", program(), "-h"})
                             : run_program({"/bin/bash", "-c", "exec -a other \"$0\" -h", program()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pager_output(), help("other"));
    EXPECT_FALSE(exists("ran"));
}
