#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>


#include "console.h"
#include "diag.h"
#include "include_list.h"
#include "names.h"
#include "usage.h"

const char korvex_short_options[] = "?AB:E:F:GHIMS:QVXab:e:f:ghims:qx";

// Codes of the long options that have no short form.
enum : int {
    opt_debug = 256, opt_more, opt_csv, opt_sep, opt_decimal, opt_na, opt_keep, opt_row_names,
    opt_encoding
};

// Value of a digit in bases up to 36, or 36 for a character that is none.
static unsigned digit_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 36;
}

uint64_t parse_score_count(const char *text) {
    // The unsigned conversion of the C library with automatic base, done by
    // hand so that the result is the same 32-bit value on every platform:
    // saturating at 4294967295, a leading '-' negating modulo 2^32.
    const uint64_t max32 = 4294967295u;
    const unsigned char *p = (const unsigned char *)text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t value = 0;
    for (unsigned digit; (digit = digit_value(*p)) < base; p++) {
        value = value * base + digit;
        if (value > max32)
            value = max32 + 1;  // out of range: later digits cannot bring it back
    }
    if (value > max32)
        return max32;
    if (negative)
        value = (0 - value) & max32;
    return value == 0 ? 3 : value;
}

static void set_include_scores(Settings &settings, const char *list) {
    if (!include_list_chars_ok(list))
        FATAL("option -b: \"%s\" may hold only digits, '-', ',' and blanks\n", list);
    settings.include_scores = list;
}

// --sep: a name or the character itself.
static void set_separator(Settings &settings, const char *text) {
    static const struct {
        const char *text;
        char separator;
    } known[] = {{",", ','}, {";", ';'}, {"|", '|'}, {"tab", '\t'}, {"\t", '\t'},
                 {"space", ' '}, {" ", ' '}};
    for (const auto &k : known)
        if (strcmp(text, k.text) == 0) {
            settings.table.separator = k.separator;
            settings.separator_given = true;
            return;
        }
    FATAL("option --sep: \"%s\" is none of , ; | tab space\n", text);
}

static void set_decimal(Settings &settings, const char *text) {
    if (strcmp(text, ".") != 0 && strcmp(text, ",") != 0)
        FATAL("option --decimal: \"%s\" is neither . nor ,\n", text);
    settings.table.decimal = text[0];
}

// --row-names: auto, yes or no.
static void set_row_names(Settings &settings, const char *text) {
    static const struct {
        const char *text;
        RowNames rule;
    } known[] = {{"auto", RowNames::automatic}, {"yes", RowNames::yes}, {"no", RowNames::no}};
    for (const auto &k : known)
        if (strcmp(text, k.text) == 0) {
            settings.table.row_names = k.rule;
            return;
        }
    FATAL("option --row-names: \"%s\" is none of auto yes no\n", text);
}

// The items of --na or --keep (`option`).
static std::vector<std::string> option_list(const char *option, const char *text) {
    std::vector<std::string> items;
    std::string error;
    if (!parse_option_list(text, items, error))
        FATAL("option --%s: %s in \"%s\"\n", option, error.c_str(), text);
    return items;
}

static void set_keep(Settings &settings, const char *text) {
    settings.keep = option_list("keep", text);
    if (const std::string *twice = repeated_name(settings.keep))
        FATAL("option --keep: %s\n", repeated_name_error(*twice).c_str());
}

static void set_encoding(Settings &settings, const char *text) {
    Encoding encoding;
    if (!encoding_from_name(text, encoding))
        FATAL("option --encoding: \"%s\" is none of %s\n", text, encoding_names);
    settings.encoding = encoding;
}

// The options whose argument a function of its own checks and sets.
struct OptionSetter {
    int code;
    void (*set)(Settings &settings, const char *argument);
};
static const OptionSetter option_setters[] = {
    {'b', set_include_scores}, {opt_sep, set_separator},     {opt_decimal, set_decimal},
    {opt_keep, set_keep},      {opt_row_names, set_row_names}, {opt_encoding, set_encoding},
};

