// The substitute-box program as the README has a user start it: with no
// flags it answers the main dialog's defaults, and it shows every datagram
// it gets, an empty one too. It binds the fixed port 16660, so it runs in a
// network namespace of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "boxlink/boxlink.h"
#include "child_program.h"
#include "platform/socket.h"
#include "private_network.h"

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
