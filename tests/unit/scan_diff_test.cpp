// Differential test of the number scanner against the C library's own
// sscanf(p, "%lg%n"): generated tokens around every rule of the conversion and
// random rows of them must give the same value bits, the same count of
// characters consumed and the same "no number"; every token also with the
// decimal comma (',' and '.' swapped).
//
// The default run checks about a million tokens (a tenth of that in a
// sanitizer build); KORVEX_DIFF_TOKENS=N runs N tokens instead, and
// KORVEX_DIFF_SEED=S draws another sequence of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "textio.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr uint64_t DEFAULT_TOKENS = 100000;
#else
constexpr uint64_t DEFAULT_TOKENS = 1000000;
#endif

uint64_t token_budget() {
    const char *env = getenv("KORVEX_DIFF_TOKENS");
    if (env && *env) return strtoull(env, nullptr, 10);
    return DEFAULT_TOKENS;
}

uint64_t seed() {
    const char *env = getenv("KORVEX_DIFF_SEED");
    return env && *env ? strtoull(env, nullptr, 10) : 0x6b6f72766578ULL;
}

// splitmix64: small, fast and the same on every platform.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return next() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <size_t N>
    const char *pick(const char *const (&items)[N]) {
        return items[below(N)];
    }
};

std::string escape(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        char buf[8];
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            }
        }
    }
    if (out.size() > 400) out = out.substr(0, 200) + "...(" + std::to_string(s.size()) + " bytes)..." + out.substr(out.size() - 100);
    return out + "\"";
}

uint64_t bits_of(double v) {
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

std::string digits(Rng &rng, size_t n, const char *alphabet = "0123456789") {
    size_t k = strlen(alphabet);
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng.below(k)];
    return s;
}

// Small lengths are the interesting ones; now and then a longer one.
size_t length(Rng &rng, size_t small, size_t large) {
    return rng.chance(85) ? rng.below(small + 1) : rng.below(large + 1);
}

const char *const SIGNS[] = {"", "", "", "+", "-"};
const char *const BLANKS[] = {"", "", "", "", " ", "  ", "\t", "\n", "\v", "\f", "\r", " \t\r\n\v\f"};
const char *const ENDINGS[] = {"", "", "", " ", "\n", "\r\n", "\t", "x", ",", "e", "E", "e+", "E-", "p", "P",
                               ".", "+", "-", "(", ")", "i", "n", "0", "9", "a", "f", "#", "\x80", "\xff"};

std::string exponent(Rng &rng, const char *marker) {
    std::string s = marker;
    if (rng.chance(50)) s += rng.chance(50) ? "+" : "-";
    switch (rng.below(6)) {
    case 0: break;  // cut short
    case 1: s += digits(rng, 1); break;
    case 2: s += digits(rng, 1 + rng.below(3)); break;
    case 3: s += std::string(rng.below(30), '0') + digits(rng, 1 + rng.below(4)); break;
    case 4: s += rng.pick({"307", "308", "309", "310", "323", "324", "325", "326", "1021", "1022", "1023",
                           "1024", "1074", "1075", "1076"});
        break;
    default:
        s += rng.pick({"400", "99999", "2147483647", "2147483648", "4294967296", "9223372036854775807",
                       "9223372036854775808", "18446744073709551616", "99999999999999999999999999"});
    }
    return s;
}

std::string decimal_token(Rng &rng) {
    std::string s = rng.pick(SIGNS);
    if (rng.chance(20)) s += std::string(1 + rng.below(5), '0');
    s += digits(rng, length(rng, 6, 30));
    if (rng.chance(60)) s += '.';
    s += digits(rng, length(rng, 8, 30));
    if (rng.chance(40)) s += exponent(rng, rng.chance(50) ? "e" : "E");
    return s;
}

