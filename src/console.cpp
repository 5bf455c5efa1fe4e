/*
 * Writes every progress line of a run to Console::stream, either in its normal form or, with
 * `quiet`, as one item of a single line. In quiet mode, console_banner opens that line with its
 * prefix, the extension, summary and rows items follow, and console_end supplies the newline.
 * flush_standard_output is separate: it checks standard output itself, whatever stream the
 * progress lines use.
 */
#include "console.h"

#include <cinttypes>

#include "diag.h"
#include "numeric.h"
#include "numfmt.h"
#include "version.h"

void console_banner(const Console &con) {
    if (con.quiet)
        emit(con.stream, "Korvex: ");
    else
        emit(con.stream, "korvex Version %s %s %s by %s\n", korvex_version_tag,
                korvex_build_date, korvex_build_time, korvex_maintainer);
}

void console_extension(const Console &con, const std::string &extension) {
    emit(con.stream, con.quiet ? "ext:%s " : "Extension: %s\n", extension.c_str());
}

void console_mean_notice(const Console &con) {
    emit(con.stream, "No mean available for this data!\n");
}

// Every item is followed by ", ", the last one too: a single 1 and a range 5 to 6 print "1, 5-6,
// ".
void console_include_echo(const Console &con, const std::vector<IncludeItem> &items) {
    if (con.quiet)
        return;
    for (const IncludeItem &item : items) {
        if (item.range)
            emit(con.stream, "%" PRId64 "-%" PRId64 ", ", item.lo, item.hi);
        else
            emit(con.stream, "%" PRId64 ", ", item.lo);
    }
    emit(con.stream, "\n");
}

// The counts are shown as 32-bit signed numbers, the documented form of the
// summary: the truncation is deliberate.
void console_summary(const Console &con, uint64_t nvars, uint64_t scores) {
    // The value is cut to int32_t before widening, so 4294967297 variables show as 1 and
    // 3000000000 as -1294967296.
    emit(con.stream, con.quiet ? "cols:%ld scores:%ld " : "Columns:   %ld\nScores:    %ld\n",
            (long)(int32_t)nvars, (long)(int32_t)scores);
}

void console_inverted_matrix(const Console &con, const Matrix &fsc) {
    emit(con.stream, "fsc matrix after inverse:\n");
    std::string line;
    char buf[FORMAT_E_MAX];
    for (uint64_t r = 0; r < fsc.rows; r++) {
        line.clear();
        const double *row = fsc.row(r);
        for (uint64_t c = 0; c < fsc.cols; c++) {
            line += ' ';
            // format_e returns the end of what it wrote into buf, so buf and that end form the
            // range appended.
            line.append(buf, format_e(buf, row[c], 5));
        }
        line += '\n';
        // Each row is built in full and then written with one call.
        emit_bytes(con.stream, line.data(), line.size());
    }
}

void console_file(const Console &con, const char *path) {
    if (!con.quiet)
        emit(con.stream, "File:      %s\n", path);
}

void console_note(const Console &con, const std::string &note) {
    if (!con.quiet)
        fprintf(con.stream, "Note:      %s\n", note.c_str());
}

// The row count is shown as an unsigned 32-bit number, the documented form
// of the line: the truncation is deliberate.
void console_rows(const Console &con, const char *path, uint64_t rows) {
    // Only the quiet item carries the path; the normal form relies on the File line before it. A
    // count of 4294967296 shows as 0.
    if (con.quiet)
        emit(con.stream, "rows:%lu file:%s", (unsigned long)(uint32_t)rows, path);
    else
        emit(con.stream, "Rows:      %lu\n", (unsigned long)(uint32_t)rows);
}

void console_end(const Console &con) {
    if (con.quiet)
        emit(con.stream, "\n");
}

void flush_standard_output() {
    // ferror also reports a write to stdout that failed earlier, even when this flush succeeds.
    if (fflush(stdout) != 0 || ferror(stdout))
        FATAL("writing standard output\n");
}
