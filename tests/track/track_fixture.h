// Shared pieces of the trajectory tests: samples that print, and a wait
// with a deadline that retries its check.
#pragma once

#include <cstdint>
#include <ostream>

#include "process_watch.h"
#include "track/track_ring.h"

inline bool operator==(const TrackSample& a, const TrackSample& b) {
    return a.buttons == b.buttons && a.zero1 == b.zero1 && a.x == b.x && a.y == b.y &&
           a.wheel == b.wheel && a.zero2 == b.zero2;
}

inline void PrintTo(const TrackSample& s, std::ostream* out) {
    *out << "{buttons " << int{s.buttons} << ", x " << s.x << ", y " << s.y << ", wheel "
         << int{s.wheel} << "}";
}

namespace track_test {

using test_support::waitFor;

inline TrackSample sample(uint8_t buttons, int16_t x, int16_t y, uint8_t wheel) {
    return TrackSample{buttons, 0, x, y, wheel, 0};
}

}  // namespace track_test
