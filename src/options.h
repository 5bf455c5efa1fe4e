// options: the settings the command line controls and the option loop.
//
// run_option_loop hands argv to the C library's getopt_long with korvex's
// short-option string and long-option table and applies every option in
// command-line order (a later option overrides an earlier one). It returns
// the index of the first data file name. The help option and any option the
// parser rejects end the process through show_usage; the version option
// (-V, --version) prints the banner line on standard output and exits 0. An
// include list with a character other than digits, '-', ',' and blank ends
// it with an error, as do a table option (--sep, --decimal, --na, --keep,
// --row-names) without --csv, a separator, decimal mark or row-names rule
// korvex does not know, a list with a quote that does not close, a column
// named twice in --keep, and an --encoding korvex does not know.
// The decimal comma with the comma as separator is allowed: the numbers are
// then quoted (as German spreadsheet exports write them).
// Settings hold what the command line said; what follows from several of
// them (the score file extension) is worked out where it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "table.h"
#include "transcode.h"

struct Settings {
    std::optional<std::string> extension;       // -e as given (see score_extension)
    std::optional<std::string> fsc_file;        // -f
    std::optional<std::string> include_scores;  // -b, parsed after the coefficients
    uint64_t scores = 3;                        // -s; -a sets UINT64_MAX
    bool inverse = false;                       // -i
    bool global = false;                        // -g
    bool quiet = false;                         // -q, --silence
    bool debug = false;                         // --debug
    bool more = false;                          // --more: the help printed directly
    bool mean_input = true;                     // --no-mean-input clears it
    bool mean_output = true;                    // -m clears it
    bool scores_given = false;                  // -s or -a was given
    bool csv = false;                           // --csv: data and score files are tables
    TableFormat table;                          // --sep, --decimal, --na, --row-names
    bool separator_given = false;               // --sep was given
    std::vector<std::string> keep;              // --keep: columns copied to the scores
    std::optional<Encoding> encoding;           // --encoding: of the data files
};

extern const char korvex_short_options[];  // "?AB:E:F:GHIMS:QVXab:e:f:ghims:qx"

// Returns the argument index of the first data file name.
int run_option_loop(int argc, char **argv, Settings &settings);

// The -s conversion: C unsigned conversion with automatic base, taken as an
// unsigned 32-bit value (saturating above, negated modulo 2^32); 0 gives 3.
uint64_t parse_score_count(const char *text);
