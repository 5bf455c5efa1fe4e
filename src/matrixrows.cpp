#include "matrixrows.h"

#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "textblocks.h"
#include "workers.h"

namespace {

// A block of lines parsed as matrix rows, as many as it holds, up to the
// first row of another width: rows past the matrix's end are parsed too and
// then not used.
struct MatrixBlock : Job {
    uint64_t width = 0, keep = 0;
    TextBlock text;
    Buffer<double> values;       // rows x keep
    uint64_t rows = 0;
    bool bad_row = false;        // row `rows` has bad_count values
    uint64_t bad_count = 0;

    void run(unsigned) override {
        rows = 0;
        bad_row = false;
        std::string_view rest = text.text(), line;
        while (next_physical_line(rest, line)) {
            if (is_comment_line(line))
                continue;
            values.reserve((rows + 1) * keep, rows * keep);
            const uint64_t count = parse_values(line, values.data() + rows * keep, nullptr, keep);
            if (count != width) {
                bad_row = true;
                bad_count = count;
                return;
            }
            rows++;
        }
    }
};

// Bytes of `text` up to the end of its `rows`-th line that is not a comment
// line.
size_t end_of_rows(std::string_view text, uint64_t rows) {
    std::string_view rest = text, line;
    while (rows && next_physical_line(rest, line))
        if (!is_comment_line(line))
            rows--;
    return text.size() - rest.size();
}

}  // namespace

MatrixRowsRead read_matrix_rows(LineReader &lines, uint64_t rows, uint64_t width,
                                uint64_t keep, WorkerPool &pool,
                                const std::function<void(const double *, uint64_t)> &append) {
    MatrixRowsRead result;
    if (rows == 0)
        return result;
    BlockReader input;
    input.start(lines.stream, reader_unread(lines), lines.at_eof);
    const unsigned window = jobs_in_flight(pool);
    std::deque<std::unique_ptr<MatrixBlock>> flight;
    std::vector<std::unique_ptr<MatrixBlock>> spare;
    bool input_done = false;
    std::string leftover;  // read past the matrix: handed back to `lines`
    bool stopped = false;
    // Memory that cannot be had unwinds this function: the pool stops first,
    // so that no job goes on with the blocks freed here.
    struct StopOnUnwind {
        WorkerPool &pool;
        const int exceptions = std::uncaught_exceptions();
        ~StopOnUnwind() {
            if (std::uncaught_exceptions() > exceptions)
                pool.stop();
        }
    } stop_on_unwind{pool};

    while (!stopped) {
        while (!input_done && flight.size() < window) {
            std::unique_ptr<MatrixBlock> b = reuse_or_make(spare);
            b->width = width;
            b->keep = keep;
            if (!input.next(b->text, TEXT_BLOCK_BYTES)) {
                input_done = true;
                break;
            }
            pool.submit(*b);
            flight.push_back(std::move(b));
        }
        if (flight.empty())
            break;  // the input ended before the matrix did
        std::unique_ptr<MatrixBlock> b = std::move(flight.front());
        flight.pop_front();
        pool.wait(*b);
        const uint64_t need = rows - result.rows;
        const uint64_t take = std::min(b->rows, need);
        if (take)
            append(b->values.data(), take);
        result.rows += take;
        if (take < need && b->bad_row) {
            result.bad_row = true;
            result.bad_count = b->bad_count;
            stopped = true;
        } else if (take == need) {
            leftover.assign(b->text.text().substr(end_of_rows(b->text.text(), take)));
            stopped = true;
        }
        spare.push_back(std::move(b));
    }
    // Blocks read ahead go back to the reader unparsed, in order.
    for (auto &b : flight) {
        pool.wait(*b);
        leftover.append(b->text.text());
    }
    leftover.append(input.pending());
    reader_resume(lines, lines.stream, leftover, input.at_end());
    return result;
}
