/*
 * Test-side ICMP tools: internetChecksum sums bytes as big-endian 16-bit words, and IcmpPeer owns
 * one raw IPv4 ICMP socket that both watches incoming ICMP datagrams and sends hand-built
 * messages. send lays a message out little-endian, checksums it with the checksum field still zero
 * and stores the result big-endian. awaitRequest polls the socket until a matching echo request
 * arrives or the deadline passes.
 */
#include "icmp_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace probe_test {

uint16_t internetChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd trailing byte counts as the high half of a word padded with zero: {01 02 03} sums
    // 0x0102 + 0x0300 = 0x0402, giving 0xfbfd.
    if (length % 2 != 0) sum += static_cast<uint32_t>(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

IcmpPeer::IcmpPeer(uint32_t source, int ttl) {
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    // On failure fd_ stays negative, so ok() is false and the destructor closes nothing.
    if (fd_ < 0) return;
    if (source != 0) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = source;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (ttl != 0) ::setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
}

IcmpPeer::~IcmpPeer() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<uint8_t> IcmpPeer::awaitRequest(uint16_t identifier, uint16_t sequence, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buffer[1500];
    while (Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        // Each poll waits at most 50 ms, so the deadline is rechecked even when nothing arrives.
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) continue;
        // A raw socket delivers the IPv4 header too; its length is the low nibble times four, e.g.
        // 0x45 gives 20.
        size_t ihl = 4u * (buffer[0] & 0x0f);
        if (static_cast<size_t>(n) < ihl + 8) continue;
        const uint8_t* icmp = buffer + ihl;
        uint16_t id = static_cast<uint16_t>(icmp[4] | icmp[5] << 8);
        uint16_t seq = static_cast<uint16_t>(icmp[6] | icmp[7] << 8);
        if (icmp[0] == 8 && id == identifier && seq == sequence)
            return std::vector<uint8_t>(icmp, static_cast<const uint8_t*>(buffer) + n);
    }
    return {};
}

bool IcmpPeer::send(const IcmpMessage& m, uint32_t to) {
    // 8 header bytes, a 4-byte timestamp, then dataBytes zeros; bytes 2 and 3 stay zero until the
    // checksum over the whole message is known.
    std::vector<uint8_t> bytes(12 + m.dataBytes, 0);
    bytes[0] = m.type;
    bytes[1] = m.code;
    bytes[4] = static_cast<uint8_t>(m.identifier);
    bytes[5] = static_cast<uint8_t>(m.identifier >> 8);
    bytes[6] = static_cast<uint8_t>(m.sequence);
    bytes[7] = static_cast<uint8_t>(m.sequence >> 8);
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(m.timestamp >> (8 * i));
    uint16_t sum = internetChecksum(bytes.data(), bytes.size());
    bytes[2] = static_cast<uint8_t>(sum >> 8);
    bytes[3] = static_cast<uint8_t>(sum);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = to;
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a),
                    sizeof a) == static_cast<ssize_t>(bytes.size());
}

}  // namespace probe_test
