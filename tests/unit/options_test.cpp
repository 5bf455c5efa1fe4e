// The option loop's settings and the -s number conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"

// One row of the -s conversion table: the argument text and the count the conversion should give
// for it.
struct ScoreCase {
    const char *text;
    uint64_t expected;
};

// The rows pin the rules down. The base follows the prefix: "0x" means hex and a leading 0 means
// octal. Results saturate at 4294967295, and a minus sign negates modulo 2^32, so "-5" gives
// 4294967296 - 5 = 4294967291. Any result of 0 becomes the default 3, which is why "-0", "0x" and
// "08" all land on 3.
TEST(ParseScoreCount, ConvertsLikeUnsignedConversionWithAutomaticBase) {
    const ScoreCase cases[] = {
        {"5", 5},
        {"12abc", 12},  // stops at the first character that does not fit
        {"1e3", 1},
        {" \t\n7", 7},  // leading white space
        {"+7", 7},
        {"0", 3},  // 0 means the default
        {"abc", 3},
        {"", 3},
        {"- 5", 3},  // no white space after the sign
        {"--5", 3},
        {"0x10", 16},
        {"0X1f", 31},
        {"0x", 3},   // "0" then a cut at the x
        {"0xg", 3},
        {"010", 8},  // octal
        {"08", 3},   // the octal number 0, cut at the 8
        {"0778", 63},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},  // saturates at 32 bits
        {"0x100000000", 4294967295u},
        {"99999999999999999999999999", 4294967295u},
        {"-1", 4294967295u},  // negated modulo 2^32
        {"-5", 4294967291u},
        {"-4294967295", 1},
        {"-4294967296", 4294967295u},  // out of range before the sign counts
        {" -0x10", 4294967280u},
        {"-0", 3},
    };
    // Every row is checked even after a failure, and the input text is printed, so one run shows
    // all mismatching rows.
    for (const ScoreCase &c : cases)
        EXPECT_EQ(parse_score_count(c.text), c.expected) << "text \"" << c.text << "\"";
}

// Flattens every compared field of Settings into one string. A single EXPECT_EQ then checks them
// all and prints the whole state on failure. Optional strings print "(none)" when unset, and an
// unset encoding prints -1.
static std::string describe(const Settings &s) {
    std::ostringstream o;
    // include_scores is wrapped in quotes so that an empty string set by -B "" stays distinct from
    // an unset one.
    o << "extension=" << (s.extension ? *s.extension : "(none)") << " fsc_file=" << (s.fsc_file ? *s.fsc_file : "(none)")
      << " include_scores=" << (s.include_scores ? "\"" + *s.include_scores + "\"" : "(none)")
      << " scores=" << s.scores << " inverse=" << s.inverse << " global=" << s.global
      << " quiet=" << s.quiet << " debug=" << s.debug << " more=" << s.more
      << " mean_input=" << s.mean_input << " mean_output=" << s.mean_output
      << " scores_given=" << s.scores_given << " csv=" << s.csv << " sep=[" << s.table.separator
      << "] decimal=" << s.table.decimal << " na=" << testing::PrintToString(s.table.missing)
      << " numeric_na=" << testing::PrintToString(s.table.numeric_missing)
      << " keep=" << testing::PrintToString(s.keep) << " separator_given=" << s.separator_given
      << " row_names=" << int(s.table.row_names)
      << " encoding=" << (s.encoding ? (int)*s.encoding : -1);
    return o.str();
}

// Runs the option loop on "korvex" + args; returns the arguments from the
// returned index on (the data file names).
static std::vector<std::string> run_loop(const std::vector<std::string> &args, Settings &s) {
    // storage owns the strings, and argv only points into them, so storage must outlive the call
    // to run_option_loop.
    std::vector<std::string> storage = {"korvex"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : storage)
        argv.push_back(a.data());
    // The trailing null pointer mirrors main's argv. The slice at the end stops just before it.
    argv.push_back(nullptr);
    // The returned index marks the first data file name.
    int first = run_option_loop((int)storage.size(), argv.data(), s);
    // Reads from argv rather than storage because the loop may reorder the pointers. In the case
    // "a.dat -f x.fsc b.dat", both file names end up after the returned index.
    return std::vector<std::string>(argv.begin() + first, argv.end() - 1);
}

// One option-loop case: the arguments after the program name, the edits that turn default Settings
// into the expected result, and the data files left over.
struct LoopCase {
    std::vector<std::string> args;
    std::function<void(Settings &)> expect;  // changes from the defaults
    std::vector<std::string> datafiles;
};

