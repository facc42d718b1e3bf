// Stopping a program of ours while peers flood it and nobody reads its
// output: the flood runs until the output has stopped taking bytes, then the
// stop goes while the flood goes on, and the program must end by itself.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "child_program.h"

namespace test_support {

struct FloodedStop {
    bool outputFull = false;  // the unread output stopped growing before the stop
    int exitStatus = -1;      // -1: killed at the limit, or ended by a signal
    long stopMs = 0;          // from the stop to its end
};

inline FloodedStop stopWhileFlooded(ChildProgram& program, int signal,
                                    const std::function<void()>& sendOne, int limitMs = 5000) {
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding) sendOne();
    });
    FloodedStop outcome;
    // Full once what waits unread has not changed for a while.
    int last = -1, steady = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (steady < 3 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int now = program.unread();
        steady = now > 0 && now == last ? steady + 1 : 0;
        last = now;
    }
    outcome.outputFull = steady >= 3;
    const auto stopped = std::chrono::steady_clock::now();
    program.terminate(signal);
    outcome.exitStatus = program.wait(limitMs);
    outcome.stopMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - stopped)
                                           .count());
    flooding = false;
    flood.join();
    return outcome;
}

}  // namespace test_support
