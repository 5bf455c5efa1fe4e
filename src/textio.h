// textio: the number scanner and number rows.
//
// A number row is read as the C library's sscanf(p, "%lg%n") would read it,
// number after number: scan_number gives, for every input, the same value bit
// for bit and the same count of characters consumed (leading white space
// included), or "no number" where sscanf converts nothing. It does not call
// sscanf: one tokenizer finds the token's extent by the same rules, and the
// value is either exact from the digits it collected (one correctly rounded
// operation) or converted by parse_double (fromchars.h). A NUL byte ends the
// text as it ends a C string. The decimal mark is a parameter of the scan
// (tables with the decimal comma); number rows use the point.
//
// A data row (parse_data_row) is that number row plus one rule for rows that
// hold text where a number should be: a row that stops before its last
// column at anything but the end of the line or a character that begins a
// comment line (is_comment_line, textblocks.h) has missing values, stored as
// NaN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Scans one number at [p, end) as "%lg%n". Returns the characters consumed
// (> 0) and stores the value, or returns 0 when sscanf would convert nothing.
// `decimal` is the decimal mark: with ',' (tables with the decimal comma)
// the scan is the one sscanf makes of the text with ',' and '.' swapped, so
// that a '.' ends a number.
size_t scan_number(const char *p, const char *end, double *value, char decimal = '.');

// Same characters consumed as scan_number, without converting.
size_t scan_number_extent(const char *p, const char *end, char decimal = '.');

// Number of values of the number row in `line`.
uint64_t count_values(std::string_view line);

// Stores value k of the row into row[k] for k < limit (0.0 where mask[k] is
// zero, when a mask is given) and returns the full count of values, including
// those past `limit`, which are counted but not stored.
uint64_t parse_values(std::string_view line, double *row, const unsigned char *mask,
                      uint64_t limit);

// The value of a missing number: a quiet NaN with the sign bit clear.
double missing_value();

struct DataRow {
    uint64_t count = 0;    // the full count of values, as parse_values gives it
    bool missing = false;  // at least one column received missing_value()
    bool short_row = false;  // fewer than `limit` values, ending at the end or a comment
};

// A row of a data file: parse_values, and then, when fewer than `limit`
// values were read and the scan stopped at text (a character other than
// '#', ';' or '!' before the end of the line; white space to the end of the
// line, or a NUL byte, is the end), row[count] to row[limit - 1] receive
// missing_value(), or 0.0 where the mask leaves the column out. A row that
// ends early at its end or at a comment character gets 0.0 in those columns.
// Either way all of row[0] to row[limit - 1] is written, and nothing past it.
DataRow parse_data_row(std::string_view line, double *row, const unsigned char *mask,
                       uint64_t limit);