std::string hex_token(Rng &rng) {
    static const char HEX[] = "0123456789abcdefABCDEF";
    std::string s = rng.pick(SIGNS);
    s += rng.chance(50) ? "0x" : "0X";
    if (rng.chance(20)) s += std::string(1 + rng.below(20), '0');
    s += digits(rng, length(rng, 4, 20), HEX);
    if (rng.chance(50)) s += '.';
    s += digits(rng, length(rng, 6, 40), HEX);
    if (rng.chance(60)) s += exponent(rng, rng.chance(50) ? "p" : "P");
    return s;
}

std::string word_token(Rng &rng) {
    std::string word = rng.chance(60) ? "infinity" : "nan";
    word = word.substr(0, 1 + rng.below(word.size()));
    if (rng.chance(10)) word += rng.pick({"ity", "inity", "(abc)", "()", "(", "x", "e"});
    for (char &c : word)
        if (rng.chance(40)) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return rng.pick(SIGNS) + word;
}

// A double chosen over the whole range, with more weight on the boundaries:
// subnormals, the smallest normals and the largest finite values.
double boundary_double(Rng &rng) {
    uint64_t mantissa = rng.next() & ((uint64_t(1) << 52) - 1);
    uint64_t exponent;
    switch (rng.below(6)) {
    case 0: exponent = 0; break;                              // subnormal
    case 1: exponent = rng.below(3); mantissa &= 0xff; break;  // tiny
    case 2: exponent = 1 + rng.below(2); break;               // smallest normals
    case 3: exponent = 2045 + rng.below(2); break;            // largest
    case 4: exponent = 2046; mantissa |= 0xfffffffffff00; break;
    default: exponent = 1 + rng.below(2046);
    }
    double d;
    uint64_t b = exponent << 52 | mantissa;
    memcpy(&d, &b, sizeof d);
    return d;
}

// Splits "d.ddde+XX" into its digits and a decimal exponent for the first one.
void split_scientific(const char *text, std::string &mantissa, long &exp10) {
    mantissa.clear();
    const char *p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') mantissa += *p;
    exp10 = *p ? strtol(p + 1, nullptr, 10) : 0;
}

// Writes digits × 10^(exp10 - digits.size() + 1) in one of several shapes: with
// the point anywhere, padded with zeros, with or without an exponent.
std::string place_point(Rng &rng, std::string mantissa, long exp10) {
    if (rng.chance(50))
        while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    long point = 1;  // digits before the point
    if (rng.chance(40)) point = static_cast<long>(rng.below(mantissa.size() + 1));
    long e = exp10 - (point - 1);
    std::string s;
    if (rng.chance(30) && e > -40 && e < 40) {
        // No exponent: move the point by e places, padding with zeros.
        long pos = point + e;
        if (pos <= 0) {
            s = "0." + std::string(static_cast<size_t>(-pos), '0') + mantissa;
        } else if (static_cast<size_t>(pos) >= mantissa.size()) {
            s = mantissa + std::string(static_cast<size_t>(pos) - mantissa.size(), '0');
            if (rng.chance(50)) s += '.';
        } else {
            s = mantissa.substr(0, static_cast<size_t>(pos)) + "." + mantissa.substr(static_cast<size_t>(pos));
        }
        return s;
    }
    s = mantissa.substr(0, static_cast<size_t>(point)) + "." + mantissa.substr(static_cast<size_t>(point));
    if (s.front() == '.' && rng.chance(50)) s = "0" + s;
    return s + (rng.chance(50) ? "e" : "E") + std::to_string(e);
}

// The midpoint between two neighbouring doubles, written exactly or nearly:
// the cases where rounding to nearest even decides.
std::string halfway_token(Rng &rng) {
    double d = boundary_double(rng);
    double up = std::nextafter(d, INFINITY);
    long double mid = std::isinf(up) ? static_cast<long double>(d) + (static_cast<long double>(d) - std::nextafter(d, 0.0)) / 2
                                     : (static_cast<long double>(d) + up) / 2;
    static char buf[1200];
    int precision = rng.chance(50) ? 800 : 15 + static_cast<int>(rng.below(30));
    snprintf(buf, sizeof buf, "%.*Le", precision, mid);
    std::string mantissa;
    long exp10;
    split_scientific(buf, mantissa, exp10);
    // Nudge just below or above the midpoint.
    switch (rng.below(4)) {
    case 0: mantissa += std::string(rng.below(30), '0') + "1"; break;
    case 1: {
        size_t i = mantissa.size();
        while (i > 1 && mantissa[i - 1] == '0') --i;
        if (i > 1) {
            mantissa.resize(i);
            mantissa.back() = static_cast<char>(mantissa.back() - 1);
            mantissa += std::string(rng.below(40), '9');
        }
        break;
    }
    default: break;
    }
    return rng.pick(SIGNS) + place_point(rng, mantissa, exp10);
}

