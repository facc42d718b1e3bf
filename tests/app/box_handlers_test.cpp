// The main dialog's box handlers against the substitute box on 127.0.0.1:
// connecting, the ping watch, test input and the box settings.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/zelvorn_dlg.h"
#include "boxlink/boxlink.h"
#include "framework/testing.h"
#include "platform/icmp_socket.h"
#include "substitute_box/substitute_box.h"

using fw::testing::DialogDriver;
using fw::testing::MessageBoxSeam;

namespace {

using Bytes = Datagram;

const char* const kConnectOk = "连接盒子OK";
const char* const kNoEcho = "无法连接盒子。请检测网络线缆是否连接。网卡IP是否在同一网段";
const char* const kPortUuid = "无法连接盒子。请检测Port号和UUID号是否与盒子一致";
const char* const kPingFailed = "无法连接到盒子。请检查主机IP与盒子是否同一网段\r\n";
const char* const kIpPortChanged =
    "IP/Port已修改，断电重启盒子后才生效\r\n可长按盒子上的按键恢复出厂设置的IP";
const char* const kVidPidLength =
    "VID/PID长度错误,例如要设置:\r\nVID=ABCD\r\nPID=1234\r\n则此处填写:ABCD1234";
const char* const kVidPidChanged =
    "修改成功，重启后生效\r\n\r\n可长按盒子上的按键恢复出厂设置的VIDPID";

// The controls that need a connected box.
const std::vector<int> kBoxControls = {IDC_SET_IP_PORT,     IDC_MOUSE_MOVE,  IDC_KEY_CLICK,
                                       IDC_SET_VID_PID,     IDC_MONITOR,     IDC_SET_MANUFACTURER,
                                       IDC_SET_SERIAL,      IDC_SET_PRODUCT, IDC_COPY_EXT_DEVICE,
                                       IDC_READ_EXT_DEVICE, IDC_AUTO_ADAPT,  IDC_CURVE_CORRECTION,
                                       IDC_MANUAL_ADAPT};

// Members are built in declaration order, so the driver d wraps an existing dialog. SetUp then
// points the dialog's fields at the substitute box. The box listens on a port of its own, so no
// test reaches a real device.
class BoxHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        fw::testing::application();
        // Called in SetUp and again in TearDown, so globals that tests change, such as
        // boxReceiveTimeoutMs and keyState, do not carry from one test to the next.
        boxResetForTest();
        // A reply returns at once, so a generous limit costs nothing and a
        // loaded machine still makes it; the one silent case lowers it.
        boxReceiveTimeoutMs = 2000;
        ASSERT_TRUE(box.ok());
        // Never the factory address: everything goes to the substitute box.
        d.setText(IDC_IPADDRESS, "127.0.0.1");
        d.setText(IDC_PORT, std::to_string(box.port()));
        d.setText(IDC_UUID, "12345678");
    }
    void TearDown() override {
        boxResetForTest();
        // Re-allows both ICMP kinds after tests that block them, so the ping path works in the
        // next test.
        platform::icmpSetAllowedKinds(true, true);
    }

    // True only if every control in kBoxControls is in the given state; one control differing
    // gives false.
    bool boxControlsEnabled(bool enabled) {
        for (int id : kBoxControls)
            if (d.enabled(id) != enabled) return false;
        return true;
    }
    // Requires exactly one message, the success text, then clears the seam so that later texts()
    // checks see only later boxes.
    void connectOk() {
        ASSERT_TRUE(d.click(IDC_CONNECT));
        ASSERT_EQ(seam.texts(), std::vector<std::string>{kConnectOk});
        seam.clear();
    }
    Bytes last() { return box.received().back(); }
    // The datagrams that a click made the box receive.
    std::vector<Bytes> sentBy(int id, size_t expected) {
        size_t before = box.receivedCount();
        EXPECT_TRUE(d.click(id));
        // Waits up to 2000 ms for the count to reach before + expected. The result is every
        // datagram from index before onward, so extra datagrams that arrived show up too; e.g.
        // before = 5, expected = 2 waits for 7 and returns received[5..].
        EXPECT_TRUE(box.waitForReceived(before + expected, 2000));
        auto all = box.received();
        return std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end());
    }
    // Sends WM_TIMER straight to the dialog, so the handler runs at once instead of after the
    // timer's interval.
    void timerTick(UINT_PTR id) { dlg.SendMessage(WM_TIMER, id); }

    SubstituteBox box;
    MessageBoxSeam seam;
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d{dlg};
};

