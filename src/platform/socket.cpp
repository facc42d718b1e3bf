/*
 * Wraps POSIX IPv4 UDP sockets: address conversion, opening, binding, sending, and three ways to
 * receive one datagram. receiveFrom polls through waitFor and pollUntil, then receives without
 * blocking. receiveWithLimit blocks on the socket's own SO_RCVTIMEO, which setReceiveTimeout sets.
 * receiveUntil resets that limit to the time left before each blocking receive. Each call checks
 * the descriptor first, so kNoSocket and kInvalidSocket fail at once. Calls interrupted by a
 * signal are retried, and deadlines on monotonicMs make a retry wait only what remains.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/runtime.h"

namespace platform {
namespace {

bool valid(Socket s) { return s >= 0; }

// A negative limit waits without one.
bool waitFor(Socket s, short events, int timeoutMs) {
    if (timeoutMs < 0) {
        pollfd p{s, events, 0};
        int n;
        do {
            n = ::poll(&p, 1, -1);
        } while (n < 0 && errno == EINTR);
        return n > 0;
    }
    // A finite limit becomes an absolute deadline so an interrupted wait resumes with only the
    // remainder; 500 ms asked at monotonic time 1000 gives deadline 1500.
    return pollUntil(s, events, monotonicMs() + static_cast<uint64_t>(timeoutMs)) != 0;
}

}  // namespace

short pollUntil(Socket s, short events, uint64_t deadlineMs) {
    for (;;) {
        const uint64_t now = monotonicMs();
        pollfd p{s, events, 0};
        // At or past the deadline the poll still runs once with 0 ms, so events already pending
        // are reported rather than a bare time-out.
        const int n = ::poll(&p, 1, now >= deadlineMs ? 0 : static_cast<int>(deadlineMs - now));
        // Only EINTR loops, recomputing the time left; any other failure and a time-out both give
        // 0.
        if (n >= 0 || errno != EINTR) return n > 0 ? p.revents : 0;
    }
}

uint32_t inetAddr(const char* text) {
    in_addr a{};
    if (text == nullptr || ::inet_pton(AF_INET, text, &a) != 1) return INADDR_NONE;
    return a.s_addr;
}

sockaddr_in makeAddress(uint32_t addressNetworkOrder, uint16_t portNetworkOrder) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = portNetworkOrder;
    a.sin_addr.s_addr = addressNetworkOrder;
    return a;
}

const char* addressText(uint32_t addressNetworkOrder, char (&buffer)[16]) {
    in_addr a{};
    a.s_addr = addressNetworkOrder;
    // On failure the buffer is emptied so the returned pointer still names a terminated string.
    if (::inet_ntop(AF_INET, &a, buffer, sizeof buffer) == nullptr) buffer[0] = '\0';
    return buffer;
}

Socket udpOpen() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd >= 0 ? fd : kInvalidSocket;
}

bool bindTo(Socket s, uint32_t addressNetworkOrder, uint16_t port) {
    if (!valid(s)) return false;
    sockaddr_in a = makeAddress(addressNetworkOrder, htons(port));
    return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

uint16_t localPort(Socket s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (!valid(s) || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

long sendTo(Socket s, const void* data, size_t length, const sockaddr_in& to) {
    if (!valid(s)) return -1;
    long n;
    do {
        n = ::sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
    } while (n < 0 && errno == EINTR);
    return n;
}

long receiveFrom(Socket s, void* buffer, size_t capacity, sockaddr_in* from, int timeoutMs) {
    if (!valid(s)) return -1;
    // The poll has settled readiness, so the receive uses MSG_DONTWAIT and returns -1 instead of
    // blocking if nothing is there after all.
    if (!waitFor(s, POLLIN, timeoutMs)) return -1;
    sockaddr_in source{};
    socklen_t len = sizeof source;
    long n;
    do {
        // MSG_TRUNC: the full length of the datagram, so a caller can tell one
        // that did not fit.
        n = ::recvfrom(s, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&source), &len);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && from != nullptr) *from = source;
    return n;
}

bool setReceiveTimeout(Socket s, int timeoutMs) {
    if (!valid(s)) return false;
    // Splits milliseconds into seconds and microseconds, so 2500 gives 2 s and 500000 µs; a value
    // of 0 clears the limit.
    timeval tv{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
    return ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

long receiveWithLimit(Socket s, void* buffer, size_t capacity, sockaddr_in* from, bool* hasSource) {
    if (hasSource != nullptr) *hasSource = false;
    if (!valid(s)) return -1;
    sockaddr_in source{};
    socklen_t len = sizeof source;
    long n;
    do {
        // Blocks until data, a wake-up or the SO_RCVTIMEO limit, which ends with -1 and EAGAIN;
        // only EINTR is retried.
        n = ::recvfrom(s, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source), &len);
    } while (n < 0 && errno == EINTR);
    // A wake-up returns 0 without filling in a sender.
    if (n >= 0 && len >= sizeof source && source.sin_family == AF_INET) {
        if (hasSource != nullptr) *hasSource = true;
        if (from != nullptr) *from = source;
    }
    return n;
}

long receiveUntil(Socket s, void* buffer, size_t capacity, sockaddr_in* from, uint64_t deadlineMs,
                  int* appliedLimitMs) {
    if (!valid(s)) return -1;
    for (;;) {
        const uint64_t now = monotonicMs();
        if (now >= deadlineMs) return -1;
        // SO_RCVTIMEO of 0 would mean "no limit"; what is left is at least 1.
        const int left = static_cast<int>(deadlineMs - now);
        // Remembering the last limit spares a setsockopt when it is unchanged. Deadline 1500 at
        // time 1200 sets 300; a retry at 1250 sets 250.
        if (*appliedLimitMs != left) {
            if (!setReceiveTimeout(s, left)) return -1;
            *appliedLimitMs = left;
        }
        sockaddr_in source{};
        socklen_t len = sizeof source;
        long n =
            ::recvfrom(s, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source), &len);
        if (n >= 0) {
            if (from != nullptr) *from = source;
            return n;
        }
        // A time-out from SO_RCVTIMEO ends here with -1; only a signal loops to recompute the time
        // left.
        if (errno != EINTR) return -1;
    }
}

void wakeReceivers(Socket s) {
    // Fails with ENOTCONN on an unconnected UDP socket, yet marks it shut
    // down and wakes its waiters all the same.
    if (valid(s)) ::shutdown(s, SHUT_RDWR);
}

void closeSocket(Socket s) {
    if (!valid(s)) return;
    // On Linux closing a descriptor does not wake a thread blocked on it in
    // poll or recvfrom; shutting it down first does.
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
}

}  // namespace platform
