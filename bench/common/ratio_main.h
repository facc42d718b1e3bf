// The project's benchmark figures: each is a paired ratio
// (paired.h) of a measured side against its baseline, the two run in
// alternation in the same process, measured kRepetitions times and printed
// as the range of the repetitions with its goal. Never fails a build: the
// goals are read by people.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/paired.h"

namespace bench {

struct Figure {
    std::string what;
    // One batch of each side; both must do the same amount of work.
    std::function<void()> measured;
    std::function<void()> baseline;
    int operationsPerBatch;  // for the per-operation times printed
    double goal;
    // false: a time ratio (measured/baseline), met at or below goal; true:
    // a rate ratio (baseline/measured time), met at or above goal.
    bool higherIsBetter;
};

inline constexpr int kPairs = 41;  // odd: the median is one pair's ratio

// One line of per-operation times (medians over all repetitions) and one
// line with the figure's range.
inline void runFigure(const Figure& f, int pairs = kPairs, int repetitions = kRepetitions) {
    f.measured();  // warm up both sides: first-use costs are no part of it
    f.baseline();
    std::vector<double> ratios, measuredNs, baselineNs;
    for (int i = 0; i < repetitions; ++i) {
        const PairedResult r = pairedRatio(f.measured, f.baseline, pairs);
        ratios.push_back(f.higherIsBetter ? (r.ratio > 0 ? 1 / r.ratio : 0) : r.ratio);
        measuredNs.push_back(r.measuredNs);
        baselineNs.push_back(r.baselineNs);
    }
    std::printf("%s: %.2f us against %.2f us per operation (%d runs of %d pairs)\n", f.what.c_str(),
                medianOf(measuredNs) / f.operationsPerBatch / 1000,
                medianOf(baselineNs) / f.operationsPerBatch / 1000, repetitions, pairs);
    printRange(f.what.c_str(), "ratio", ratios, f.goal, f.higherIsBetter);
}

}  // namespace bench