int run_option_loop(int argc, char **argv, Settings &settings) {
    const struct option long_options[] = {
        {"all", no_argument, nullptr, 'a'},
        {"include-scores", required_argument, nullptr, 'b'},
        {"debug", no_argument, nullptr, opt_debug},
        {"extension", required_argument, nullptr, 'e'},
        {"fsc-file", required_argument, nullptr, 'f'},
        {"no-mean-output", no_argument, nullptr, 'm'},
        {"no-mean-input", no_argument, nullptr, 'n'},
        {"global", no_argument, nullptr, 'g'},
        {"inverse", no_argument, nullptr, 'i'},
        {"quiet", no_argument, nullptr, 'q'},
        {"silence", no_argument, nullptr, 'q'},
        {"scores", required_argument, nullptr, 's'},
        {"allow_fewer_scores", no_argument, nullptr, 'x'},
        {"help", no_argument, nullptr, '?'},
        {"version", no_argument, nullptr, 'V'},
        {"more", no_argument, nullptr, opt_more},
        {"csv", no_argument, nullptr, opt_csv},
        {"sep", required_argument, nullptr, opt_sep},
        {"decimal", required_argument, nullptr, opt_decimal},
        {"na", required_argument, nullptr, opt_na},
        {"keep", required_argument, nullptr, opt_keep},
        {"row-names", required_argument, nullptr, opt_row_names},
        {"encoding", required_argument, nullptr, opt_encoding},
        {nullptr, 0, nullptr, 0},
    };
    // optind 0 makes the parser start afresh (and look at POSIXLY_CORRECT
    // again), so the loop works on any argument vector, not only the first.
    optind = 0;
    int code;
    const char *table_option = nullptr;  // the first of --sep, --decimal, --na, --keep, --row-names
    std::optional<std::vector<std::string>> missing;
    while ((code = getopt_long(argc, argv, korvex_short_options, long_options, nullptr)) != -1) {
        if (code >= 'A' && code <= 'Z')
            code = code - 'A' + 'a';
        if (!table_option && code >= opt_sep && code <= opt_row_names)
            table_option = code == opt_sep       ? "sep"
                           : code == opt_decimal ? "decimal"
                           : code == opt_na      ? "na"
                           : code == opt_keep    ? "keep"
                                                 : "row-names";
        const OptionSetter *setter = std::find_if(
            std::begin(option_setters), std::end(option_setters),
            [code](const OptionSetter &o) { return o.code == code; });
        if (setter != std::end(option_setters)) {
            setter->set(settings, optarg);
            continue;
        }
        switch (code) {
        case opt_debug:
            settings.debug = true;
            break;
        case opt_more:
            settings.more = true;
            break;
        case opt_csv:
            settings.csv = true;
            break;
        case opt_na:
            missing = option_list("na", optarg);
            break;
        case 'a':
            settings.scores = UINT64_MAX;
            settings.scores_given = true;
            break;
        case 'e':
            settings.extension = optarg;
            break;
        case 'f':
            settings.fsc_file = optarg;
            break;
        case 'g':
            settings.global = true;
            break;
        case 'i':
            settings.inverse = true;
            break;
        case 'm':
            settings.mean_output = false;
            break;
        case 'n':
            settings.mean_input = false;
            break;
        case 'q':
            settings.quiet = true;
            break;
        case 'v':  // -V, --version: the banner line alone, as the start of a run prints it
            console_banner(Console{stdout, false});
            flush_standard_output();
            exit(0);
        case 'x':  // fewer values than variables are always allowed
            break;
        case 's':
            settings.scores = parse_score_count(optarg);
            settings.scores_given = true;
            break;
        default:  // '?' and 'h': the help option, or a complaint from the parser
            show_usage(argv[0], settings.more);
        }
    }
    if (table_option && !settings.csv)
        FATAL("option --%s needs --csv\n", table_option);
    // Which tokens read as numbers depends on the decimal mark.
    set_missing(settings.table, missing ? *missing : settings.table.missing);
    return optind;
}
