// The trajectory ring: fixed storage for 10240 samples, one producer (the
// collector thread) and one consumer (timer 3 on the user-interface thread),
// no lock. Each side writes only its own index and reads the other's afresh
// on every attempt: acquire to read it, release to publish its own after the
// slot. One slot stays free so that full differs from empty: 10239 usable.
#pragma once

#include <atomic>
#include <cstdint>

// One ring entry, 64 bits. The view reads only x and y.
struct TrackSample {
    uint8_t buttons;  // low byte of currentSample.buttons
    uint8_t zero1;    // always 0
    int16_t x;        // low 16 bits of currentSample.x
    int16_t y;
    uint8_t wheel;  // low byte of currentSample.wheel
    uint8_t zero2;  // always 0
};
static_assert(sizeof(TrackSample) == 8);

struct TrackRing {
    static constexpr uint32_t capacity = 10240;
    alignas(64) std::atomic<uint32_t> readIndex{0};   // the consumer writes it
    alignas(64) std::atomic<uint32_t> writeIndex{0};  // the producer writes it
    alignas(64) TrackSample storage[capacity];
};

extern TrackRing trackRing;

// Producer only. False: the ring was full and the sample is dropped.
bool trackPush(const TrackSample& sample);
// Consumer only. Copies the oldest entry and frees its slot; false: empty.
bool trackPop(TrackSample* sample);
// Empties the ring; only while no producer runs (the monitor's switch-on).
void trackRingReset();
// Entries queued right now, as either side may see them.
uint32_t trackRingCount();
