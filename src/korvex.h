// korvex: the run driver and the run object.
//
// main runs the fixed sequence of a run: settings and options, banner and
// extension, help (without a coefficient file) or run-log entry, coefficient
// file, mean notice, score clamp, include mask, summary, inversion (inverse
// direction) and then every data file in command-line order. The exit status
// is 0 after a complete run and 1 after any error.
//
// Run is what the stages of one run share, from the settings to the worker
// pool; the driver creates it and passes its parts to the stages. What only
// the data files need lives in the road while it runs (road.h). Nothing of a
// run lives in a global variable; the temporary files that an error must
// remove are tracked by the platform layer (platform.h), which diag asks to
// remove them, and what must stop before an error ends the run registers an
// error-exit hook with diag.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "coeffs.h"
#include "console.h"
#include "options.h"
#include "workers.h"

struct Run {
    Settings settings;
    std::string extension;  // of the score files: score_extension of the settings
    Console console;        // where progress goes, and how (quiet or not)
    Coefficients coeffs;    // fsc inverted in place in the inverse direction
    std::vector<unsigned char> include_mask;  // one byte per column, nonzero: kept
    std::unique_ptr<WorkerPool> pool;  // the threads of the run, once the run needs them
};
