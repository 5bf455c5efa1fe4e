#include "roadjobs.h"

#include <algorithm>
#include <utility>

#include "platform.h"

void DataBlock::run(unsigned thread) {
    score_rows(road->rows, text.text().substr(skip), road->scratch[thread], result,
               BLOCK_TEXT_LIMIT, columns, format);
    RowBlockResult &r = result;
    r.consumed += skip;
    r.lines += skipped_lines;
    for (uint64_t *line : {&r.first_missing, &r.first_short, &r.bad_line, &r.first_infinite})
        if (*line)
            *line += skipped_lines;
}

void LetGo::run(unsigned) { platform_let_go(held); }

void WriteBack::run(unsigned) { platform_start_writeback(out, offset, length); }

void Settle::run(unsigned) { ok = score.close(); }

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
    first.format = nullptr;
    table = FileTable();
    // Without input (standard input read by an earlier "-") there are no
    // rows, as in plain mode: the score table is its header line alone.
    if (road->rows.table && ahead.in) {
        read_header();
        if (!table.error.empty())
            return;
        first.columns = &table.columns;
        first.format = &table.format;
    }
    first.run(thread);
}

// The separator an Excel "sep=X" first line names: X, or 0 when the line is
// no such line; `line` the line as read.
static char excel_separator(std::string_view line, bool &known) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    known = false;
    if (line.size() != 5 || !line.starts_with("sep="))
        return 0;
    const char c = line[4];
    known = c == ',' || c == ';' || c == '|' || c == '\t' || c == ' ';
    return c;
}

// How --sep names a separator.
static std::string separator_option(char sep) {
    // Built by appending, not with +: GCC 12 warns falsely (-Wrestrict).
    std::string option = sep == '\t' ? "tab" : sep == ' ' ? "space" : "";
    if (option.empty())
        option.assign(1, '\'').append(1, sep).append(1, '\'');
    return option;
}

// The hints to a header whose names were not found: a header of one field
// that holds another separator (the separator was not given: said, never
// guessed), and a header written as a comment line.
static std::string header_hints(const std::vector<std::string> &header, std::string_view line,
                                char sep) {
    if (header.size() == 1) {
        for (const char other : {',', ';', '|', '\t', ' '}) {
            if (other == sep || header[0].find(other) == std::string::npos)
                continue;
            const std::string what = other == '\t'   ? "a tab"
                                     : other == ' ' ? "blanks"
                                                    : separator_option(other);
            return " (it is one field that holds " + what + ": --sep=" + separator_option(other) +
                   "?)";
        }
    }
    if (line.starts_with("#"))
        return " (it begins with '#': a header written as a comment, as numpy's savetxt does "
               "unless given comments='')";
    return "";
}

void DataFile::read_header() {
    table.format = *road->rows.table;
    TableFormat &format = table.format;
    std::string_view line;
    for (;;) {
        std::string_view text = first.text.text().substr(first.skip);
        first.skipped_lines = 0;
        bool found = false;
        while (!found && next_physical_line(text, line)) {
            first.skipped_lines++;
            bool known;
            const char named = first.skipped_lines == 1 ? excel_separator(line, known) : 0;
            if (named && !known) {
                table.error = "line 1: \"sep=" + std::string(1, named) +
                              "\" names a separator korvex does not read (, ; | tab space)\n";
                return;
            }
            if (named) {
                if (road->separator_given && named != road->rows.table->separator) {
                    table.error = "line 1: \"sep=" + std::string(1, named) + "\" names the separator " +
                                  separator_option(named) + ", but --sep=" +
                                  separator_option(road->rows.table->separator) + " was given\n";
                    return;
                }
                format.separator = named;
                continue;
            }
            found = !is_blank_record(line);
        }
        // The header and the first data row after it, both whole: read on
        // until they are there or the input ends.
        std::string_view after = text, row;
        bool row_found = false;
        while (found && !row_found && next_physical_line(after, row))
            row_found = !is_blank_record(row);
        if ((found && row_found) || !extend_first())
            break;
    }
    const char sep = format.separator;
    std::string_view text = first.text.text().substr(first.skip);
    for (uint64_t k = 0; k < first.skipped_lines; k++)
        next_physical_line(text, line);
    if (first.skipped_lines == 0 || is_blank_record(line)) {
        table.error = "no header line\n";
        return;
    }
    std::vector<std::string> header;
    std::string error;
    if (!split_record(line, sep, false, header, error)) {
        table.error = "line " + std::to_string(first.skipped_lines) + ": " + error +
                      " in the header line\n";
        return;
    }
    first.skip = first.text.size - text.size();
    // Row names: the first data row one field longer than the header (a
    // separator at the end of the line aside), and as R writes them unless
    // the user said yes or no.
    bool row_names = false;
    std::string_view row;
    while (format.row_names != RowNames::no && next_physical_line(text, row)) {
        if (is_blank_record(row))
            continue;
        const RecordShape shape = record_shape(row, sep);
        const uint64_t fields = shape.fields - (shape.last_empty ? 1 : 0);
        row_names = !shape.open_quote && fields == header.size() + 1 &&
                    (format.row_names == RowNames::yes || shape.first_quoted);
        break;
    }
    table.columns = match_columns(header, row_names, road->needs, table.error);
    if (!table.error.empty()) {
        // Where the header was read from, and what may be wrong with it.
        const std::string_view has = "the header line has no column";
        if (table.error.starts_with(has))
            table.error.insert(std::string_view("the header line").size(),
                               " (line " + std::to_string(first.skipped_lines) + ")");
        table.error.insert(table.error.size() - 1, header_hints(header, line, sep));
    }
    const RowWork &w = road->rows;
    plan_table_rows(table.columns, format, w.mask, w.nvars);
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
