// The ICMP echo probe against the kernel's own answers on 127.0.0.1, and in
// private network namespaces where the loopback ignores echoes, is down, or
// refuses the process its ICMP sockets.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "boxlink/cping.h"
#include "icmp_peer.h"
#include "platform/icmp_socket.h"
#include "platform/runtime.h"
#include "platform/winsock.h"
#include "private_network.h"

using probe_test::IcmpMessage;
using probe_test::IcmpPeer;
using probe_test::PrivateNetwork;
using probe_test::runInPrivateNetwork;

namespace {

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Reads 4 bytes little-endian, the order in which the probe's timestamp is sent.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

int defaultTtl() {
    std::ifstream in("/proc/sys/net/ipv4/ip_default_ttl");
    // This value is kept when the file cannot be opened.
    int ttl = 64;
    in >> ttl;
    return ttl;
}

// A reply record that Ping must leave alone unless it matched.
PingReply untouched() { return PingReply{0xbeef, -7, -7, -7}; }

bool same(const PingReply& a, const PingReply& b) {
    return a.sequence == b.sequence && a.roundTripMs == b.roundTripMs &&
           a.dataBytes == b.dataBytes && a.ttl == b.ttl;
}

// One Ping, as text to carry out of a child process.
struct Outcome {
    // These defaults stay wherever the decoded text has fewer fields.
    int result = -1;
    PingReply reply = untouched();
    long elapsedMs = 0;
    unsigned sequenceAfter = 0;
    unsigned identifier = 0;
};

std::string encode(const Outcome& o) {
    char text[160];
    std::snprintf(text, sizeof text, "%d %u %d %d %d %ld %u %u", o.result, o.reply.sequence,
                  o.reply.roundTripMs, o.reply.dataBytes, o.reply.ttl, o.elapsedMs, o.sequenceAfter,
                  o.identifier);
    return text;
}

Outcome decode(const std::string& text) {
    Outcome o;
    // The sequence is read through an unsigned, since %u must not write into the 16-bit field.
    unsigned sequence = 0;
    std::sscanf(text.c_str(), "%d %u %d %d %d %ld %u %u", &o.result, &sequence,
                &o.reply.roundTripMs, &o.reply.dataBytes, &o.reply.ttl, &o.elapsedMs,
                &o.sequenceAfter, &o.identifier);
    o.reply.sequence = static_cast<uint16_t>(sequence);
    return o;
}

Outcome timedPing(CPing& probe, uint32_t address) {
    Outcome o;
    uint64_t start = platform::monotonicMs();
    o.result = probe.Ping(address, &o.reply);
    o.elapsedMs = static_cast<long>(platform::monotonicMs() - start);
    // pingSequence is a global counter, so this records its value just after this Ping.
    o.sequenceAfter = pingSequence;
    o.identifier = probe.echoIdentifier();
    return o;
}

#define SKIP_UNLESS_RAW()                 \
    if (!probe_test::rawSocketsAllowed()) \
    GTEST_SKIP() << "this machine refuses raw ICMP sockets to the test process"

#define SKIP_IF_REFUSED(outcome) \
    if (!(outcome).skipped.empty()) GTEST_SKIP() << (outcome).skipped

TEST(ProbeTest, RequestGoesOutAsLaidOutAndLoopbackAnswers) {
    SKIP_UNLESS_RAW();
    // Opened before the Ping so the outgoing request is already being captured.
    IcmpPeer watcher;
    ASSERT_TRUE(watcher.ok());
    // Ping takes the next number, so this request carries sequence 1.
    pingSequence = 0;
    CPing probe;
    ASSERT_TRUE(probe.isUsable());
    EXPECT_EQ(probe.echoIdentifier(), static_cast<uint16_t>(getpid() & 0xffff));

    PingReply reply = untouched();
    ASSERT_EQ(probe.Ping(kLoopback, &reply), 1);
    EXPECT_EQ(reply.sequence, 1);
    EXPECT_EQ(reply.dataBytes, 32);
    // The kernel answers on the loopback, so the reply carries the host's default TTL.
    EXPECT_EQ(reply.ttl, defaultTtl());
    EXPECT_GE(reply.roundTripMs, 0);
    EXPECT_LT(reply.roundTripMs, 2000);

    std::vector<uint8_t> sent = watcher.awaitRequest(probe.echoIdentifier(), 1, 5000);
    ASSERT_EQ(sent.size(), kPingPacketSize);
    EXPECT_EQ(sent[0], 8);
    EXPECT_EQ(sent[1], 0);
    EXPECT_EQ(sent[4], probe.echoIdentifier() & 0xff);  // low byte first
    EXPECT_EQ(sent[5], probe.echoIdentifier() >> 8);
    EXPECT_EQ(sent[6], 0x01);
    EXPECT_EQ(sent[7], 0x00);
    uint32_t stamp = le32(&sent[8]);
    // Unsigned subtraction keeps this check valid across a wrap: the stamp must be less than 60 s
    // behind the probe clock.
    EXPECT_LT(static_cast<uint32_t>(pingClock() - stamp), 60000u)
        << "timestamp off the probe clock";
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 12, sent.end()), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(probe_test::internetChecksum(sent.data(), sent.size()), 0)
        << "the checksum does not verify";
}

