/*
 * Carries out, on the main thread, a data file's turn as its blocks are taken back: send_text
 * sends each block's score text where the verdict says, and take_rows ends the run on a block's
 * row error or adds its counts to the Turn. Both must see every block once, in file order, because
 * line numbers are found by adding the lines already counted in the Turn. warn_rows reads the
 * finished totals after the last block, and verdict_to_file and read_failed end the run through
 * FATAL with the reason.
 */
#include "roadturn.h"

#include <cstdio>
#include <optional>
#include <string>

#include "console.h"
#include "diag.h"
#include "fields.h"
#include "header_hints.h"
#include "options.h"
#include "table.h"

void send_text(Turn &t, ScoreFile &score, const RoadWork &work, const RowBlockResult &r) {
    // A table's header line comes first.
    const bool header = work.rows.table && !t.header_sent;
    // Set even when nothing is sent (a refused or undecided verdict), so a table's header line
    // goes out at most once in a turn.
    t.header_sent = true;
    if (t.verdict == ScoreVerdict::standard_output) {
        if (header)
            fwrite(work.header.data(), 1, work.header.size(), stdout);
        // A block without rows (standard input already at its end) may have
        // no text buffer at all: fwrite must not be handed its null pointer.
        if (r.text_size)
            fwrite(r.text.data(), 1, r.text_size, stdout);
        flush_standard_output();  // a failed write ends the run
    } else if (t.verdict == ScoreVerdict::to_file) {
        if (header) {
            score.write(work.header.data(), work.header.size());
            // text_bytes counts every byte the main thread wrote to the temporary file, the header
            // included, so it stays in step with the file's length.
            t.text_bytes += work.header.size();
        }
        score.write(r.text.data(), r.text_size);
        t.text_bytes += r.text_size;
    }
}

void take_rows(Turn &t, const DataFile &f, const RoadWork &work, const RowBlockResult &r) {
    if (const std::optional<RowError> &e = r.error) {
        const unsigned long long line = t.lines + e->line;
        if (e->kind == RowError::Kind::open_quote)
            FATAL("%s: line %llu: a quote that does not close\n", f.path, line);
        if (work.rows.table) {
            const unsigned long long fields = e->count, header = f.table.columns.fields;
            // The first data row one field longer, no row names taken: its
            // first field may be a row name (later rows do not decide that).
            const bool named = t.rows + r.rows == 0 && fields == header + 1 &&
                               !f.table.columns.row_names && work.rows.table->row_names == RowNames::automatic;
            // Blanks separate: a value written with a blank in it (a date and a
            // time) is two fields.
            const bool blanks = f.table.format.separator == ' ';
            // When both conditions hold, the two hints are joined into one.
            const char *hint = named && blanks ? " (a value with a blank, such as a date and a time, is two fields; if its first field is a row name: --row-names=yes)"
                               : named         ? " (if its first field is a row name: --row-names=yes)"
                               : blanks        ? " (a value with a blank, such as a date and a time, is two fields)"
                                               : "";
            FATAL("%s: line %llu has %llu fields, more than the %llu of the header line%s\n", f.path, line, fields, header, hint);
        }
        // 32-bit signed numbers: the message's documented form
        const int nvars = (int)work.rows.nvars, count = (int)e->count;
        FATAL("\nnumber of variables in std (%d)\nand in %s (%d) mismatch.\n", nvars, f.path, count);
    }
    // The counts are added before t.lines grows, so each block's first lines are moved on by the
    // earlier blocks' lines alone.
    t.missing.add(r.missing, t.lines);
    t.infinite.add(r.infinite, t.lines);
    t.short_rows.add(r.short_rows, t.lines);
    t.rows += r.rows;
    t.lines += r.lines;
}

void warn_rows(const Turn &t, const DataFile &f, const RoadWork &work, const Settings &settings) {
    const RowsOfKind &m = t.missing, &s = t.short_rows;
    const unsigned long long rows = m.rows, line = m.first_line;
    if (!work.rows.table) {
        if (m.rows)
            WARNING("%s: %llu rows hold text where a number should be, first at line %llu; their missing values are nan\n", f.path, rows, line);
        // Inverse, fewer values than the model's are the partial inverse.
        const unsigned long long short_rows = s.rows, short_line = s.first_line;
        const int nvars = (int)work.rows.nvars;
        // In plain mode, short rows are warned of only when scoring forward.
        if (s.rows && !settings.inverse)
            WARNING("%s: %llu rows have fewer values than the %d variables, first at line %llu; their missing values are 0\n", f.path, short_rows, nvars, short_line);
        return;
    }
    const TableColumns &columns = f.table.columns;
    // columns.vars columns were taken by position because the coefficient file gives no names to
    // match the header with.
    if (columns.unchecked) {
        const unsigned long long vars = columns.vars;
        const char *kind = settings.inverse ? "factors" : "variables";
        WARNING("%s: the first %llu columns are taken in order, unchecked: %s names no %s\n", f.path, vars, settings.fsc_file->c_str(), kind);
    }
    // A field as the user sees it: unquoted, control characters escaped.
    auto holds = [&](const RowsOfKind &rows) {
        return "column " + show_text(columns.names[rows.field]) + " holds " +
               show_text(field_value(rows.text));
    };
    const char *what = settings.inverse ? "values" : "scores";
    if (m.rows) {
        std::string where;
        // The missing value is a field the row lacks, so the row's field count is shown in place
        // of a column's text.
        if (m.field == ABSENT_FIELD) {
            where = "the row has " + std::to_string(m.row_fields) + " of the header's " +
                    std::to_string(columns.fields) + " fields";
        } else {
            where = holds(m);
        }
        WARNING("%s: %llu rows have missing values, first at line %llu (%s); their %s are NA\n", f.path, rows, line, where.c_str(), what);
    }
    const RowsOfKind &inf = t.infinite;
    if (inf.rows) {
        const unsigned long long inf_rows = inf.rows, inf_line = inf.first_line;
        const std::string where = holds(inf);
        WARNING("%s: %llu rows have infinite values, first at line %llu (%s); their %s are infinite or NA\n", f.path, inf_rows, inf_line, where.c_str(), what);
    }
}

bool verdict_to_file(ScoreVerdict verdict, const std::string &name) {
    switch (verdict) {
    // No score file is put in place: undecided, or the scores went to standard output.
    case ScoreVerdict::undecided:
    case ScoreVerdict::standard_output:
        return false;
    case ScoreVerdict::refused_input:
        FATAL("not overwriting input file %s\n", name.c_str());
    case ScoreVerdict::refused_written:
        FATAL("not overwriting %s written by this run\n", name.c_str());
    case ScoreVerdict::refused_owner:
        FATAL("not replacing %s: another user's file in a folder where only its owner may replace it\n", name.c_str());
    case ScoreVerdict::not_opened:
        FATAL("opening %s\n", name.c_str());
    case ScoreVerdict::to_file:
        break;
    }
    return true;
}

void read_failed(const DataFile &f) {
    const std::string &fault = f.reader.fault();
    // With no detail from the reader, only the path is given.
    if (fault.empty())
        FATAL("reading %s\n", f.path);
    FATAL("reading %s: %s\n", f.path, fault.c_str());
}
