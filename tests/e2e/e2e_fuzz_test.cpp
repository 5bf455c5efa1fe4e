// Random-input driver for the coefficient and data file readers: mutated
// files of both kinds are run through the program (built with the sanitizers
// in CI), which must end with status 0 and a complete score file, or with
// status 1 and exactly one error diagnostic — never crash, hang or corrupt.
// Either may follow the one warning about rows with missing values.
// KORVEX_FUZZ_RUNS sets the number of runs (default 200).
#include <cstdlib>
#include <cstring>
#include <random>

#include "harness.h"

namespace {

const char *const coeff_seeds[] = {
    "[STD]\n2 4 8\n[MEAN]\n1 1 1\n[FSC_SORTED]\n1 0 0\n0 1 0\n0 0 1\n",
    "[FSC_SORTED]\n0.5 -0.25\n0.125 2\n[STD]\n1 3\n",
    "# legacy\n1 0.5\n-0.5 1\n\n2 2\n0 0\n",
    "[MEAN] x\n1 2 3 4\n[STD]\n1 1 1 1\n[FSC_SORTED]\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n",
};

const char *const data_seeds[] = {
    "1 2 3\n4 5 6\n\n# c\n7 8 9\n",
    "1.5e3\t-2\n0x1p3 inf\nnan -0\n",
    "1 2 3 4\n;x\n1,2\n 5 6 7 8 trailing\n",
};

const char *const tokens[] = {
    "[STD]", "[MEAN]", "[FSC_SORTED]", "\n", "\r\n", "#", ";", "!", " ", "\t", "-", "+", ".",
    ",", "e", "E+", "1e400", "-1e-400", "0x", "0x1.8p1", "nan", "-inf", "infinity", "4.9e-324",
    "123456789012345678901234567890", "0", "-0.0", "1", "7",
};

std::string mutate(std::string s, std::mt19937_64 &rng) {
    int steps = 1 + rng() % 6;
    for (int i = 0; i < steps; i++) {
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
        case 0:  // insert a token
            if (rng() % 10 == 0)
                s.insert(pos, std::string(1, '\0'));
            else
                s.insert(pos, tokens[rng() % (sizeof tokens / sizeof *tokens)]);
            break;
        case 1:  // delete a range
            if (!s.empty())
                s.erase(pos > 0 ? pos - 1 : 0, 1 + rng() % 8);
            break;
        case 2:  // flip a byte
            if (pos < s.size())
                s[pos] = (char)(rng() & 0xff);
            break;
        case 3: {  // duplicate a line
            size_t start = s.rfind('\n', pos > 0 ? pos - 1 : 0);
            start = start == std::string::npos ? 0 : start + 1;
            size_t end = s.find('\n', pos);
            if (end != std::string::npos && end - start < 200)
                s.insert(start, s.substr(start, end - start + 1));
            break;
        }
        default:  // a long line of blanks (lines of any length are one line)
            s.insert(pos, std::string(rng() % 40000, ' '));
        }
    }
    return s;
}

size_t count_lines(const std::string &text) {
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// A warning about a data file's rows at the start of `err` (source lines
// made '#'): its length, 0 when there is none. `form` is the message after
// "d.dat: " as sscanf reads it, the row count and the line number first and
// last; they go to `rows` and `line`. Checks the whole form.
size_t rows_warning(const std::string &err, const char *form, unsigned long &rows,
                    unsigned long &line) {
    const std::string prefix = "src/FILE.cpp:LINE:: warning: d.dat: ";
    if (err.rfind(prefix, 0) != 0)
        return 0;
    size_t end = err.find('\n');
    int used = -1;
    std::string text = err.substr(prefix.size(), end - prefix.size());
    int nvars = 0;
    unsigned long n = 0, at = 0;
    if (strstr(form, "%d"))
        sscanf(text.c_str(), form, &n, &nvars, &at, &used);
    else
        sscanf(text.c_str(), form, &n, &at, &used);
    if (used != (int)text.size())
        return 0;  // another warning
    rows = n;
    line = at;
    return end == std::string::npos ? err.size() : end + 1;
}

const char missing_form[] =
    "%lu rows hold text where a number should be, first at line %lu; their missing values are nan%n";
const char short_form[] =
    "%lu rows have fewer values than the %d variables, first at line %lu; their missing values are 0%n";

}  // namespace

using Fuzz = E2E;

TEST_F(Fuzz, MutatedInputsEndCleanly) {
    // The readers are the same code on every platform and are fuzzed here
    // natively and under the sanitizers. Under Wine, hundreds of program
    // starts now and then meet a failure of Wine's own loader at process
    // exit (an ld.so assertion, status 127) that says nothing of korvex.
    if (windows_build())
        GTEST_SKIP() << "run natively and under the sanitizers, not under Wine";
    const char *env_runs = getenv("KORVEX_FUZZ_RUNS");
    const int runs = env_runs ? atoi(env_runs) : 200;
    std::mt19937_64 rng(20261215);
    for (int i = 0; i < runs; i++) {
        std::string coeffs = coeff_seeds[rng() % 4];
        std::string data = data_seeds[rng() % 3];
        if (rng() % 2)
            coeffs = mutate(coeffs, rng);
        else
            data = mutate(data, rng);
        write("c.fsc", coeffs);
        write("d.dat", data);
        unlink(path("d.sco").c_str());
        unlink(path("d.tad").c_str());
        std::vector<std::string> args = {"-f", "c.fsc", "-a", "d.dat"};
        const bool inverse = rng() % 3 == 0;
        if (inverse)
            args.insert(args.begin(), "-i");
        if (rng() % 4 == 0)
            args.insert(args.begin(), {"-b", "2,4-9"});
        RunResult r = run(args);
        SCOPED_TRACE("run " + std::to_string(i));
        ASSERT_TRUE(r.status == 0 || r.status == 1)
            << "status " << r.status << "\n" << r.err << "\ncoefficients:\n" << coeffs
            << "\ndata:\n" << data;
        ASSERT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        ASSERT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        std::string err = diag_text(r.err);
        unsigned long missing_rows = 0, first_line = 0, short_rows = 0, first_short = 0;
        err.erase(0, rows_warning(err, missing_form, missing_rows, first_line));
        err.erase(0, rows_warning(err, short_form, short_rows, first_short));
        if (r.status == 1) {
            // "src/<module>.cpp:<line>:: error: <message>"
            EXPECT_EQ(err.rfind("src/FILE.cpp:LINE:: error: ", 0), 0u) << err;
            EXPECT_EQ(err.find("error:"), err.rfind("error:")) << err;
            continue;
        }
        // A complete run wrote one line per row it counted, and warned of no
        // more rows than that.
        EXPECT_EQ(err, "");
        size_t at = r.out.find("Rows:      ");
        ASSERT_NE(at, std::string::npos) << r.out;
        unsigned long rows = strtoul(r.out.c_str() + at + 11, nullptr, 10);
        EXPECT_LE(missing_rows + short_rows, rows);
        for (auto [count, line] : {std::pair{missing_rows, first_line}, {short_rows, first_short}}) {
            if (count) {
                EXPECT_GE(line, 1u);
                EXPECT_LE(line, count_lines(data) + 1);
            }
        }
        if (inverse) {
            EXPECT_EQ(short_rows, 0u);
        }
        std::string out = read(inverse ? "d.tad" : "d.sco");
        EXPECT_EQ(count_lines(out), rows);
    }
}
