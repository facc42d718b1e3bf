// The echo request's layout and the reply matcher on crafted datagrams, as a
// raw socket would deliver them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "boxlink/cping.h"
#include "icmp_peer.h"
#include "platform/icmp_socket.h"

namespace {

// Both bytes differ, so a matcher reading the identifier in the wrong byte order misses, as the
// IdentifierBigEndian case with 0x3412 checks.
constexpr uint16_t kId = 0x1234;
constexpr uint16_t kSeq = 0x0102;

// An IPv4 header of `ihl` bytes (TTL 99) and an echo message behind it.
std::vector<uint8_t> datagram(size_t ihl, uint8_t type, uint8_t code, uint16_t id, uint16_t seq,
                              size_t icmpLength) {
    std::vector<uint8_t> d(ihl + icmpLength, 0);
    // Version 4 goes in the high nibble and the header length in 32-bit words in the low one: ihl
    // 28 gives 0x47, and ihl 60 gives 0x4f.
    d[0] = static_cast<uint8_t>(0x40 | (ihl / 4));
    // Byte 8 of an IPv4 header is its TTL.
    d[8] = 99;
    uint8_t* icmp = d.data() + ihl;
    // An ICMP part shorter than 8 bytes stays all zeros.
    if (icmpLength >= 8) {
        icmp[0] = type;
        icmp[1] = code;
        icmp[4] = static_cast<uint8_t>(id);
        icmp[5] = static_cast<uint8_t>(id >> 8);
        icmp[6] = static_cast<uint8_t>(seq);
        icmp[7] = static_cast<uint8_t>(seq >> 8);
    }
    if (icmpLength >= 12) icmp[8] = 0x2a;  // timestamp 42
    return d;
}

struct MatchCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool matches;
    // The expected payload length is the ICMP length less its 12 bytes of header and timestamp, so
    // 44 gives 32.
    int dataBytes;
};

// Test listings show a case by its name.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MatcherTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatcherTest, MatchesByTypeIdentifierAndSequenceOnly) {
    const MatchCase& c = GetParam();
    EchoMatch m{0, -1, -1};
    ASSERT_EQ(matchEchoReply(c.bytes.data(), c.bytes.size(), kId, kSeq, &m), c.matches);
    // A match must report the timestamp 42, the header's TTL 99 and the payload length. The type
    // must be 0, while a non-zero code still matches.
    if (c.matches) {
        EXPECT_EQ(m.echoedTimestamp, 42u);
        EXPECT_EQ(m.dataBytes, c.dataBytes);
        EXPECT_EQ(m.ttl, 99);
    }
}

