// The adaptation client against the substitute adaptation server on
// 127.0.0.1: the bytes of each request, what a query makes of each kind of
// reply, and what happens when the server is missing, silent or unreachable.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "adaptation/adaptation.h"
#include "boxlink/boxlink.h"
#include "platform/winsock.h"
#include "raw_peer.h"
#include "substitute_adaptation_server/adaptation_server.h"
#include "substitute_box/substitute_box.h"

using namespace adaptation_test;

namespace {

const char* const kVidPid = "1a2b00ff";
const char* const kHidDid = "00030102";
// Report, confirm and reject must each take at least this long, even when nothing answers.
constexpr int kPausesMs = 1000;  // the two pauses of report, confirm and reject
// Time given to any late connection to reach the server before its accept count is read.
constexpr int kQuietMs = 300;

class ClientTest : public ::testing::Test {
protected:
    // Points the client at the server's actual port and shortens both limits to 500 ms, so the
    // failure tests end quickly.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        adaptServerPort = server.port();
        adaptConnectTimeoutMs = 500;
        adaptReceiveTimeoutMs = 500;
    }
    // Puts back kAdaptServerPort, the 3000 and 2000 ms limits and the normal Winsock start-up, so
    // no test's settings carry into the next.
    void TearDown() override {
        adaptServerPort = kAdaptServerPort;
        adaptConnectTimeoutMs = 3000;
        adaptReceiveTimeoutMs = 2000;
        platform::wsaResetStartupOutcome();
    }
    void storeDevice(int32_t mouse, int32_t keyboard, int32_t likes, int32_t dislikes) {
        server.putDevice({kVidPid, kHidDid, mouse, keyboard, likes, dislikes});
    }
    // Empty Bytes when the server kept no request.
    Bytes lastRequest() {
        auto all = server.requests();
        return all.empty() ? Bytes{} : all.back().bytes;
    }

    SubstituteAdaptationServer server{AdaptServerOptions{0, {}, 1}};  // keeps the last request
};

// Milliseconds that act took on the monotonic clock; the tests compare this with the client's
// pauses and limits.
uint64_t elapsedMs(const std::function<void()>& act) {
    const uint64_t start = platform::monotonicMs();
    act();
    return platform::monotonicMs() - start;
}

// Each 16-bit value becomes four lowercase hex digits with zero padding, and the first value comes
// first: 0x0003 and 0x0102 give 00030102.
TEST(AdaptKeyText, IsEightLowercaseDigitsWithLeadingZeros) {
    char vidPid[9];
    char hidDid[9];
    adaptKeyText(0x1A2B, 0x00FF, vidPid);
    adaptKeyText(0x0003, 0x0102, hidDid);
    EXPECT_STREQ(vidPid, "1a2b00ff");
    EXPECT_STREQ(hidDid, "00030102");
    adaptKeyText(0, 0, vidPid);
    EXPECT_STREQ(vidPid, "00000000");
}

