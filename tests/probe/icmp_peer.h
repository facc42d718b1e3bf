// A raw ICMP socket of the test's own: it sees the probe's requests as they
// went out and injects ICMP messages of its choosing towards the probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace probe_test {

struct IcmpMessage {
    uint8_t type = 0;
    uint8_t code = 0;
    uint16_t identifier = 0;  // stored little-endian at bytes 4 and 5
    uint16_t sequence = 0;    // stored little-endian at bytes 6 and 7
    uint32_t timestamp = 0;   // little-endian at bytes 8 to 11
    size_t dataBytes = 32;    // zero bytes behind the timestamp
};

// The Internet checksum (RFC 1071) of the bytes, summed as big-endian words
// the way the RFC states it.
uint16_t internetChecksum(const uint8_t* data, size_t length);

class IcmpPeer {
public:
    // source: the address to send from, network order (0: the kernel's
    // choice); ttl: the TTL of what it sends (0: the default).
    explicit IcmpPeer(uint32_t source = 0, int ttl = 0);
    ~IcmpPeer();
    IcmpPeer(const IcmpPeer&) = delete;
    IcmpPeer& operator=(const IcmpPeer&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Waits up to timeoutMs for an echo request with that identifier and
    // sequence number; returns its ICMP message (empty if none came).
    std::vector<uint8_t> awaitRequest(uint16_t identifier, uint16_t sequence, int timeoutMs);
    bool send(const IcmpMessage& m, uint32_t to);

private:
    int fd_ = -1;
};

}  // namespace probe_test
