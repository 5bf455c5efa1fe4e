#include "korvex.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "diag.h"
#include "include_list.h"
#include "memory.h"
#include "numeric.h"
#include "platform.h"
#include "road.h"
#include "runlog.h"
#include "scorefile.h"
#include "usage.h"

// Replaces fsc by its inverse; a singular matrix ends the run.
static void invert_fsc(Run &run) {
    Coefficients &c = run.coeffs;
    std::vector<int32_t> pivots;
    try {
        pivots.assign(c.nvars, 0);
    } catch (...) {
        FATAL_ALLOCATING(c.nvars * sizeof(int32_t));
    }
    if (run.settings.debug)
        DEBUG_TRACE("matinv()\n");
    // nvars fits: the coefficient file held nvars x nvars numbers.
    if (matinv((int32_t)c.nvars, c.fsc.data.data(), pivots.data()) == MatinvStatus::singular)
        FATAL("fsc matrix in %s is singular\n", run.settings.fsc_file->c_str());
    if (run.settings.debug)
        console_inverted_matrix(run.console, c.fsc);
}

// The sequence of a run, from the settings to the last data file; returns
// only after a complete run.
static void run_korvex(int argc, char **argv) {
    Run run;
    Settings &s = run.settings;
    platform_init_locale();

    const int first_datafile = run_option_loop(argc, argv, s);
    run.console.quiet = s.quiet;
    // Scores of standard input go to standard output, which then carries
    // nothing else: the progress goes to standard error.
    if (std::any_of(argv + first_datafile, argv + argc, names_standard_input))
        run.console.stream = stderr;
    run.extension = score_extension(s.extension, s.inverse);

    console_banner(run.console);
    console_extension(run.console, run.extension);

    if (!s.fsc_file)
        show_usage(argv[0], s.more);

    write_run_log("logfile", argc, argv);

    run.pool = std::make_unique<WorkerPool>(run_thread_count());

    Coefficients &c = run.coeffs;
    // Forward, only the columns of the scores written are needed; a table
    // without -s or -a gets every named factor, which only the file tells.
    const bool table_default = s.csv && !s.scores_given;
    const uint64_t keep_columns = s.inverse || table_default ? UINT64_MAX : s.scores;
    read_coefficients(s.fsc_file->c_str(), s.global, keep_columns, *run.pool, c);
    // A table gets, without -s or -a: forward every named factor (or 3),
    // inverse every variable.
    if (table_default)
        s.scores = s.inverse ? c.nvars : c.factors.empty() ? 3 : c.factors.size();

    if (!c.has_mean)
        console_mean_notice(run.console);
    if (s.scores > c.nvars)
        s.scores = c.nvars;
    IncludeList include =
        parse_include_list(s.include_scores ? s.include_scores->c_str() : nullptr, c.nvars);
    if (s.include_scores)
        console_include_echo(run.console, include.items);
    run.include_mask = std::move(include.mask);
    console_summary(run.console, c.nvars, s.scores);

    if (!c.has_std || !c.has_fsc)
        FATAL("no [STD] or [FSC_SORTED] in %s\n", s.fsc_file->c_str());
    if (c.nvars == 0)
        FATAL("no variables in %s\n", s.fsc_file->c_str());

    if (s.inverse)
        invert_fsc(run);

    process_datafiles(s, c, run.include_mask, run.extension, run.console, *run.pool,
                      std::vector<const char *>(argv + first_datafile, argv + argc));

    console_end(run.console);
    flush_standard_output();
}

int main(int argc, char **argv) {
    // Before anything is opened: closed standard streams, signals.
    if (!platform_init_process())
        FATAL("opening the null device\n");
    // Memory that cannot be had, wherever it was asked for without a
    // message of its own: the run is unwound (what it held is freed) and
    // ends here.
    try {
        run_korvex(argc, argv);
    } catch (const std::bad_alloc &e) {
        FATAL_ALLOCATING(failed_allocation_bytes(e));
    } catch (const std::length_error &e) {
        FATAL_ALLOCATING(failed_allocation_bytes(e));
    }
    return 0;
}