static void check_cases(const std::vector<LoopCase> &cases) {
    for (const LoopCase &c : cases) {
        std::string label;
        for (auto &a : c.args)
            label += " [" + a + "]";
        // Both start from default-constructed Settings, so each case only has to state what
        // differs from the defaults.
        Settings actual, expected;
        std::vector<std::string> files = run_loop(c.args, actual);
        c.expect(expected);
        // Re-applies set_missing to the expected missing list. Any table state derived from that
        // list then matches what the loop itself would compute when --na changes it.
        set_missing(expected.table, expected.table.missing);
        // The label lists the arguments in brackets, so an empty argument such as the one in -E ""
        // stays visible in failure output.
        EXPECT_EQ(describe(actual), describe(expected)) << label;
        EXPECT_EQ(files, c.datafiles) << label;
    }
}

TEST(OptionLoop, AppliesEveryOptionOfTheTable) {
    using V = std::vector<std::string>;
    // The value -a, -A and --all store as the score count. The cases show the later of -a and -s
    // wins: "-a -s 2" gives 2, while "-s 2 -a" gives all.
    const uint64_t all = UINT64_MAX;
    check_cases({
        {{}, [](Settings &) {}, {}},
        {{"-I", "-F", "x.fsc", "a.dat"},
         [](Settings &s) {
             // Shows that options after a data file name are still applied, as are repeated
             // options where the last one counts.
             s.inverse = true;
             s.fsc_file = "x.fsc";
         },
         V{"a.dat"}},
        {{"a.dat", "-f", "x.fsc", "b.dat"}, [](Settings &s) { s.fsc_file = "x.fsc"; },
         V{"a.dat", "b.dat"}},
        {{"-f", "one.fsc", "--fsc-file=two.fsc"}, [](Settings &s) { s.fsc_file = "two.fsc"; }, {}},
        {{"-iq"},
         [](Settings &s) {
             s.inverse = true;
             s.quiet = true;
         },
         {}},
        {{"-qs5"},
         [](Settings &s) {
             // Shows that in a bundled short group like -qs5, the rest of the group after s is
             // taken as the argument "5".
             s.quiet = true;
             s.scores = 5;
             // scores_given marks that the count came from the command line, even when the value
             // equals the default, as with "-s 0".
             s.scores_given = true;
         },
         {}},
        {{"-S", "7"}, [](Settings &s) { s.scores = 7, s.scores_given = true; }, {}},
        {{"--scores=5"}, [](Settings &s) { s.scores = 5, s.scores_given = true; }, {}},
        {{"--scores", "5"}, [](Settings &s) { s.scores = 5, s.scores_given = true; }, {}},
        {{"-s", "0"}, [](Settings &s) { s.scores = 3, s.scores_given = true; }, {}},
        {{"--inv"}, [](Settings &s) { s.inverse = true; }, {}},
        {{"--all"}, [=](Settings &s) { s.scores = all, s.scores_given = true; }, {}},
        {{"-A"}, [=](Settings &s) { s.scores = all, s.scores_given = true; }, {}},
        {{"-a", "-s", "2"}, [](Settings &s) { s.scores = 2, s.scores_given = true; }, {}},
        {{"-s", "2", "-a"}, [=](Settings &s) { s.scores = all, s.scores_given = true; }, {}},
        {{"--q"}, [](Settings &s) { s.quiet = true; }, {}},
        {{"--silence"}, [](Settings &s) { s.quiet = true; }, {}},
        {{"-Q"}, [](Settings &s) { s.quiet = true; }, {}},
        {{"--debug"}, [](Settings &s) { s.debug = true; }, {}},
        {{"--more"}, [](Settings &s) { s.more = true; }, {}},
        {{"-g"}, [](Settings &s) { s.global = true; }, {}},
        {{"-G"}, [](Settings &s) { s.global = true; }, {}},
        {{"--global"}, [](Settings &s) { s.global = true; }, {}},
        {{"-m"}, [](Settings &s) { s.mean_output = false; }, {}},
        {{"-M"}, [](Settings &s) { s.mean_output = false; }, {}},
        {{"--no-mean-output"}, [](Settings &s) { s.mean_output = false; }, {}},
        {{"--no-mean-input"}, [](Settings &s) { s.mean_input = false; }, {}},
        {{"--no-mean-i"}, [](Settings &s) { s.mean_input = false; }, {}},
        {{"-x", "--allow"}, [](Settings &) {}, {}},  // already on
        {{"-X"}, [](Settings &) {}, {}},
        {{"-e", "txt"}, [](Settings &s) { s.extension = "txt"; }, {}},
        {{"-E", ""}, [](Settings &s) { s.extension = ""; }, {}},
        {{"--extension=out", "-e", "dat"}, [](Settings &s) { s.extension = "dat"; }, {}},
        {{"-b", "1,3-5"}, [](Settings &s) { s.include_scores = "1,3-5"; }, {}},
        {{"-B", ""}, [](Settings &s) { s.include_scores = ""; }, {}},
        {{"--include-scores=1 2", "-b", "3"}, [](Settings &s) { s.include_scores.emplace("3"); }, {}},
        {{"-f", "x.fsc", "--", "-a.dat"}, [](Settings &s) { s.fsc_file = "x.fsc"; },
         V{"-a.dat"}},
        {{"-", "-f", "x.fsc", "-"}, [](Settings &s) { s.fsc_file = "x.fsc"; }, V{"-", "-"}},
    });
}

