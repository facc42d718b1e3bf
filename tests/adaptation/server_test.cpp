// The substitute adaptation server on its own: what it stores and answers,
// its table in text form, and untrusted input (any bytes, any length, many
// idle connections, a flood of made-up devices) that never stops it
// answering, and the lines that tell whoever runs it what happened.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "raw_peer.h"
#include "substitute_adaptation_server/adaptation_server.h"

using namespace adaptation_test;

namespace {

// Tests the substitute adaptation server in process, talking to it over loopback the way a peer
// would. Each test sends requests through rawExchange or raw sockets, then checks three things:
// the words of the 40-byte reply, the table through findDevice, and the request log through
// requestCount and requests. It also reads the lines meant for whoever runs the server, taken from
// lines(). ServerTest starts one server on port 0, seeded with kVidPid/kHidDid (modes 7 and 255,
// likes 12, dislikes 4) and keeping one logged request. Tests of a full table and of the text
// parser build their own server or call the parsers directly.
const char* const kVidPid = "1a2b00ff";
const char* const kHidDid = "00030102";

Bytes query() { return expectedRequest(adaptOpQuery, kVidPid, kHidDid, 0, 0, 0); }
Bytes query(const std::string& vidPid) {
    return expectedRequest(adaptOpQuery, vidPid.c_str(), kHidDid, 0, 0, 0);
}

// Formats i as eight zero-padded lowercase hex digits, the key text form the table accepts: 10
// gives "0000000a". The buffer of 9 holds the digits and the terminator, so a value above
// 0xffffffff would be cut to its first eight digits.
std::string seededKey(size_t i) {
    char key[9];
    std::snprintf(key, sizeof key, "%08zx", i);
    return key;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    // One connection per request. A reply of 0 bytes means the server sent nothing before closing.
    Bytes send(const Bytes& request) { return rawExchange(server.port(), request); }
    // A well-formed query still gets its whole answer.
    void expectStillAnswering() {
        // Offset 28 holds the result word, and the seeded device makes it adaptFound.
        Bytes reply = send(query());
        ASSERT_EQ(reply.size(), 40u);
        EXPECT_EQ(wordOf(reply, 28), adaptFound);
    }

    // It keeps the last request, which the untrusted input test reads.
    SubstituteAdaptationServer server{
        AdaptServerOptions{0, {{kVidPid, kHidDid, 7, 255, 12, 4}}, 1}};
};

// Offsets 20, 24, 32 and 36 carry mouse mode, keyboard mode, likes and dislikes, as the seeded
// values 7, 255, 12 and 4 show. An unknown key still gets all 40 bytes, and only the result word
// tells it apart.
TEST_F(ServerTest, AnswersAQueryFromItsTable) {
    Bytes found = send(query());
    Bytes unknown = send(expectedRequest(adaptOpQuery, "00000001", kHidDid, 0, 0, 0));

    ASSERT_EQ(found.size(), 40u);
    EXPECT_EQ(wordOf(found, 20), 7);
    EXPECT_EQ(wordOf(found, 24), 255);
    EXPECT_EQ(wordOf(found, 28), adaptFound);
    EXPECT_EQ(wordOf(found, 32), 12);
    EXPECT_EQ(wordOf(found, 36), 4);
    ASSERT_EQ(unknown.size(), 40u);
    EXPECT_EQ(wordOf(unknown, 28), adaptUnknown);
}

// The order matters: the report stores aaaa0001 before the confirm reaches it. The count in a
// request is stored as given rather than added: confirm 1 makes likes 1, and reject 5 makes the
// seeded dislikes 5, not 9, while likes stays 12. requestCount counts all four requests even
// though the server keeps only one.
TEST_F(ServerTest, RecordsReportConfirmAndReject) {
    send(expectedRequest(adaptOpManual, "aaaa0001", "00000000", 3, 255, 0));
    send(expectedRequest(adaptOpConfirm, "aaaa0001", "00000000", 3, 255, 1));
    send(expectedRequest(adaptOpReject, kVidPid, kHidDid, 7, 255, 5));
    send(expectedRequest(adaptOpReject, "bbbb0002", kHidDid, 7, 255, 1));

    StoredDevice reported;
    ASSERT_TRUE(server.findDevice("aaaa0001", "00000000", &reported));
    EXPECT_EQ(reported.mouseMode, 3);
    EXPECT_EQ(reported.keyboardMode, 255);
    EXPECT_EQ(reported.likes, 1);
    StoredDevice rejected;
    ASSERT_TRUE(server.findDevice(kVidPid, kHidDid, &rejected));
    EXPECT_EQ(rejected.dislikes, 5);
    EXPECT_EQ(rejected.likes, 12);
    StoredDevice none;
    EXPECT_FALSE(server.findDevice("bbbb0002", kHidDid, &none));  // rejecting stores nothing
    EXPECT_EQ(server.requestCount(), 4u);
}

// Input shorter than 40 bytes gets no reply but is logged at its own length, except empty input,
// which logs nothing. Input of 40 bytes or more is answered and logged as its first 40 bytes only,
// as the 41 and 70000 byte cases show.
TEST_F(ServerTest, UntrustedInputNeverStopsItAnswering) {
    struct Case {
        const char* name;
        Bytes bytes;
        size_t replyBytes;
        size_t logged;  // bytes of the logged request, 0: nothing logged
    };
    Bytes longRequest = query();
    // Pads the query from 40 to 70000 bytes with 0x5a.
    longRequest.resize(70000, 0x5a);
    Bytes unknownOp = query();
    // Byte 0 carries the op, so 0x42 makes an op the server does not handle.
    unknownOp[0] = 0x42;
    const Case cases[] = {
        {"nothing", {}, 0, 0},
        {"one byte", {0xA1}, 0, 1},
        {"39 bytes", Bytes(39, 0xff), 0, 39},
        {"41 bytes",
         [] {
             Bytes b = query();
             b.push_back(1);
             return b;
         }(),
         40, 40},
        {"70000 bytes", longRequest, 40, 40},
        {"unknown op", unknownOp, 40, 40},
        {"all ones", Bytes(40, 0xff), 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requestCount();

        Bytes reply = send(c.bytes);

        EXPECT_EQ(reply.size(), c.replyBytes);
        // Each exchange adds at most one logged request. With a log of one, requests().back() is
        // the request just sent.
        const size_t logged = server.requestCount() - before;
        EXPECT_EQ(logged, c.logged > 0 ? 1u : 0u);
        EXPECT_EQ(logged > 0 ? server.requests().back().bytes.size() : 0u, c.logged);
        expectStillAnswering();
    }
}

// The table starts at kCapacity with keys 0, 1, 2 and so on. Querying key 0 makes it the most
// recently used, so reporting the new key aaaa0001 pushes out key 1, the least recently used,
// rather than key 0, which was seeded first.
TEST(ServerTable, AFullTableMakesRoomWithTheDeviceLeastRecentlyUsed) {
    AdaptServerOptions options;
    for (size_t i = 0; i < DeviceTable::kCapacity; ++i)
        options.devices.push_back({seededKey(i), kHidDid, 1, 2, 0, 0});
    SubstituteAdaptationServer server(options);
    ASSERT_TRUE(server.ok());

    const Bytes asked = rawExchange(server.port(), query(seededKey(0)));
    const Bytes reported =
        rawExchange(server.port(), expectedRequest(adaptOpManual, "aaaa0001", kHidDid, 7, 255, 0));
    const Bytes found = rawExchange(server.port(), query("aaaa0001"));

    ASSERT_EQ(asked.size(), 40u);
    EXPECT_EQ(wordOf(asked, 28), adaptFound);
    ASSERT_EQ(reported.size(), 40u);
    EXPECT_EQ(wordOf(reported, 28), adaptFound);
    ASSERT_EQ(found.size(), 40u);
    EXPECT_EQ(wordOf(found, 28), adaptFound);
    EXPECT_EQ(wordOf(found, 20), 7);
    StoredDevice d;
    EXPECT_TRUE(server.findDevice(seededKey(0), kHidDid, &d));   // seeded first, queried since
    EXPECT_FALSE(server.findDevice(seededKey(1), kHidDid, &d));  // the least recently used
    EXPECT_TRUE(server.findDevice(seededKey(2), kHidDid, &d));
}

// The key text holds ESC, BEL and byte 0x9b. The server refuses it with result word 0 and stores
// nothing. Its one line shows each control byte as \xNN, so printing the line cannot act on a
// terminal.
TEST_F(ServerTest, RefusesKeyTextsThatAreNotLowercaseHexAndShowsThemEscaped) {
    const char* const hostile = "\x1b]0;pw\x07\x9b";

    const Bytes reply = send(expectedRequest(adaptOpManual, hostile, kHidDid, 7, 255, 0));

    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(wordOf(reply, 28), 0);
    StoredDevice none;
    EXPECT_FALSE(server.findDevice(hostile, kHidDid, &none));
    EXPECT_EQ(
        server.lines().take(),
        std::vector<std::string>{"report \\x1b]0;pw\\x07\\x9b 00030102 mouse 7 keyboard 255 "
                                 "count 0: refused, key texts are not 8 lowercase hex digits"});
    expectStillAnswering();
}

// Opens kMaxConnections + 1 idle connections, one more than the server keeps. The server closes
// idle[0], the oldest, and names it by the local port getsockname reports, which is the peer port
// the server sees. The age it prints must not exceed the time measured from before the first
// connect.
TEST_F(ServerTest, SaysWhichConnectionItClosedToMakeRoomAndHowOldItWas) {
    const uint64_t start = platform::monotonicMs();
    std::vector<platform::Socket> idle;
    for (size_t i = 0; i <= SubstituteAdaptationServer::kMaxConnections; ++i)
        idle.push_back(rawConnect(server.port()));
    sockaddr_in oldest{};
    socklen_t size = sizeof oldest;
    ASSERT_EQ(::getsockname(idle[0], reinterpret_cast<sockaddr*>(&oldest), &size), 0);

    std::vector<std::string> lines;
    // take() empties the server's lines on each call, so every poll appends what came since the
    // last one.
    const bool said = test_support::waitFor([&] {
        for (std::string& line : server.lines().take()) lines.push_back(line);
        return !lines.empty();
    });
    const uint64_t elapsed = platform::monotonicMs() - start;

    // The sockets are closed before the ASSERTs, so a failing check does not return early and
    // leave them open.
    for (platform::Socket s : idle) platform::closeSocket(s);
    ASSERT_TRUE(said);
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix =
        "closed 127.0.0.1:" + std::to_string(ntohs(oldest.sin_port)) + " after ";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    size_t digits = 0;
    const unsigned long age = std::stoul(lines[0].substr(prefix.size()), &digits);
    EXPECT_LE(age, elapsed);
    EXPECT_EQ(lines[0].substr(prefix.size() + digits),
              " ms to make room: " + std::to_string(SubstituteAdaptationServer::kMaxConnections) +
                  " connections at most");
}

TEST_F(ServerTest, UnknownOpGetsNoResult) {
    Bytes request = query();
    request[0] = 0x42;
    Bytes reply = send(request);
    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(wordOf(reply, 28), 0);
}

// kMaxConnections + 20 idle peers, ten of them stalled after 20 of the 40 bytes of a query, and a
// fresh query must still get its full found answer.
TEST_F(ServerTest, IdlePeersBeyondItsLimitDoNotLockOthersOut) {
    std::vector<platform::Socket> idle;
    const size_t many = SubstituteAdaptationServer::kMaxConnections + 20;
    for (size_t i = 0; i < many; ++i) idle.push_back(rawConnect(server.port()));
    // A few send half a request and stall.
    for (size_t i = 0; i < 10; ++i) platform::tcpSendAll(idle[i], query().data(), 20, kGenerousMs);

    expectStillAnswering();

    for (platform::Socket s : idle) platform::closeSocket(s);
}

TEST_F(ServerTest, RunningOutOfDescriptorsDoesNotLockOthersOut) {
    // The process may hold 200 more descriptors: idle peers take 120 of
    // them on the client side, and the server runs out before it has
    // accepted them all. The answer must come before idle peers would be
    // let go for their silence.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Opened before the limit is lowered, so the asker has its descriptor whatever the server
    // takes later.
    platform::Socket asker = platform::tcpOpenNonBlocking();  // opened while there is room
    ASSERT_GE(asker, 0);
    rlimit low = saved;
    // The server runs in this process, so the 200 descriptors it may still open are shared by the
    // idle peers' 120 client sockets and the server side.
    low.rlim_cur = static_cast<rlim_t>(openDescriptors()) + 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<platform::Socket> idle;
    idle.reserve(120);
    for (int i = 0; i < 120; ++i) idle.push_back(rawConnect(server.port()));

    const bool connected = platform::tcpConnectWithin(
        asker, platform::makeAddress(htonl(INADDR_LOOPBACK), htons(server.port())), kGenerousMs);
    platform::tcpSendAll(asker, query().data(), 40, kGenerousMs);
    uint8_t reply[40]{};
    const long got = platform::tcpReceiveOnce(asker, reply, sizeof reply,
                                              SubstituteAdaptationServer::kRequestLimitMs / 2);

    for (platform::Socket s : idle) platform::closeSocket(s);
    platform::closeSocket(asker);
    // The limit is restored before any EXPECT, so later tests run with the usual number of
    // descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(connected);
    EXPECT_EQ(got, 40);
    // The server says it closed a connection because accepting ran out of descriptors.
    EXPECT_TRUE(anyLineHas(server.lines().take(), " ms to make room: out of descriptors"));
}

// lateReply holds the answer for 600000 ms. waitForRequests makes sure the query was read before
// SO_LINGER {1, 0} turns the close into a reset. The connection count must then fall to 0 well
// before the delay ends.
TEST_F(ServerTest, APeerThatResetsWhileItsReplyWaitsIsLetGo) {
    server.setMisbehave(AdaptMisbehave::lateReply, 600000);
    platform::Socket s = rawConnect(server.port());
    ASSERT_GE(s, 0);
    platform::tcpSendAll(s, query().data(), 40, kGenerousMs);
    ASSERT_TRUE(server.waitForRequests(1, kGenerousMs));
    const linger reset{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);

    ::close(s);

    EXPECT_TRUE(test_support::waitFor([&] { return server.openConnections() == 0; }, kGenerousMs));
}

// All 200 connect before any sends, so they are open together. Any bytes received count as an
// answer.
TEST_F(ServerTest, ManyPeersAtOnceAreAllAnswered) {
    std::vector<platform::Socket> peers;
    peers.reserve(200);
    for (int i = 0; i < 200; ++i) peers.push_back(rawConnect(server.port()));
    for (platform::Socket s : peers) platform::tcpSendAll(s, query().data(), 40, kGenerousMs);
    int answered = 0;
    for (platform::Socket s : peers) {
        uint8_t reply[40];
        if (platform::tcpReceiveOnce(s, reply, sizeof reply, kGenerousMs) > 0) ++answered;
        platform::closeSocket(s);
    }
    EXPECT_EQ(answered, 200);
}

// Lines starting with #, empty lines and leading spaces are skipped, and uppercase hex is lowered.
// Likes and dislikes take the full int32 range, -1 and INT32_MAX included. Each bad line follows
// an empty line, so badLine must be 2 for each: a key of seven digits, a non-hex g, five fields, a
// non-number, and 2147483648, which is beyond int32.
TEST(DeviceTableText, ReadsDevicesAndNamesTheFirstBadLine) {
    std::vector<StoredDevice> devices;
    int badLine = 0;
    ASSERT_TRUE(
        parseDeviceTable("# vidpid hiddid mouse keyboard likes dislikes\n"
                         "1A2B00FF 00030102 7 255 12 4\n"
                         "\n"
                         "  00010002 00000000 0 3 -1 2147483647\n",
                         &devices, &badLine));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].vidPidText, "1a2b00ff");
    EXPECT_EQ(devices[0].keyboardMode, 255);
    EXPECT_EQ(devices[1].likes, -1);
    EXPECT_EQ(devices[1].dislikes, INT32_MAX);

    const char* const bad[] = {"1a2b00f 00030102 7 255 12 4", "1a2b00fg 00030102 7 255 12 4",
                               "1a2b00ff 00030102 7 255 12", "1a2b00ff 00030102 7 x 12 4",
                               "1a2b00ff 00030102 7 255 12 2147483648"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parseDeviceTable(std::string("\n") + line + "\n", &devices, &badLine));
        EXPECT_EQ(badLine, 2);
    }
    StoredDevice flag;
    // The flag form takes the same six fields as a table line, joined by colons, and five fields
    // fail.
    EXPECT_TRUE(parseDeviceFlag("1a2b00ff:00030102:7:255:12:4", &flag));
    EXPECT_EQ(flag.hidDidText, "00030102");
    EXPECT_FALSE(parseDeviceFlag("1a2b00ff:00030102:7:255:12", &flag));
}

}  // namespace
