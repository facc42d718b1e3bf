#include "platform/tcp.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runtime.h"

namespace platform {
namespace {

uint64_t deadlineAfter(int limitMs) { return monotonicMs() + static_cast<uint64_t>(limitMs); }

// Turns a socket whose connect failed or is still pending back into an
// unconnected one: an address of family AF_UNSPEC ends the attempt.
void dissolveConnect(Socket s) {
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(s, &unspecified, sizeof unspecified);
}

// The events that came, 0 on time-out or error.
short pollUntil(Socket s, short events, uint64_t deadlineMs) {
    for (;;) {
        const uint64_t now = monotonicMs();
        pollfd p{s, events, 0};
        const int n = ::poll(&p, 1, now >= deadlineMs ? 0 : static_cast<int>(deadlineMs - now));
        if (n >= 0 || errno != EINTR) return n > 0 ? p.revents : 0;
    }
}

}  // namespace

bool tcpWaitUntil(Socket s, short events, uint64_t deadlineMs) {
    return pollUntil(s, events, deadlineMs) != 0;
}

Socket tcpOpenNonBlocking() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd >= 0 ? fd : kInvalidSocket;
}

bool tcpConnectWithin(Socket s, const sockaddr_in& to, int limitMs) {
    if (s < 0) return false;
    const uint64_t deadline = deadlineAfter(limitMs);
    bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    // EINTR leaves a non-blocking connect going on, like EINPROGRESS.
    if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
        // Writable without an error or a hang-up: connected. A refused or
        // failed attempt reports POLLERR (and POLLHUP), so its error code
        // need not be fetched.
        const short revents = pollUntil(s, POLLOUT, deadline);
        ok = (revents & POLLOUT) != 0 && (revents & (POLLERR | POLLHUP)) == 0;
    }
    if (!ok) dissolveConnect(s);
    return ok;
}

long tcpSendOnce(Socket s, const void* data, size_t length) {
    if (s < 0) return -1;
    long n;
    do {
        n = ::send(s, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

long tcpReceiveOnce(Socket s, void* buffer, size_t capacity, int limitMs) {
    if (s < 0) return -1;
    if (!tcpWaitUntil(s, POLLIN, deadlineAfter(limitMs))) return -1;
    long n;
    do {
        n = ::recv(s, buffer, capacity, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

void tcpClose(Socket s) {
    if (s >= 0) ::close(s);
}

}  // namespace platform