// Exactly printed doubles, the shortest round trip and neighbours.
std::string boundary_token(Rng &rng) {
    double d = boundary_double(rng);
    char buf[1200];
    int precision = rng.chance(25) ? 770 : 14 + static_cast<int>(rng.below(8));
    snprintf(buf, sizeof buf, "%.*e", precision, d);
    std::string mantissa;
    long exp10;
    split_scientific(buf, mantissa, exp10);
    return rng.pick(SIGNS) + place_point(rng, mantissa, exp10);
}

std::string long_token(Rng &rng) {
    if (rng.chance(30)) {
        // Long hex digits with an exponent that brings the value near either
        // end of the range, or past it.
        static const char HEX[] = "0123456789abcdef";
        size_t n = 50 + rng.below(350);
        std::string s = std::string(rng.pick(SIGNS)) + "0x" + digits(rng, n, HEX);
        long e = -4 * static_cast<long>(n) + (rng.chance(50) ? 1000 : -1100) + static_cast<long>(rng.below(100));
        return s + "p" + std::to_string(e);
    }
    std::string mantissa = digits(rng, 100 + rng.below(1100));
    long exp10 = static_cast<long>(rng.below(700)) - 350;
    if (rng.chance(30)) exp10 = rng.chance(50) ? 300 + static_cast<long>(rng.below(20)) : -330 + static_cast<long>(rng.below(20));
    return rng.pick(SIGNS) + place_point(rng, mantissa, exp10);
}

std::string extreme_exponent_token(Rng &rng) {
    std::string s = rng.pick(SIGNS);
    s += rng.pick({"1", "0", "9", "0.0001", "123456789012345678901234567890", "0.000000000000000000000000000001",
                   "4.9406564584124654", "2.4703282292062328", "2.4703282292062327", "1.7976931348623157",
                   "1.7976931348623158", "1.7976931348623159", "2.2250738585072014", "2.2250738585072011"});
    return s + exponent(rng, rng.chance(50) ? "e" : "E");
}

// Short strings over the characters that matter to the rules.
std::string junk_token(Rng &rng) {
    static const char ALPHABET[] = "0123456789..eExXpP+-++--iInNaAfFtTyY()  \t\n,#";
    return digits(rng, 1 + rng.below(8), ALPHABET);
}

std::string number_token(Rng &rng) {
    switch (rng.below(12)) {
    case 0: case 1: case 2: return decimal_token(rng);
    case 3: return hex_token(rng);
    case 4: return word_token(rng);
    case 5: return halfway_token(rng);
    case 6: return boundary_token(rng);
    case 7: return rng.chance(20) ? long_token(rng) : decimal_token(rng);
    case 8: return extreme_exponent_token(rng);
    default: return junk_token(rng);
    }
}

struct Checker {
    int failures = 0;
    bool enough() const { return failures >= 20; }
    void fail(const std::string &text, const std::string &what) {
        ++failures;
        ADD_FAILURE() << "input " << escape(text) << ": " << what;
    }
};

// Scans text through a view that ends exactly where the text ends, in a heap
// block of exactly that size, so that reading past the end is caught by the
// address sanitizer; without a NUL after it.
size_t scan_exact_view(const std::string &text, double *value, bool extent_only, char decimal) {
    std::unique_ptr<char[]> copy(new char[text.size() ? text.size() : 1]);
    memcpy(copy.get(), text.data(), text.size());
    const char *p = copy.get(), *end = p + text.size();
    return extent_only ? scan_number_extent(p, end, decimal) : scan_number(p, end, value, decimal);
}