// A 12-byte ICMP part is the shortest that matches. HeaderLongerThanDatagram claims 60 header
// bytes in a 60-byte datagram with no ICMP part at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatcherTest,
    ::testing::Values(
        MatchCase{"FullEcho", datagram(20, 0, 0, kId, kSeq, 44), true, 32},
        MatchCase{"NonZeroCode", datagram(20, 0, 9, kId, kSeq, 44), true, 32},
        MatchCase{"IpOptions", datagram(28, 0, 0, kId, kSeq, 44), true, 32},
        MatchCase{"JustLongEnough", datagram(20, 0, 0, kId, kSeq, 12), true, 0},
        MatchCase{"OneByteShort", datagram(20, 0, 0, kId, kSeq, 11), false, 0},
        MatchCase{"OtherIdentifier", datagram(20, 0, 0, kId + 1, kSeq, 44), false, 0},
        MatchCase{"IdentifierBigEndian", datagram(20, 0, 0, 0x3412, kSeq, 44), false, 0},
        MatchCase{"EarlierSequence", datagram(20, 0, 0, kId, kSeq - 1, 44), false, 0},
        MatchCase{"EchoRequest", datagram(20, 8, 0, kId, kSeq, 44), false, 0},
        MatchCase{"Unreachable", datagram(20, 3, 1, kId, kSeq, 44), false, 0},
        MatchCase{"HeaderLongerThanDatagram", datagram(60, 0, 0, kId, kSeq, 0), false, 0},
        MatchCase{"Empty", {}, false, 0}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(RoundTripTest, ComesFromTheEchoedStampOnlyWhereItIsPlausible) {
    const struct {
        const char* name;
        uint32_t sentAt, echoed, rxNow;
        int32_t expected;
    } cases[] = {
        {"true echo", 1000, 1000, 1012, 12},
        {"stamp after the send", 1000, 1005, 1012, 7},
        {"stamp from the future", 1000, 6011, 1012, 12},
        {"stamp before the send", 1000, 10, 1012, 12},
        {"clock wrapped since the send", 0xfffffff0u, 0xfffffff0u, 5, 21},
        {"seen after the limit", 1000, 1000, 1000 + kPingLimitMs + 90, kPingLimitMs},
    };
    // The cases expect rxNow less the echoed stamp when that stamp lies between the send and now
    // (1012 − 1005 = 7). Otherwise they expect rxNow less sentAt in 32-bit wrapping arithmetic (5
    // − 0xfffffff0 = 21). The result is never more than kPingLimitMs.
    for (const auto& c : cases)
        EXPECT_EQ(pingRoundTrip(c.sentAt, c.echoed, c.rxNow), c.expected) << c.name;
}

// A datagram socket's reply framed as a raw socket delivers it.
TEST(FramingTest, StandInHeaderCarriesLengthTtlAndSource) {
    // Ancillary data as the kernel hands it: one IP_TTL entry.
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))] = {};
    auto* entry = reinterpret_cast<cmsghdr*>(control);
    entry->cmsg_level = IPPROTO_IP;
    entry->cmsg_type = IP_TTL;
    entry->cmsg_len = CMSG_LEN(sizeof(int));
    const int ttl = 61;
    std::memcpy(CMSG_DATA(entry), &ttl, sizeof ttl);
    // This value is written into header bytes 12 to 15 as it lies in memory; on a little-endian
    // host that is 7f 00 00 02.
    const uint32_t source = 0x0200007f;
    const struct {
        const char* name;
        size_t capacity;
        long received;
        size_t controlLength;
        long framed;
        int ttl;
    } cases[] = {
        {"echo with its TTL", 256, 44, sizeof control, 64, 61},
        {"no ancillary data", 256, 44, 0, 64, 0},
        {"entry cut short", 256, 44, CMSG_LEN(sizeof(int)) - 1, 64, 0},
        {"longer than the buffer", 40, 44, sizeof control, 40, 61},
        {"failed receive", 256, -1, sizeof control, -1, -1},
        {"no room for the header", 19, 0, sizeof control, -1, -1},
    };
    // Each case expects 20 header bytes plus the received length (44 gives 64), cut to the
    // capacity (40). It expects -1 for a failed receive or for a buffer too small for the header.
    // The TTL is 0 when the IP_TTL entry is absent or shorter than CMSG_LEN.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 0xee so any header byte left unwritten shows.
        std::vector<uint8_t> buffer(c.capacity, 0xee);
        const long framed = platform::icmpFrameReply(buffer.data(), c.capacity, c.received, control,
                                                     c.controlLength, source);
        ASSERT_EQ(framed, c.framed);
        // -1 means there is no TTL to read when the framing failed, so the buffer is not
        // inspected.
        const int seenTtl = framed < 0 ? -1 : buffer[8];
        EXPECT_EQ(seenTtl, c.ttl);
    }
    std::vector<uint8_t> buffer(256, 0xee);
    ASSERT_EQ(
        platform::icmpFrameReply(buffer.data(), buffer.size(), 44, control, sizeof control, source),
        64);
    // 0x45 means version 4 with a 20-byte header; bytes 2 and 3 hold the total length big-endian.
    EXPECT_EQ(buffer[0], 0x45);
    EXPECT_EQ(buffer[2] << 8 | buffer[3], 64);
    EXPECT_EQ(buffer[9], IPPROTO_ICMP);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 12, buffer.begin() + 16),
              (std::vector<uint8_t>{0x7f, 0, 0, 2}));
}

TEST(EchoRequestTest, LaidOutLittleEndianWithAValidChecksum) {
    const struct {
        uint16_t id, seq;
        uint32_t stamp;
    } cases[] = {
        {0x1234, 1, 0x0a0b0c0d}, {0xffff, 0xffff, 0xffffffff}, {0, 0, 0}, {0x8001, 0x7ffe, 1}};
    for (const auto& c : cases) {
        uint8_t p[kPingPacketSize];
        // The 0xee filler shows any byte that buildEchoRequest leaves unwritten.
        std::fill(std::begin(p), std::end(p), 0xee);
        buildEchoRequest(p, c.id, c.seq, c.stamp);
        EXPECT_EQ(p[0], 8);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[4] | p[5] << 8, c.id);
        EXPECT_EQ(p[6] | p[7] << 8, c.seq);
        EXPECT_EQ(static_cast<uint32_t>(p[8] | p[9] << 8 | p[10] << 16) |
                      static_cast<uint32_t>(p[11]) << 24,
                  c.stamp);
        for (size_t i = 12; i < kPingPacketSize; ++i) EXPECT_EQ(p[i], 0) << "byte " << i;
        // Summing a message that carries a valid checksum folds to 0xffff, whose complement is 0.
        EXPECT_EQ(probe_test::internetChecksum(p, sizeof p), 0) << "id " << c.id;
    }
}

}  // namespace
