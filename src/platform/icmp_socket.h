// The ICMP socket of the echo probe. A raw ICMP socket where the process may
// open one (root, or the binary given cap_net_raw); otherwise the kernel's
// unprivileged ICMP datagram socket where net.ipv4.ping_group_range admits
// the process. Either way a received datagram is handed over as a raw socket
// delivers it: the IPv4 header (with the reply's TTL) in front of the ICMP
// message, so the reply matching works on one form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class IcmpKind { None, Raw, Datagram };

struct IcmpSocket {
    int fd = -1;
    IcmpKind kind = IcmpKind::None;
};

// Opens the probe socket. On failure the result has kind None and *error
// holds the error number of the last kind tried.
IcmpSocket icmpOpen(int* error);

// The echo identifier that requests sent through `s` carry on the wire, read
// as a little-endian 16-bit value from bytes 4 and 5 of the ICMP message.
// A datagram socket's identifier is set by the kernel (its bound "port", one
// the kernel picks so that no other socket shares it). A raw socket sends
// `wanted` unchanged.
uint16_t icmpBindIdentifier(const IcmpSocket& s, uint16_t wanted);

// Sends one ICMP message to an IPv4 address (network order). Bytes sent or -1.
long icmpSend(const IcmpSocket& s, const void* message, size_t length,
              uint32_t addressNetworkOrder);

// What the probe waits on: readiness of its socket for reading, tested in
// slices so that the probe can check its time limit between them.
struct ReadEvent {
    int fd = -1;
};
ReadEvent icmpReadEvent(const IcmpSocket& s);
// Waits at most timeoutMs for a datagram to read; false when none came.
bool waitReadEvent(const ReadEvent& e, int timeoutMs);

// Reads one waiting datagram without blocking, IPv4 header first. Returns its
// length (header included, at most capacity) or -1.
long icmpReceive(const IcmpSocket& s, uint8_t* buffer, size_t capacity);

void icmpClose(IcmpSocket& s);

// Room for the stand-in IPv4 header in front of a datagram socket's reply.
constexpr size_t kIcmpHeaderRoom = 20;
// The raw form of a datagram socket's reply, without sockets: the receive
// put `received` bytes of ICMP message at buffer + kIcmpHeaderRoom (at most
// capacity - kIcmpHeaderRoom of them count), `control` holds its ancillary
// data (aligned as cmsghdr; the reply's TTL comes as IP_TTL) and source is
// its sender. Writes the stand-in IPv4 header (version 4, 20 bytes, total
// length, TTL, protocol ICMP, source) in front and returns the whole length,
// or -1 for a failed receive or a buffer without room for the header.
long icmpFrameReply(uint8_t* buffer, size_t capacity, long received, const void* control,
                    size_t controlLength, uint32_t source);

// Test seam: which kinds icmpOpen may try (both by default). A kind not
// allowed fails as the kernel refuses it, with EPERM.
void icmpSetAllowedKinds(bool raw, bool datagram);

}  // namespace platform
