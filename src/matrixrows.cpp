#include "matrixrows.h"

#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "textblocks.h"
#include "textio.h"
#include "workers.h"

namespace {

// A block of lines parsed as matrix rows, as many as it holds, up to the
// first row of another width.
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

}  // namespace

MatrixRowsRead read_matrix_rows(LineCursor &lines, uint64_t rows, uint64_t width,
                                uint64_t keep, WorkerPool &pool,
                                const std::function<void(const double *, uint64_t)> &append) {
    MatrixRowsRead result;
    const unsigned window = jobs_in_flight(pool);
    std::deque<std::unique_ptr<MatrixBlock>> flight;
    std::vector<std::unique_ptr<MatrixBlock>> spare;
    uint64_t handed_out = 0;  // rows in the blocks handed to the pool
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

    for (;;) {
        // The blocks end at the matrix's last row: what follows it stays
        // with the cursor.
        while (handed_out < rows && flight.size() < window) {
            std::unique_ptr<MatrixBlock> b = reuse_or_make(spare);
            b->width = width;
            b->keep = keep;
            uint64_t taken;
            if (!lines.take_block(b->text, rows - handed_out, taken))
                break;
            handed_out += taken;
            pool.submit(*b);
            flight.push_back(std::move(b));
        }
        if (flight.empty())
            return result;  // all the rows, or the input ended first
        std::unique_ptr<MatrixBlock> b = std::move(flight.front());
        flight.pop_front();
        pool.wait(*b);
        if (b->rows)
            append(b->values.data(), b->rows);
        result.rows += b->rows;
        if (b->bad_row) {
            result.bad_row = true;
            result.bad_count = b->bad_count;
            for (auto &later : flight)  // parsed for nothing
                pool.wait(*later);
            return result;
        }
        spare.push_back(std::move(b));
    }
}