// The onNext callback runs while the message box is still up. That shows the box controls are
// enabled only after the success message, not during it. IDC_SCREENSHOT is not a box control and
// stays disabled.
TEST_F(BoxHandlersTest, ConnectSucceedsAndEnablesTheBoxControlsAfterTheMessage) {
    ASSERT_TRUE(boxControlsEnabled(false));
    bool enabledDuringMessage = true;
    seam.onNext(
        [&](const fw::MessageBoxRecord&) { enabledDuringMessage = d.enabled(IDC_MOUSE_MOVE); });
    ASSERT_TRUE(d.click(IDC_CONNECT));
    EXPECT_EQ(seam.texts(), std::vector<std::string>{kConnectOk});
    EXPECT_FALSE(enabledDuringMessage);
    EXPECT_TRUE(boxControlsEnabled(true));
    EXPECT_FALSE(d.enabled(IDC_SCREENSHOT));
    // The connect datagram is 16 bytes: the UUID text read as hexadecimal at offset 0, the command
    // word at offset 12.
    Bytes connect = last();
    ASSERT_EQ(connect.size(), 16u);
    EXPECT_EQ(wordAt(connect, 0), 0x12345678u);
    EXPECT_EQ(wordAt(connect, 12), cmdConnect);
}

// Blocking ICMP makes connect fail before anything is sent, so boxContacted is false. With a wrong
// UUID, the datagram reaches the box but gets no answer, so only the wait limit ends it.
TEST_F(BoxHandlersTest, ConnectFailuresShowTheirMessageAndDisableTheBoxControls) {
    struct Case {
        const char* name;
        bool probeUsable;
        const char* uuid;
        const char* message;
        bool boxContacted;
        int limitMs;  // short where the box stays silent
    };
    const Case cases[] = {
        {"no echo answer", false, "12345678", kNoEcho, false, 2000},
        {"another UUID", true, "87654321", kPortUuid, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first restores the good UUID and limit and connects, so the failure is seen to
        // disable controls that were enabled.
        d.setText(IDC_UUID, "12345678");
        boxReceiveTimeoutMs = 2000;
        connectOk();  // an earlier success does not keep the controls enabled
        // Both ICMP kinds are set alike: all allowed or all blocked.
        platform::icmpSetAllowedKinds(c.probeUsable, c.probeUsable);
        d.setText(IDC_UUID, c.uuid);
        size_t before = box.receivedCount();
        boxReceiveTimeoutMs = c.limitMs;
        ASSERT_TRUE(d.click(IDC_CONNECT));
        EXPECT_EQ(seam.texts(), std::vector<std::string>{c.message});
        seam.clear();
        EXPECT_TRUE(boxControlsEnabled(false));
        // Compared for equality, so the no-echo case must also prove that no datagram left.
        EXPECT_EQ(box.receivedCount() > before, c.boxContacted);
        platform::icmpSetAllowedKinds(true, true);
    }
}

// A port above 65535 still reaches the box: the box's port + 65536 keeps the same low 16 bits. The
// UUID text is hexadecimal in either case, and only its first eight characters count.
TEST_F(BoxHandlersTest, ConnectReadsPortAndUuidAsTheBoxLinkConvertsThem) {
    struct Case {
        std::string port;
        uint32_t boxUuid;
        const char* uuidText;
    };
    const std::string p = std::to_string(box.port());
    const Case cases[] = {
        {std::to_string(box.port() + 65536), 0x12345678, "12345678"},  // low 16 bits
        {p, 0xabcd1234, "abcd1234"},                                   // either case
        {p, 0xabcd1234, "ABCD1234FFFF"},                               // first eight count
        {p, 0x5d5d5d59, ""},                                           // eight NULs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuidText);
        SubstituteBoxOptions options;
        options.port = box.port();
        options.uuid = c.boxUuid;
        {
            std::unique_ptr<SubstituteBox> other;
            // Only a UUID other than the default, which the fixture's box has, needs a box of its
            // own. It gets a free port (0), and the enclosing braces destroy it before the next
            // case.
            if (c.boxUuid != SubstituteBoxOptions{}.uuid) {
                // A box with this UUID on a port of its own.
                options.port = 0;
                other = std::make_unique<SubstituteBox>(options);
                d.setText(IDC_PORT, std::to_string(other->port()));
            } else {
                d.setText(IDC_PORT, c.port);
            }
            d.setText(IDC_UUID, c.uuidText);
            ASSERT_TRUE(d.click(IDC_CONNECT));
            EXPECT_EQ(seam.texts(), std::vector<std::string>{kConnectOk});
            seam.clear();
        }
    }
}

// The key click sends two datagrams, which advance the counter at offset 8. A new connect sends 0
// there again and clears the held key in keyState.
TEST_F(BoxHandlersTest, ConnectingAgainStartsTheCounterAfreshAndDropsHeldKeys) {
    connectOk();
    d.setText(IDC_HID_USAGE, "4");
    sentBy(IDC_KEY_CLICK, 2);
    connectOk();
    EXPECT_EQ(wordAt(last(), 8), 0u);
    EXPECT_EQ(keyState.keys[0], 0);
}

TEST_F(BoxHandlersTest, PingWatchRunsTimerOneAndWritesTheOutcome) {
    // Each click toggles the check box, so three clicks leave it ticked with timer 1 running.
    for (int i = 0; i < 3; ++i) d.click(IDC_PING);  // ticked, cleared, ticked
    EXPECT_TRUE(d.checked(IDC_PING));
    EXPECT_TRUE(dlg.HasTimer(1));
    EXPECT_EQ(dlg.TimerInterval(1), 2500);

    timerTick(1);
    // Loopback answers at once with the kernel's default TTL.
    EXPECT_TRUE(std::regex_match(d.text(IDC_LOG), std::regex("网络畅通 延迟=[0-9]+ms TTL=64\r?\n")))
        << d.text(IDC_LOG);

    // With ICMP blocked, the next tick writes the failure line at the start of the log and shows
    // no message box.
    platform::icmpSetAllowedKinds(false, false);
    timerTick(1);
    EXPECT_EQ(d.text(IDC_LOG).find("无法连接到盒子"), 0u) << d.text(IDC_LOG);
    EXPECT_TRUE(seam.shown().empty());

    // Unticking kills timer 1.
    d.click(IDC_PING);
    EXPECT_FALSE(dlg.HasTimer(1));
}

// Timer 1 was never started here; sending WM_TIMER still runs the ping handler. The failure line,
// with its trailing \r\n, replaces the old log text rather than being appended.
TEST_F(BoxHandlersTest, PingFailureLineIsTheWholeLogText) {
    platform::icmpSetAllowedKinds(false, false);
    d.setText(IDC_LOG, "old text");
    timerTick(1);
    CString log;
    dlg.GetDlgItem(IDC_LOG)->GetWindowText(log);
    EXPECT_EQ(std::string(log), kPingFailed);
}

// Only the low 16 bits of each number count, read as signed. E.g. 40000 is 0x9C40, giving -25536,
// and 65535 gives -1. Leading digits are parsed ("12abc" gives 12), and text without digits gives
// 0. X sits at offset 20 and Y at 24 of a 72-byte datagram.
TEST_F(BoxHandlersTest, MouseMoveSendsTheLow16BitsOfEachNumber) {
    connectOk();
    struct Case {
        const char* text;
        int32_t sent;
    };
    const Case cases[] = {{"40000", -25536}, {"65535", -1},      {"-32768", -32768},
                          {"32767", 32767},  {"12abc", 12},      {"abc", 0},
                          {" -5", -5},       {"99999999999", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        d.setText(IDC_MOUSE_X, c.text);
        d.setText(IDC_MOUSE_Y, "-1");
        auto sent = sentBy(IDC_MOUSE_MOVE, 1);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), 72u);
        EXPECT_EQ(static_cast<int32_t>(wordAt(sent[0], 20)), c.sent);
        EXPECT_EQ(static_cast<int32_t>(wordAt(sent[0], 24)), -1);
    }
    EXPECT_TRUE(seam.shown().empty());
}