// The reject case passes dislikes 4 + 1, so the count word of its request must read 5.
TEST_F(ClientTest, EachOperationSendsItsRequestBytes) {
    struct Case {
        const char* name;
        std::function<void()> call;
        Bytes expected;
        bool pauses;
    };
    AdaptReply reply;
    const Case cases[] = {
        {"report", [] { adaptServerReport(kVidPid, kHidDid, 7, 255); },
         expectedRequest(0xA0, kVidPid, kHidDid, 7, 255, 0), true},
        {"query", [&reply] { adaptServerQuery(kVidPid, kHidDid, &reply); },
         expectedRequest(0xA1, kVidPid, kHidDid, 0, 0, 0), false},
        {"confirm", [] { adaptServerSend(kVidPid, kHidDid, 32, 0, 13); },
         expectedRequest(0xAA, kVidPid, kHidDid, 32, 0, 13), true},
        {"reject after dislikes 4", [] { adaptServerReject(kVidPid, kHidDid, 7, 255, 4 + 1); },
         expectedRequest(0xAB, kVidPid, kHidDid, 7, 255, 5), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Waiting for one request more than before ties the comparison to this case's own request,
        // not to one left by an earlier case.
        const size_t before = server.requestCount();
        const uint64_t took = elapsedMs(c.call);
        ASSERT_TRUE(server.waitForRequests(before + 1, kGenerousMs));
        EXPECT_EQ(lastRequest(), c.expected);
        // For the query this bound is 0, so only the three pausing operations are held to
        // kPausesMs.
        EXPECT_GE(took, c.pauses ? kPausesMs : 0);
    }
}

// value goes to setMisbehave, and stored says whether the device is put in the table first. The
// last five fields are the reply the client must leave.
struct QueryCase {
    const char* name;
    AdaptMisbehave misbehave;
    int32_t value;
    bool stored;
    int32_t result;
    uint8_t mouseMode;
    uint8_t keyboardMode;
    int32_t likes;
    int32_t dislikes;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class QueryOutcome : public ClientTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryOutcome, ReadsWhatArrivedAndZeroForTheRest) {
    const QueryCase& c = GetParam();
    // The stored device has modes 7 and 255, likes 12 and dislikes 4; the found cases expect these
    // back.
    if (c.stored) storeDevice(0x07, 0xff, 12, 4);
    server.setMisbehave(c.misbehave, c.value);
    AdaptReply reply;
    // Filling the reply with 0xee first means any field the client leaves unset fails the check
    // instead of passing as a chance zero.
    std::memset(&reply, 0xee, sizeof reply);

    const bool answered = adaptServerQuery(kVidPid, kHidDid, &reply);

    // Even a closed, short or late reply counts as answered; the fields checked next show what the
    // client made of it.
    ASSERT_TRUE(answered);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.mouseMode, c.mouseMode);
    EXPECT_EQ(reply.keyboardMode, c.keyboardMode);
    EXPECT_EQ(reply.likes, c.likes);
    EXPECT_EQ(reply.dislikes, c.dislikes);
}

