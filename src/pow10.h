// pow10: the powers of ten that a double holds exactly, 10^0 to 10^22.
//
// An integer of at most 2^53 multiplied or divided by one of them is one
// correctly rounded operation on exact operands. The number reader
// (textio) and the number writer (numfmt) both build on that.
#pragma once

inline constexpr int EXACT_POW10_MAX = 22;

inline constexpr double exact_pow10[EXACT_POW10_MAX + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
