// End-to-end harness: runs the built korvex in a fresh temporary directory
// with a controlled environment and captures its exit status, standard
// output and standard error. Standard input is the null device unless a
// test sets `input`, which is then fed through a pipe.
//
// The environment holds only PATH (the test's own bin/ first, where a
// stand-in `more` copies its standard input into pager.out), HOME, LANG=C and
// whatever a test sets with setenv(). KORVEX_BIN overrides the program under
// test; KORVEX_RUNNER names a program to run it with (for example `wine` for
// the Windows build). KORVEX_EMULATOR names the emulator that a cross build's
// tests run under (qemu-user, which cannot start a program of the target
// itself): korvex, and any copy of it that a test starts, is then started
// through it (runner(), shell_command()). For a Windows build every line end of the program's
// output and files must be CRLF: the harness checks that and hands the tests
// LF text, so the same expectations serve both platforms. Under Wine the
// stand-in pager is the Windows program KORVEX_MORE_EXE, put on Wine's PATH
// through WINEPATH.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

class E2E : public ::testing::Test {
public:
    static std::string program();       // the korvex binary under test
    static bool windows_build();        // KORVEX_RUNNER is set (Windows program)
    static bool emulated();             // KORVEX_EMULATOR is set (cross build)
    // What korvex is started with: {} natively, {"/usr/bin/wine"} under
    // Wine (the runner found in the harness's own PATH, not the test's), the
    // emulator under emulation.
    static std::vector<std::string> runner();
    // runner() and the program, joined by blanks for a shell command line.
    static std::string shell_command();
    static std::string source_dir();    // the project's source tree

protected:
    void SetUp() override;
    void TearDown() override;
    void set_up_wine();

    // Argument 0 as the program sees it when started as `path`: the path
    // itself; under Wine the Windows name of the absolute path ("Z:\\...").
    std::string argv0_seen(const std::string &path) const;

    // Path of a file in the test directory.
    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const std::string &content);
    // Text of a file the program wrote (line ends checked and made LF), or
    // of a file still as write() left it (unchanged).
    std::string read(const std::string &name);
    // Bytes of a file as they are.
    std::string read_raw(const std::string &name) const;
    bool exists(const std::string &name) const;

    void setenv(const std::string &name, const std::string &value) { env[name] = value; }
    void unsetenv(const std::string &name) { env.erase(name); }

    // Runs korvex with `args` (argument 0 is the program path unless
    // `argv0` is given) in the test directory.
    RunResult run(const std::vector<std::string> &args, const std::string &argv0 = "");
    // Runs any program with the test's environment, in the test directory.
    RunResult run_program(const std::vector<std::string> &argv, long max_file_size = -1);

    // What went through the stand-in pager, or "" when it was not started.
    std::string pager_output();

    std::string dir;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> written;  // by write(), for read()
    long max_file_size = -1;  // RLIMIT_FSIZE for the child, -1 for none
    // What the runs get on standard input, through a pipe that is closed
    // once all of it is written (unset: the null device). A program that
    // ends without reading it all leaves the rest unread.
    std::optional<std::string> input;
    // A file the runs' standard output goes to instead of being captured
    // (such as /dev/full); empty: captured into RunResult::out.
    std::string stdout_path;
};

// The name under which a Windows program running under Wine sees `path`.
std::string windows_path(const std::string &path);

// The date and time that begin a run-log entry written in the tests' locale
// (LANG=C): their length, 0 if the entry does not begin with them; `tm`
// receives the fields. POSIX: "%x %X" of the C locale, "MM/DD/YY HH:MM:SS".
// Windows formats with the user's regional settings, which Wine takes from
// the locale variables: for LANG=C those of English (United States),
// "M/D/YYYY H:MM:SS AM".
size_t run_log_date(const std::string &entry, struct tm &tm);

// The text with every LF made CRLF, as a Windows build writes it.
std::string lf_to_crlf(const std::string &text);

// Diagnostics with their source locations made "src/FILE.cpp:LINE", so that
// tests compare the form and the message and not where in the code the
// message is reported: "src/coeffs.cpp:42:: error: x" reads
// "src/FILE.cpp:LINE:: error: x". A prefix of another form stays as it is.
std::string diag_text(const std::string &err);

// Standard error is exactly one error diagnostic with `message` (its newline
// included), in the form "src/<module>.cpp:<line>:: error: <message>".
void ExpectError(const std::string &err, const std::string &message);

// This build of korvex reads the compressed `format` ("gzip", "zstd",
// "xz"): its build's list (KORVEX_READS), or the one the environment's
// KORVEX_READS gives (the Windows test script, for the Windows program).
bool reads(const std::string &format);
