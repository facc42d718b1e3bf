// The loopback guard that every test and benchmark program links: the
// tool's own ways of sending (box datagrams, the ICMP probe, the adaptation
// server's TCP connect) end the program before anything leaves for an
// address off the loopback, and pass on the loopback. Each case runs in a
// network namespace of its own, so that even a broken guard sends nowhere.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "boxlink/cping.h"
#include "platform/socket.h"
#include "platform/tcp.h"
#include "private_network.h"

namespace {

struct Case {
    const char* name;
    std::function<void(uint32_t addressNetworkOrder)> send;
};

void sendDatagram(uint32_t to) {
    platform::Socket s = platform::udpOpen();
    const char byte = 0;
    platform::sendTo(s, &byte, 1, platform::makeAddress(to, htons(16660)));
    platform::closeSocket(s);
}

void connectTcp(uint32_t to) {
    platform::Socket s = platform::tcpOpenNonBlocking();
    platform::tcpConnectWithin(s, platform::makeAddress(to, htons(5002)), 100);
    platform::tcpClose(s);
}

void pingOnce(uint32_t to) {
    CPing ping;
    PingReply reply{};
    if (ping.isUsable()) ping.Ping(to, &reply);
}

const Case kCases[] = {{"box datagram", sendDatagram},
                       {"adaptation server connect", connectTcp},
                       {"ICMP echo", pingOnce}};

// In the namespace: sends to `address` from a child of its own and tells
// how that child ended.
std::string endOfSending(const Case& c, const char* address) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        c.send(platform::inetAddr(address));
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "lost";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

TEST(LoopbackGuard, EndsTheProgramBeforeSendingOffTheLoopback) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const probe_test::ChildOutcome off =
            probe_test::runInPrivateNetwork({}, [&] { return endOfSending(c, "192.168.8.88"); });
        if (!off.skipped.empty()) GTEST_SKIP() << off.skipped;
        EXPECT_EQ(off.result, "signal " + std::to_string(SIGABRT));

        const probe_test::ChildOutcome on =
            probe_test::runInPrivateNetwork({}, [&] { return endOfSending(c, "127.0.0.2"); });
        EXPECT_EQ(on.result, "exit 0");
    }
}

}  // namespace
