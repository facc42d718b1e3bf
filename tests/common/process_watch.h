// Small helpers that tests share: waiting for a condition with a deadline,
// and counting what the test process holds (descriptors, threads), so a test
// can show that a start/stop cycle leaves nothing behind.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace test_support {

// Polls `done` until it holds or `timeoutMs` has passed; the generous
// default costs nothing when things work and lets a loaded machine make it.
template <class Condition>
bool waitFor(Condition done, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Entries of a /proc folder, e.g. "/proc/self/fd" or "/proc/self/task".
inline int entriesIn(const char* folder) {
    int count = 0;
    if (DIR* d = ::opendir(folder)) {
        while (::readdir(d) != nullptr) ++count;
        ::closedir(d);
    }
    return count;
}

inline int openDescriptors() { return entriesIn("/proc/self/fd"); }

}  // namespace test_support
