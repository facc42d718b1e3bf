// The trajectory collector: a thread that polls the monitor stream without
// pause and appends a TrackSample to trackRing whenever the buttons, the
// movement or the wheel it sees have changed. The user-interface thread
// starts and stops it (the monitor switch, and at exit); one runs at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "track/track_ring.h"
#include "track/track_state.h"

// currentSample's fields as the collector copied them at its latest sample,
// stored or dropped. Only its buttons are compared. Collector only.
struct SampleFields {
    uint16_t buttons = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel = 0;
};
extern SampleFields previousSample;

// The collector's run flag: the user-interface thread writes it, the
// collector reads it on every pass.
extern std::atomic<bool> trackCollectRunning;
// The running collector; user-interface thread only.
extern std::thread trackCollector;

// The collector's thread procedure; the parameter is not used. Returns 0
// once trackCollectRunning is cleared, leaving currentSample's buttons 0.
unsigned trackCollectThread(void* parameter);

// Empties trackRing and starts a collector. A collector still running is
// stopped first, so two never run at once or share the ring. Without a
// thread to spare none starts, and nothing is left to stop.
void startTrackCollect();
// Clears the run flag and joins the collector (nothing to do if none runs):
// on return its writes, currentSample's buttons 0 among them, are seen.
void stopTrackCollect();

// Collectors started and not yet ended (one counts from its start until its
// last step).
int trackCollectorsAlive();
