// Paired ratios for the benchmarks: the measured side and its baseline run in
// alternation (A B, then B A, ...), each batch timed on the monotonic clock,
// and the figure is the median of the per-pair ratios. Load that drifts
// during a run hits both sides of a pair alike, so it cannot decide the
// figure, as it could when one side ran entirely before the other.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

struct PairedResult {
    double ratio = 0;       // median of measured/baseline time ratios
    double measuredNs = 0;  // median time of one measured batch
    double baselineNs = 0;  // median time of one baseline batch
};

inline double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `pairs` pairs; each side is a callable doing one batch of work.
template <class Measured, class Baseline>
PairedResult pairedRatio(Measured&& measured, Baseline&& baseline, int pairs) {
    using Clock = std::chrono::steady_clock;
    auto timeOf = [](auto& batch) {
        auto start = Clock::now();
        batch();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    std::vector<double> ratios, m, b;
    for (int i = 0; i < pairs; ++i) {
        double tm, tb;
        if (i % 2 == 0) {
            tm = timeOf(measured);
            tb = timeOf(baseline);
        } else {
            tb = timeOf(baseline);
            tm = timeOf(measured);
        }
        if (tb > 0) ratios.push_back(tm / tb);
        m.push_back(tm);
        b.push_back(tb);
    }
    return {medianOf(ratios), medianOf(m), medianOf(b)};
}

// Prints one figure. A time ratio meets its goal at or below it; a rate
// (higherIsBetter) at or above it. Never fails: the goals are read by people.
inline void printRatio(const char* what, double ratio, double goal, bool higherIsBetter) {
    bool met = higherIsBetter ? ratio >= goal : ratio <= goal;
    std::printf("%-60s ratio %.3f (goal %s %.2f) %s\n", what, ratio, higherIsBetter ? ">=" : "<=",
                goal, met ? "met" : "NOT MET");
}

}  // namespace bench
