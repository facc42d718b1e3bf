// The substitute box takes any datagram without harm and streams reports
// where the monitor command says.
#include "substitute_box/substitute_box.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "boxlink/boxlink.h"

namespace {

// Tests an in-process SubstituteBox over loopback UDP. Random and truncated datagrams are taken
// and counted, and a boxConnect still succeeds afterwards. A flood of large datagrams leaves only
// the newest kHistory kept, and receivedFrom tells what remains from a given count on.
// describeDatagram turns bytes into one line. A monitor command makes the box send its report
// script from its own port until a second monitor command ends it. Each boxlink use is wrapped in
// boxResetForTest so no link state carries between tests.
TEST(SubstituteBox, AnyDatagramIsTakenAndCommandsStillAnswered) {
    SubstituteBox box;
    ASSERT_TRUE(box.ok());
    platform::Socket s = platform::udpOpen();
    sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(box.port()));
    // A fixed seed gives the same junk bytes every run, so a failure repeats.
    std::mt19937 rng(7);
    // 65507 is the largest UDP payload over IPv4 (65535 less the 20-byte IP and 8-byte UDP
    // headers), so the buffer covers the biggest datagram one send can carry.
    std::vector<uint8_t> junk(65507);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    // A header with the box's UUID and every command code, cut at every
    // interesting length.
    BoxHeader h{SubstituteBoxOptions{}.uuid, 1, 0, cmdExtDeviceParams};
    std::memcpy(junk.data(), &h, sizeof h);
    size_t sent = 0;
    // Every length is counted in sent, zero included, so waitForReceived(sent) shows the box took
    // each one before the connect is tried.
    for (size_t length : {0, 1, 15, 16, 17, 25, 26, 27, 1024, 65507}) {
        ASSERT_GE(platform::sendTo(s, junk.data(), length, to), 0);
        ++sent;
    }
    ASSERT_TRUE(box.waitForReceived(sent, 2000));
    platform::closeSocket(s);

    boxResetForTest();
    // A successful connect after the junk shows the box still answers commands.
    EXPECT_EQ(boxConnect(htonl(INADDR_LOOPBACK), box.port(), SubstituteBoxOptions{}.uuid), boxOk);
    boxResetForTest();
}

TEST(SubstituteBox, KeepsABoundedHistoryUnderAFlood) {
    SubstituteBox box;
    ASSERT_TRUE(box.ok());
    platform::Socket s = platform::udpOpen();
    sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(box.port()));
    std::vector<uint8_t> big(60000, 0);
    // Three times the history, so two thirds of the datagrams must be dropped.
    const size_t total = 3 * SubstituteBox::kHistory;
    for (size_t i = 0; i < total; ++i) {
        // The loop index in the first bytes tags each datagram, so kept.back() shows which one is
        // newest.
        std::memcpy(big.data(), &i, sizeof i);
        ASSERT_GE(platform::sendTo(s, big.data(), big.size(), to), 0);
        // One at a time: the box's socket buffer holds only a few this big.
        ASSERT_TRUE(box.waitForReceived(i + 1, 10000)) << i;
    }
    ASSERT_TRUE(box.waitForReceived(total, 10000));
    platform::closeSocket(s);

    EXPECT_EQ(box.receivedCount(), total);
    auto kept = box.received();
    ASSERT_EQ(kept.size(), SubstituteBox::kHistory);
    size_t newest = 0;
    std::memcpy(&newest, kept.back().data(), sizeof newest);
    EXPECT_EQ(newest, total - 1);
    // From a count: what is still kept of the datagrams from there on.
    size_t now = 0;
    // With total = 3·kHistory, only datagrams total-2 and total-1 remain from count total-2, so
    // two come back, and now is set to the count so far, total.
    EXPECT_EQ(box.receivedFrom(total - 2, &now).size(), 2u);
    EXPECT_EQ(now, total);
    // From 0 asks for everything, but only kHistory are still kept.
    EXPECT_EQ(box.receivedFrom(0).size(), SubstituteBox::kHistory);
    EXPECT_TRUE(box.receivedFrom(total).empty());
}

TEST(SubstituteBox, DescribesEveryDatagramItGets) {
    const struct {
        const char* name;
        Datagram datagram;
        std::string line;
    } cases[] = {
        {"empty", {}, "got 0 bytes: no header"},
        {"short", Datagram(15, 0xff), "got 15 bytes: no header"},
        {"header",
         {0, 0, 0, 0, 0x20, 0x1a, 0x55, 0xaa, 7, 0, 0, 0, 0x20, 0x80, 0x38, 0x27},
         "got 16 bytes: code 27388020 counter 7 random AA551A20"},
    };
    // The header case shows fields read little-endian: bytes 4–7 give random AA551A20, 8–11
    // counter 7, 12–15 code 27388020.
    for (const auto& c : cases) EXPECT_EQ(describeDatagram(c.datagram), c.line) << c.name;
}

TEST(SubstituteBox, StreamsTheScriptToTheMonitorPortUntilStopped) {
    SubstituteBoxOptions options;
    // At 1000 reports a second, each of the five arrives well within its 2000 ms receive limit.
    options.reportsPerSecond = 1000;
    SubstituteBox box(options);
    std::vector<std::vector<uint8_t>> script;
    for (uint8_t i = 1; i <= 5; ++i) script.push_back(std::vector<uint8_t>(20, i));
    box.setReportScript(script);

    platform::Socket listener = platform::udpOpen();
    ASSERT_TRUE(platform::bindTo(listener, htonl(INADDR_LOOPBACK), 0));
    const uint16_t port = platform::localPort(listener);

    boxResetForTest();
    ASSERT_EQ(boxConnect(htonl(INADDR_LOOPBACK), box.port(), options.uuid), boxOk);
    // The low 16 bits carry the listener's port, which monitorPort() must then report.
    ASSERT_TRUE(boxBeginCommand(cmdMonitor, 0xaa550000u | port));
    ASSERT_EQ(boxCheckReply(boxSendAndReceive(16)), boxOk);
    EXPECT_TRUE(box.monitorActive());
    EXPECT_EQ(box.monitorPort(), port);

    uint8_t buffer[64];
    sockaddr_in from{};
    for (uint8_t i = 1; i <= 5; ++i) {
        ASSERT_EQ(platform::receiveFrom(listener, buffer, sizeof buffer, &from, 2000), 20);
        EXPECT_EQ(buffer[0], i);
        EXPECT_EQ(ntohs(from.sin_port), box.port());  // from the box's own address
    }
    // The same command with 0 in place of that value ends the stream.
    ASSERT_TRUE(boxBeginCommand(cmdMonitor, 0));
    ASSERT_EQ(boxCheckReply(boxSendAndReceive(16)), boxOk);
    EXPECT_FALSE(box.monitorActive());
    platform::closeSocket(listener);
    boxResetForTest();
}

}  // namespace