// The token as sscanf reads it, and as the scanner reads it with the point
// and, with ',' and '.' swapped, with the decimal comma: the same count and
// the same value bits each time.
void check_token(Checker &check, const std::string &text) {
    double expected = 0.0;
    int consumed = -1;
    int r = sscanf(text.c_str(), "%lg%n", &expected, &consumed);
    size_t want = r > 0 ? static_cast<size_t>(consumed) : 0;

    std::string comma = text;
    for (char &ch : comma)
        ch = ch == '.' ? ',' : ch == ',' ? '.' : ch;
    for (const char decimal : {'.', ','}) {
        const std::string &input = decimal == '.' ? text : comma;
        const std::string mark = decimal == '.' ? "" : " (decimal comma)";
        double got = 0.0;
        size_t n = scan_exact_view(input, &got, false, decimal);
        if (n != want) {
            check.fail(input, "consumed " + std::to_string(n) + ", sscanf " + std::to_string(want) + mark);
            return;
        }
        if (n && bits_of(got) != bits_of(expected)) {
            char buf[160];
            snprintf(buf, sizeof buf, "value %a (%016llx), sscanf %a (%016llx)", got,
                     static_cast<unsigned long long>(bits_of(got)), expected,
                     static_cast<unsigned long long>(bits_of(expected)));
            check.fail(input, buf + mark);
        }
        size_t extent = scan_exact_view(input, nullptr, true, decimal);
        if (extent != want)
            check.fail(input, "extent " + std::to_string(extent) + ", sscanf " + std::to_string(want) + mark);
    }
}

// The row read the way the C library reads it, number after number.
// `stopped_at_text`: after the last number, and white space, comes something
// other than the end of the string or a comment character.
std::vector<double> reference_row(const std::string &line, bool &stopped_at_text) {
    std::vector<double> values;
    const char *p = line.c_str();
    double v;
    int n;
    while (sscanf(p, "%lg%n", &v, &n) > 0) {
        values.push_back(v);
        p += n;
    }
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    stopped_at_text = *p && !strchr("#;!", *p);
    return values;
}

void check_row(Checker &check, Rng &rng, const std::string &line) {
    bool stopped_at_text = false;
    std::vector<double> expected = reference_row(line, stopped_at_text);
    uint64_t want = expected.size();
    uint64_t counted = count_values(line);
    if (counted != want) {
        check.fail(line, "count_values " + std::to_string(counted) + ", sscanf loop " + std::to_string(want));
        return;
    }

    // Room for every value and a guard after the limit.
    const double guard = -1234.5;
    uint64_t limit = rng.chance(70) ? want : rng.below(want + 3);
    std::vector<double> row(want + 4, guard);
    std::vector<unsigned char> mask(want + 4, 1);
    bool masked = rng.chance(50);
    if (masked)
        for (auto &m : mask) m = rng.chance(30) ? 0 : 1;
    uint64_t parsed = parse_values(line, row.data(), masked ? mask.data() : nullptr, limit);
    if (parsed != want) {
        check.fail(line, "parse_values " + std::to_string(parsed) + ", sscanf loop " + std::to_string(want));
        return;
    }
    for (uint64_t k = 0; k < row.size(); ++k) {
        double should = k >= limit || k >= want ? guard : masked && !mask[k] ? 0.0 : expected[k];
        if (bits_of(row[k]) != bits_of(should)) {
            check.fail(line, "value " + std::to_string(k) + " of the row differs (limit " + std::to_string(limit) +
                                 (masked ? ", masked" : "") + ")");
            return;
        }
    }

    // As a data row, over zeros: columns from the first unread one are
    // missing when the scan stopped at text.
    std::vector<double> data(want + 4, 0.0);
    std::fill(data.begin() + limit, data.end(), guard);
    DataRow r = parse_data_row(line, data.data(), masked ? mask.data() : nullptr, limit);
    bool any_missing = false;
    for (uint64_t k = 0; k < data.size(); ++k) {
        double should;
        if (k >= limit)
            should = guard;
        else if (masked && !mask[k])
            should = 0.0;
        else if (k < want)
            should = expected[k];
        else if (stopped_at_text)
            should = missing_value(), any_missing = true;
        else
            should = 0.0;
        if (bits_of(data[k]) != bits_of(should)) {
            check.fail(line, "data row value " + std::to_string(k) + " differs (limit " + std::to_string(limit) +
                                 (masked ? ", masked" : "") + ")");
            return;
        }
    }
    if (r.count != want || r.missing != any_missing)
        check.fail(line, "data row count " + std::to_string(r.count) + (r.missing ? ", missing" : ""));
}

}  // namespace