TEST(ProbeTest, SequenceRunsAcrossProbesAndWraps) {
    SKIP_UNLESS_RAW();
    // 65534 makes the first probe send 65535 and the next send wrap to 0.
    pingSequence = 65534;
    PingReply reply = untouched();
    {
        CPing first;
        ASSERT_EQ(first.Ping(kLoopback, &reply), 1);
        EXPECT_EQ(reply.sequence, 65535);
    }
    // A new CPing continues the same counter.
    CPing second;
    // Without a record Ping returns once sent; the answer to 0 is left
    // waiting and must be skipped as an earlier sequence by the next Ping.
    EXPECT_EQ(second.Ping(kLoopback, nullptr), 1);
    EXPECT_EQ(pingSequence, 0);
    ASSERT_EQ(second.Ping(kLoopback, &reply), 1);
    EXPECT_EQ(reply.sequence, 1);
    EXPECT_EQ(reply.dataBytes, 32);
}

// What a test's own raw socket sends while the probe waits, given the
// probe's identifier, sequence and timestamp.
using Injection = std::function<std::vector<IcmpMessage>(uint16_t, uint16_t, uint32_t)>;

// Each message differs from a match in one way: the identifier, the sequence, the type, or an
// error type that carries the right bytes 4 to 7.
std::vector<IcmpMessage> foreignTraffic(uint16_t id, uint16_t seq, uint32_t stamp) {
    return {
        {0, 0, static_cast<uint16_t>(id + 1), seq, stamp, 32},  // another identifier
        {0, 0, id, static_cast<uint16_t>(seq - 1), stamp, 32},  // an earlier request's answer
        {8, 0, id, seq, stamp, 32},                             // a request, not an answer
        {3, 1, id, seq, stamp, 32},  // unreachable, bytes 4 to 7 as if matching
    };
}

struct ForeignCase {
    const char* name;
    Injection inject;
    bool matches;
};

