// korvex: the run driver and the run state.
//
// main runs the fixed sequence of a run: settings and options, banner and
// extension, help (without a coefficient file) or run-log entry, coefficient
// file, mean notice, score clamp, include mask, summary, inversion (inverse
// direction) and then every data file in command-line order. The exit status
// is 0 after a complete run and 1 after any error.
#pragma once

#include <vector>

#include "coeffs.h"
#include "options.h"

struct RunState {
    Settings settings;
    Coefficients coeffs;
    std::vector<unsigned char> include_mask;
    int first_datafile = 0;  // argv index of the first data file name
};
