// coeffs: the coefficient file reader.
//
// A file whose first byte is '[' is sectioned: "[STD]" and "[MEAN]" take the
// next line as the std or mean line, "[FSC_SORTED]" starts the matrix on the
// next line (nvars rows of nvars values, nvars taken from its first row).
// Any other file is legacy: the matrix, one ignored line, the std line, the
// mean line. Comment lines are skipped everywhere.
//
// read_coefficients returns only when the file was read and everything it
// gave is consistent: std, a present mean and both sides of fsc all number
// nvars. Every inconsistency ends the run with the mismatch message of the
// pair concerned. With `global`, every std entry becomes the smallest one.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric.h"

struct Coefficients {
    uint64_t nvars = 0;
    bool has_fsc = false;
    bool has_std = false;
    bool has_mean = false;
    Matrix fsc;               // nvars rows (variable k), of which only the first
                              // columns (factors) asked for are kept
    std::vector<double> std;  // nvars standard deviations
    std::vector<double> mean; // nvars means, when has_mean
};

// Of every row of the matrix only the first `keep_columns` values are kept
// (all of them when it is larger): the forward direction needs only the
// columns of the scores it writes.
void read_coefficients(const char *path, bool global, uint64_t keep_columns, Coefficients &coeffs);
