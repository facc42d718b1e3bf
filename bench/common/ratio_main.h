// A main() for the project's benchmarks: each figure is a paired ratio
// (paired.h) of a measured side against its baseline, the two run in
// alternation in the same process, printed with its goal. Never fails a
// build: the goals are read by people.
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

inline void runFigure(const Figure& f, int pairs = kPairs) {
    f.measured();  // warm up both sides: first-use costs are no part of it
    f.baseline();
    const PairedResult r = pairedRatio(f.measured, f.baseline, pairs);
    std::printf("%s: %.2f us against %.2f us per operation (medians of %d pairs)\n", f.what.c_str(),
                r.measuredNs / f.operationsPerBatch / 1000,
                r.baselineNs / f.operationsPerBatch / 1000, pairs);
    const double ratio = f.higherIsBetter ? (r.ratio > 0 ? 1 / r.ratio : 0) : r.ratio;
    printRatio(f.what.c_str(), ratio, f.goal, f.higherIsBetter);
    std::fflush(stdout);
}

inline int runFigures(const std::vector<Figure>& figures) {
    for (const Figure& f : figures) runFigure(f);
    return 0;
}

}  // namespace bench
