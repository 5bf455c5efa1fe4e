// Exponent notation with a three-digit exponent, on top of std::to_chars.
//
// std::to_chars with a precision rounds the exact binary value to nearest,
// ties to even, which is what glibc's printf does in the default rounding
// mode; only the exponent width differs ("e+05" there, "e+005" here).
#include "numfmt.h"

#include <charconv>
#include <cmath>
#include <cstring>

char *format_e(char *out, double value, int precision) {
    *out++ = std::signbit(value) ? '-' : ' ';
    if (!std::isfinite(value)) {
        memcpy(out, std::isnan(value) ? "nan" : "inf", 3);
        return out + 3;
    }
    // The sign is written above, so the digits come from the magnitude.
    char *end = std::to_chars(out, out + FORMAT_E_MAX - 1, std::fabs(value),
                              std::chars_format::scientific, precision)
                    .ptr;
    // to_chars writes at least two exponent digits, three from 1e100 on.
    // Widen two to three: "e+05" becomes "e+005".
    if (end[-3] == '+' || end[-3] == '-') {
        end[0] = end[-1];
        end[-1] = end[-2];
        end[-2] = '0';
        end++;
    }
    return end;
}
