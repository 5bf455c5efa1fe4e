// Throughput of number formatting: korvex's format_e against the C library's
// snprintf("% .7e") (whose two-digit exponents are not widened here, so the
// C library is timed doing slightly less), in values/s and in MB/s of text.
//
// Usage: format_bench [values per data set, default 1000000] [repeats, default 5]
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timer.h"
#include "numfmt.h"

namespace {

uint64_t state = 12345;

uint64_t next_u64() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state;
}

double uniform() { return static_cast<double>(next_u64() >> 11) / 9007199254740992.0; }

struct DataSet {
    const char *name;
    std::vector<double> values;
};

template <class F>
DataSet make_set(const char *name, size_t count, F &&value) {
    DataSet d{name, {}};
    d.values.reserve(count);
    for (size_t i = 0; i < count; ++i) d.values.push_back(value());
    return d;
}

volatile size_t sink;

}  // namespace

int main(int argc, char **argv) {
    const size_t count = argc > 1 ? strtoul(argv[1], nullptr, 10) : 1000000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    DataSet sets[] = {
        // Factor scores: mostly of order 1.
        make_set("scores, |x| ~ 1", count, [] { return (uniform() - 0.5) * 6.0; }),
        // Data values over a few decades, as the inverse direction writes them.
        make_set("data, 1e-3 .. 1e4", count,
                 [] { return (uniform() - 0.5) * std::pow(10.0, uniform() * 7 - 3); }),
        // Any finite double: exponents over the whole range, subnormals.
        make_set("any finite double", count, [] {
            for (;;) {
                double v = std::bit_cast<double>(next_u64());
                if (std::isfinite(v)) return v;
            }
        }),
    };
    std::vector<char> text(count * FORMAT_E_MAX);
    printf("%-20s %14s %14s %14s %14s\n", "values", "format_e %.7e", "", "snprintf", "");
    for (const DataSet &d : sets) {
        size_t bytes_ours = 0, bytes_libc = 0;
        double t_ours = best_seconds([&] {
            char *p = text.data();
            for (double v : d.values) {
                p = format_e(p, v, 7);
                *p++ = '\n';
            }
            bytes_ours = p - text.data();
            sink = bytes_ours;
        }, repeats);
        double t_libc = best_seconds([&] {
            char *p = text.data();
            for (double v : d.values) {
                p += snprintf(p, FORMAT_E_MAX, "% .7e", v);
                *p++ = '\n';
            }
            bytes_libc = p - text.data();
            sink = bytes_libc;
        }, repeats);
        const double n = static_cast<double>(d.values.size());
        printf("%-20s %8.1f Mval/s %8.0f MB/s %8.1f Mval/s %8.0f MB/s   (%.1fx)\n", d.name,
               n / t_ours / 1e6, bytes_ours / t_ours / 1e6, n / t_libc / 1e6,
               bytes_libc / t_libc / 1e6, t_libc / t_ours);
    }
    return 0;
}
