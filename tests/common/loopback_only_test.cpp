// The loopback guard that every test and benchmark program links: the
// tool's own ways of sending (box datagrams, the ICMP probe, the adaptation
// server's TCP connect) and addresses in every form the kernel takes end the
// program before anything leaves for an address off the loopback, and pass
// on the loopback. Each case runs in a network namespace of its own, so that
// even a broken guard sends nowhere.
#include "loopback_only.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "boxlink/cping.h"
#include "platform/socket.h"
#include "platform/tcp.h"
#include "private_network.h"

namespace {

constexpr uint16_t kPort = 16660;
// The destinations off the loopback are documentation addresses, which lead
// nowhere: each reaches a send call only inside a network namespace of the
// test's own, where the guard ends the program before the kernel sees it.
constexpr const char* kOffV4 = "192.0.2.88";
constexpr const char* kOffV6 = "2001:db8::88";
constexpr const char* kOffMapped = "::ffff:192.0.2.88";
const std::string kRefused = " refused: tests and benchmarks send only to the loopback\n";

// In a child process of its own: runs `send` and tells how the child ended,
// with what it wrote to standard error. "exit 0": the send went through.
std::string endOf(const std::function<bool()>& send) {
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        ::_exit(send() ? 0 : 1);
    }
    ::close(errors[1]);
    std::string said;
    char chunk[256];
    for (ssize_t n; (n = ::read(errors[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<size_t>(n));
    ::close(errors[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "lost";
    std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status));
    return said.empty() ? how : how + ": " + said;
}

std::string refusal(const char* call, const char* address) {
    return "signal " + std::to_string(SIGABRT) + ": " + call + " to " + address + kRefused;
}

struct ToolCase {
    const char* name;
    const char* call;
    std::function<void(uint32_t addressNetworkOrder)> send;
};

void sendDatagram(uint32_t to) {
    platform::Socket s = platform::udpOpen();
    const char byte = 0;
    platform::sendTo(s, &byte, 1, platform::makeAddress(to, htons(kPort)));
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

const ToolCase kToolCases[] = {{"box datagram", "sendto", sendDatagram},
                               {"adaptation server connect", "connect", connectTcp},
                               {"ICMP echo", "sendto", pingOnce}};

TEST(LoopbackGuard, EndsTheProgramBeforeSendingOffTheLoopback) {
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(c.name);
        const auto sendTo = [&](const char* address) {
            return endOf([&] {
                c.send(platform::inetAddr(address));
                return true;
            });
        };
        const probe_test::ChildOutcome off =
            probe_test::runInPrivateNetwork({}, [&] { return sendTo(kOffV4); });
        if (!off.skipped.empty()) GTEST_SKIP() << off.skipped;
        EXPECT_EQ(off.result, refusal(c.call, kOffV4));

        const probe_test::ChildOutcome on =
            probe_test::runInPrivateNetwork({}, [&] { return sendTo("127.0.0.2"); });
        EXPECT_EQ(on.result, "exit 0");
    }
}

// `text`, an IPv4 or IPv6 address, as the socket address of its family with
// port kPort.
sockaddr_storage addressOf(const char* text) {
    sockaddr_storage a{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(kPort);
    } else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(kPort);
    }
    return a;
}

// The receiving end of a case on the address it sends to: a datagram
// socket, or a listening stream socket. An IPv4-mapped address is served by
// an IPv4 socket, where the kernel delivers it.
class Peer {
public:
    Peer(int type, sockaddr_storage at) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&at);
        if (at.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_port = htons(kPort);
            std::memcpy(&v4.sin_addr, &v6->sin6_addr.s6_addr[12], sizeof v4.sin_addr);
            at = {};
            std::memcpy(&at, &v4, sizeof v4);
        }
        fd_ = ::socket(at.ss_family, type | SOCK_CLOEXEC, 0);
        // Fails off the loopback, where the send must never get as far.
        (void)::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        if (type == SOCK_STREAM) ::listen(fd_, 1);
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool received() {
        pollfd p{fd_, POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 2000) == 1 && ::recv(fd_, &byte, 1, 0) == 1;
    }

private:
    int fd_ = -1;
};

// An address in a form the kernel takes though it is not the plain
// sockaddr_in or sockaddr_in6 of the socket's family.
struct OddCase {
    const char* name;
    const char* call;  // sendto, sendmsg, sendmmsg or connect
    int socketFamily;
    int type;
    sa_family_t marked;  // the family the address claims
    socklen_t length;
    const char* off;
    const char* on;
};

// An IPv6 address without the scope identifier at its end.
constexpr socklen_t kUnscoped = offsetof(sockaddr_in6, sin6_scope_id);

const OddCase kOddCases[] = {
    {"IPv6 datagram, unscoped", "sendto", AF_INET6, SOCK_DGRAM, AF_INET6, kUnscoped, kOffV6, "::1"},
    {"IPv6 stream, unscoped", "connect", AF_INET6, SOCK_STREAM, AF_INET6, kUnscoped, kOffV6, "::1"},
    {"IPv4-mapped IPv6 datagram, unscoped", "sendmsg", AF_INET6, SOCK_DGRAM, AF_INET6, kUnscoped,
     kOffMapped, "::ffff:127.0.0.2"},
    {"IPv4 datagram marked AF_UNSPEC", "sendto", AF_INET, SOCK_DGRAM, AF_UNSPEC,
     sizeof(sockaddr_in), kOffV4, "127.0.0.2"},
    {"IPv4 datagrams marked AF_UNSPEC", "sendmmsg", AF_INET, SOCK_DGRAM, AF_UNSPEC,
     sizeof(sockaddr_in), kOffV4, "127.0.0.2"},
    {"IPv4 address on an IPv6 datagram socket", "sendto", AF_INET6, SOCK_DGRAM, AF_INET,
     sizeof(sockaddr_in), kOffV4, "127.0.0.2"},
    {"IPv4 address on an IPv6 datagram socket", "connect", AF_INET6, SOCK_DGRAM, AF_INET,
     sizeof(sockaddr_in), kOffV4, "127.0.0.2"},
};

// Sends one byte to `address` as the case gives it; true when it arrived
// (for a stream: when the connection was made).
bool sendOdd(const OddCase& c, const char* address) {
    sockaddr_storage to = addressOf(address);
    Peer peer(c.type, to);
    to.ss_family = c.marked;
    const auto* name = reinterpret_cast<const sockaddr*>(&to);
    const int s = ::socket(c.socketFamily, c.type | SOCK_CLOEXEC, 0);
    char byte = 0;
    iovec data{&byte, 1};
    mmsghdr message{};
    message.msg_hdr.msg_name = &to;
    message.msg_hdr.msg_namelen = c.length;
    message.msg_hdr.msg_iov = &data;
    message.msg_hdr.msg_iovlen = 1;
    const std::string call = c.call;
    if (call == "sendto") return ::sendto(s, &byte, 1, 0, name, c.length) == 1 && peer.received();
    if (call == "sendmsg") return ::sendmsg(s, &message.msg_hdr, 0) == 1 && peer.received();
    if (call == "sendmmsg") return ::sendmmsg(s, &message, 1, 0) == 1 && peer.received();
    if (::connect(s, name, c.length) != 0) return false;
    return c.type == SOCK_STREAM || (::send(s, &byte, 1, 0) == 1 && peer.received());
}

TEST(LoopbackGuard, ReadsEachAddressAsTheKernelDoes) {
    for (const OddCase& c : kOddCases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.call);
        const probe_test::ChildOutcome off = probe_test::runInPrivateNetwork(
            {}, [&] { return endOf([&] { return sendOdd(c, c.off); }); });
        if (!off.skipped.empty()) GTEST_SKIP() << off.skipped;
        EXPECT_EQ(off.result, refusal(c.call, c.off));

        const probe_test::ChildOutcome on = probe_test::runInPrivateNetwork(
            {}, [&] { return endOf([&] { return sendOdd(c, c.on); }); });
        EXPECT_EQ(on.result, "exit 0");
    }
}

