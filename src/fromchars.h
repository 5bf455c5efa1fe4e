// fromchars: decimal and hexadecimal text to double, correctly rounded (to
// nearest, ties to even), for the number reader.
//
// parse_double behaves as std::from_chars for double with
// std::chars_format::general or std::chars_format::hex (no "0x" prefix) on
// text that begins with a digit or a point: it reads the longest prefix of
// the form digits, optional point and digits (at least one digit in all),
// optional exponent ('e' or 'p' for hex, optional sign, at least one digit).
// It returns the end of that prefix with std::errc{} and the value;
// std::errc::invalid_argument when there is no digit; and
// std::errc::result_out_of_range, leaving `value` alone, when the value
// rounds to infinity or to zero although the text is not zero.
//
// Where the standard library has std::from_chars for double, parse_double is
// that; elsewhere (libc++ before version 16, for one) and in builds with
// KORVEX_PORTABLE_FALLBACKS it is parse_double_portable, which hands the
// prefix to the C library's strtod. korvex keeps the "C" numeric locale, so
// strtod's decimal point is '.'. Both round correctly, so both give the same
// double for every text; a unit test compares them.
#pragma once

#include <charconv>

std::from_chars_result parse_double_portable(const char *first, const char *last, double &value,
                                             std::chars_format format);

#if defined(__cpp_lib_to_chars) && !defined(KORVEX_PORTABLE_FALLBACKS)
#define KORVEX_STD_FROM_CHARS_DOUBLE 1
inline std::from_chars_result parse_double(const char *first, const char *last, double &value,
                                           std::chars_format format) {
    return std::from_chars(first, last, value, format);
}
#else
inline std::from_chars_result parse_double(const char *first, const char *last, double &value,
                                           std::chars_format format) {
    return parse_double_portable(first, last, value, format);
}
#endif
