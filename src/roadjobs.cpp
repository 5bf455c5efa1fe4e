#include "roadjobs.h"

#include <utility>

#include "platform.h"

void DataBlock::run(unsigned thread) {
    score_rows(road->rows, text.text().substr(skip), road->scratch[thread], result,
               BLOCK_TEXT_LIMIT, columns);
    RowBlockResult &r = result;
    r.consumed += skip;
    r.lines += skipped_lines;
    for (uint64_t *line : {&r.first_missing, &r.first_short, &r.bad_line})
        if (*line)
            *line += skipped_lines;
}

void LetGo::run(unsigned) { platform_let_go(held); }

void WriteBack::run(unsigned) { platform_start_writeback(out, offset, length); }

void Settle::run(unsigned) { ok = score->sync(); }

void DataFile::prepare(RoadWork &work, const char *data_path, std::string score_name,
                       bool open_ahead) {
    road = first.road = &work;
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
        reader.start(ahead.in, !ahead.size);  // a pipe: its lines as they come
        reader.next(first.text, TEXT_BLOCK_BYTES);
        ahead.stage = Stage::reading;
    } else {
        ahead.stage = Stage::read;
    }
    first.skip = utf8_bom_length(first.text.text());
    first.skipped_lines = 0;
    first.columns = nullptr;
    table = FileTable();
    // Without input (standard input read by an earlier "-") there are no
    // rows, as in plain mode: the score table is its header line alone.
    if (road->rows.table && ahead.in) {
        read_header();
        if (!table.error.empty())
            return;
        first.columns = &table.columns;
    }
    first.run(thread);
}

void DataFile::read_header() {
    const char sep = road->rows.table->separator;
    std::string_view text = first.text.text().substr(first.skip), line;
    bool found = false;
    while (!found && next_physical_line(text, line)) {
        first.skipped_lines++;
        found = !is_blank_record(line);
    }
    if (!found) {
        table.error = "no header line\n";
        return;
    }
    std::vector<std::string> header, row;
    std::string error;
    if (!split_record(line, sep, false, header, error)) {
        table.error = "line " + std::to_string(first.skipped_lines) + ": " + error +
                      " in the header line\n";
        return;
    }
    first.skip = first.text.size - text.size();
    bool row_names = false;
    while (next_physical_line(text, line)) {
        if (is_blank_record(line))
            continue;
        row_names = split_record(line, sep, false, row, error) && row.size() == header.size() + 1;
        break;
    }
    table.columns = match_columns(header, row_names, road->needs, table.error);
    // A header of one field that holds another separator: the separator was
    // not given. Said, never guessed.
    if (!table.error.empty() && header.size() == 1) {
        for (const char *other : {",", ";", "|", "\t"}) {
            if (*other == sep || header[0].find(*other) == std::string::npos)
                continue;
            // Built by appending, not with +: GCC 12 warns falsely (-Wrestrict).
            std::string option = "tab";
            if (*other != '\t')
                option.assign(1, '\'').append(other).append(1, '\'');
            const std::string what = *other == '\t' ? "a tab" : option;
            table.error.insert(table.error.size() - 1,
                               " (it is one field that holds " + what + ": --sep=" + option + "?)");
            break;
        }
    }
    const RowWork &w = road->rows;
    plan_table_rows(table.columns, *w.table, w.mask, w.nvars);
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
    if (!table.error.empty() || !reader.exhausted() || r.too_wide || r.open_quote ||
        r.consumed < first.text.size)
        return;
    // Read whole: its score text stays in memory (the first block's) until
    // its turn. Written ahead, it would take disk space before the files
    // whose turn comes first, and a full disk would end the run elsewhere
    // with more threads than with one.
    close_input();
}