// A click sends a press, then a release whose 12 bytes from offset 16 are all zero. Usage 231
// turns into modifier bit 0x80 with no key, while other usages go to byte 18 as given. The leading
// number of "231(windows键)" is used, and empty text gives 0.
TEST_F(BoxHandlersTest, KeyClickPressesThenReleasesTheUsage) {
    connectOk();
    struct Case {
        const char* text;
        uint8_t pressModifiers;
        uint8_t pressKey0;
    };
    const Case cases[] = {{"231(windows键)", 0x80, 0}, {"4", 0, 4}, {"", 0, 0}, {"200", 0, 200}};
    uint32_t counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        d.setText(IDC_HID_USAGE, c.text);
        auto sent = sentBy(IDC_KEY_CLICK, 2);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0][16], c.pressModifiers);
        EXPECT_EQ(sent[0][18], c.pressKey0);
        EXPECT_EQ(Bytes(sent[1].begin() + 16, sent[1].end()), Bytes(12, 0));
        EXPECT_EQ(wordAt(sent[1], 8), wordAt(sent[0], 8) + 1);
        // The counter rises by one per datagram across clicks; the first case is skipped because
        // the connect datagrams came before it.
        if (counter != 0) {
            EXPECT_EQ(wordAt(sent[0], 8), counter + 1);
        }
        counter = wordAt(sent[1], 8);
    }
}

