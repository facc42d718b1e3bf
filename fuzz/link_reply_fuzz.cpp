// Fuzz target: the box link's handling of what comes back for one command,
// without sockets: which datagrams count as the box's reply, what the reply
// check makes of it and what an external-device read takes from it, against
// a reference decision written out here.
//
// Input: a flags byte (bit 0: the connect's reply, bit 1: an external-device
// read), the command's counter (4 bytes, little-endian), the first 26 bytes
// of rxPacket as earlier replies left them, then records of one datagram
// each: a byte saying where it came from (bit 0: the box's address, bit 1:
// the box's port), its length as received (2 bytes, little-endian) and as
// many of its bytes as the input still holds (the rest are zero).
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "boxlink/boxlink.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint32_t kBoxAddress = 0x0100007f;  // 127.0.0.1
constexpr uint32_t kStranger = 0x0200007f;    // 127.0.0.2
constexpr uint16_t kBoxPort = 0x1441;         // 16660, network order
constexpr uint16_t kOtherPort = 0x1541;
constexpr size_t kPrefix = 1 + 4 + 26;

// The reply check as the protocol states it, on the bytes the reply left.
int32_t referenceCheck(bool received, const uint8_t* rx, uint32_t code, uint32_t counter) {
    if (!received) return boxErrRecv;
    if (le32(rx + 12) != code) return boxErrCode;
    if (le32(rx + 8) != counter) return boxErrCounter;
    return boxOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix) return 0;
    const bool connecting = (data[0] & 1) != 0;
    const bool read = !connecting && (data[0] & 2) != 0;

    // The state of a link that sent the command: every input starts afresh.
    static uint8_t shadow[kRxPacketSize];
    std::memset(rxPacket, 0, sizeof rxPacket);
    std::memcpy(rxPacket, data + 5, 26);
    std::memcpy(shadow, rxPacket, sizeof shadow);
    boxAddress = platform::makeAddress(kBoxAddress, kBoxPort);
    txPacket.header.counter = connecting ? 0 : le32(data + 1);
    txPacket.header.code = connecting ? cmdConnect : read ? cmdExtDeviceParams : cmdCurveCorrection;

    long received = -1;
    static uint8_t datagram[kRxPacketSize];
    for (size_t at = kPrefix; at + 3 <= size && received < 0;) {
        const uint8_t from = data[at];
        const long length = static_cast<long>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        // A datagram of `length` bytes; the receive holds at most its first
        // kRxPacketSize.
        const size_t held = static_cast<size_t>(length) < sizeof datagram
                                ? static_cast<size_t>(length)
                                : sizeof datagram;
        const size_t given = held < size - at ? held : size - at;
        std::memset(datagram, 0, held);
        std::memcpy(datagram, data + at, given);
        at += given;

        const sockaddr_in source = platform::makeAddress((from & 1) ? kBoxAddress : kStranger,
                                                         (from & 2) ? kBoxPort : kOtherPort);
        const bool theBox = (from & 1) != 0 && (connecting || (from & 2) != 0);
        check(boxReplyFromTheBox(source, connecting) == theBox);
        if (!theBox) continue;  // skipped: rxPacket must not move
        boxStoreReply(datagram, length);
        std::memcpy(shadow, datagram, held);
        received = length;
    }
    check(std::memcmp(rxPacket, shadow, sizeof shadow) == 0);
    const int32_t result = boxCheckReply(received);
    check(result ==
          referenceCheck(received >= 0, shadow, txPacket.header.code, txPacket.header.counter));
    if (read) {
        ExtDeviceParams record;
        std::memset(&record, 0xa5, sizeof record);
        boxReadExtDeviceParams(&record);
        check(std::memcmp(&record, shadow + 16, sizeof record) == 0);
    }
    return 0;
}
