// Paired ratios for the benchmarks: the measured side and its baseline run in
// alternation (A B, then B A, ...), each batch timed on the monotonic clock,
// and the figure is the median of the per-pair ratios. Load that drifts
// during a run hits both sides of a pair alike, so it cannot decide the
// figure, as it could when one side ran entirely before the other.
//
// A figure is measured several times within one run and printed as the
// range of its repetitions: one number alone hides how far a shared machine
// moves it. The median of the repetitions decides whether the goal is met.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

inline constexpr int kRepetitions = 5;  // odd: the median is one repetition's figure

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

// Prints one figure from its repetitions: "what  ratio low-high (median m
// of n; goal <= g) verdict", `quantity` naming the figure and `digits` the
// decimals of its values. The median decides; when it meets the goal but some repetitions
// do not, the verdict says how many missed.
inline void printRange(const char* what, const char* quantity, const std::vector<double>& values,
                       double goal, bool higherIsBetter, int digits = 3) {
    if (values.empty()) return;
    auto meets = [&](double v) { return higherIsBetter ? v >= goal : v <= goal; };
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double median = medianOf(values);
    const long missed =
        std::count_if(values.begin(), values.end(), [&](double v) { return !meets(v); });
    std::printf("%-60s %s %.*f-%.*f (median %.*f of %zu; goal %s %.2f) ", what, quantity, digits,
                *low, digits, *high, digits, median, values.size(),
                higherIsBetter ? ">=" : "<=", goal);
    if (!meets(median))
        std::printf("NOT MET\n");
    else if (missed > 0)
        std::printf("met by the median; %ld of %zu missed\n", missed, values.size());
    else
        std::printf("met\n");
    std::fflush(stdout);
}

// Measures a figure `times` times and prints the range of the results.
// False, with nothing printed, when a measurement returns a negative value:
// it could not be made.
template <class Measure>
bool printRepeated(const char* what, const char* quantity, int times, Measure&& measure,
                   double goal, bool higherIsBetter, int digits = 3) {
    std::vector<double> values;
    for (int i = 0; i < times; ++i) {
        const double value = measure();
        if (value < 0) return false;
        values.push_back(value);
    }
    printRange(what, quantity, values, goal, higherIsBetter, digits);
    return true;
}

}  // namespace bench
