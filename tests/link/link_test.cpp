// The box command link against the substitute box on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "boxlink/boxlink.h"
#include "platform/runtime.h"
#include "platform/winsock.h"
#include "process_watch.h"
#include "substitute_box/substitute_box.h"

namespace {

using Bytes = Datagram;
constexpr uint32_t kUuid = 0x12345678;
// The receive limit while a reply is expected: a reply returns at once, so a
// generous limit costs nothing and a loaded machine still makes it.
constexpr int kAnswerMs = 2000;
// The limit where silence is expected: the box cannot answer in time there
// (it does not answer, or answers from somewhere the link ignores).
constexpr int kSilenceMs = 200;

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxResetForTest();
        boxReceiveTimeoutMs = kAnswerMs;
        ASSERT_TRUE(box.ok());
    }
    void TearDown() override {
        boxResetForTest();
        platform::wsaResetStartupOutcome();
    }
    int32_t connect(uint32_t uuid = kUuid) {
        return boxConnect(htonl(INADDR_LOOPBACK), box.port(), uuid);
    }
    // Connected, one command answered, then the box answers the next ones
    // `how`, and the link waits limitMs for them.
    void connectThenMisbehave(SubstituteBox::Misbehave how, int limitMs) {
        boxReceiveTimeoutMs = kAnswerMs;
        box.setMisbehave(SubstituteBox::Misbehave::None);
        ASSERT_EQ(connect(), boxOk);
        ASSERT_EQ(boxHardwareCurve(1), boxOk);
        box.setMisbehave(how);
        boxReceiveTimeoutMs = limitMs;
    }
    // The last datagram the box got.
    Bytes last() {
        auto all = box.received();
        return all.empty() ? Bytes{} : all.back();
    }

    SubstituteBox box;
};

TEST_F(LinkTest, EveryCommandBeforeConnectIsRefusedAndSendsNothing) {
    ExtDeviceParams record{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(boxMouseMove(1, 1), boxErrNotConnected);
    EXPECT_EQ(boxKeyPress(4), boxErrNotConnected);
    EXPECT_EQ(boxSetIpPort(htonl(INADDR_LOOPBACK), 1), boxErrNotConnected);
    EXPECT_EQ(boxSetVidPid(1, 2), boxErrNotConnected);
    EXPECT_EQ(boxHardwareCurve(7), boxErrNotConnected);
    EXPECT_EQ(boxExtDeviceParams(0, &record), boxErrNotConnected);
    EXPECT_EQ(record.vid, 1);  // untouched
    EXPECT_EQ(txPacket.header.counter, 0u);
    // Keys still change state while not connected: a release removes the key.
    EXPECT_EQ(keyState.keys[0], 4);
    EXPECT_EQ(boxKeyRelease(4), boxErrNotConnected);
    EXPECT_EQ(keyState.keys[0], 0);
    platform::sleepMs(50);
    EXPECT_EQ(box.receivedCount(), 0u);
}

TEST_F(LinkTest, ConnectSendsTheHeaderAndCountersRunFromIt) {
    ASSERT_EQ(connect(), boxOk);
    Bytes d = last();
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_LE(wordAt(d, 4), 32767u);
    EXPECT_EQ(wordAt(d, 8), 0u);
    EXPECT_EQ(Bytes(d.begin() + 12, d.end()), (Bytes{0x28, 0x28, 0x3c, 0xaf}));

    EXPECT_EQ(boxSetVidPid(1, 2), boxOk);
    EXPECT_EQ(boxMouseMove(1, 2), boxOk);
    EXPECT_EQ(boxKeyPress(4), boxOk);
    ASSERT_TRUE(box.waitForReceived(4, 2000));
    auto all = box.received();
    for (uint32_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(wordAt(all[i], 8), i);
        EXPECT_EQ(wordAt(all[i], 0), kUuid);
    }
    ASSERT_EQ(connect(), boxOk);
    EXPECT_EQ(wordAt(last(), 8), 0u);
}

TEST_F(LinkTest, ConnectsWithinOneSecondSendTheSameRandom) {
    // Each connect seeds the generator with the time in whole seconds.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int64_t before = platform::wallSeconds();
        ASSERT_EQ(connect(), boxOk);
        uint32_t first = wordAt(last(), 4);
        ASSERT_EQ(connect(), boxOk);
        uint32_t second = wordAt(last(), 4);
        if (platform::wallSeconds() != before) continue;  // crossed a second: try again
        EXPECT_EQ(first, second);
        return;
    }
    FAIL() << "never managed two connects within one second";
}