// Test listings show a case by its name.
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ProbeForeignTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ProbeForeignTest, OnlyTheMatchingEchoReplyCounts) {
    SKIP_UNLESS_RAW();
    const ForeignCase& c = GetParam();
    PrivateNetwork network;
    // With the kernel told to ignore echoes, only the injected messages can answer.
    network.sysctls = {{"icmp_echo_ignore_all", "1"}};
    probe_test::ChildOutcome child = runInPrivateNetwork(network, [&c] {
        // The probe will send 41, the number the injector waits for.
        pingSequence = 40;
        IcmpPeer watcher;
        // Sent from another address than the one pinged, with its own TTL.
        IcmpPeer peer(inet_addr("127.0.0.2"), 77);
        CPing probe;
        if (!watcher.ok() || !peer.ok() || !probe.isUsable()) return std::string("setup failed");
        std::thread injector([&] {
            std::vector<uint8_t> request =
                watcher.awaitRequest(probe.echoIdentifier(), 41, static_cast<int>(kPingLimitMs));
            if (request.size() < 12) return;
            // The injected replies echo the request's own timestamp unless the case alters it.
            for (const IcmpMessage& m : c.inject(probe.echoIdentifier(), 41, le32(&request[8])))
                peer.send(m, kLoopback);
        });
        Outcome o = timedPing(probe, kLoopback);
        // Joined before the watcher, peer and probe go out of scope, since the thread still uses
        // them.
        injector.join();
        return encode(o);
    });
    SKIP_IF_REFUSED(child);
    ASSERT_EQ(child.exitStatus, 0);
    ASSERT_NE(child.result, "setup failed");
    Outcome o = decode(child.result);
    if (c.matches) {
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.reply.sequence, 41);
        EXPECT_EQ(o.reply.dataBytes, 32);
        EXPECT_EQ(o.reply.ttl, 77);
        EXPECT_GE(o.reply.roundTripMs, 0);
        EXPECT_LT(o.reply.roundTripMs, 2000);
    } else {
        EXPECT_EQ(o.result, 0);
        EXPECT_TRUE(same(o.reply, untouched()));
        // A non-match means waiting out the full limit, with 1 ms allowed.
        EXPECT_GE(o.elapsedMs, static_cast<long>(kPingLimitMs) - 1) << "gave up before the limit";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeForeignTest,
    ::testing::Values(
        ForeignCase{"Silence",
                    [](uint16_t, uint16_t, uint32_t) { return std::vector<IcmpMessage>{}; }, false},
        ForeignCase{"ForeignOnly", foreignTraffic, false},
        ForeignCase{"ForeignThenMatchWithNonZeroCode",
                    [](uint16_t id, uint16_t seq, uint32_t stamp) {
                        std::vector<IcmpMessage> all = foreignTraffic(id, seq, stamp);
                        // Code 5 with the right type, identifier and sequence still counts.
                        all.push_back({0, 5, id, seq, stamp, 32});
                        return all;
                    },
                    true},
        // A forged reply that claims to be from the future: the round trip
        // comes from the send time, never negative.
        ForeignCase{"MatchWithFutureTimestamp",
                    [](uint16_t id, uint16_t seq, uint32_t stamp) {
                        return std::vector<IcmpMessage>{{0, 0, id, seq, stamp + 5000, 32}};
                    },
                    true},
        ForeignCase{"MatchWithAncientTimestamp",
                    [](uint16_t id, uint16_t seq, uint32_t stamp) {
                        // 100000 ms behind the real stamp; as with the future stamp, the round
                        // trip must stay between 0 and 2000 ms.
                        return std::vector<IcmpMessage>{{0, 0, id, seq, stamp - 100000, 32}};
                    },
                    true}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

TEST(ProbeTest, DatagramSocketStandsInWhereRawIsRefused) {
    PrivateNetwork network;
    // The group range 0 0 admits only group 0 to datagram ICMP sockets.
    network.sysctls = {{"ping_group_range", "0 0"}};
    probe_test::ChildOutcome child = runInPrivateNetwork(network, [] {
        platform::icmpSetAllowedKinds(false, true);
        // The two probes send 8 and 9.
        pingSequence = 7;
        IcmpPeer watcher;  // the test itself is still allowed to watch
        CPing first;
        CPing second;  // both alive: each needs an identifier of its own
        if (!first.isUsable() || !second.isUsable()) return std::string("unusable");
        Outcome a = timedPing(first, kLoopback);
        Outcome b = timedPing(second, kLoopback);
        // Without a raw watcher the identifier cannot be checked, so it counts as seen.
        bool seen =
            !watcher.ok() ||
            watcher.awaitRequest(second.echoIdentifier(), 9, 2000).size() == kPingPacketSize;
        return encode(a) + "|" + encode(b) + "|" + (seen ? "seen" : "not seen");
    });
    SKIP_IF_REFUSED(child);
    ASSERT_EQ(child.exitStatus, 0);
    ASSERT_NE(child.result, "unusable");
    // The result has three parts, split at the first and last '|'.
    size_t bar = child.result.find('|');
    size_t bar2 = child.result.rfind('|');
    Outcome a = decode(child.result.substr(0, bar));
    Outcome b = decode(child.result.substr(bar + 1, bar2 - bar - 1));
    EXPECT_EQ(child.result.substr(bar2 + 1), "seen")
        << "the identifier sent is not the one matched";
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.reply.sequence, 8);
    EXPECT_EQ(a.reply.dataBytes, 32);
    // 64 is the default TTL of a new namespace.
    EXPECT_EQ(a.reply.ttl, 64);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.reply.sequence, 9);
    EXPECT_EQ(b.reply.ttl, 64);
    EXPECT_NE(a.identifier, b.identifier);
}