// The CSV options only make sense together with --csv; their errors are checked in
// TableOptionErrors.
TEST(OptionLoop, TableOptions) {
    using V = std::vector<std::string>;
    // In "--sep=;" followed by "--sep=,", the separator ends equal to the default but
    // separator_given stays true, so describe tells the two cases apart.
    check_cases({
        {{"--csv", "a.csv"}, [](Settings &s) { s.csv = true; }, V{"a.csv"}},
        {{"--sep=;", "--csv"}, [](Settings &s) { s.csv = s.separator_given = true, s.table.separator = ';'; }, {}},
        {{"--csv", "--sep", "|"}, [](Settings &s) { s.csv = s.separator_given = true, s.table.separator = '|'; }, {}},
        {{"--csv", "--sep=tab"}, [](Settings &s) { s.csv = s.separator_given = true, s.table.separator = '\t'; }, {}},
        {{"--csv", "--sep=\t"}, [](Settings &s) { s.csv = s.separator_given = true, s.table.separator = '\t'; }, {}},
        {{"--csv", "--sep=space"}, [](Settings &s) { s.csv = s.separator_given = true, s.table.separator = ' '; }, {}},
        {{"--csv", "--sep= "},
         [](Settings &s) { s.csv = s.separator_given = true, s.table.separator = ' '; },
         {}},
        {{"--csv", "--sep=;", "--sep=,"}, [](Settings &s) { s.csv = s.separator_given = true; }, {}},
        {{"--csv", "--decimal=,", "--sep=;"},
         [](Settings &s) {
             // The chained assignment sets both csv and separator_given to true; the comma
             // operator then sets the separator and the decimal mark.
             s.csv = s.separator_given = true, s.table.separator = ';', s.table.decimal = ',';
         },
         {}},
        // The decimal comma with the comma separator: numbers are quoted.
        {{"--csv", "--decimal=,"}, [](Settings &s) { s.csv = true, s.table.decimal = ','; }, {}},
        {{"--csv", "--row-names=no", "--row-names", "yes"},
         [](Settings &s) { s.csv = true, s.table.row_names = RowNames::yes; },
         {}},
        {{"--csv", "--row-names=no"},
         [](Settings &s) { s.csv = true, s.table.row_names = RowNames::no; },
         {}},
        {{"--csv", "--decimal=.", "--dec", "."}, [](Settings &s) { s.csv = true; }, {}},
        {{"--csv", "--na=NA,-999,\"\""},
         [](Settings &s) { s.csv = true, s.table.missing = {"NA", "-999", ""}; },
         {}},
        {{"--csv", "--na=-9,5", "--sep=;", "--decimal=,"},
         [](Settings &s) {
             s.csv = s.separator_given = true, s.table.separator = ';', s.table.decimal = ',';
             // The missing list is kept as given. Whether "-9" and "5" also count as numeric
             // missing values is decided by set_missing in check_cases.
             s.table.missing = {"-9", "5"};
         },
         {}},
        {{"--csv", "--keep=id,\"a,b\", group"},
         [](Settings &s) { s.csv = true, s.keep = {"id", "a,b", "group"}; },
         {}},
        {{"--csv", "--keep="}, [](Settings &s) { s.csv = true, s.keep = {""}; }, {}},  // row names
        // --encoding: in plain mode too; names in any case; the last one counts.
        {{"--encoding=CP1252", "a.dat"}, [](Settings &s) { s.encoding = Encoding::cp1252; }, {"a.dat"}},
        {{"--encoding=latin1", "--encoding=Utf-16"},
         [](Settings &s) { s.encoding = Encoding::utf16le; },
         {}},
        {{"--encoding=utf-16be"}, [](Settings &s) { s.encoding = Encoding::utf16be; }, {}},
        {{"--encoding=UTF8"}, [](Settings &s) { s.encoding = Encoding::utf8; }, {}},
        {{"--encoding=iso-8859-1"}, [](Settings &s) { s.encoding = Encoding::latin1; }, {}},
        {{"--encoding=Macintosh"}, [](Settings &s) { s.encoding = Encoding::macroman; }, {}},
    });
}

