#include "korvex.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "coeffs.h"
#include "datafiles.h"
#include "diag.h"
#include "numeric.h"
#include "numfmt.h"
#include "platform.h"
#include "runlog.h"
#include "usage.h"
#include "version.h"

static void print_banner(const Settings &s) {
    if (s.quiet)
        fputs("Korvex: ", stdout);
    else
        printf("korvex Version %s %s %s by %s\n", korvex_version_tag, korvex_build_date,
               korvex_build_time, korvex_maintainer);
}

// Prints the inverted matrix, every element with " % .5e".
static void print_inverted_fsc(const Matrix &fsc) {
    fputs("fsc matrix after inverse:\n", stdout);
    std::string line;
    char buf[FORMAT_E_MAX];
    for (uint64_t r = 0; r < fsc.rows; r++) {
        line.clear();
        const double *row = fsc.row(r);
        for (uint64_t c = 0; c < fsc.cols; c++) {
            line += ' ';
            line.append(buf, format_e(buf, row[c], 5));
        }
        line += '\n';
        fwrite(line.data(), 1, line.size(), stdout);
    }
}

// Replaces fsc by its inverse; a singular matrix ends the run.
static void invert_fsc(RunState &run) {
    Coefficients &c = run.coeffs;
    std::vector<int32_t> pivots;
    try {
        pivots.assign(c.nvars, 0);
    } catch (...) {
        FATAL("error allocating %ld bytes.\n", (long)(c.nvars * 4));
    }
    if (run.settings.debug)
        DEBUG_TRACE("matinv()\n");
    MatinvResult r = matinv((int32_t)c.nvars, c.fsc.data.data(), pivots.data());
    if (r.status == 2)
        FATAL("fsc matrix in %s is singular\n", run.settings.fsc_file->c_str());
    if (run.settings.debug)
        print_inverted_fsc(c.fsc);
}

int main(int argc, char **argv) {
    // Before anything is opened: closed standard streams, signals.
    if (!platform_init_process())
        FATAL("opening the null device\n");
    RunState run;
    Settings &s = run.settings;
    platform_init_locale();

    run.first_datafile = run_option_loop(argc, argv, s);

    print_banner(s);
    if (s.inverse && s.extension == ".sco")
        s.extension = ".tad";
    if (s.quiet)
        printf("ext:%s ", s.extension.c_str());
    else
        printf("Extension: %s\n", s.extension.c_str());

    if (!s.fsc_file)
        show_usage(argv[0], s.more);

    write_run_log("logfile", argc, argv);

    Coefficients &c = run.coeffs;
    // Forward, only the columns of the scores written are needed.
    read_coefficients(s.fsc_file->c_str(), s.global, s.inverse ? UINT64_MAX : s.scores, c);

    if (!c.has_mean)
        fputs("No mean available for this data!\n", stdout);
    if (s.scores > c.nvars)
        s.scores = c.nvars;
    run.include_mask = build_include_mask(
        s.include_scores ? s.include_scores->c_str() : nullptr, c.nvars, s.quiet);
    if (s.quiet)
        printf("cols:%ld scores:%ld ", (long)(int32_t)c.nvars, (long)(int32_t)s.scores);
    else
        printf("Columns:   %ld\nScores:    %ld\n", (long)(int32_t)c.nvars,
               (long)(int32_t)s.scores);

    if (!c.has_std || !c.has_fsc)
        FATAL("no [STD] or [FSC_SORTED] in %s\n", s.fsc_file->c_str());

    if (s.inverse)
        invert_fsc(run);

    DataRun data;
    data.settings = &s;
    data.coeffs = &c;
    data.include_mask = &run.include_mask;
    data.inputs.push_back(*s.fsc_file);
    for (int i = run.first_datafile; i < argc; i++)
        data.inputs.push_back(argv[i]);
    for (int i = run.first_datafile; i < argc; i++)
        process_datafile(data, argv[i]);

    if (s.quiet)
        fputs("\n", stdout);
    return 0;
}
