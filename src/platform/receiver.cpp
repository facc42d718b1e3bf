#include "platform/receiver.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

long receiveBlocking(Socket s, void* buffer, size_t capacity, sockaddr_in* from, bool* hasSource) {
    *hasSource = false;
    if (s < 0) return -1;
    sockaddr_in source{};
    socklen_t len = sizeof source;
    long n;
    do {
        // MSG_TRUNC: the datagram's full length, so an oversized one shows.
        n = ::recvfrom(s, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source), &len);
    } while (n < 0 && errno == EINTR);
    // A wake-up returns 0 without filling in a sender.
    if (n >= 0 && len >= sizeof source && source.sin_family == AF_INET) {
        *hasSource = true;
        if (from != nullptr) *from = source;
    }
    return n;
}

void wakeReceivers(Socket s) {
    // Fails with ENOTCONN on an unconnected UDP socket, yet marks it shut
    // down and wakes its waiters all the same.
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

}  // namespace platform
