// Fuzz target: the ICMP datagram socket's reply put into the raw form
// (icmpFrameReply), without sockets, then through the echo reply matcher
// as the probe does. The ancillary data is either a well-formed TTL entry
// built from the input, whose TTL must come out in the header, or raw input
// bytes, which must be read only within what was delivered.
//
// Input: flags (bit 0: raw ancillary bytes), the buffer's capacity (1 byte,
// times 2), the receive's result (2 bytes, little-endian, signed), the
// ancillary length (1 byte), the ancillary bytes (raw form) or the TTL
// (4 bytes), then the ICMP message.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "boxlink/cping.h"
#include "platform/icmp_socket.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t kSource = 0x0100007f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool rawControl = (data[0] & 1) != 0;
    const size_t capacity = 2u * data[1];
    const long received = static_cast<int16_t>(le16(data + 2));
    size_t at = 5;

    // Ancillary data, aligned as the kernel delivers it; the exact size
    // given, so that a read past it shows.
    size_t controlLength = 0;
    int ttl = 0;
    std::vector<cmsghdr> storage(CMSG_SPACE(256) / sizeof(cmsghdr) + 1);
    uint8_t* control = reinterpret_cast<uint8_t*>(storage.data());
    if (rawControl) {
        controlLength = data[4] < size - at ? data[4] : size - at;
        std::memcpy(control, data + at, controlLength);
        at += controlLength;
    } else if (size - at >= sizeof ttl) {
        std::memcpy(&ttl, data + at, sizeof ttl);
        at += sizeof ttl;
        cmsghdr* c = reinterpret_cast<cmsghdr*>(control);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_TTL;
        c->cmsg_len = CMSG_LEN(sizeof ttl);
        std::memcpy(CMSG_DATA(c), &ttl, sizeof ttl);
        controlLength = CMSG_SPACE(sizeof ttl);
    }
    std::vector<cmsghdr> exact((controlLength + sizeof(cmsghdr) - 1) / sizeof(cmsghdr) + 1);
    std::memcpy(exact.data(), control, controlLength);

    // The buffer exactly as large as its capacity, the message behind the
    // header's room as the receive put it.
    std::vector<uint8_t> buffer(capacity == 0 ? 1 : capacity);
    const size_t message = size - at;
    if (capacity > platform::kIcmpHeaderRoom) {
        const size_t room = capacity - platform::kIcmpHeaderRoom;
        std::memcpy(buffer.data() + platform::kIcmpHeaderRoom, data + at,
                    message < room ? message : room);
    }
    const long framed = platform::icmpFrameReply(buffer.data(), capacity, received, exact.data(),
                                                 controlLength, kSource);
    if (capacity < platform::kIcmpHeaderRoom || received < 0) {
        check(framed == -1);
        return 0;
    }
    const size_t room = capacity - platform::kIcmpHeaderRoom;
    const size_t expected =
        platform::kIcmpHeaderRoom + (static_cast<size_t>(received) < room ? received : room);
    check(framed == static_cast<long>(expected));
    check(buffer[0] == 0x45 && buffer[9] == IPPROTO_ICMP);
    check((buffer[2] << 8 | buffer[3]) == static_cast<int>(expected & 0xffff));
    check(std::memcmp(buffer.data() + 12, &kSource, 4) == 0);
    if (!rawControl && controlLength != 0)
        check(buffer[8] == (ttl < 0 ? 0 : ttl > 255 ? 255 : ttl));

    // What the probe does next: the framed reply against the request that
    // the message's own identifier and sequence would answer.
    const size_t length = static_cast<size_t>(framed) < kPingReceiveSize
                              ? static_cast<size_t>(framed)
                              : kPingReceiveSize;
    if (length >= platform::kIcmpHeaderRoom + 8) {
        const uint8_t* icmp = buffer.data() + platform::kIcmpHeaderRoom;
        EchoMatch match{};
        const bool matched =
            matchEchoReply(buffer.data(), length, le16(icmp + 4), le16(icmp + 6), &match);
        check(matched == (icmp[0] == 0 && length >= platform::kIcmpHeaderRoom + 12));
        if (matched) {
            check(match.ttl == buffer[8]);
            check(match.dataBytes == static_cast<int32_t>(length - platform::kIcmpHeaderRoom - 12));
            check(pingRoundTrip(1000, match.echoedTimestamp, 1010) >= 0);
        }
    }
    return 0;
}
