// Fuzz target: the echo reply matcher on arbitrary datagrams as the probe's
// socket delivers them (IPv4 header first, at most 256 bytes), and the echo
// request builder. Input: identifier (2 bytes), sequence (2), then the
// datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "boxlink/cping.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint16_t identifier = le16(data);
    const uint16_t sequence = le16(data + 2);
    const uint8_t* datagram = data + 4;
    size_t length = size - 4;
    if (length > kPingReceiveSize) length = kPingReceiveSize;  // what one read delivers

    // A copy of exactly the delivered bytes, so that a read past them shows.
    uint8_t* copy = new uint8_t[length == 0 ? 1 : length];
    if (length != 0) std::memcpy(copy, datagram, length);
    EchoMatch match{};
    if (matchEchoReply(length == 0 ? nullptr : copy, length, identifier, sequence, &match)) {
        const size_t ihl = 4u * (copy[0] & 0x0f);
        check(length >= ihl + 12);
        check(copy[ihl] == 0);
        check(le16(copy + ihl + 4) == identifier && le16(copy + ihl + 6) == sequence);
        check(match.dataBytes == static_cast<int32_t>(length - ihl - 12));
        check(match.ttl >= 0 && match.ttl <= 255);
    }
    delete[] copy;

    // The request for these values, echoed back behind a plain header,
    // must match, and its checksum must verify.
    uint8_t reply[20 + kPingPacketSize] = {0x45};
    uint32_t stamp = 0;
    if (length >= 4) std::memcpy(&stamp, datagram, 4);
    buildEchoRequest(reply + 20, identifier, sequence, stamp);
    uint32_t sum = 0;
    for (size_t i = 0; i < kPingPacketSize; i += 2) sum += le16(reply + 20 + i);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    check(sum == 0xffff);
    reply[20] = 0;  // the echo reply type
    check(matchEchoReply(reply, sizeof reply, identifier, sequence, &match));
    check(match.echoedTimestamp == stamp && match.dataBytes == 32);
    return 0;
}
