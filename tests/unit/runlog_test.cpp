// Run-log entries: escaping, the item forms, and the entry as appended.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "runlog.h"
#include "temp_dir.h"

TEST(EscapeArg, PrefixesBackslashAndDoubleQuote) {
    const std::pair<const char *, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"\\\"", "\\\\\\\""},
        {"'$x' ,*", "'$x' ,*"},
        // Control characters in octal: an entry stays one line.
        {"a\nb", "a\\012b"},
        {"\t\x7f\x1f\x01\r", "\\011\\177\\037\\001\\015"},
        {"\x1b[2J\\", "\\033[2J\\\\"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes from 0x80 on are no control characters
    };
    for (auto &[text, expected] : cases)
        EXPECT_EQ(escape_arg(text), expected) << text;
    EXPECT_EQ(escape_arg(nullptr), "");
}

static std::string items(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_log_items((int)args.size(), argv.data());
}

TEST(RunLogItems, QuotesArgumentsWithBlankCommaOrAsterisk) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"korvex", "-f", "my.fsc", "a.dat"}, " korvex -f my.fsc a.dat\n"},
        // No blank, comma or asterisk: unchanged, backslashes and quotes too.
        {{"C:\\data\\a.dat", "say\"x\""}, " C:\\data\\a.dat say\"x\"\n"},
        {{"my file.dat"}, " \"my file.dat\"\n"},
        {{"a \\b \"c\""}, " \"a \\\\b \\\"c\\\"\"\n"},
        {{"*.dat"}, " \"*.dat\"\n"},
        {{"-b", "1,3"}, " -b \"1,3\"\n"},
        // "--name=value": the name bare, the value quoted and escaped.
        {{"--include-scores=1,3"}, " --include-scores=\"1,3\"\n"},
        {{"--fsc-file=my \"x\".fsc"}, " --fsc-file=\"my \\\"x\\\".fsc\"\n"},
        {{"--odd name=x"}, " --odd name=\"x\"\n"},  // the trigger may be in the name
        {{"--a\\b*=c\"d"}, " --a\\b*=\"c\\\"d\"\n"},  // the name is never escaped
        {{"--e=a=b c"}, " --e=\"a=b c\"\n"},          // split at the first "="
        {{"--no-equals x"}, " \"--no-equals x\"\n"},
        {{"-x=a b"}, " \"-x=a b\"\n"},  // one dash: the whole argument quoted
        {{"--plain=value"}, " --plain=value\n"},
        {{"a", "", "b"}, " a  b\n"},  // an empty argument is a lone blank
        // A control character quotes as a blank does; in the name of
        // "--name=value" it is written in octal, still unquoted.
        {{"a\nb", "tab\t"}, " \"a\\012b\" \"tab\\011\"\n"},
        {{"--x\ty=1"}, " --x\\011y=\"1\"\n"},
        {{"--fsc-file=a\x7f"}, " --fsc-file=\"a\\177\"\n"},
        {{}, "\n"},
    };
    for (auto &[args, expected] : cases)
        EXPECT_EQ(items(args), expected);
}

class RunLogFile : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The writer takes the time locale from the environment.
        const char *old = getenv("LC_ALL");
        saved_lc_all = old ? old : "";
        had_lc_all = old != nullptr;
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        if (had_lc_all)
            setenv("LC_ALL", saved_lc_all.c_str(), 1);
        else
            unsetenv("LC_ALL");
        TempDirTest::TearDown();
    }
    std::string read_log() { return slurp(dir + "/logfile"); }
    std::string saved_lc_all;
    bool had_lc_all = false;
};

TEST_F(RunLogFile, AppendsDatedEntriesAndLeavesArgumentsAlone) {
    std::vector<std::string> args = {"korvex", "-f", "a b.fsc", "x.dat"};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = dir + "/logfile";
    write_run_log(path.c_str(), 4, argv.data());
    write_run_log(path.c_str(), 1, argv.data());
    // "%x %X" in the C locale: MM/DD/YY HH:MM:SS, 17 characters.
    std::string log = read_log();
    struct tm tm;
    const char *second = strptime(log.c_str(), "%m/%d/%y %H:%M:%S", &tm);
    ASSERT_EQ(second, log.c_str() + 17) << log;
    const char *items = " korvex -f \"a b.fsc\" x.dat\n";
    ASSERT_EQ(strncmp(second, items, strlen(items)), 0) << log;
    second += strlen(items);
    EXPECT_EQ(strptime(second, "%m/%d/%y %H:%M:%S", &tm), second + 17) << log;
    EXPECT_STREQ(second + 17, " korvex\n");
    EXPECT_EQ(std::string(argv[2]), "a b.fsc");
}

TEST_F(RunLogFile, UnopenableLogIsNotedAndNothingElseHappens) {
    std::string path = dir + "/logfile";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);  // a directory cannot be opened for appending
    char arg0[] = "korvex";
    char *argv[] = {arg0, nullptr};
    testing::internal::CaptureStderr();
    write_run_log(path.c_str(), 1, argv);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No logfile entry\n");
}
