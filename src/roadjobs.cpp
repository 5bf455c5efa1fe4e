#include "roadjobs.h"

#include <algorithm>
#include <utility>

#include "coeffs.h"
#include "numeric.h"
#include "options.h"
#include "platform.h"
#include "records.h"
#include "tablewrite.h"

RoadWork::RoadWork(const Settings &s, const Coefficients &c, const unsigned char *mask,
                   unsigned threads) {
    RowWork &w = rows;
    w.nvars = c.nvars;
    w.scores = s.scores;
    w.mask = mask;
    w.inverse = s.inverse;
    w.std = c.std.data();
    const bool mean_used = s.inverse ? s.mean_output : s.mean_input;
    w.mean = mean_used && c.has_mean ? c.mean.data() : nullptr;
    panels = product_panels(c.fsc.data.data(), c.nvars, c.fsc.cols, s.scores);
    w.panels = panels.data();
    encoding = s.encoding;
    if (s.csv) {
        w.table = &s.table;
        // Forward, the header names the variables and the score table the
        // factors; inverse, the other way round, and the header may hold
        // the first factors only.
        ColumnNeeds &n = needs;
        n.nvars = c.nvars;
        n.names = s.inverse ? &c.factors : &c.variables;
        n.partial = s.inverse;
        n.keep = &s.keep;
        separator_given = s.separator_given;
        const std::vector<std::string> &out = s.inverse ? c.variables : c.factors;
        std::vector<std::string> names;
        for (uint64_t j = 0; j < s.scores; j++) {
            std::string name = s.inverse ? "x" : "F";
            name += std::to_string(j + 1);
            names.push_back(j < out.size() ? out[j] : name);
        }
        header = table_header_line(s.keep, names, s.table);
    }
    encoding = s.encoding;
    scratch.resize(threads);
}

void DataBlock::run(unsigned thread) {
    score_rows(work->rows, text.text().substr(skip), work->scratch[thread], result,
               BLOCK_TEXT_LIMIT, columns, format);
    RowBlockResult &r = result;
    r.consumed += skip;
    r.lines += skipped_lines;
    for (uint64_t *line : {&r.missing.first_line, &r.short_rows.first_line, &r.infinite.first_line})
        if (*line)
            *line += skipped_lines;
    if (r.error)
        r.error->line += skipped_lines;
}

void LetGo::run(unsigned) { platform_let_go(held); }

void WriteBack::run(unsigned) { platform_start_writeback(out, offset, length); }

void Settle::run(unsigned) { ok = score->sync(); }

void DataFile::prepare(RoadWork &shared, const char *data_path, std::string score_name,
                       bool open_ahead) {
    work = first.work = &shared;
    path = data_path;
    may_open_ahead = open_ahead;
    ahead = Ahead{};
    ahead.score = ScoreFile(std::move(score_name));
}

void DataFile::read_first(unsigned thread) {
    first.text.size = 0;
    if (ahead.in) {
        uint64_t size;
        if (platform_regular_file_size(ahead.in, size))
            ahead.size = size;
        // A pipe: its lines as they come.
        reader.start(ahead.in, !ahead.size, work->encoding.value_or(Encoding::utf8));
        if (work->rows.table)  // quoted fields may hold line breaks
            reader.cut_records(last_record_end, work->rows.table->separator);
        reader.next(first.text, TEXT_BLOCK_BYTES);
        ahead.stage = Stage::reading;
    } else {
        ahead.stage = Stage::read;
    }
    first.skip = utf8_bom_length(first.text.text());
    first.skipped_lines = 0;
    first.columns = nullptr;
    first.format = nullptr;
    table = TableHeader();
    // Without input (standard input read by an earlier "-") there are no
    // rows, as in plain mode: the score table is its header line alone.
    if (work->rows.table && ahead.in) {
        read_header();
        if (!table.error.empty())
            return;
        first.columns = &table.columns;
        first.format = &table.format;
    }
    first.run(thread);
}

void DataFile::read_header() {
    const RowWork &w = work->rows;
    for (char cut_separator = w.table->separator;;) {
        do
            table = read_table_header(first.text.text().substr(first.skip), *w.table, work->needs,
                                      work->separator_given);
        while (table.incomplete && extend_first());
        const char sep = table.format.separator;
        if (sep == cut_separator)
            break;
        // A "sep=" line named another separator, whose fields quote
        // elsewhere: the first block ends where a record ends by its rules,
        // the rest goes back to the reader, and the header is read again.
        cut_separator = sep;
        reader.cut_records(last_record_end, sep);
        if (reader.exhausted())
            break;
        const size_t n = last_record_end(first.text.bytes.data(), first.text.size, sep);
        reader.put_back(first.text.text().substr(n));
        first.text.size = n;
    }
    first.skip += table.skip;
    first.skipped_lines = table.lines;
    if (table.error.empty())
        plan_table_rows(table.columns, table.format, w.mask, w.nvars);
}

bool DataFile::extend_first() {
    TextBlock more;
    if (!reader.next(more, TEXT_BLOCK_BYTES))
        return false;
    TextBlock &t = first.text;
    t.bytes.reserve(t.size + more.size, t.size);
    std::copy(more.bytes.data(), more.bytes.data() + more.size, t.bytes.data() + t.size);
    t.size += more.size;
    return true;
}

void DataFile::close_input() {
    const bool failed = ferror(ahead.in) != 0 || reader.failed();
    uint64_t size_now = 0;
    FileIdentity read, named;
    if (ahead.size && platform_regular_file_size(ahead.in, size_now) && size_now < *ahead.size)
        ahead.change = InputChange::shrank;
    else if (ahead.size && platform_stream_identity(ahead.in, read) &&
             (!platform_file_identity(path, named) || !(read == named)))
        ahead.change = InputChange::replaced;
    if (ahead.in != stdin)
        fclose(ahead.in);
    ahead.in = nullptr;
    ahead.stage = failed ? Stage::read_failed : Stage::read;
}

void DataFile::run(unsigned thread) {
    ahead.stage = Stage::unopened;
    if (!may_open_ahead || !platform_is_regular_file(path))
        return;
    ahead.in = platform_open_read(path);
    if (!ahead.in)
        return;  // tried again in its turn
    read_first(thread);
    const RowBlockResult &r = first.result;
    if (!table.error.empty() || !reader.exhausted() || r.error ||
        r.consumed < first.text.size)
        return;
    // Read whole: its score text stays in memory (the first block's) until
    // its turn. Written ahead, it would take disk space before the files
    // whose turn comes first, and a full disk would end the run elsewhere
    // with more threads than with one.
    close_input();
}
