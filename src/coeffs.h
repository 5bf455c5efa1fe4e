// coeffs: the coefficient file reader.
//
// A file whose first byte is '[' is sectioned: "[STD]" and "[MEAN]" take the
// next line as the std or mean line, "[FSC_SORTED]" starts the matrix on the
// next line (nvars rows of nvars values, nvars taken from its first row).
// Any other file is legacy: the matrix, one ignored line, the std line, the
// mean line. Comment lines are skipped everywhere.
//
// Two comment lines may name the variables and the factors, anywhere in the
// file outside the matrix's rows: "# variables: " with exactly nvars names
// and "# factors: " with 1 to nvars names, each a comma-separated record
// quoted as in a table, no name twice (names.h). A names line in that form
// that is malformed, is the second of its kind, or whose count does not fit, ends
// the run with an error naming the file, once the file has been read. A
// UTF-8 byte order mark at the start of the file is skipped.
//
// read_coefficients returns only when the file was read and everything it
// gave is consistent: std, a present mean and both sides of fsc all number
// nvars. Every inconsistency ends the run with the mismatch message of the
// pair concerned. With `global`, every std entry becomes the smallest one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric.h"

class WorkerPool;

struct Coefficients {
    uint64_t nvars = 0;
    bool has_fsc = false;
    bool has_std = false;
    bool has_mean = false;
    Matrix fsc;               // nvars rows (variable k), of which only the first
                              // columns (factors) asked for are kept
    std::vector<double> std;  // nvars standard deviations
    std::vector<double> mean; // nvars means, when has_mean
    std::vector<std::string> variables;  // the variables' names: nvars, or none
    std::vector<std::string> factors;    // the first factors' names, or none
};

// Of every row of the matrix only the first `keep_columns` values are kept
// (all of them when it is larger): the forward direction needs only the
// columns of the scores it writes. The rows of the matrix are parsed on the
// threads of `pool`; what is read, and the first error reported, are the
// same with any number of threads.
void read_coefficients(const char *path, bool global, uint64_t keep_columns, WorkerPool &pool,
                       Coefficients &coeffs);
