// Timing for the micro-benchmarks: the best of several runs, in seconds.
#pragma once

#include <chrono>

template <class F>
double best_seconds(F &&run, int repeats) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}