// The box controls are disabled before the message is shown, and they stay disabled. The 18-byte
// datagram carries the IP in address order at bytes 4 to 7.
TEST_F(BoxHandlersTest, SetIpPortDisablesTheBoxControlsBeforeItsMessage) {
    connectOk();
    d.setText(IDC_PORT, "70000");
    bool enabledDuringMessage = true;
    seam.onNext(
        [&](const fw::MessageBoxRecord&) { enabledDuringMessage = d.enabled(IDC_MOUSE_MOVE); });
    auto sent = sentBy(IDC_SET_IP_PORT, 1);
    EXPECT_EQ(seam.texts(), std::vector<std::string>{kIpPortChanged});
    EXPECT_FALSE(enabledDuringMessage);
    EXPECT_TRUE(boxControlsEnabled(false));
    ASSERT_EQ(sent[0].size(), 18u);
    EXPECT_EQ(Bytes(sent[0].begin() + 4, sent[0].begin() + 8), (Bytes{127, 0, 0, 1}));
    EXPECT_EQ(sent[0][16], 0x11);  // 70000 sends port 4464 = 0x1170
    EXPECT_EQ(sent[0][17], 0x70);
}

// With a silent box, each handler still sends its datagram but shows nothing and leaves the
// controls enabled. The 200 ms limit keeps the three waits short.
TEST_F(BoxHandlersTest, SettingsThatTheBoxDoesNotAnswerShowNothing) {
    connectOk();
    box.setMisbehave(SubstituteBox::Misbehave::NoReply);
    boxReceiveTimeoutMs = 200;
    d.setText(IDC_VID_PID, "ABCD1234");
    for (int id : {IDC_SET_IP_PORT, IDC_SET_VID_PID, IDC_CURVE_CORRECTION}) {
        SCOPED_TRACE(id);
        sentBy(id, 1);
        EXPECT_TRUE(seam.shown().empty());
        EXPECT_TRUE(boxControlsEnabled(true));
    }
    // The click ticked the curve check box, and the unanswered datagram does not undo that.
    EXPECT_TRUE(d.checked(IDC_CURVE_CORRECTION));  // keeps what the user gave it
}

