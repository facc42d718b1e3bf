#include "platform/icmp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

std::atomic<bool> rawAllowed{true};
std::atomic<bool> datagramAllowed{true};

int openKind(int type, bool allowed, int* error) {
    if (!allowed) {
        *error = EPERM;
        return -1;
    }
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) *error = errno;
    return fd;
}

long receiveDatagram(int fd, uint8_t* buffer, size_t capacity) {
    if (capacity < kIcmpHeaderRoom) return -1;
    sockaddr_in from{};
    iovec io{buffer + kIcmpHeaderRoom, capacity - kIcmpHeaderRoom};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int)) * 2];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    long n;
    do {
        n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    return icmpFrameReply(buffer, capacity, n, control, msg.msg_controllen, from.sin_addr.s_addr);
}

}  // namespace

long icmpFrameReply(uint8_t* buffer, size_t capacity, long received, const void* control,
                    size_t controlLength, uint32_t source) {
    if (capacity < kIcmpHeaderRoom || received < 0) return -1;
    const size_t room = capacity - kIcmpHeaderRoom;
    const size_t message =
        static_cast<size_t>(received) < room ? static_cast<size_t>(received) : room;
    // The reply's TTL, from the receive's ancillary data; 0 if none came.
    // Each entry is read only as far as it lies inside what was delivered.
    int ttl = 0;
    msghdr msg{};
    msg.msg_control = const_cast<void*>(control);
    msg.msg_controllen = control != nullptr ? controlLength : 0;
    const uint8_t* end = static_cast<const uint8_t*>(control) + msg.msg_controllen;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        const uint8_t* data = CMSG_DATA(c);
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL &&
            c->cmsg_len >= CMSG_LEN(sizeof ttl) && data + sizeof ttl <= end)
            std::memcpy(&ttl, data, sizeof ttl);
    }
    // The stand-in IPv4 header: what a reader of the raw form looks at.
    const size_t total = kIcmpHeaderRoom + message;
    std::memset(buffer, 0, kIcmpHeaderRoom);
    buffer[0] = 0x45;  // version 4, five 32-bit words
    const uint16_t totalField = htons(static_cast<uint16_t>(total));
    std::memcpy(buffer + 2, &totalField, 2);
    buffer[8] = static_cast<uint8_t>(ttl < 0 ? 0 : ttl > 255 ? 255 : ttl);
    buffer[9] = IPPROTO_ICMP;
    std::memcpy(buffer + 12, &source, 4);
    return static_cast<long>(total);
}

IcmpSocket icmpOpen(int* error) {
    int ignored = 0;
    if (error == nullptr) error = &ignored;
    IcmpSocket s;
    s.fd = openKind(SOCK_RAW, rawAllowed.load(), error);
    if (s.fd >= 0) {
        s.kind = IcmpKind::Raw;
    } else {
        s.fd = openKind(SOCK_DGRAM, datagramAllowed.load(), error);
        if (s.fd >= 0) {
            s.kind = IcmpKind::Datagram;
            int on = 1;
            ::setsockopt(s.fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        }
    }
    return s;
}

uint16_t icmpBindIdentifier(const IcmpSocket& s, uint16_t wanted) {
    if (s.kind != IcmpKind::Datagram) return wanted;
    // Always the kernel's pick: it lets two sockets bind one chosen
    // identifier and then hands the replies to one of them only.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return wanted;
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) return wanted;
    // The kernel puts the port into the identifier field as it stands in
    // memory; the probe reads that field little-endian, so the port's raw
    // 16-bit value is the identifier.
    return bound.sin_port;
}

long icmpSend(const IcmpSocket& s, const void* message, size_t length,
              uint32_t addressNetworkOrder) {
    if (s.fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addressNetworkOrder;
    long n;
    do {
        n = ::sendto(s.fd, message, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
    } while (n < 0 && errno == EINTR);
    return n;
}

ReadEvent icmpReadEvent(const IcmpSocket& s) { return ReadEvent{s.fd}; }

bool waitReadEvent(const ReadEvent& e, int timeoutMs) {
    if (e.fd < 0) return false;
    pollfd p{e.fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeoutMs);
    return n > 0 && (p.revents & POLLIN) != 0;
}

long icmpReceive(const IcmpSocket& s, uint8_t* buffer, size_t capacity) {
    if (s.fd < 0) return -1;
    if (s.kind == IcmpKind::Datagram) return receiveDatagram(s.fd, buffer, capacity);
    long n;
    do {
        n = ::recv(s.fd, buffer, capacity, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

void icmpClose(IcmpSocket& s) {
    if (s.fd >= 0) ::close(s.fd);
    s = IcmpSocket{};
}

void icmpSetAllowedKinds(bool raw, bool datagram) {
    rawAllowed.store(raw);
    datagramAllowed.store(datagram);
}

}  // namespace platform
