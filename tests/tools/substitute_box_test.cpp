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

TEST(SubstituteBox, AnyDatagramIsTakenAndCommandsStillAnswered) {
    SubstituteBox box;
    ASSERT_TRUE(box.ok());
    platform::Socket s = platform::udpOpen();
    sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(box.port()));
    std::mt19937 rng(7);
    std::vector<uint8_t> junk(65507);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    // A header with the box's UUID and every command code, cut at every
    // interesting length.
    BoxHeader h{SubstituteBoxOptions{}.uuid, 1, 0, cmdExtDeviceParams};
    std::memcpy(junk.data(), &h, sizeof h);
    size_t sent = 0;
    for (size_t length : {0, 1, 15, 16, 17, 25, 26, 27, 1024, 65507}) {
        ASSERT_GE(platform::sendTo(s, junk.data(), length, to), 0);
        ++sent;
    }
    ASSERT_TRUE(box.waitForReceived(sent, 2000));
    platform::closeSocket(s);

    boxResetForTest();
    EXPECT_EQ(boxConnect(htonl(INADDR_LOOPBACK), box.port(), SubstituteBoxOptions{}.uuid), boxOk);
    boxResetForTest();
}

TEST(SubstituteBox, StreamsTheScriptToTheMonitorPortUntilStopped) {
    SubstituteBoxOptions options;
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
    ASSERT_TRUE(boxBeginCommand(cmdMonitor, 0));
    ASSERT_EQ(boxCheckReply(boxSendAndReceive(16)), boxOk);
    EXPECT_FALSE(box.monitorActive());
    platform::closeSocket(listener);
    boxResetForTest();
}

}  // namespace
