// names: the lists of names a user writes, and their one rule on repeats.
//
// A names line of a coefficient file is "# variables: " or "# factors: "
// and a record of names, comma-separated, quoted as in a table (fields.h):
// each name bare or quoted, none empty, none holding a line end. A name
// listed twice is an error naming it: two columns of one name could not be
// told apart, and the second would take the first's place. The lists of
// --na and --keep are one record each, quoted the same way, where an empty
// item is the empty text; --keep, whose items are columns, refuses a repeat
// by the same rule (repeated_name).
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class NamesKind { none, variables, factors };

struct NamesLine {
    NamesKind kind = NamesKind::none;  // none: a plain comment line
    std::vector<std::string> names;
    std::string error;  // not empty: the line is malformed (what is wrong)
};

// Reads a comment line of a coefficient file as a names line.
NamesLine parse_names_line(std::string_view line);

// The first name of `names` listed a second time, or null.
const std::string *repeated_name(const std::vector<std::string> &names);

// What is wrong when `name` is listed twice.
std::string repeated_name_error(const std::string &name);

// The items of an option's list; false with `error` set when a quote does
// not close.
bool parse_option_list(std::string_view list, std::vector<std::string> &items, std::string &error);
