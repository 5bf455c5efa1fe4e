// A small set of coefficients and data lines of every kind (comment lines,
// empty lines, short rows, trailing text), shared by the unit tests of the
// data files' road.
#pragma once

#include <string>

#include "coeffs.h"

// Four variables, with means and a full matrix.
inline void sample_coefficients(Coefficients &c) {
    c.nvars = 4;
    c.has_std = c.has_mean = c.has_fsc = true;
    c.std = {1.5, 2.0, 0.25, 3.0};
    c.mean = {0.5, -1.0, 2.0, 0.0};
    c.fsc.rows = c.fsc.cols = 4;
    c.fsc.data = {0.3, -0.1, 0.2,  0.05, 0.1, 0.4, -0.3, 0.2,
                  -0.2, 0.1, 0.5, 0.1,  0.05, 0.3, 0.1, -0.6};
}

// `n` lines of a data file for those four variables.
inline std::string sample_lines(int n) {
    std::string text;
    for (int i = 0; i < n; i++) {
        switch (i % 7) {
        case 0: text += "# comment\n"; break;
        case 1: text += "\n"; break;
        case 2: text += std::to_string(i) + ".125 -2.5 3e-1 7\n"; break;
        case 3: text += std::to_string(i) + "\t0.5\n"; break;
        case 4: text += ";x\n!y\n1 2 3 4 trailing text\n"; break;
        case 5: text += "  -0 1e2 -3.75 0.0625\n"; break;
        default: text += std::to_string(i * 1000) + " 1 1 1\n";
        }
    }
    return text;
}
