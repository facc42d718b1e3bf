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
    (void)::connect(s, &unspecified, sizeof unspecified);
}

}  // namespace

Socket tcpOpen() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd >= 0 ? fd : kInvalidSocket;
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

long tcpSendAll(Socket s, const void* data, size_t length, int limitMs) {
    if (s < 0) return -1;
    const uint64_t deadline = deadlineAfter(limitMs);
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const long n = tcpSendOnce(s, p + done, length - done);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (pollUntil(s, POLLOUT, deadline) == 0) return -1;
            continue;
        }
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

long tcpReceiveOnce(Socket s, void* buffer, size_t capacity, int limitMs) {
    if (s < 0) return -1;
    if (pollUntil(s, POLLIN, deadlineAfter(limitMs)) == 0) return -1;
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
