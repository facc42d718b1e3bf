/*
 * Implements the lock-free trajectory ring over the global trackRing. trackPush fills the slot at
 * writeIndex and then advances writeIndex. trackPop copies the slot at readIndex and then advances
 * readIndex, so each side publishes its index only after touching its slot. trackRingReset zeroes
 * both indices and is used only while no producer runs. trackRingCount derives the queued count
 * from the two indices.
 */
#include "track/track_ring.h"

TrackRing trackRing;

namespace {
// Wraps by compare and reset: the capacity is no power of two.
uint32_t after(uint32_t index) { return index + 1 == TrackRing::capacity ? 0 : index + 1; }
}  // namespace

bool trackPush(const TrackSample& sample) {
    const uint32_t w = trackRing.writeIndex.load(std::memory_order_relaxed);
    const uint32_t next = after(w);
    // Full when one step more would land on readIndex. With readIndex 0 and writeIndex 10239 the
    // push is refused, which keeps that one slot empty.
    if (next == trackRing.readIndex.load(std::memory_order_acquire)) return false;
    trackRing.storage[w] = sample;
    trackRing.writeIndex.store(next, std::memory_order_release);
    return true;
}

bool trackPop(TrackSample* sample) {
    const uint32_t r = trackRing.readIndex.load(std::memory_order_relaxed);
    // Equal indices mean empty; nothing is read, and readIndex stays put.
    if (r == trackRing.writeIndex.load(std::memory_order_acquire)) return false;
    *sample = trackRing.storage[r];
    trackRing.readIndex.store(after(r), std::memory_order_release);
    return true;
}

void trackRingReset() {
    trackRing.readIndex.store(0, std::memory_order_relaxed);
    trackRing.writeIndex.store(0, std::memory_order_relaxed);
}

uint32_t trackRingCount() {
    const uint32_t r = trackRing.readIndex.load(std::memory_order_acquire);
    const uint32_t w = trackRing.writeIndex.load(std::memory_order_acquire);
    // Wrapped case: readIndex 10000 and writeIndex 5 give 5 + 10240 - 10000 = 245 queued.
    return w >= r ? w - r : w + TrackRing::capacity - r;
}
