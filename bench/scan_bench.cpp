// Throughput of number-row scanning, in MB/s of number text: korvex's
// scanner (count_values, parse_values, parse_data_row as data files use it,
// a line cursor) against the C library's sscanf("%lg%n") loop and a strtod loop
// over the same rows.
//
// Usage: scan_bench [megabytes per data set, default 16] [repeats, default 5]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timer.h"
#include "textblocks.h"
#include "textio.h"

namespace {

// Each row of text ends in "\n\0": the NUL stops sscanf and strtod at the end of their row.
// `width` is the number of values in every row and sizes the buffer that each parser fills.
struct DataSet {
    const char *name;
    std::string text;                     // lines, each followed by a NUL for the C library
    std::vector<std::string_view> lines;  // views without the NUL
    size_t width = 0;
};

// Rows are appended until the text reaches `bytes`. The test runs only between rows, so the last
// row may go past it. The generator restarts from the same seed on each call, so every data set
// draws the same sequence of values.
DataSet make_rows(const char *name, const char *format, const char *separator, size_t width, size_t bytes) {
    DataSet d{name, {}, {}, width};
    uint64_t state = 12345;
    auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<size_t> starts;
    char buf[64];
    while (d.text.size() < bytes) {
        starts.push_back(d.text.size());
        for (size_t k = 0; k < width; ++k) {
            // A product of two uniforms gives values between -1000 and 1000, with small magnitudes
            // more common than large ones.
            double v = (uniform() - 0.5) * 2000.0 * uniform();
            snprintf(buf, sizeof buf, format, v);
            if (k) d.text += separator;
            d.text += buf;
        }
        d.text += '\n';
        d.text += '\0';
    }
    // The views are taken only once the string has stopped growing. Views taken inside the loop
    // above would dangle after a reallocation. Each view keeps the '\n' and leaves out the NUL.
    for (size_t s : starts) {
        size_t e = d.text.find('\0', s);
        d.lines.emplace_back(d.text.data() + s, e - s);
    }
    return d;
}

// The number-text bytes that every MB/s figure divides: newlines are counted and NULs are not.
size_t text_bytes(const DataSet &d) {
    size_t n = 0;
    for (auto l : d.lines) n += l.size();
    return n;
}

// Each timed loop stores a result here, so that the compiler cannot drop the work as unused.
volatile double sink;

}  // namespace

int main(int argc, char **argv) {
    size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 16;
    // For example, 16 gives 16777216 bytes of text per data set.
    size_t bytes = megabytes << 20;
    DataSet sets[] = {
        make_rows("%.6f, blanks, 10 per row", "%.6f", " ", 10, bytes),
        make_rows("% .7e, blanks, 10 per row", "% .7e", " ", 10, bytes),
        make_rows("%.6f, tabs, 100 per row", "%.6f", "\t", 100, bytes),
        make_rows("% .7e, blanks, 100 per row", "% .7e", " ", 100, bytes),
    };
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    printf("%-28s %12s %12s %12s %12s %12s %12s\n", "rows", "count", "parse", "data row", "read+parse", "sscanf",
           "strtod");
    for (DataSet &d : sets) {
        double mb = static_cast<double>(text_bytes(d)) / 1e6;
        std::vector<double> row(d.width);

        double t_count = best_seconds([&] {
            uint64_t n = 0;
            for (auto l : d.lines) n += count_values(l);
            sink = static_cast<double>(n);
        }, repeats);
        // Every row parsed into `row` by `parse`.
        auto time_rows = [&](auto parse) {
            return best_seconds([&] {
                double s = 0;
                for (auto l : d.lines) {
                    parse(l, row.data(), nullptr, row.size());
                    s += row[0];
                }
                sink = s;
            }, repeats);
        };
        double t_parse = time_rows(parse_values);
        double t_data = time_rows(parse_data_row);

        // The whole line path of a data file: read from a file in the page
        // cache, counted and then parsed.
        FILE *f = tmpfile();
        // The file gets the lines without their NULs, so the cursor reads the same text the views
        // hold.
        for (auto l : d.lines) fwrite(l.data(), 1, l.size(), f);
        LineCursor reader;
        double t_read = best_seconds([&] {
            // The file is rewound and the cursor restarted on every repeat, so each repeat reads
            // the whole file.
            rewind(f);
            reader.start(f);
            std::string_view line;
            double s = 0;
            while (reader.next(line)) {
                // A line with more values than the row is not parsed. row[0] then keeps the value
                // from the previous line.
                if (count_values(line) <= row.size()) parse_values(line, row.data(), nullptr, row.size());
                s += row[0];
            }
            sink = s;
        }, repeats);
        fclose(f);

        double t_sscanf = best_seconds([&] {
            double s = 0;
            for (auto l : d.lines) {
                const char *p = l.data();
                double v;
                int n;
                size_t k = 0;
                // %n gives the characters consumed, leading blanks included. At the NUL, sscanf
                // finds no number and the loop ends. Values past the row's width are read but
                // dropped.
                while (sscanf(p, "%lg%n", &v, &n) > 0) {
                    if (k < row.size()) row[k++] = v;
                    p += n;
                }
                s += row[0];
            }
            sink = s;
        }, repeats);
        double t_strtod = best_seconds([&] {
            double s = 0;
            for (auto l : d.lines) {
                const char *p = l.data();
                char *e;
                size_t k = 0;
                for (;;) {
                    // strtod leaves e equal to p when no number starts at p, which ends the row at
                    // its NUL.
                    double v = strtod(p, &e);
                    if (e == p) break;
                    if (k < row.size()) row[k++] = v;
                    p = e;
                }
                s += row[0];
            }
            sink = s;
        }, repeats);
        // mb counts decimal megabytes (1e6 bytes), while the data sets were sized in units of 2^20
        // bytes.
        printf("%-28s %7.0f MB/s %7.0f MB/s %7.0f MB/s %7.0f MB/s %7.0f MB/s %7.0f MB/s\n", d.name,
               mb / t_count, mb / t_parse, mb / t_data, mb / t_read, mb / t_sscanf, mb / t_strtod);
    }
    return 0;
}
