// tablewrite: the lines of a score table.
//
// Kept fields as read (quoted again where needed), then scores as "% .7e"
// with a three-digit exponent, without the leading blank, the decimal mark
// swapped for the decimal comma, NaN as "NA". Every quoted field is written
// by one routine: a quote, the text with each quote doubled, a quote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table.h"

// Appends `value` as one field, quoted (quotes inside doubled) when
// `quote`, when it holds the separator (for the blank separator: a blank),
// a quote, a CR or LF, blanks at either end, or is empty with the blank
// separator.
void append_field(std::string &out, std::string_view value, char separator, bool quote = false);

// The header line of a score table: `kept` names, then `scores` names, and
// a newline.
std::string table_header_line(const std::vector<std::string> &kept,
                              const std::vector<std::string> &scores, const TableFormat &format);

// The widest text write_table_score writes.
constexpr size_t TABLE_SCORE_MAX = 32;

// Writes a score at `out` (no terminator) and returns the end of its text:
// "% .7e" with a three-digit exponent, without a leading blank, ',' for the
// point with the decimal comma, and "NA" for NaN. `after_byte`: out[-1] may
// be written (it is put back), which saves moving the text.
char *write_table_score(char *out, double value, char decimal, bool after_byte = false);

// Writes a kept field at `out` and returns the end of its text: the bytes as
// read when they can be written as they are, else its value quoted again;
// an absent field as NA. At most kept_field_max(field) bytes.
char *write_kept_field(char *out, const KeptField &field);
inline size_t kept_field_max(const KeptField &field) { return 2 * size_t(field.size) + 2; }
