// The ring on its own: what it keeps, drops and gives back on one thread,
// and one producer beside one consumer (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "track_fixture.h"

namespace track_test {
namespace {

// A running number in x (low half) and y (high half).
TrackSample numbered(uint32_t n) {
    return sample(0, static_cast<int16_t>(n & 0xffff), static_cast<int16_t>(n >> 16), 0);
}
uint32_t numberOf(const TrackSample& s) {
    return static_cast<uint16_t>(s.x) | static_cast<uint32_t>(static_cast<uint16_t>(s.y)) << 16;
}

// Pushes `push` samples expecting `stored` of them kept, then pops `pop`
// times expecting `popped` entries back, oldest first.
struct Step {
    int push;
    int stored;
    int pop;
    int popped;
};

struct RingCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr int kUsable = TrackRing::capacity - 1;

class RingTest : public ::testing::Test {
protected:
    void SetUp() override { trackRingReset(); }
    void TearDown() override { trackRingReset(); }
};

TEST_F(RingTest, KeepsDropsAndGivesBackInOrder) {
    const RingCase cases[] = {
        {"an empty ring gives nothing", {{0, 0, 1, 0}}},
        {"one sample comes back as it went in", {{1, 1, 2, 1}}},
        {"10239 fit and the next is dropped", {{kUsable + 1, kUsable, kUsable + 1, kUsable}}},
        {"a drained ring stores again", {{kUsable + 1, kUsable, kUsable, kUsable}, {1, 1, 1, 1}}},
        {"one slot freed takes one more", {{kUsable, kUsable, 1, 1}, {2, 1, kUsable + 1, kUsable}}},
        {"the indexes wrap at the last slot",
         {{kUsable, kUsable, kUsable, kUsable},
          {3, 3, 3, 3},
          {kUsable, kUsable, kUsable, kUsable}}},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        trackRingReset();
        std::deque<uint32_t> kept;
        uint32_t next = 1;
        for (const Step& step : c.steps) {
            int stored = 0;
            for (int i = 0; i < step.push; ++i, ++next) {
                bool ok = trackPush(numbered(next));
                stored += ok;
                if (ok) kept.push_back(next);
            }
            EXPECT_EQ(stored, step.stored);
            EXPECT_EQ(trackRingCount(), kept.size());
            std::vector<uint32_t> popped, expected;
            TrackSample s;
            for (int i = 0; i < step.pop && trackPop(&s); ++i) popped.push_back(numberOf(s));
            ASSERT_EQ(popped.size(), static_cast<size_t>(step.popped));
            expected.assign(kept.begin(), kept.begin() + step.popped);
            kept.erase(kept.begin(), kept.begin() + step.popped);
            EXPECT_EQ(popped, expected);
        }
    }
}

// The producer numbers its samples; the consumer must see them strictly
// increasing (drops allowed), and stored plus dropped must be all of them.
TEST_F(RingTest, OneProducerBesideOneConsumerLosesNothingItStored) {
    constexpr uint32_t kSamples = 400000;
    std::atomic<bool> producing{true};
    uint32_t dropped = 0;
    std::thread producer([&] {
        for (uint32_t n = 1; n <= kSamples; ++n) dropped += !trackPush(numbered(n));
        producing.store(false, std::memory_order_release);
    });
    uint32_t received = 0;
    uint32_t last = 0;
    bool increasing = true;
    TrackSample s;
    for (;;) {
        const bool more = producing.load(std::memory_order_acquire);
        while (trackPop(&s)) {
            increasing = increasing && numberOf(s) > last;
            last = numberOf(s);
            ++received;
        }
        if (!more) break;
    }
    producer.join();
    EXPECT_TRUE(increasing);
    EXPECT_GT(received, 0u);
    EXPECT_EQ(received + dropped, kSamples);
}

}  // namespace
}  // namespace track_test
