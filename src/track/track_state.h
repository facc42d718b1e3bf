// The collector's current view of the physical mouse, shared with the capture
// thread: the trajectory collector writes it, the capture thread reads the
// left-button bit of `buttons` as one atomic 16-bit value. No Qt here.
#pragma once

#include <atomic>
#include <cstdint>

// Bit 0 left, bit 1 middle, bit 2 right, bits 3 and 4 the side buttons
// (1 = down); 0 while the monitor stream is not receiving and after the
// collector has stopped.
constexpr uint16_t kTrackLeftButton = 1u << 0;

struct CurrentSample {
    std::atomic<uint16_t> buttons{0};  // collector writes; capture thread reads
    int32_t x = 0;                     // collector only
    int32_t y = 0;
    int32_t wheel = 0;
};

extern CurrentSample currentSample;
