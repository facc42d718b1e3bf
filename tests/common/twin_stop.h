// Stopping a program beside a twin that has nothing to do: both are asked
// at the same moment, so that what a loaded machine adds to any stop (a
// sanitizer's leak check at exit, say) is told from what the program itself
// takes.
#pragma once

#include <chrono>
#include <csignal>
#include <thread>

#include "child_program.h"

namespace test_support {

struct TwinStop {
    int exitStatus = -1;  // the program's
    long ms = 0;          // from the stop to the program's end
    long twinMs = 0;      // ... and to the twin's
    long beyondTwinMs() const { return ms - twinMs; }
};

inline TwinStop stopBesideTwin(ChildProgram& program, ChildProgram& twin, int signal = SIGTERM) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto msSinceStart = [start] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    program.terminate(signal);
    twin.terminate(signal);
    TwinStop stop;
    std::thread waitForTwin([&] {
        twin.wait();
        stop.twinMs = msSinceStart();
    });
    stop.exitStatus = program.wait();
    stop.ms = msSinceStart();
    waitForTwin.join();
    return stop;
}

}  // namespace test_support
