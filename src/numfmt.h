// numfmt: numbers written the way the C library's printf writes "% .Ne",
// except that the exponent always has exactly three digits ("1.0000000e+000")
// where three suffice (more where the value needs them, which doubles never do).
// Built on std::to_chars, rounded exactly as glibc's printf rounds. Infinity
// and NaN are written as printf writes them ("inf", "-inf", "nan", "-nan"),
// with the leading blank for a non-negative sign.
#pragma once

#include <cstddef>

// Longest text format_e can write for any precision up to 17.
constexpr size_t FORMAT_E_MAX = 32;

// Writes "% .<precision>e" of `value` at `out` (no terminator) and returns the
// end of the text; precision 0 to 17, at most FORMAT_E_MAX bytes written.
char *format_e(char *out, double value, int precision);
