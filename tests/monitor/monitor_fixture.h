// A connected box link to a substitute box on 127.0.0.1 for the monitor
// tests. The test program runs in a network namespace of its own
// (private_network_main.cpp), so the monitor's usual port 6688 is the tests' alone:
// neither a running tool nor another build's tests meet them there.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boxlink/boxlink.h"
#include "boxlink/monitor.h"
#include "platform/socket.h"
#include "private_network.h"
#include "process_watch.h"
#include "substitute_box/substitute_box.h"

namespace monitor_test {

using test_support::openDescriptors;
using test_support::waitFor;

// The box link's receive limit while a reply is expected: a reply returns
// at once, so a generous limit costs nothing and a loaded machine makes it.
constexpr int kAnswerMs = 2000;

inline std::vector<uint8_t> report(uint8_t buttons, int16_t x, int16_t y, int16_t wheel,
                                   uint8_t fill = 0) {
    MonitorReport r{};
    r.byte0 = fill;
    r.buttons = buttons;
    r.x = x;
    r.y = y;
    r.wheel = wheel;
    std::memset(r.rest, fill, sizeof r.rest);
    return datagramOf(r);
}

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!probe_test::isolation.empty()) GTEST_SKIP() << probe_test::isolation;
        ASSERT_TRUE(box.ok());
        boxResetForTest();
        boxReceiveTimeoutMs = kAnswerMs;
        ASSERT_EQ(boxConnect(htonl(INADDR_LOOPBACK), box.port(), SubstituteBoxOptions{}.uuid),
                  boxOk);
    }
    void TearDown() override {
        monitorShutdown();
        boxResetForTest();
        monitorRestartPauseMs = 100;
        EXPECT_EQ(monitorListenerCount(), 0);
    }

    // Sends from the box and waits until the listener has taken it.
    bool deliver(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& expected) {
        if (!box.sendReport(bytes.data(), bytes.size())) return false;
        return waitFor([&] { return datagramOf(monitorReport.load()) == expected; });
    }
    bool deliver(const std::vector<uint8_t>& bytes) { return deliver(bytes, bytes); }

    size_t sentCommands() const { return box.received().size(); }
    BoxHeader lastCommand() const {
        BoxHeader h{};
        auto all = box.received();
        if (!all.empty() && all.back().size() >= sizeof h)
            std::memcpy(&h, all.back().data(), sizeof h);
        return h;
    }

    SubstituteBox box;
    const uint16_t port = kMonitorDefaultPort;
};

}  // namespace monitor_test