TEST_F(LinkTest, MouseMoveSendsSignExtendedWordsAndLeavesStateZero) {
    ASSERT_EQ(connect(), boxOk);
    ASSERT_EQ(boxMouseMove(-1, 100), boxOk);
    Bytes d = last();
    ASSERT_EQ(d.size(), 72u);
    EXPECT_EQ(wordAt(d, 12), cmdMouseMove);
    EXPECT_EQ(wordAt(d, 16), 0u);
    EXPECT_EQ(wordAt(d, 20), 0xffffffffu);
    EXPECT_EQ(wordAt(d, 24), 100u);
    for (size_t at = 28; at < 72; at += 4) EXPECT_EQ(wordAt(d, at), 0u) << at;
    EXPECT_EQ(mouseState.x, 0);
    EXPECT_EQ(mouseState.y, 0);
}

struct KeyCase {
    const char* name;
    std::vector<int32_t> presses;  // negative: release of -usage
    uint8_t modifiers;
    Bytes keys;
};

TEST_F(LinkTest, KeySlotsFollowPressOrder) {
    const KeyCase cases[] = {
        {"press then release", {4, -4}, 0, Bytes(10, 0)},
        {"press", {4}, 0, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"right GUI is a modifier", {231}, 0x80, Bytes(10, 0)},
        {"modifier released", {231, 225, -231}, 0x02, Bytes(10, 0)},
        {"usage 200 found again", {200, 5, -200}, 0, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"second press of a held key", {4, 4}, 0, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"480 is held as 224, not a modifier", {480}, 0, {224, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"eleven presses drop the oldest",
         {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         0,
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"release in the middle closes the gap", {4, 5, 6, -5}, 0, {4, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"usage 0 counts as held while a slot is free",
         {0, 4, -0},
         0,
         {4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"release of a key not held", {4, -9}, 0, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(connect(), boxOk);
        size_t before = box.receivedCount();
        for (int32_t p : c.presses) EXPECT_EQ(p < 0 ? boxKeyRelease(-p) : boxKeyPress(p), boxOk);
        ASSERT_TRUE(box.waitForReceived(before + c.presses.size(), 2000));
        Bytes d = last();
        ASSERT_EQ(d.size(), 28u);
        EXPECT_EQ(wordAt(d, 12), cmdKeyboard);
        EXPECT_EQ(d[16], c.modifiers);
        EXPECT_EQ(d[17], 0);
        EXPECT_EQ(Bytes(d.begin() + 18, d.end()), c.keys);
    }
}

TEST_F(LinkTest, SettingsCommandsCarryTheirArguments) {
    ASSERT_EQ(connect(), boxOk);

    ASSERT_EQ(boxSetIpPort(platform::inetAddr("127.1.2.3"), 16660), boxOk);
    Bytes d = last();
    ASSERT_EQ(d.size(), 18u);
    EXPECT_EQ(wordAt(d, 12), cmdSetIpPort);
    EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 8), (Bytes{0x7f, 0x01, 0x02, 0x03}));
    EXPECT_EQ(d[16], 0x41);
    EXPECT_EQ(d[17], 0x14);

    ASSERT_EQ(boxSetVidPid(0xABCD, 0x1234), boxOk);
    d = last();
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(wordAt(d, 12), cmdSetVidPid);
    EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 8), (Bytes{0xcd, 0xab, 0x34, 0x12}));

    ASSERT_EQ(boxHardwareCurve(3u << 24 | 40), boxOk);
    d = last();
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(wordAt(d, 12), cmdCurveCorrection);
    EXPECT_EQ(wordAt(d, 4), 3u << 24 | 40);
}

TEST(LinkDevice, ReadGivesTheBoxRecordAndWriteSetsItsModes) {
    boxResetForTest();
    boxReceiveTimeoutMs = kAnswerMs;
    SubstituteBoxOptions options;
    options.device = ExtDeviceParams{0x046d, 0xc077, 0x0111, 0x0222, 1, 2};
    SubstituteBox box(options);
    ASSERT_EQ(boxConnect(htonl(INADDR_LOOPBACK), box.port(), options.uuid), boxOk);

    ExtDeviceParams record{};
    ASSERT_EQ(boxExtDeviceParams(0, &record), boxOk);
    EXPECT_EQ(std::memcmp(&record, &options.device, sizeof record), 0);
    EXPECT_EQ(box.received().back().size(), 26u);
    EXPECT_EQ(wordAt(box.received().back(), 4), 0u);

    record.mouseMode = 7;
    record.keyboardMode = 9;
    ASSERT_EQ(boxExtDeviceParams(1, &record), boxOk);
    Bytes d = box.received().back();
    ASSERT_EQ(d.size(), 26u);
    EXPECT_EQ(wordAt(d, 4), 1u);
    EXPECT_EQ(std::memcmp(d.data() + 16, &record, sizeof record), 0);
    EXPECT_EQ(box.device().mouseMode, 7);
    EXPECT_EQ(box.device().keyboardMode, 9);
    boxResetForTest();
}

TEST_F(LinkTest, BadRepliesGiveTheirResultCodes) {
    struct Case {
        const char* name;
        SubstituteBox::Misbehave how;
        int limitMs;
        int32_t expected;
    };
    const Case cases[] = {
        {"no reply", SubstituteBox::Misbehave::NoReply, kSilenceMs, boxErrRecv},
        {"other code", SubstituteBox::Misbehave::OtherCode, kAnswerMs, boxErrCode},
        {"other counter", SubstituteBox::Misbehave::OtherCounter, kAnswerMs, boxErrCounter},
        // Eight bytes: code and counter are read from what the previous
        // reply (same code, counter one less) left in the buffer.
        {"short reply", SubstituteBox::Misbehave::ShortReply, kAnswerMs, boxErrCounter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connectThenMisbehave(c.how, c.limitMs);
        EXPECT_EQ(boxHardwareCurve(1), c.expected);
        // Mouse and keyboard commands never look at the reply.
        EXPECT_EQ(boxMouseMove(1, 1), boxOk);
        EXPECT_EQ(boxKeyPress(4), boxOk);
    }
}

TEST_F(LinkTest, ALateReplyIsReadByTheNextCommand) {
    ASSERT_EQ(connect(), boxOk);
    const uint64_t replies = box.repliesSent();
    box.setMisbehave(SubstituteBox::Misbehave::LateReply, 3 * kSilenceMs);
    boxReceiveTimeoutMs = kSilenceMs;
    EXPECT_EQ(boxSetVidPid(1, 2), boxErrRecv);
    box.setMisbehave(SubstituteBox::Misbehave::None);
    ASSERT_TRUE(test_support::waitFor([&] { return box.repliesSent() == replies + 1; }));
    boxReceiveTimeoutMs = kAnswerMs;
    // The late reply of counter 1 now answers the command with counter 2,
    // whose own reply is left for the command after it.
    EXPECT_EQ(boxSetVidPid(1, 2), boxErrCounter);
    EXPECT_EQ(boxHardwareCurve(0), boxErrCode);
}

TEST_F(LinkTest, ConnectToAnotherUuidFailsButHoldsTheSocket) {
    boxReceiveTimeoutMs = kSilenceMs;
    EXPECT_EQ(connect(0x87654321), boxErrRecv);
    EXPECT_NE(boxSocket, platform::kNoSocket);
    EXPECT_EQ(boxSetVidPid(1, 2), boxErrRecv);  // connected, though nobody answers
}

TEST_F(LinkTest, LaterCommandsGoWhereTheConnectReplyCameFrom) {
    box.setMisbehave(SubstituteBox::Misbehave::OtherPort);
    ASSERT_EQ(connect(), boxOk);
    EXPECT_NE(ntohs(boxAddress.sin_port), box.port());
    EXPECT_EQ(boxIpv4(), htonl(INADDR_LOOPBACK));
    // The box's other port does not serve commands.
    boxReceiveTimeoutMs = kSilenceMs;
    size_t before = box.receivedCount();
    EXPECT_EQ(boxSetVidPid(1, 2), boxErrRecv);
    EXPECT_EQ(box.receivedCount(), before);
}

TEST_F(LinkTest, ConnectReplyFromAnotherAddressIsNoReply) {
    boxReceiveTimeoutMs = kSilenceMs;
    box.setMisbehave(SubstituteBox::Misbehave::OtherAddress);
    EXPECT_EQ(connect(), boxErrRecv);
    EXPECT_EQ(boxIpv4(), htonl(INADDR_LOOPBACK));  // still the address asked for
    EXPECT_EQ(ntohs(boxAddress.sin_port), box.port());
    EXPECT_EQ(rxPacket[12], 0);  // nothing received
}

TEST_F(LinkTest, LaterRepliesCountOnlyFromTheBoxAddressAndPort) {
    struct Case {
        const char* name;
        SubstituteBox::Misbehave how;
    };
    const Case cases[] = {
        {"another address", SubstituteBox::Misbehave::OtherAddress},
        {"the box's address, another port", SubstituteBox::Misbehave::OtherPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connectThenMisbehave(c.how, kSilenceMs);
        const Bytes before(rxPacket, rxPacket + kRxPacketSize);
        EXPECT_EQ(boxHardwareCurve(2), boxErrRecv);
        EXPECT_EQ(Bytes(rxPacket, rxPacket + kRxPacketSize), before);
    }
}

TEST_F(LinkTest, AStrangersForgedReplyDoesNotStandInForTheBoxs) {
    struct Case {
        const char* name;
        const char* from;
    };
    const Case cases[] = {{"another address", "127.0.0.2"}, {"another port", "127.0.0.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(connect(), boxOk);
        // What the next command's reply would look like, with a record of
        // the stranger's choosing, queued before the command goes out.
        uint8_t forged[26] = {};
        BoxHeader h{kUuid, 0, txPacket.header.counter + 1, cmdExtDeviceParams};
        std::memcpy(forged, &h, sizeof h);
        std::memset(forged + sizeof h, 0xee, sizeof forged - sizeof h);
        platform::Socket stranger = platform::udpOpen();
        ASSERT_TRUE(platform::bindTo(stranger, platform::inetAddr(c.from), 0));
        sockaddr_in link =
            platform::makeAddress(htonl(INADDR_LOOPBACK), htons(platform::localPort(boxSocket)));
        ASSERT_EQ(platform::sendTo(stranger, forged, sizeof forged, link), 26);
        platform::closeSocket(stranger);

        ExtDeviceParams record{};
        EXPECT_EQ(boxExtDeviceParams(0, &record), boxOk);
        EXPECT_EQ(record.vid, 0);  // the box's record: no device attached
        EXPECT_EQ(record.mouseMode, 0);
    }
}

// Interrupts one thread with a signal every few milliseconds, for at most
// ten seconds, as a busy process's timers would: a blocking call there
// returns EINTR (the handler is installed without SA_RESTART).
class SignalStorm {
public:
    explicit SignalStorm(pthread_t target) {
        struct sigaction a {};
        a.sa_handler = [](int) {};
        sigaction(SIGUSR1, &a, &saved_);
        thread_ = std::thread([this, target] {
            const uint64_t end = platform::monotonicMs() + 10000;
            while (!stop_.load() && platform::monotonicMs() < end) {
                pthread_kill(target, SIGUSR1);
                platform::sleepMs(5);
            }
        });
    }
    ~SignalStorm() {
        stop_ = true;
        thread_.join();
        sigaction(SIGUSR1, &saved_, nullptr);
    }

private:
    struct sigaction saved_ {};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(LinkTest, SignalsDoNotStretchAWaitBeyondItsLimit) {
    connectThenMisbehave(SubstituteBox::Misbehave::NoReply, kSilenceMs);
    platform::Socket silent = platform::udpOpen();
    ASSERT_TRUE(platform::bindTo(silent, htonl(INADDR_LOOPBACK), 0));
    uint8_t buffer[16];
    uint64_t linkMs, socketMs;
    {
        SignalStorm storm(pthread_self());
        const uint64_t start = platform::monotonicMs();
        EXPECT_EQ(boxHardwareCurve(2), boxErrRecv);
        linkMs = platform::monotonicMs() - start;
    }
    {
        SignalStorm storm(pthread_self());
        const uint64_t start = platform::monotonicMs();
        EXPECT_EQ(platform::receiveFrom(silent, buffer, sizeof buffer, nullptr, kSilenceMs), -1);
        socketMs = platform::monotonicMs() - start;
    }
    platform::closeSocket(silent);
    // Both limits are 200 ms; a wait that began again with its whole limit
    // after each signal would last as long as the storm, ten seconds.
    EXPECT_LT(linkMs, 5000u);
    EXPECT_LT(socketMs, 5000u);
}

TEST_F(LinkTest, WinsockStartupOtherThan11LeavesTheLinkWithoutSocket) {
    ASSERT_EQ(connect(), boxOk);
    const int inForce = platform::wsaStartupsInForce();
    struct Case {
        int error;
        uint16_t version;
    };
    for (Case c : {Case{10091, 0}, Case{0, platform::MAKEWORD(2, 2)}}) {
        platform::wsaSetStartupOutcome(c.error, c.version);
        EXPECT_EQ(connect(), boxErrNotConnected);
        EXPECT_EQ(boxSocket, platform::kNoSocket);
        EXPECT_EQ(platform::wsaStartupsInForce(), inForce);  // a wrong version is undone
        EXPECT_EQ(boxMouseMove(1, 1), boxErrNotConnected);
    }
}

TEST(HexToU32, ReadsEightCharactersFirstPairHighest) {
    struct Case {
        const char text[9];
        uint32_t value;
    };
    const Case cases[] = {
        {"ABCD1234", 0xabcd1234},         {"abcd1234", 0xabcd1234}, {"ABCD123\0", 0xabcd12f9},
        {"\0\0\0\0\0\0\0\0", 0x5d5d5d59}, {"0000000G", 0x10},       {"FFFFFFFF", 0xffffffff},
        {"12345678", 0x12345678},
    };
    for (const Case& c : cases) EXPECT_EQ(hexToU32(c.text), c.value) << c.text;
    // Only eight characters are read.
    EXPECT_EQ(hexToU32("1234567899"), 0x12345678u);
}

}  // namespace
