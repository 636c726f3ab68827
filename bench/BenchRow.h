#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace lanzhou::bench {

/// Seconds taken by the fastest of `repeats` runs of `work`.
template <typename Work> double bestSeconds(int repeats, Work&& work) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = took.count() < best ? took.count() : best;
    }
    return best;
}

/// Prints one table row; `met` says whether the ratio reached its goal.
inline void printRow(const std::string& figure, double ratio, const std::string& goal, bool met) {
    std::printf("ROW|%s|%.2f|%s|%s\n", figure.c_str(), ratio, goal.c_str(), met ? "met" : "missed");
    std::fflush(stdout);
}

} // namespace lanzhou::bench
