// The monitor stream against the substitute box on 127.0.0.1: the command,
// the listener's life, what it accepts, and the button accessors.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "monitor_fixture.h"
#include "thread_limit.h"

namespace monitor_test {
namespace {

struct Buttons {
    int32_t left, right, middle, side1, side2;
    bool operator==(const Buttons& o) const {
        return left == o.left && right == o.right && middle == o.middle && side1 == o.side1 &&
               side2 == o.side2;
    }
};

Buttons readButtons() {
    return {monitorMouseLeft(), monitorMouseRight(), monitorMouseMiddle(), monitorMouseSide1(),
            monitorMouseSide2()};
}

constexpr Buttons kNoStream{-1, -1, -1, -1, -1};

// What "no listener" looks like: nothing receives, holds a socket or runs,
// and the accessors say so.
void expectNoListener() {
    EXPECT_EQ(monitorState.load(), 0);
    EXPECT_EQ(monitorSocket.load(), platform::kNoSocket);
    EXPECT_EQ(monitorListenerCount(), 0);
    EXPECT_EQ(readButtons(), kNoStream);
}

TEST_F(MonitorTest, StartAndStopSendTheCommandAndRunTheListener) {
    ASSERT_EQ(boxMonitor(port), boxOk);
    BoxHeader start = lastCommand();
    EXPECT_EQ(box.received().back().size(), sizeof(BoxHeader));
    EXPECT_EQ(start.code, cmdMonitor);
    EXPECT_EQ(start.random, 0xaa551a20u);  // the usual port, 6688
    EXPECT_EQ(monitorPort, port);
    EXPECT_EQ(box.monitorPort(), port);
    EXPECT_EQ(monitorState.load(), 2);
    EXPECT_NE(monitorSocket.load(), platform::kNoSocket);
    ASSERT_TRUE(deliver(report(0x01, 3, -4, 1, 0xab)));
    EXPECT_EQ(readButtons(), (Buttons{1, 0, 0, 0, 0}));

    ASSERT_EQ(boxMonitor(0), boxOk);
    BoxHeader stop = lastCommand();
    EXPECT_EQ(stop.code, cmdMonitor);
    EXPECT_EQ(stop.random, 0u);
    EXPECT_EQ(stop.counter, start.counter + 1);
    EXPECT_EQ(monitorPort, port);  // 0 leaves it
    expectNoListener();

    // The port is free again at once.
    ASSERT_EQ(boxMonitor(port), boxOk);
    EXPECT_EQ(monitorState.load(), 2);
    EXPECT_TRUE(deliver(report(0x05, 1, 1, 1)));
}

TEST_F(MonitorTest, StopWithNoListenerOnlySendsTheCommand) {
    ASSERT_EQ(boxMonitor(0), boxOk);
    EXPECT_EQ(lastCommand().random, 0u);
    EXPECT_EQ(monitorState.load(), 0);
    box.setMisbehave(SubstituteBox::Misbehave::OtherCounter);
    EXPECT_EQ(boxMonitor(0), boxErrCounter);
}

TEST_F(MonitorTest, NotConnectedSendsNothingAndLeavesTheListener) {
    ASSERT_EQ(boxMonitor(port), boxOk);
    size_t before = sentCommands();
    platform::Socket held = boxSocket;
    boxSocket = platform::kNoSocket;
    EXPECT_EQ(boxMonitor(0), boxErrNotConnected);
    EXPECT_EQ(boxMonitor(port), boxErrNotConnected);
    boxSocket = held;
    EXPECT_EQ(sentCommands(), before);
    EXPECT_EQ(monitorState.load(), 2);
    EXPECT_TRUE(deliver(report(0x02, 1, 1, 0)));
}

struct ReplyCase {
    const char* name;
    SubstituteBox::Misbehave misbehave;
    int limitMs;  // short only where no reply comes
    int32_t result;
};

// Test listings show a case by its name.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class MonitorReplyTest : public MonitorTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(MonitorReplyTest, ListenerIsReplacedOrClosedWhateverTheReply) {
    boxReceiveTimeoutMs = GetParam().limitMs;
    box.setMisbehave(GetParam().misbehave);
    EXPECT_EQ(boxMonitor(port), GetParam().result);
    EXPECT_EQ(monitorState.load(), 2);
    EXPECT_TRUE(deliver(report(0x04, 7, 7, 7)));
    EXPECT_EQ(boxMonitor(0), GetParam().result);
    EXPECT_EQ(monitorState.load(), 0);
    EXPECT_EQ(monitorSocket.load(), platform::kNoSocket);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MonitorReplyTest,
    ::testing::Values(
        ReplyCase{"OtherCode", SubstituteBox::Misbehave::OtherCode, kAnswerMs, boxErrCode},
        ReplyCase{"OtherCounter", SubstituteBox::Misbehave::OtherCounter, kAnswerMs, boxErrCounter},
        ReplyCase{"NoReply", SubstituteBox::Misbehave::NoReply, 200, boxErrRecv}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(MonitorTest, AccessorsReadTheirBitsOfTheButtonsByte) {
    const struct {
        uint8_t buttons;
        Buttons expected;
    } cases[] = {
        {0x00, {0, 0, 0, 0, 0}}, {0x01, {1, 0, 0, 0, 0}}, {0x02, {0, 1, 0, 0, 0}},
        {0x04, {0, 0, 1, 0, 0}}, {0x08, {0, 0, 0, 1, 0}}, {0x10, {0, 0, 0, 0, 1}},
        {0x05, {1, 0, 1, 0, 0}}, {0xe0, {0, 0, 0, 0, 0}}, {0xff, {1, 1, 1, 1, 1}},
    };
    ASSERT_EQ(boxMonitor(port), boxOk);
    int16_t x = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(deliver(report(c.buttons, ++x, 0, 0)));
        EXPECT_EQ(readButtons(), c.expected) << "buttons 0x" << std::hex << int{c.buttons};
    }
    ASSERT_EQ(boxMonitor(0), boxOk);
    EXPECT_EQ(readButtons(), kNoStream);
}

TEST_F(MonitorTest, DatagramsFromOtherAddressesChangeNothing) {
    ASSERT_EQ(boxMonitor(port), boxOk);
    const std::vector<uint8_t> earlier = report(0x00, 1, 2, 3, 0x11);
    ASSERT_TRUE(deliver(earlier));
    platform::Socket stranger = platform::udpOpen();
    ASSERT_TRUE(platform::bindTo(stranger, inet_addr("127.0.0.2"), 0));
    sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(port));
    std::vector<uint8_t> big(2000, 0x7f);
    std::vector<uint8_t> forged(20, 0xff);  // every button down
    platform::sendTo(stranger, forged.data(), forged.size(), to);
    platform::sendTo(stranger, forged.data(), 0, to);  // would end the listener if taken
    platform::sendTo(stranger, big.data(), big.size(), to);
    platform::closeSocket(stranger);
    // The box's next datagram comes after the stranger's in the queue; one
    // byte long, the rest of the report is the box's earlier one, never
    // the stranger's bytes.
    std::vector<uint8_t> expected = earlier;
    expected[0] = 0x22;
    ASSERT_TRUE(deliver({0x22}, expected));
    EXPECT_EQ(monitorState.load(), 2);
    EXPECT_EQ(readButtons(), (Buttons{0, 0, 0, 0, 0}));
}

TEST_F(MonitorTest, ShortDatagramKeepsTheRestFromTheListenersEarlierOnes) {
    ASSERT_EQ(boxMonitor(port), boxOk);
    std::vector<uint8_t> longer = report(0x01, 100, 200, 300, 0x5a);
    ASSERT_TRUE(deliver(longer));
    std::vector<uint8_t> shorter = report(0x04, -1, -2, -3, 0x66);
    shorter.resize(8);
    std::vector<uint8_t> expected = shorter;
    expected.insert(expected.end(), longer.begin() + 8, longer.end());
    ASSERT_TRUE(deliver(shorter, expected));

    // A restarted listener keeps the copy until a datagram comes, and its
    // own buffer starts out zero.
    ASSERT_EQ(boxMonitor(port), boxOk);
    EXPECT_EQ(datagramOf(monitorReport.load()), expected);
    EXPECT_EQ(monitorMouseMiddle(), 1);
    std::vector<uint8_t> third = report(0x02, 9, 9, 9);
    third.resize(3);
    std::vector<uint8_t> zeroRest = third;
    zeroRest.resize(sizeof(MonitorReport), 0);
    ASSERT_TRUE(deliver(third, zeroRest));
}

TEST_F(MonitorTest, EndingDatagramsFromTheBoxEndTheListener) {
    for (size_t length : {size_t{0}, kMonitorBufferSize + 1}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(boxMonitor(port), boxOk);
        std::vector<uint8_t> bytes = report(0x01, 1, 0, 0);
        bytes.resize(length, 0x44);
        ASSERT_TRUE(box.sendReport(bytes.data(), bytes.size()));
        ASSERT_TRUE(waitFor([] { return monitorListenerCount() == 0; }));
        expectNoListener();
    }
    // The port is free again for the next start.
    ASSERT_EQ(boxMonitor(port), boxOk);
    EXPECT_EQ(monitorState.load(), 2);
    EXPECT_TRUE(deliver(report(0x10, 1, 1, 1)));
}

TEST_F(MonitorTest, DatagramFillingTheBufferIsTaken) {
    ASSERT_EQ(boxMonitor(port), boxOk);
    std::vector<uint8_t> bytes = report(0x01, 2, 0, 0);
    bytes.resize(kMonitorBufferSize, 0x44);
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + sizeof(MonitorReport));
    ASSERT_TRUE(deliver(bytes, expected));
    EXPECT_EQ(monitorState.load(), 2);
}

