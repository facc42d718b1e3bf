// The substitute-box program as the README has a user start it: with no
// flags it answers the main dialog's defaults, and it shows every datagram
// it gets, an empty one too; a stop ends it whatever its output does, and
// it keeps answering when the reader of its output goes away. Without flags
// it binds the fixed port 16660, so that part runs in a network namespace
// of the test's own; the others take port 0.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boxlink/boxlink.h"
#include "child_program.h"
#include "flooded_stop.h"
#include "platform/socket.h"
#include "private_network.h"
#include "substitute_box/substitute_box.h"
#include "twin_stop.h"

namespace {

// In the private namespace: start the program without flags, connect as the
// dialog does by default, send it an empty datagram, stop it.
std::string tryTheProgram() {
    test_support::ChildProgram program(SUBSTITUTE_BOX_PROGRAM, "substitute-box");
    std::string result = program.findLine("substitute box on", 10000);

    boxResetForTest();
    boxReceiveTimeoutMs = 2000;
    const int32_t connected =
        boxConnect(platform::inetAddr("127.0.0.1"), 16660, hexToU32("3E1B9A07"));
    result += "|connect " + std::to_string(connected);
    boxResetForTest();

    platform::Socket s = platform::udpOpen();
    sockaddr_in to = platform::makeAddress(platform::inetAddr("127.0.0.1"), htons(16660));
    platform::sendTo(s, "", 0, to);
    platform::closeSocket(s);
    result += "|" + program.findLine("got 0 bytes", 10000);

    result += "|exit " + std::to_string(program.stop());
    return result;
}

TEST(SubstituteBoxProgram, AnswersTheDialogDefaultsAndShowsAnEmptyDatagram) {
    probe_test::ChildOutcome child = probe_test::runInPrivateNetwork({}, tryTheProgram);
    if (!child.skipped.empty()) GTEST_SKIP() << child.skipped;
    ASSERT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.result,
              "substitute box on 127.0.0.1:16660, UUID 3E1B9A07; Ctrl+C stops it"
              "|connect 0|got 0 bytes: no header|exit 0");
}

}  // namespace

namespace {

using test_support::ChildProgram;

// The program on a free port, started and read until its first line.
struct BoxProgram {
    explicit BoxProgram(ChildProgram::Output output = ChildProgram::Output::pipe,
                        std::vector<std::string> args = {})
        : program(SUBSTITUTE_BOX_PROGRAM, "substitute-box", withPortZero(std::move(args)), output) {
        const std::string first = program.findLine("substitute box on 127.0.0.1:", 10000);
        if (!first.empty()) port = static_cast<uint16_t>(std::stoul(first.substr(28)));
    }
    // An empty datagram to the box: a line of its output.
    void sendEmpty() const {
        const sockaddr_in to = platform::makeAddress(platform::inetAddr("127.0.0.1"), htons(port));
        platform::sendTo(socket, "", 0, to);
    }
    ~BoxProgram() { platform::closeSocket(socket); }
    static std::vector<std::string> withPortZero(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", "0"});
        return args;
    }

    ChildProgram program;
    uint16_t port = 0;
    platform::Socket socket = platform::udpOpen();
};

TEST(SubstituteBoxProgram, AStopEndsItWhileNobodyReadsItsOutput) {
    for (const auto output : {ChildProgram::Output::pipe, ChildProgram::Output::terminal}) {
        for (const int stop : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(ChildProgram::nameOf(output)) + ", " + strsignal(stop));
            BoxProgram box(output);
            ASSERT_NE(box.port, 0);

            const test_support::FloodedStop outcome =
                test_support::stopWhileFlooded(box.program, stop, [&box] { box.sendEmpty(); });

            EXPECT_TRUE(outcome.outputFull);
            // Not killed when the limit ran out: it exited by itself.
            EXPECT_EQ(outcome.exitStatus, 0) << "after " << outcome.stopMs << " ms";
        }
    }
}

// At one report a second, a stop that comes just after a report must not
// wait for the next.
TEST(SubstituteBoxProgram, AStopEndsItSoonAtTheLowestReportRate) {
    BoxProgram box(ChildProgram::Output::pipe, {"--rate", "1"});
    BoxProgram twin;  // no monitor running
    ASSERT_NE(box.port, 0);
    ASSERT_NE(twin.port, 0);
    platform::Socket monitor = platform::udpOpen();
    ASSERT_TRUE(platform::bindTo(monitor, htonl(INADDR_LOOPBACK), 0));
    const BoxHeader start{kSubstituteBoxDialogUuid, 0xaa550000u | platform::localPort(monitor), 1,
                          cmdMonitor};
    platform::sendTo(monitor, &start, sizeof start,
                     platform::makeAddress(htonl(INADDR_LOOPBACK), htons(box.port)));
    // The command's answer, then the first report.
    uint8_t datagram[64];
    sockaddr_in from{};
    long got = 0;
    for (int i = 0; i < 3 && got != static_cast<long>(sizeof(MonitorReport)); ++i)
        got = platform::receiveFrom(monitor, datagram, sizeof datagram, &from, 5000);
    platform::closeSocket(monitor);
    ASSERT_EQ(got, static_cast<long>(sizeof(MonitorReport)));

    const test_support::TwinStop stop = test_support::stopBesideTwin(box.program, twin.program);

    EXPECT_EQ(stop.exitStatus, 0);
    // Well within the second to the next report.
    EXPECT_LT(stop.beyondTwinMs(), 500) << stop.ms << " ms, the twin's " << stop.twinMs << " ms";
}

TEST(SubstituteBoxProgram, KeepsAnsweringWhenTheReaderOfItsOutputGoesAway) {
    BoxProgram box;
    ASSERT_NE(box.port, 0);
    box.program.closeOutput();
    // Lines it can no longer write, taken as they come.
    for (int i = 0; i < 3; ++i) {
        box.sendEmpty();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    boxResetForTest();
    boxReceiveTimeoutMs = 2000;
    const int32_t connected =
        boxConnect(platform::inetAddr("127.0.0.1"), box.port, kSubstituteBoxDialogUuid);
    boxResetForTest();

    EXPECT_EQ(connected, 0);
    EXPECT_EQ(box.program.stop(), 0);
}

}  // namespace
