// numfmt: numbers written the way the C library's printf writes "% .Ne",
// except that the exponent always has exactly three digits ("1.0000000e+000")
// where three suffice (more where the value needs them, which doubles never do).
// Built on std::to_chars, rounded exactly as glibc's printf rounds. Infinity
// is written as printf writes it (" inf", "-inf"). A NaN is always " nan",
// whatever its sign bit, where printf writes "-nan" for a negative one: the
// sign of a NaN carries no meaning, and the processors disagree on it (an
// invalid operation gives a negative NaN on x86, a positive one on ARM,
// POWER and s390x), so the same input gives the same text everywhere.
#pragma once

#include <cstddef>

// Longest text format_e can write for any precision up to 17.
constexpr size_t FORMAT_E_MAX = 32;

// Writes "% .<precision>e" of `value` at `out` (no terminator) and returns the
// end of the text; precision 0 to 17, at most FORMAT_E_MAX bytes written.
char *format_e(char *out, double value, int precision);