TEST_F(MonitorTest, PortHeldByAnotherSocketEndsTheListenerAtOnce) {
    platform::Socket other = platform::udpOpen();
    ASSERT_TRUE(platform::bindTo(other, htonl(INADDR_ANY), port));
    int before = openDescriptors();
    EXPECT_EQ(boxMonitor(port), boxOk);
    EXPECT_TRUE(waitFor([] { return monitorListenerCount() == 0; }));
    expectNoListener();
    EXPECT_EQ(openDescriptors(), before);
    platform::closeSocket(other);
}

using test_support::NoThreadToSpare;

TEST_F(MonitorTest, ListenerThatCannotStartLeavesNothingBehind) {
    ASSERT_EQ(boxMonitor(port), boxOk);
    size_t before = sentCommands();
    {
        NoThreadToSpare limit;
        ASSERT_TRUE(limit.ok());
        // The command went out and its reply counts; the listener does not run.
        EXPECT_EQ(boxMonitor(port), boxOk);
    }
    EXPECT_EQ(sentCommands(), before + 1);
    expectNoListener();
    // Nothing is left waiting: the next start and stop go through.
    ASSERT_EQ(boxMonitor(port), boxOk);
    EXPECT_EQ(monitorState.load(), 2);
    EXPECT_TRUE(deliver(report(0x08, 2, 2, 2)));
    ASSERT_EQ(boxMonitor(0), boxOk);
    EXPECT_EQ(monitorListenerCount(), 0);
}

TEST_F(MonitorTest, ManyRestartsUnderStreamLeaveOneListenerAndNoDescriptor) {
    monitorRestartPauseMs = 0;
    box.setReportsPerSecond(2000);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading.load()) {
            readButtons();
            monitorReport.load();
        }
    });
    int before = openDescriptors();
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(boxMonitor(port), boxOk) << "cycle " << i;
        ASSERT_EQ(monitorState.load(), 2) << "cycle " << i;
        ASSERT_LE(monitorListenerCount(), 1);
        if (i % 3 == 0) {
            ASSERT_EQ(boxMonitor(0), boxOk) << "cycle " << i;
            ASSERT_EQ(monitorListenerCount(), 0);
        }
    }
    ASSERT_EQ(boxMonitor(0), boxOk);
    reading = false;
    reader.join();
    EXPECT_EQ(monitorListenerCount(), 0);
    EXPECT_EQ(monitorSocket.load(), platform::kNoSocket);
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace monitor_test
