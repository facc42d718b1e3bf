#include "boxlink/cping.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/runtime.h"
#include "platform/winsock.h"

uint16_t pingSequence = 0;

namespace {

void putLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;

}  // namespace

uint32_t pingClock() { return static_cast<uint32_t>(platform::monotonicMs()); }

void buildEchoRequest(uint8_t* packet, uint16_t identifier, uint16_t sequence, uint32_t timestamp) {
    std::memset(packet, 0, kPingPacketSize);
    packet[0] = kEchoRequest;
    packet[1] = 0;
    putLe16(packet + 4, identifier);
    putLe16(packet + 6, sequence);
    putLe32(packet + 8, timestamp);
    // Words read little-endian and the sum stored little-endian: the one's
    // complement sum does not depend on byte order, so this is the Internet
    // checksum on the wire.
    uint32_t sum = 0;
    for (size_t i = 0; i < kPingPacketSize; i += 2) sum += le16(packet + i);
    sum = (sum >> 16) + (sum & 0xffff);
    sum = (sum >> 16) + (sum & 0xffff);
    putLe16(packet + 2, static_cast<uint16_t>(~sum));
}

bool matchEchoReply(const uint8_t* datagram, size_t length, uint16_t identifier, uint16_t sequence,
                    EchoMatch* match) {
    if (datagram == nullptr || length == 0) return false;
    const size_t ihl = size_t{4} * (datagram[0] & 0x0f);
    if (length < ihl + 12) return false;
    const uint8_t* icmp = datagram + ihl;
    if (icmp[0] != kEchoReply) return false;
    if (le16(icmp + 4) != identifier || le16(icmp + 6) != sequence) return false;
    if (match != nullptr) {
        match->echoedTimestamp = le32(icmp + 8);
        match->dataBytes = static_cast<int32_t>(length - ihl - 12);
        match->ttl = datagram[8];
    }
    return true;
}

int32_t pingRoundTrip(uint32_t sentAt, uint32_t echoedTimestamp, uint32_t rxNow) {
    const uint32_t sinceSend = rxNow - sentAt;
    const uint32_t sinceStamp = rxNow - echoedTimestamp;
    const uint32_t trip = sinceStamp <= sinceSend ? sinceStamp : sinceSend;
    return static_cast<int32_t>(trip < kPingLimitMs ? trip : kPingLimitMs);
}

CPing::CPing() {
    platform::WSAData wsa;
    int error = platform::WSAStartup(platform::MAKEWORD(1, 1), &wsa);
    if (error != 0) {
        std::printf("WSAStartup() failed: %d\n", error);
        std::fflush(stdout);
        return;
    }
    winsockStarted = true;
    identifier = static_cast<uint16_t>(::getpid() & 0xffff);
    int socketError = 0;
    rawSocket = platform::icmpOpen(&socketError);
    if (rawSocket.kind == platform::IcmpKind::None) {
        std::printf("WSASocket() failed:%d\n", socketError);
        std::fflush(stdout);
        return;
    }
    // A datagram socket's requests carry the identifier the kernel gives
    // it; replies are matched against what really goes out.
    identifier = platform::icmpBindIdentifier(rawSocket, identifier);
    readEvent = platform::icmpReadEvent(rawSocket);
    packet = new (std::nothrow) uint8_t[kPingPacketSize];
    usable = packet != nullptr ? 1 : 0;
}

CPing::~CPing() {
    platform::icmpClose(rawSocket);
    readEvent = platform::ReadEvent{};
    delete[] packet;
    if (winsockStarted) platform::WSACleanup();
}

int CPing::Ping(uint32_t address, PingReply* reply) {
    if (usable == 0) return 0;
    const uint32_t timestamp = pingClock();
    const uint16_t seq = ++pingSequence;
    buildEchoRequest(packet, identifier, seq, timestamp);
    if (platform::icmpSend(rawSocket, packet, kPingPacketSize, address) < 0) return 0;
    if (reply == nullptr) return 1;

    uint8_t buffer[kPingReceiveSize] = {};
    for (;;) {
        if (platform::waitReadEvent(readEvent, kPingSliceMs)) {
            const uint32_t rxNow = pingClock();
            long n = platform::icmpReceive(rawSocket, buffer, sizeof buffer);
            EchoMatch match;
            if (n > 0 && matchEchoReply(buffer, static_cast<size_t>(n), identifier, seq, &match)) {
                reply->sequence = seq;
                reply->roundTripMs = pingRoundTrip(timestamp, match.echoedTimestamp, rxNow);
                reply->dataBytes = match.dataBytes;
                reply->ttl = match.ttl;
                return 1;
            }
        }
        if (static_cast<uint32_t>(pingClock() - timestamp) >= kPingLimitMs) return 0;
    }
}