// Standard error ends with `tail` (the part after the source location).
class EndsWithText : public testing::MatcherInterface<const std::string &> {
public:
    // Holds the text that standard error must end with.
    explicit EndsWithText(std::string tail) : tail(std::move(tail)) {}
    bool MatchAndExplain(const std::string &text, testing::MatchResultListener *) const override {
        // Checks the size first so that text.size() - tail.size() cannot wrap around when the
        // output is shorter than the tail.
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }
    void DescribeTo(std::ostream *os) const override { *os << "ends with " << tail; }

private:
    std::string tail;
};

// Each case must end the process with exit code 1 and the given message. Because EXPECT_EXIT runs
// its body in a child, each case starts with fresh state.
TEST(OptionLoop, TableOptionErrors) {
    // The --keep, --na, -s case shows that --keep is the one reported: it is the first option that
    // needs --csv and it is missing.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--sep=;"}, "error: option --sep needs --csv\n"},
        {{"--keep=id", "--na=x", "-s", "2"}, "error: option --keep needs --csv\n"},
        {{"--csv", "--sep=:"}, "error: option --sep: \":\" is none of , ; | tab space\n"},
        {{"--csv", "--sep=;;"}, "error: option --sep: \";;\" is none of , ; | tab space\n"},
        {{"--csv", "--decimal=;"}, "error: option --decimal: \";\" is neither . nor ,\n"},
        {{"--row-names=no"}, "error: option --row-names needs --csv\n"},
        {{"--csv", "--row-names=1"}, "error: option --row-names: \"1\" is none of auto yes no\n"},
        {{"--csv", "--na=NA,\"x"}, "error: option --na: a quote that does not close in \"NA,\"x\"\n"},
        {{"--csv", "--keep=id,x,id"}, "error: option --keep: \"id\" is named twice\n"},
        {{"--encoding=utf-32"},
         "error: option --encoding: \"utf-32\" is none of utf-8, latin1, cp1252, macroman, utf-16, "
         "utf-16le, utf-16be\n"},
        {{"--encoding="}, "error: option --encoding: \"\" is none of utf-8, latin1, cp1252, "
                          "macroman, utf-16, utf-16le, utf-16be\n"},
    };
    for (auto &[args, message] : cases) {
        EXPECT_EXIT(
            {
                Settings s;
                run_loop(args, s);
            },
            testing::ExitedWithCode(1),
            testing::Matcher<const std::string &>(new EndsWithText(message)))
            << testing::PrintToString(args);
    }
}

// With strict POSIX processing the loop stops at the first non-option; the
// loop must look at the variable afresh on every call.
TEST(OptionLoop, StrictPosixStopsAtFirstDataFileAndIsReadAfresh) {
    // The third argument 1 overwrites any value already in the environment. The loop is checked
    // while the variable is set, and again after it is removed.
    ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
    // In the second case "-f x.fsc" comes before the first data file, so it is still applied; the
    // "-i" after "a.dat" is left as a file name.
    check_cases({
        {{"a.dat", "-f", "x.fsc"}, [](Settings &) {}, {"a.dat", "-f", "x.fsc"}},
        {{"-f", "x.fsc", "a.dat", "-i"}, [](Settings &s) { s.fsc_file = "x.fsc"; },
         {"a.dat", "-i"}},
    });
    // Removed again before the next check. The same arguments are then expected to be reordered,
    // which shows the variable is read on each run, not cached from the first one.
    ASSERT_EQ(unsetenv("POSIXLY_CORRECT"), 0);
    check_cases({
        {{"a.dat", "-f", "x.fsc"}, [](Settings &s) { s.fsc_file = "x.fsc"; }, {"a.dat"}},
    });
}

// The characters themselves are include_list's rule (include_list_test).
TEST(OptionLoop, IncludeListWithOtherCharacterIsAnError) {
    // The third argument is a regular expression searched within standard error, so the
    // source-location prefix before the message does not matter.
    EXPECT_EXIT(
        {
            Settings s;
            run_loop({"-b", "1;2"}, s);
        },
        testing::ExitedWithCode(1), "error: option -b: \"1;2\" may hold only digits");
}
