#include "track/track_collect.h"

#include <system_error>

#include "boxlink/monitor.h"

SampleFields previousSample;
std::atomic<bool> trackCollectRunning{false};
std::thread trackCollector;

namespace {

constexpr int32_t kReceiving = 2;

std::atomic<int> collectorsAlive{0};

// An accessor's -1 (stream not receiving) counts as up.
uint16_t down(int32_t accessor, int bit) {
    return static_cast<uint16_t>(accessor == 1 ? 1u << bit : 0u);
}

// Our own bit order: middle in bit 1 and right in bit 2, unlike the report.
uint16_t composeButtons() {
    return static_cast<uint16_t>(down(monitorMouseLeft(), 0) | down(monitorMouseMiddle(), 1) |
                                 down(monitorMouseRight(), 2) | down(monitorMouseSide1(), 3) |
                                 down(monitorMouseSide2(), 4));
}

// Every sample becomes the last one taken, whether the ring keeps or drops
// it, so that the same change never gives a second sample.
void takeSample() {
    const uint16_t buttons = currentSample.buttons.load(std::memory_order_relaxed);
    previousSample = {buttons, currentSample.x, currentSample.y, currentSample.wheel};
    TrackSample s{};
    s.buttons = static_cast<uint8_t>(buttons);
    s.x = static_cast<int16_t>(currentSample.x);
    s.y = static_cast<int16_t>(currentSample.y);
    s.wheel = static_cast<uint8_t>(currentSample.wheel);
    trackPush(s);
}

}  // namespace

unsigned trackCollectThread(void* parameter) {
    (void)parameter;
    // The movement that last caused a sample; each collector starts from 0.
    int32_t lastX = 0;
    int32_t lastY = 0;
    int32_t lastWheel = 0;
    while (trackCollectRunning.load(std::memory_order_acquire)) {
        const uint16_t buttons = composeButtons();
        // Written only when it changes: the capture thread reads this line.
        if (buttons != currentSample.buttons.load(std::memory_order_relaxed))
            currentSample.buttons.store(buttons, std::memory_order_release);
        if (buttons != previousSample.buttons) {
            takeSample();  // with the movement as it stands
            continue;
        }
        if (monitorState.load(std::memory_order_acquire) != kReceiving) continue;
        // One load for the movement and the wheel: both come from the same
        // report, never the movement of one and the wheel of the next.
        const MonitorReport latest = monitorReport.load();
        currentSample.x = latest.x;
        currentSample.y = latest.y;
        if (latest.x != lastX || latest.y != lastY) {
            lastX = latest.x;
            lastY = latest.y;
            takeSample();  // the wheel waits for the next pass
            continue;
        }
        currentSample.wheel = latest.wheel;
        if (currentSample.wheel == lastWheel) continue;
        lastWheel = currentSample.wheel;
        takeSample();
    }
    currentSample.buttons.store(0, std::memory_order_release);
    return 0;
}

void startTrackCollect() {
    stopTrackCollect();
    trackRingReset();
    trackCollectRunning.store(true, std::memory_order_release);
    collectorsAlive.fetch_add(1, std::memory_order_relaxed);
    try {
        trackCollector = std::thread([] {
            trackCollectThread(nullptr);
            collectorsAlive.fetch_sub(1, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread to spare: no collector runs, and the monitor goes on
        // without one, drawing nothing, until it is switched off.
        trackCollectRunning.store(false, std::memory_order_release);
        collectorsAlive.fetch_sub(1, std::memory_order_release);
    }
}

void stopTrackCollect() {
    trackCollectRunning.store(false, std::memory_order_release);
    if (trackCollector.joinable()) trackCollector.join();
}

int trackCollectorsAlive() { return collectorsAlive.load(std::memory_order_acquire); }