// The closed, 20-byte and late cases all expect every field 0, so the client zeroes whatever did
// not arrive. other_result passes result 2 through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Replies, QueryOutcome,
    ::testing::Values(
        QueryCase{"found", AdaptMisbehave::none, 0, true, adaptFound, 7, 255, 12, 4},
        QueryCase{"unknown", AdaptMisbehave::none, 0, false, adaptUnknown, 0, 0, 0, 0},
        QueryCase{"other_result", AdaptMisbehave::otherResult, 2, true, 2, 7, 255, 12, 4},
        QueryCase{"closed_without_reply", AdaptMisbehave::closeWithoutReply, 0, true, 0, 0, 0, 0,
                  0},
        QueryCase{"only_20_bytes", AdaptMisbehave::shortReply, 0, true, 0, 0, 0, 0, 0},
        QueryCase{"modes_in_high_bytes", AdaptMisbehave::highByteModes, 0, true, adaptFound, 7, 255,
                  12, 4},
        QueryCase{"later_than_the_limit", AdaptMisbehave::lateReply, 60000, true, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// With highByteModes the mode word at reply offset 20 reads 0x00000105, yet the client reports
// mode 5: only its low byte is taken.
TEST_F(ClientTest, ModeSlotOf0x00000105ReadsMode5) {
    storeDevice(5, 5, 0, 0);
    server.setMisbehave(AdaptMisbehave::highByteModes);
    AdaptReply reply;
    ASSERT_TRUE(adaptServerQuery(kVidPid, kHidDid, &reply));
    Bytes raw(reinterpret_cast<uint8_t*>(&reply), reinterpret_cast<uint8_t*>(&reply) + 40);
    EXPECT_EQ(wordOf(raw, 20), 0x00000105);
    EXPECT_EQ(reply.mouseMode, 5);
    EXPECT_EQ(reply.keyboardMode, 5);
}

// The server answers only after 60000 ms. The query gives up at adaptReceiveTimeoutMs (500 ms
// here) and returns true with result 0.
TEST_F(ClientTest, ASilentServerEndsTheQueryAtTheReceiveLimit) {
    server.setMisbehave(AdaptMisbehave::lateReply, 60000);
    AdaptReply reply;
    bool answered = false;
    const uint64_t took = elapsedMs([&] { answered = adaptServerQuery(kVidPid, kHidDid, &reply); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(reply.result, 0);
    EXPECT_GE(took, static_cast<uint64_t>(adaptReceiveTimeoutMs));
    EXPECT_LT(took, 60000u);  // the server's reply never came into it
}

// Nothing listens on the closed port, so the query returns false. Descriptors and start-ups in
// force must match the counts from before, so this failure path closes its socket and undoes its
// start-up.
TEST_F(ClientTest, NoServerFailsTheQueryAndLeavesNoSocketOpen) {
    ClosedPort closed;
    adaptServerPort = closed.port();
    const int descriptors = openDescriptors();
    const int startups = platform::wsaStartupsInForce();
    AdaptReply reply;

    const bool answered = adaptServerQuery(kVidPid, kHidDid, &reply);

    EXPECT_FALSE(answered);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(platform::wsaStartupsInForce(), startups);
}

// A failed connect does not skip the pauses: each of the three calls still takes at least
// kPausesMs, and each leaves no socket and no start-up behind.
TEST_F(ClientTest, NoServerStillCostsReportConfirmAndRejectTheirPauses) {
    ClosedPort closed;
    adaptServerPort = closed.port();
    const int descriptors = openDescriptors();
    const int startups = platform::wsaStartupsInForce();
    const std::function<void()> calls[] = {
        [] { adaptServerReport(kVidPid, kHidDid, 1, 2); },
        [] { adaptServerSend(kVidPid, kHidDid, 1, 2, 3); },
        [] { adaptServerReject(kVidPid, kHidDid, 1, 2, 3); },
    };
    for (const auto& call : calls) {
        const uint64_t took = elapsedMs(call);
        EXPECT_GE(took, static_cast<uint64_t>(kPausesMs));
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_EQ(platform::wsaStartupsInForce(), startups);
    }
}

TEST_F(ClientTest, AnUnansweredConnectEndsAtTheConnectLimit) {
    // A listener whose accept queue is full drops new connection requests:
    // the connect neither succeeds nor fails until the client gives up.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(platform::bindTo(fd, htonl(INADDR_LOOPBACK), 0));
    // A backlog of 0 plus the four filler connections below fill the accept queue. The fillers'
    // own connect results are not checked.
    ASSERT_EQ(::listen(fd, 0), 0);
    const uint16_t port = platform::localPort(fd);
    std::vector<platform::Socket> fillers;
    for (int i = 0; i < 4; ++i) {
        platform::Socket s = platform::tcpOpenNonBlocking();
        platform::tcpConnectWithin(s, platform::makeAddress(htonl(INADDR_LOOPBACK), htons(port)),
                                   200);
        fillers.push_back(s);
    }
    adaptServerPort = port;
    AdaptReply reply;
    bool answered = true;

    const uint64_t took = elapsedMs([&] { answered = adaptServerQuery(kVidPid, kHidDid, &reply); });
    const uint64_t reportTook = elapsedMs([] { adaptServerReport(kVidPid, kHidDid, 1, 2); });

    EXPECT_FALSE(answered);
    // The query must wait out the 500 ms connect limit and still end well before kGenerousMs.
    EXPECT_GE(took, static_cast<uint64_t>(adaptConnectTimeoutMs));
    EXPECT_LT(took, static_cast<uint64_t>(kGenerousMs));
    // The report's send and receive fail at once after its connect gave up.
    EXPECT_LT(reportTook,
              static_cast<uint64_t>(adaptConnectTimeoutMs + kPausesMs + adaptReceiveTimeoutMs));
    for (platform::Socket s : fillers) platform::closeSocket(s);
    ::close(fd);
}

// One case refuses the start-up with an error number, and the other grants version 2.2 instead of
// 1.1. In both, nothing is sent, the query returns false, reject returns before its pauses, and no
// start-up stays in force.
TEST_F(ClientTest, AWinsockStartUpThatIsNotVersion11SendsNothing) {
    struct Case {
        const char* name;
        int error;
        uint16_t version;
    };
    const Case cases[] = {{"refused", 10091, 0}, {"version 2.2", 0, platform::MAKEWORD(2, 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::wsaSetStartupOutcome(c.error, c.version);
        const int startups = platform::wsaStartupsInForce();
        AdaptReply reply;

        const bool answered = adaptServerQuery(kVidPid, kHidDid, &reply);
        const uint64_t took = elapsedMs([] { adaptServerReject(kVidPid, kHidDid, 1, 2, 3); });

        EXPECT_FALSE(answered);
        EXPECT_LT(took, static_cast<uint64_t>(kPausesMs));  // ended before its pauses
        EXPECT_EQ(platform::wsaStartupsInForce(), startups);
        // The wait lets any stray connection reach the server before its accept count must still
        // be 0.
        platform::sleepMs(kQuietMs);
        EXPECT_EQ(server.connectionsAccepted(), 0u);
    }
}

// A query runs while a box link is open. The link keeps the same boxSocket afterwards and still
// answers a request, so the adaptation exchange leaves that socket alone.
TEST_F(ClientTest, AnExchangeLeavesTheBoxLinkUsable) {
    SubstituteBoxOptions options;
    options.uuid = 0x12345678;
    options.device = ExtDeviceParams{0x1a2b, 0x00ff, 0x0102, 0x0003, 1, 2};
    SubstituteBox box(options);
    ASSERT_TRUE(box.ok());
    // Clears any link state before the connect; the call at the end clears it again for the tests
    // that follow.
    boxResetForTest();
    boxReceiveTimeoutMs = 1000;
    ASSERT_EQ(boxConnect(htonl(INADDR_LOOPBACK), box.port(), options.uuid), boxOk);
    const platform::Socket linkSocket = boxSocket;
    AdaptReply reply;

    ASSERT_TRUE(adaptServerQuery(kVidPid, kHidDid, &reply));
    ExtDeviceParams record{};
    const int32_t result = boxExtDeviceParams(0, &record);

    EXPECT_EQ(result, boxOk);
    EXPECT_EQ(boxSocket, linkSocket);
    EXPECT_EQ(record.vid, 0x1a2b);
    boxResetForTest();
}

// Only adaptFound copies modes, likes and dislikes into the setting. adaptUnknown answers unknown,
// and any other result, such as 0, 2, -1 or 4, is unusable.
TEST(AdaptReadReply, TakesTheSettingOnlyWhenFound) {
    AdaptReply reply{};
    reply.mouseMode = 7;
    reply.keyboardMode = 255;
    reply.likes = 12;
    reply.dislikes = 4;
    StoredSetting setting;
    reply.result = adaptFound;
    ASSERT_EQ(adaptReadReply(reply, &setting), QueryAnswer::found);
    EXPECT_EQ(setting.mouseMode, 7);
    EXPECT_EQ(setting.keyboardMode, 255);
    EXPECT_EQ(setting.likes, 12);
    EXPECT_EQ(setting.dislikes, 4);
    reply.result = adaptUnknown;
    EXPECT_EQ(adaptReadReply(reply, &setting), QueryAnswer::unknown);
    for (int32_t other : {0, 2, -1, 4}) {
        reply.result = other;
        EXPECT_EQ(adaptReadReply(reply, &setting), QueryAnswer::unusable);
    }
}

// The count wraps like 32-bit two's complement: INT32_MAX goes to INT32_MIN, and -1 goes to 0.
TEST(AdaptNextCount, WrapsIn32Bits) {
    EXPECT_EQ(adaptNextCount(0), 1);
    EXPECT_EQ(adaptNextCount(4), 5);
    EXPECT_EQ(adaptNextCount(INT32_MAX), INT32_MIN);
    EXPECT_EQ(adaptNextCount(-1), 0);
}

}  // namespace
