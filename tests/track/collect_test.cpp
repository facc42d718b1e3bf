// The collector through a real stream: the substitute box sends scripted
// monitor reports on loopback to the real listener (port 6688, in the test's
// own network namespace), the real collector samples them, and the test
// reads the ring as timer 3 would.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxlink/boxlink.h"
#include "boxlink/monitor.h"
#include "private_network.h"
#include "substitute_box/substitute_box.h"
#include "thread_limit.h"
#include "track/track_collect.h"
#include "track_fixture.h"

namespace track_test {
namespace {

constexpr int kQuietMs = 150;  // long enough for thousands of collector passes

// A monitor report; byte 0, which nothing reads, carries a tag so that
// reports equal in all that counts can still be told apart on arrival.
Datagram report(uint8_t tag, uint8_t buttons, int16_t x, int16_t y, int16_t wheel) {
    MonitorReport r{};
    r.byte0 = tag;
    r.buttons = buttons;
    r.x = x;
    r.y = y;
    r.wheel = wheel;
    return datagramOf(r);
}
const Datagram kStreamEnd{};  // an empty datagram ends the listener

class CollectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!probe_test::isolation.empty()) GTEST_SKIP() << probe_test::isolation;
        ASSERT_TRUE(box.ok());
        boxResetForTest();
        ASSERT_EQ(boxConnect(htonl(INADDR_LOOPBACK), box.port(), SubstituteBoxOptions{}.uuid),
                  boxOk);
        startStream();
    }
    void TearDown() override {
        stopTrackCollect();
        boxMonitor(0);
        boxResetForTest();
    }

    // A receiving listener whose latest report is all zeros, as a collector
    // that has just started assumes, and a fresh collector.
    void startStream() {
        ASSERT_EQ(boxMonitor(kMonitorDefaultPort), boxOk);
        ASSERT_TRUE(deliver(report(0xee, 0, 0, 0, 0)));
        currentSample.x = currentSample.y = currentSample.wheel = 0;
        previousSample = {};
        startTrackCollect();
    }
    // Sends from the box and waits until the listener has taken it.
    bool deliver(const Datagram& d) {
        if (!box.sendReport(d.data(), d.size())) return false;
        return waitFor([&] {
            return d.empty() ? monitorState.load() == 0 : datagramOf(monitorReport.load()) == d;
        });
    }
    static std::vector<TrackSample> drain() {
        std::vector<TrackSample> all;
        TrackSample s;
        while (trackPop(&s)) all.push_back(s);
        return all;
    }

    SubstituteBox box;
};

// One datagram from the box and the samples queued once it has been seen.
struct Step {
    Datagram datagram;
    uint32_t samplesSoFar;
};

struct SamplingCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<TrackSample> samples;
};

