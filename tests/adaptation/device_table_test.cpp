// The substitute adaptation server's table on its own: which device makes
// room when it is full, the key texts it refuses, and the line shown for a
// request, which never hands a peer's bytes to a terminal raw.
#include "substitute_adaptation_server/device_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "raw_peer.h"
#include "substitute_adaptation_server/request_log.h"

using namespace adaptation_test;

namespace {

const char* const kHidDid = "00030102";
const char* const kRefused = ": refused, key texts are not 8 lowercase hex digits";

// A 40-byte request with mouse 3, keyboard 255 and count 1 for the given key texts; hidDid is
// kHidDid unless given.
Bytes request(uint8_t op, const std::string& vidPid, const std::string& hidDid = kHidDid) {
    return expectedRequest(op, vidPid.c_str(), hidDid.c_str(), 3, 255, 1);
}

// The result word at reply offset 28, or -1 when the reply is not exactly 40 bytes.
int32_t resultOf(DeviceTable& table, const Bytes& r) {
    const Bytes reply = table.answer(r.data(), r.size(), AdaptMisbehave::none, 0);
    return reply.size() == 40 ? wordOf(reply, 28) : -1;
}

// A table of 3 is filled by three reports, one action runs, then a fourth report must evict one
// device. The action counts as use of aaaa0001, moving eviction to aaaa0002, when a request or a
// fresh put names it. The server's own find, requests for other devices, refused key texts and
// unknown ops do not count.
TEST(DeviceTableRoom, TheLeastRecentlyUsedDeviceMakesRoom) {
    struct Case {
        const char* name;
        std::function<void(DeviceTable&)> between;
        const char* evicted;
    };
    const auto ask = [](uint8_t op, const char* vidPid) {
        return [op, vidPid](DeviceTable& t) { resultOf(t, request(op, vidPid)); };
    };
    const Case cases[] = {
        {"no use", [](DeviceTable&) {}, "aaaa0001"},
        {"query", ask(adaptOpQuery, "aaaa0001"), "aaaa0002"},
        {"report", ask(adaptOpManual, "aaaa0001"), "aaaa0002"},
        {"confirm", ask(adaptOpConfirm, "aaaa0001"), "aaaa0002"},
        {"reject", ask(adaptOpReject, "aaaa0001"), "aaaa0002"},
        {"seeded again",
         [](DeviceTable& t) {
             t.put({"aaaa0001", kHidDid, 1, 2, 0, 0});
         },
         "aaaa0002"},
        {"looked at by the server", [](DeviceTable& t) { t.find("aaaa0001", kHidDid); },
         "aaaa0001"},
        {"query of another device", ask(adaptOpQuery, "bbbb0001"), "aaaa0001"},
        {"reject of another device", ask(adaptOpReject, "bbbb0001"), "aaaa0001"},
        {"refused report", ask(adaptOpManual, "AAAA0001"), "aaaa0001"},
        {"unknown op", ask(0x42, "aaaa0001"), "aaaa0001"},
    };
    const char* const keys[] = {"aaaa0001", "aaaa0002", "aaaa0003", "aaaa0004"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTable table(3);
        // Each device's first report answers 1 and takes a free place.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(resultOf(table, request(adaptOpManual, keys[i])), 1);

        c.between(table);
        EXPECT_EQ(resultOf(table, request(adaptOpManual, keys[3])), adaptFound);

        EXPECT_EQ(table.size(), 3u);
        for (const char* key : keys)
            EXPECT_EQ(table.find(key, kHidDid) != nullptr, std::string(key) != c.evicted) << key;
    }
}

// 3 × kCapacity distinct keys from 00000000 upward overflow the table many times. It stays at
// kCapacity, and a new device still gets found for report, confirm and query.
TEST(DeviceTableRoom, AFloodOfMadeUpReportsDoesNotLockOutTheNextDevice) {
    DeviceTable table;
    char key[9];
    for (unsigned i = 0; i < 3 * DeviceTable::kCapacity; ++i) {
        std::snprintf(key, sizeof key, "%08x", i);
        resultOf(table, request(adaptOpManual, key));
    }
    ASSERT_EQ(table.size(), DeviceTable::kCapacity);

    EXPECT_EQ(resultOf(table, request(adaptOpManual, "1a2b00ff")), adaptFound);
    EXPECT_EQ(resultOf(table, request(adaptOpConfirm, "1a2b00ff")), adaptFound);
    EXPECT_EQ(resultOf(table, request(adaptOpQuery, "1a2b00ff")), adaptFound);
    EXPECT_EQ(table.size(), DeviceTable::kCapacity);
}

// Uppercase, non-hex, space, NUL, control and high bytes in either key slot, under each of the
// four ops, all answer 0. The one stored device keeps its modes and counts, and the table keeps
// its size.
TEST(DeviceTableRefusal, KeyTextsOtherThanEightLowercaseHexDigitsLeaveTheTableAlone) {
    const std::string bad[] = {
        "1A2B00FF",       "1a2b00fg",
        "1a2b00f ",       std::string("1a2b\0\0ff", 8),
        "\x1b[2J\x1b]0;", "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8",
    };
    const uint8_t ops[] = {adaptOpManual, adaptOpQuery, adaptOpConfirm, adaptOpReject};
    DeviceTable table;
    table.put({"1a2b00ff", kHidDid, 7, 255, 12, 4});
    for (const std::string& key : bad) {
        for (uint8_t op : ops) {
            // printableBytes keeps the trace itself free of the raw bad bytes.
            SCOPED_TRACE(printableBytes(key.data(), key.size()) + " op " + std::to_string(op));
            EXPECT_EQ(resultOf(table, request(op, key)), 0);
            EXPECT_EQ(resultOf(table, request(op, "1a2b00ff", key)), 0);
        }
    }
    const StoredDevice* kept = table.find("1a2b00ff", kHidDid);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(kept->mouseMode, 7);
    EXPECT_EQ(kept->likes, 12);
    EXPECT_EQ(kept->dislikes, 4);
}

// Bytes outside printable ASCII show as \xNN, and so does a backslash (\x5c), so a peer cannot
// fake an escape. Refused key texts add kRefused, an unknown op shows its number, and a request
// under 40 bytes shows only its length.
TEST(RequestLine, ShowsPeerBytesOutsidePrintableAsciiEscaped) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string line;
    };
    const Case cases[] = {
        {"report", request(adaptOpManual, "1a2b00ff"),
         "report 1a2b00ff 00030102 mouse 3 keyboard 255 count 1"},
        {"terminal title and bell", request(adaptOpQuery, "\x1b]0;pw\x07\x9b"),
         "query \\x1b]0;pw\\x07\\x9b 00030102 mouse 3 keyboard 255 count 1" +
             std::string(kRefused)},
        {"nul, delete, backslash",
         request(adaptOpReject, "1a2b00ff", std::string("\0\x7f\\x41ab", 8)),
         "reject 1a2b00ff \\x00\\x7f\\x5cx41ab mouse 3 keyboard 255 count 1" +
             std::string(kRefused)},
        {"uppercase", request(adaptOpConfirm, "1A2B00FF"),
         "confirm 1A2B00FF 00030102 mouse 3 keyboard 255 count 1" + std::string(kRefused)},
        {"unknown op", request(0x42, "1a2b00ff"),
         "unknown op 0x42 1a2b00ff 00030102 mouse 3 keyboard 255 count 1"},
        {"incomplete", Bytes(39, 0x1b), "incomplete request of 39 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoggedRequest{c.bytes}.describe(), c.line);
    }
}

}  // namespace
