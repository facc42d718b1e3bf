// A main() for the project's benchmarks: runs the registered benchmarks,
// then prints each figure as a ratio against a baseline measured in the same
// run, with its goal. Never fails a build: the goals are read by people.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Ratio {
    std::string measured;  // benchmark name
    std::string baseline;  // benchmark name
    double goal;           // the ratio to meet
    bool higherIsBetter;   // false: time ratio, at most goal; true: rate ratio, at least goal
    std::string what;
};

// Collects each run's time per iteration and counters while printing as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
            for (const auto& c : r.counters) counters[r.benchmark_name()][c.first] = c.second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, std::map<std::string, double>> counters;
};

// Prefix match, so names carrying "/real_time" or arguments still match.
inline const double* find(const std::map<std::string, double>& m, const std::string& name) {
    for (const auto& [k, v] : m)
        if (k.rfind(name, 0) == 0) return &v;
    return nullptr;
}

// A counter of the first benchmark whose name starts with `benchmark`; -1
// when it was not measured.
inline double counterOf(const CollectingReporter& reporter, const std::string& benchmark,
                        const std::string& name) {
    for (const auto& [k, v] : reporter.counters) {
        if (k.rfind(benchmark, 0) != 0) continue;
        auto it = v.find(name);
        if (it != v.end()) return it->second;
    }
    return -1;
}

inline int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                         CollectingReporter* reporter = nullptr) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter own;
    CollectingReporter& rep = reporter != nullptr ? *reporter : own;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\n");
    for (const Ratio& r : ratios) {
        const double* m = find(rep.times, r.measured);
        const double* b = find(rep.times, r.baseline);
        if (m == nullptr || b == nullptr || *b <= 0 || *m <= 0) {
            std::printf("%-55s not measured\n", r.what.c_str());
            continue;
        }
        // Time ratio measured/baseline; for rates the inverse.
        double ratio = r.higherIsBetter ? *b / *m : *m / *b;
        bool met = r.higherIsBetter ? ratio >= r.goal : ratio <= r.goal;
        std::printf("%-55s ratio %.3f (goal %s %.2f) %s\n", r.what.c_str(), ratio,
                    r.higherIsBetter ? ">=" : "<=", r.goal, met ? "met" : "NOT MET");
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