TEST_F(CollectTest, SamplesChangesOfTheLatestReport) {
    const SamplingCase cases[] = {
        {"a silent stream gives nothing", {}, {}},
        {"a press and a release each take the last movement",
         {{report(1, 0, 5, -3, 0), 1}, {report(2, 0x01, 5, -3, 0), 2}, {report(3, 0, 5, -3, 0), 3}},
         {sample(0, 5, -3, 0), sample(0x01, 5, -3, 0), sample(0, 5, -3, 0)}},
        // One bit at a time: the accessors are read one after the other, so a
        // report that changed several bits may be seen half-way.
        {"the report's right and middle bits trade places",
         {{report(1, 0x02, 0, 0, 0), 1},
          {report(2, 0x06, 0, 0, 0), 2},
          {report(3, 0x0e, 0, 0, 0), 3},
          {report(4, 0x1e, 0, 0, 0), 4}},
         {sample(0x04, 0, 0, 0), sample(0x06, 0, 0, 0), sample(0x0e, 0, 0, 0),
          sample(0x1e, 0, 0, 0)}},
        {"movement and wheel in one report give two samples",
         {{report(1, 0, 7, 2, 1), 2}},
         {sample(0, 7, 2, 0), sample(0, 7, 2, 1)}},
        {"identical reports give one sample",
         {{report(1, 0, 4, 4, 0), 1}, {report(2, 0, 4, 4, 0), 1}, {report(3, 0, 4, 4, 0), 1}},
         {sample(0, 4, 4, 0)}},
        {"a return to zero gives one still sample",
         {{report(1, 0, 4, 4, 0), 1}, {report(2, 0, 0, 0, 0), 2}},
         {sample(0, 4, 4, 0), sample(0, 0, 0, 0)}},
        {"a wheel turn alone repeats the last movement",
         {{report(1, 0, 3, 1, 0), 1}, {report(2, 0, 3, 1, -2), 2}},
         {sample(0, 3, 1, 0), sample(0, 3, 1, 0xfe)}},
        {"a stream that ends lets the buttons go",
         {{report(1, 0, 2, 2, 0), 1}, {report(2, 0x01, 2, 2, 0), 2}, {kStreamEnd, 3}},
         {sample(0, 2, 2, 0), sample(0x01, 2, 2, 0), sample(0, 2, 2, 0)}},
    };
    for (const SamplingCase& c : cases) {
        SCOPED_TRACE(c.name);
        stopTrackCollect();
        startStream();
        for (const Step& step : c.steps) {
            ASSERT_TRUE(deliver(step.datagram));
            EXPECT_TRUE(waitFor([&] { return trackRingCount() >= step.samplesSoFar; }));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
        const uint16_t buttons = currentSample.buttons.load();
        const auto samples = drain();
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(buttons, c.samples.empty() ? 0 : c.samples.back().buttons);
    }
}

// The test thread stands in for the collector's earlier samples: it fills
// the ring while the stream is still and the collector takes nothing. A
// press with a move then gives two samples, both dropped; neither may come
// back once the ring has room again.
TEST_F(CollectTest, ChangesThatAFullRingDroppedAreNotTakenAgain) {
    for (uint32_t i = 0; i + 1 < TrackRing::capacity; ++i)
        ASSERT_TRUE(trackPush(sample(0x10, 1, 1, 0)));
    ASSERT_TRUE(deliver(report(1, 0x01, 9, 9, 0)));
    ASSERT_TRUE(waitFor([] { return currentSample.buttons.load() == kTrackLeftButton; }));
    // The press's pass and the move's pass that follows it end meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    EXPECT_EQ(drain().size(), TrackRing::capacity - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    EXPECT_EQ(trackRingCount(), 0u);
    // The next change is stored again.
    ASSERT_TRUE(deliver(report(2, 0, 9, 9, 0)));
    EXPECT_TRUE(waitFor([] { return trackRingCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    EXPECT_EQ(drain(), std::vector<TrackSample>{sample(0, 9, 9, 0)});
}

// Without a thread to spare no collector starts, and nothing is left behind
// that a later start or stop would trip over.
TEST_F(CollectTest, ACollectorThatCannotStartLeavesNothingBehind) {
    stopTrackCollect();
    {
        test_support::NoThreadToSpare limit;
        ASSERT_TRUE(limit.ok());
        startTrackCollect();
    }
    EXPECT_EQ(trackCollectorsAlive(), 0);
    EXPECT_FALSE(trackCollector.joinable());
    stopTrackCollect();
    startTrackCollect();
    EXPECT_EQ(trackCollectorsAlive(), 1);
    ASSERT_TRUE(deliver(report(1, 0, 3, 3, 0)));
    EXPECT_TRUE(waitFor([] { return trackRingCount() == 1; }));
}

TEST_F(CollectTest, AStoppedCollectorLeavesTheButtonsUp) {
    ASSERT_TRUE(deliver(report(1, 0x01, 0, 0, 0)));
    ASSERT_TRUE(waitFor([] { return currentSample.buttons.load() == kTrackLeftButton; }));
    stopTrackCollect();
    EXPECT_EQ(trackCollectorsAlive(), 0);
    EXPECT_EQ(currentSample.buttons.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    EXPECT_EQ(currentSample.buttons.load(), 0);
}

TEST_F(CollectTest, ANewCollectorTakesTheReportLeftFromTheLastRun) {
    ASSERT_TRUE(deliver(report(1, 0, 6, -6, 0)));
    ASSERT_TRUE(waitFor([] { return trackRingCount() == 1; }));
    stopTrackCollect();
    ASSERT_EQ(boxMonitor(kMonitorDefaultPort), boxOk);  // the report stays
    startTrackCollect();
    ASSERT_TRUE(waitFor([] { return trackRingCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    EXPECT_EQ(drain(), std::vector<TrackSample>{sample(0, 6, -6, 0)});
}

TEST_F(CollectTest, OnOffCyclesLeaveOneCollectorAtMostAndNothingBehind) {
    stopTrackCollect();
    ASSERT_EQ(boxMonitor(0), boxOk);
    const int threads = test_support::entriesIn("/proc/self/task");
    const int descriptors = test_support::openDescriptors();
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(boxMonitor(kMonitorDefaultPort), boxOk);
        startTrackCollect();
        EXPECT_EQ(trackCollectorsAlive(), 1);
        ASSERT_TRUE(box.sendReport(report(1, 0, static_cast<int16_t>(i + 1), 0, 0).data(), 20));
        boxMonitor(0);
        stopTrackCollect();
        EXPECT_EQ(trackCollectorsAlive(), 0);
    }
    // A listener may still be on its way out of the kernel's thread list.
    EXPECT_TRUE(waitFor([&] { return test_support::entriesIn("/proc/self/task") == threads; }));
    EXPECT_EQ(test_support::openDescriptors(), descriptors);
}

}  // namespace
}  // namespace track_test