// Hand-picked inputs where the C library's rules are easy to get wrong; they
// run first so that a failure names the rule plainly.
TEST(ScanDiff, QuirksMatchTheCLibrary) {
    const char *const cases[] = {
        "1e", "1e+", "1e+x", "1E-", "0x1p", "0x1p+", "nan(abc)", "nan", "-nan", "+nan", "NaN", "na", "n",
        "0x", "-0x", "0X", "+", "-", ".", "-.", "+.", "e5", "E5", ".e5", "1.", "-1.", "0x.8", "0x.",
        "-0x.", "0x.p1", "0x1.", "0xp1", "0xg", "00x1", "0x0x1", "1e+-2", "1e-+2", "--1", "+-1", "- 1",
        "inf", "INF", "+inf", "-Inf", "infinity", "INFINITY", "-iNfInItY", "infin", "infinit", "infi",
        "infinite", "infinityx", "in", "i", "infx", "1e400", "-1e400", "1e-400", "-1e-400", "0e99999",
        "0x0p99999", "0x1p99999999999999999999", "0x1p-99999999999999999999", "1e99999999999999999999",
        "1e-99999999999999999999", "4.9406564584124654e-324", "2.4703282292062328e-324",
        "2.4703282292062327e-324", "1.7976931348623158e308", "1.7976931348623159e308",
        "0x1.fffffffffffff8p1023", "0x1.fffffffffffff7ffp1023", "0x1p-1075", "0x1.8p-1075", "0x1.8p-1074",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "1.5.3", "1e5e5", "1e5.5", "0x1e", "0x1e+1",
        "", " ", " \t\n\v\f\r", " \t\n\v\f\r1", "\x01" "1", "1\x00" "5", "\xa0" "1", "1,2", "1-2", "12abc",
    };
    Checker check;
    for (const char *c : cases) check_token(check, c);
    check_token(check, std::string("1\0" "5", 3));
    check_token(check, std::string("\0" "5", 2));
    check_token(check, std::string(900, '1') + "e-900");
    check_token(check, "0." + std::string(400, '0') + "1e400");
}

TEST(ScanDiff, GeneratedTokensAndRowsMatchTheCLibrary) {
    Rng rng{seed()};
    Checker check;
    uint64_t budget = token_budget();
    uint64_t tokens = 0;
    while (tokens < budget && !check.enough()) {
        if (rng.chance(75)) {
            // One token, with white space before it and something after it.
            std::string text = rng.pick(BLANKS) + number_token(rng) + rng.pick(ENDINGS);
            if (rng.chance(3)) text += std::string(1, '\0') + "7";
            check_token(check, text);
            ++tokens;
        } else {
            // A row: mostly numbers, separated by white space or not at all.
            std::string line;
            size_t n = rng.below(14);
            for (size_t i = 0; i < n; ++i) {
                const char *blank = rng.pick(BLANKS);
                if (!*blank && rng.chance(80)) blank = " ";
                line += blank;
                line += rng.chance(85) ? (rng.chance(50) ? decimal_token(rng) : boundary_token(rng)) : number_token(rng);
            }
            line += rng.pick(ENDINGS);
            if (rng.chance(30)) line += " 1 2";
            check_row(check, rng, line);
            tokens += n ? n : 1;
        }
    }
    EXPECT_GE(tokens, budget);
}