// Connecting to an address marked AF_UNSPEC dissolves the socket's
// connection, whatever bytes follow the family: it sends nothing, and the
// tool's TCP exchanges use it to end an attempt.
TEST(LoopbackGuard, LetsADisconnectThrough) {
    for (const char* address : {kOffV4, kOffV6}) {
        SCOPED_TRACE(address);
        const probe_test::ChildOutcome outcome = probe_test::runInPrivateNetwork({}, [&] {
            return endOf([&] {
                sockaddr_storage peer = addressOf(address[0] == '2' ? "::1" : "127.0.0.2");
                const int s = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
                    return false;
                sockaddr_storage disconnect = addressOf(address);
                disconnect.ss_family = AF_UNSPEC;
                const char byte = 0;
                return ::connect(s, reinterpret_cast<const sockaddr*>(&disconnect),
                                 sizeof disconnect) == 0 &&
                       ::send(s, &byte, 1, 0) < 0 && errno == EDESTADDRREQ;
            });
        });
        if (!outcome.skipped.empty()) GTEST_SKIP() << outcome.skipped;
        EXPECT_EQ(outcome.result, "exit 0");
    }
}

// Where the guard finds no definition to pass a call on to (a static link
// has none), it says so and ends the program instead of calling nothing.
TEST(LoopbackGuard, EndsTheProgramWhenNothingFollowsIt) {
    const std::string ending =
        endOf([] { return loopback_only::nextDefinition("no_such_definition") != nullptr; });
    const std::string expected = "signal " + std::to_string(SIGABRT) +
                                 ": loopback guard: no no_such_definition to pass calls on to (";
    EXPECT_EQ(ending.substr(0, expected.size()), expected) << ending;
    EXPECT_NE(ending.find("must be linked dynamically\n"), std::string::npos) << ending;
}

}  // namespace
