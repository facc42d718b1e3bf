// The substitute-box program as the README has a user start it: with no
// flags it answers the main dialog's defaults, and it shows every datagram
// it gets, an empty one too. It binds the fixed port 16660, so it runs in a
// network namespace of the test's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "boxlink/boxlink.h"
#include "platform/runtime.h"
#include "platform/socket.h"
#include "private_network.h"

namespace {

// Lines of a child's standard output, each awaited with a time limit.
class Lines {
public:
    explicit Lines(int fd) : fd_(fd) {}
    // The next line that contains `part`, skipping others; empty if none
    // came within timeoutMs.
    std::string find(const std::string& part, int timeoutMs) {
        const uint64_t deadline = platform::monotonicMs() + static_cast<uint64_t>(timeoutMs);
        for (;;) {
            for (size_t end; (end = text_.find('\n')) != std::string::npos;) {
                std::string line = text_.substr(0, end);
                text_.erase(0, end + 1);
                if (line.find(part) != std::string::npos) return line;
            }
            const uint64_t now = platform::monotonicMs();
            if (now >= deadline) return {};
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(deadline - now)) <= 0) continue;
            char chunk[512];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return {};  // the program has gone
            text_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int fd_;
    std::string text_;
};

// In the private namespace: start the program without flags, connect as the
// dialog does by default, send it an empty datagram, stop it.
std::string tryTheProgram() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(SUBSTITUTE_BOX_PROGRAM, "substitute-box", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    Lines lines(out[0]);
    std::string result = lines.find("substitute box on", 10000);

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
    result += "|" + lines.find("got 0 bytes", 10000);

    ::kill(pid, SIGTERM);
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    result += "|exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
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
