// The ICMP echo probe: one echo request to an IPv4 address and the wait, up
// to 2000 ms, for its matching reply, with the round trip and the reply's
// TTL. A probe lives for one connect attempt or one tick of the ping watch.
// The reply matcher is a pure function so that it can be fed any datagram.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/icmp_socket.h"

struct PingReply {
    uint16_t sequence;
    int32_t roundTripMs;
    int32_t dataBytes;
    int32_t ttl;
};

constexpr size_t kPingPacketSize = 44;
constexpr size_t kPingReceiveSize = 256;
constexpr uint32_t kPingLimitMs = 2000;
constexpr int kPingSliceMs = 100;

// The process-wide echo sequence counter; the first request of a run carries 1.
// Touched by CPing::Ping on the user-interface thread only.
extern uint16_t pingSequence;

// The probe clock in milliseconds, modulo 2^32. It runs on the monotonic
// clock, so setting the wall clock can neither end a wait early nor make a
// round trip negative.
uint32_t pingClock();

// Builds the 44-byte echo request in packet: type 8, code 0, identifier, sequence and
// timestamp little-endian, 32 zero bytes, and the Internet checksum.
void buildEchoRequest(uint8_t* packet, uint16_t identifier, uint16_t sequence, uint32_t timestamp);

struct EchoMatch {
    uint32_t echoedTimestamp;
    int32_t dataBytes;
    int32_t ttl;
};
// Whether one datagram, as the socket delivers it (IPv4 header first, at most
// kPingReceiveSize bytes), is the echo reply to (identifier, sequence). The
// ICMP code, checksum and source are not looked at.
bool matchEchoReply(const uint8_t* datagram, size_t length, uint16_t identifier, uint16_t sequence,
                    EchoMatch* match);

// The round trip of a matched reply seen at rxNow to the request sent at
// sentAt, both on the probe clock. The reply's echoed stamp gives it, as
// long as the stamp lies between the send and now; a stamp from elsewhere
// (forged, or from a peer that does not echo it) cannot make it negative or
// longer than the wait: then our own send time gives it. Never more than
// kPingLimitMs.
int32_t pingRoundTrip(uint32_t sentAt, uint32_t echoedTimestamp, uint32_t rxNow);

class CPing {
public:
    CPing();
    ~CPing();
    CPing(const CPing&) = delete;
    CPing& operator=(const CPing&) = delete;

    // address: IPv4 in network byte order. 1 when the matching reply came
    // within the limit (reply filled), or, with reply null, once the request
    // is sent; else 0 with reply untouched.
    int Ping(uint32_t address, PingReply* reply);

    bool isUsable() const { return usable != 0; }
    uint16_t echoIdentifier() const { return identifier; }

private:
    platform::IcmpSocket rawSocket;
    platform::ReadEvent readEvent;
    uint16_t identifier = 0;
    uint8_t* packet = nullptr;
    int32_t usable = 0;
    bool winsockStarted = false;
};