TEST(ProbeTest, FailedSendReturnsAtOnceAndUsesUpTheSequence) {
    SKIP_UNLESS_RAW();
    PrivateNetwork network;
    network.loopbackUp = false;  // no route even to 127.0.0.1
    probe_test::ChildOutcome child = runInPrivateNetwork(network, [] {
        // The failed send still uses a number, so 3 becomes 4.
        pingSequence = 3;
        CPing probe;
        if (!probe.isUsable()) return std::string("unusable");
        return encode(timedPing(probe, kLoopback));
    });
    SKIP_IF_REFUSED(child);
    ASSERT_EQ(child.exitStatus, 0);
    Outcome o = decode(child.result);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.sequenceAfter, 4u);
    EXPECT_TRUE(same(o.reply, untouched()));
    // Returning before the limit shows that Ping did not wait for an answer to a request that
    // never left.
    EXPECT_LT(o.elapsedMs, static_cast<long>(kPingLimitMs)) << "waited for a request never sent";
}

TEST(ProbeTest, RefusedSocketLeavesAnUnusableProbeAndItsLine) {
    PrivateNetwork network;
    network.sysctls = {{"ping_group_range", "1 0"}};  // nobody may open datagram ICMP
    probe_test::ChildOutcome child = runInPrivateNetwork(network, [] {
        // The group is changed first, since after setuid the process may no longer change it.
        // Without root and outside the range, neither raw nor datagram ICMP sockets are allowed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("SKIP:setuid refused");
        pingSequence = 11;
        int before = platform::wsaStartupsInForce();
        int usable, result;
        {
            CPing probe;
            usable = probe.isUsable();
            PingReply reply = untouched();
            // Both Pings on an unusable probe must return 0, so their sum is 0.
            result = probe.Ping(kLoopback, &reply) + probe.Ping(kLoopback, nullptr);
        }
        char text[80];
        std::snprintf(text, sizeof text, "%d %d %u %d", usable, result, pingSequence,
                      platform::wsaStartupsInForce() - before);
        return std::string(text);
    });
    SKIP_IF_REFUSED(child);
    ASSERT_EQ(child.exitStatus, 0);
    // Expected: usable 0, both Pings 0, the counter still 11 and no Winsock start left in force.
    EXPECT_EQ(child.result, "0 0 11 0");
    EXPECT_THAT(child.out, ::testing::MatchesRegex("WSASocket\\(\\) failed:[0-9]+\n"));
}

TEST(ProbeTest, RefusedWinsockStartLeavesAnUnusableProbeAndItsLine) {
    pingSequence = 20;
    int before = platform::wsaStartupsInForce();
    platform::wsaSetStartupOutcome(10091, 0);
    ::testing::internal::CaptureStdout();
    {
        CPing probe;
        EXPECT_FALSE(probe.isUsable());
        EXPECT_EQ(probe.Ping(kLoopback, nullptr), 0);
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    // Restored before the checks so later tests in the program start Winsock normally.
    platform::wsaResetStartupOutcome();
    EXPECT_EQ(out, "WSAStartup() failed: 10091\n");
    // An unusable probe uses no sequence number.
    EXPECT_EQ(pingSequence, 20);
    EXPECT_EQ(platform::wsaStartupsInForce(), before);
}

TEST(ProbeTest, UsableProbeHoldsOneWinsockStartUntilItEnds) {
    int before = platform::wsaStartupsInForce();
    {
        CPing probe;
        // One start per live probe, released when the probe is destroyed.
        EXPECT_EQ(platform::wsaStartupsInForce(), before + 1);
    }
    EXPECT_EQ(platform::wsaStartupsInForce(), before);
}

}  // namespace
