#include "platform/runtime.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace platform {
namespace {
// Used from the user-interface thread only, like the run-time library's own
// generator state in a single-threaded caller.
uint32_t randState = 1;
}  // namespace

void sleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t monotonicMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t wallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int32_t atol(const char* text) {
    if (text == nullptr) return 0;
    long long v = std::strtoll(text, nullptr, 10);  // saturates, never overflows
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void srand(uint32_t seed) { randState = seed; }

int rand() {
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7fff);
}

}  // namespace platform