// The text must be exactly eight bytes long; otherwise a message appears and nothing is sent.
// "ABCD1234" gives CD AB 34 12 at bytes 4 to 7: each four-digit half with its two bytes swapped.
// Lowercase gives the same bytes.
TEST_F(BoxHandlersTest, VidPidNeedsEightBytesOfText) {
    connectOk();
    struct Case {
        const char* text;
        const char* message;
        Bytes random;  // bytes 4 to 7 sent; empty: nothing sent
    };
    const Case cases[] = {
        {"ABCD1234", kVidPidChanged, {0xcd, 0xab, 0x34, 0x12}},
        {"abcd1234", kVidPidChanged, {0xcd, 0xab, 0x34, 0x12}},
        {"ABCD123", kVidPidLength, {}},
        {"ABCD12345", kVidPidLength, {}},
        {"", kVidPidLength, {}},
        // One Chinese character is two GBK bytes (D6 D0): converted as given.
        {"中123456", kVidPidChanged, {0x12, 0x89, 0x56, 0x34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        d.setText(IDC_VID_PID, c.text);
        size_t before = box.receivedCount();
        ASSERT_TRUE(d.click(IDC_SET_VID_PID));
        EXPECT_EQ(seam.texts(), std::vector<std::string>{c.message});
        seam.clear();
        if (c.random.empty()) {
            EXPECT_EQ(box.receivedCount(), before);
        } else {
            ASSERT_EQ(box.receivedCount(), before + 1);
            Bytes sent = last();
            EXPECT_EQ(wordAt(sent, 12), cmdSetVidPid);
            EXPECT_EQ(Bytes(sent.begin() + 4, sent.begin() + 8), c.random);
        }
    }
}

// The notice needs no connection, and the click sends the box nothing.
TEST_F(BoxHandlersTest, FirmwareUpgradeShowsItsNoticeWithoutABox) {
    ASSERT_TRUE(d.click(IDC_FIRMWARE_UPGRADE));
    EXPECT_EQ(seam.texts(), std::vector<std::string>{"此功能即将上线\r\n\r\n请先手动刷固件"});
    EXPECT_EQ(box.receivedCount(), 0u);
}

// When ticked, the word at offset 4 holds the algorithm row in its top byte and the slider
// position in its low byte. E.g. row 2, position 50 gives 0x02000032. Each case clicks twice, tick
// then clear, so the next case starts unticked.
TEST_F(BoxHandlersTest, CurveCorrectionSendsAlgorithmAndStrengthWhenTicked) {
    connectOk();
    auto* slider = static_cast<CSliderCtrl*>(dlg.GetDlgItem(IDC_CURVE_STRENGTH));
    struct Case {
        int row;
        int position;
        uint32_t ticked;
    };
    const Case cases[] = {{2, 50, 0x02000032}, {0, 0, 0}, {3, 100, 0x03000064}};
    for (const Case& c : cases) {
        d.pickRow(IDC_CURVE_ALGORITHM, c.row);
        slider->SetPos(c.position);
        EXPECT_EQ(wordAt(sentBy(IDC_CURVE_CORRECTION, 1)[0], 4), c.ticked);
        EXPECT_EQ(wordAt(sentBy(IDC_CURVE_CORRECTION, 1)[0], 4), 0u);  // cleared again
    }
    // No row selected: the algorithm byte is 0xFF.
    static_cast<CComboBox*>(dlg.GetDlgItem(IDC_CURVE_ALGORITHM))->SetCurSel(-1);
    slider->SetPos(7);
    EXPECT_EQ(wordAt(sentBy(IDC_CURVE_CORRECTION, 1)[0], 4), 0xff000007u);
    EXPECT_TRUE(seam.shown().empty());
}

// The value text updates when the slider repaints, not when SetPos is called, and it needs no
// connected box.
TEST_F(BoxHandlersTest, StrengthTextFollowsTheTrackbar) {
    auto* slider = static_cast<CSliderCtrl*>(dlg.GetDlgItem(IDC_CURVE_STRENGTH));
    for (int position : {73, 0, 100}) {
        slider->SetPos(position);
        d.widget(IDC_CURVE_STRENGTH)->repaint();
        EXPECT_EQ(d.text(IDC_CURVE_VALUE), std::to_string(position));
    }
    EXPECT_EQ(box.receivedCount(), 0u);  // moving it sends nothing
}

}  // namespace
