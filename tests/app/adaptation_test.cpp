// The three adaptation handlers end to end through the real dialog, against
// the substitute box (the attached device set by its options) and the
// substitute adaptation server, both on 127.0.0.1.
#include "adaptation/adaptation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/zelvorn_dlg.h"
#include "boxlink/boxlink.h"
#include "closed_port.h"
#include "framework/testing.h"
#include "substitute_adaptation_server/adaptation_server.h"
#include "substitute_box/substitute_box.h"

using fw::testing::DialogDriver;
using fw::testing::MessageBoxSeam;

namespace {

// Message texts are compared byte for byte with what the seam records, so each must match the
// dialog's own string exactly.
const char* const kConnectOk = "连接盒子OK";
const char* const kNoDeviceText = "键鼠接盒子上";
const char* const kAttachDevice = "请将要适配的键盘或者鼠标接盒子上呀！";
const char* const kBoth255 = "键盘鼠标解析模式不能都是255";
const char* const kMouseRange = "鼠标解析模式超出范围，取值范围[0,32]";
const char* const kKeyboardRange = "键盘解析模式超出范围,取值范围[0,32]";
const char* const kManualCaption = "当前键鼠能否正常使用";
const char* const kManualFailed = "适配失败，请尝试其他适配值";
const char* const kResultCaption = "适配结果";
const char* const kNotOnServer = "服务器中不存在,请手动适配";
const char* const kAutoCaption = "请选择适配结果";
const char* const kAutoFailed = "适配失败，请手动适配";
// A box without a caption of its own shows the application's name, which
// for the test program is its executable's base name.
const char* const kAppName = "app_tests";
// The type of the yes/no questions, with No as the default button. The seam gives the default
// unless answerNext says otherwise.
constexpr UINT kYesNoDefaultNo = MB_YESNO | MB_DEFBUTTON2;
// Matches the "12345678" that connect types into IDC_UUID.
constexpr uint32_t kUuid = 0x12345678;
// How long a test spins the message loop after a click that should do nothing, so a late message
// or connection would still be seen.
constexpr int kQuietMs = 300;

// Builds the manual question with its \r\n breaks and a tab before each value; manualQuestion(5,
// 255) puts "5" and "255" after the two labels.
std::string manualQuestion(int mouse, int keyboard) {
    return "强制设置：\r\n\r\n鼠标解析模式=\t" + std::to_string(mouse) + "\r\n键盘解析模式=\t" +
           std::to_string(keyboard) + "\r\n\r\n\r\n键鼠能正常工作吗？等5秒后尝试\r\n";
}

// Same layout as the manual question, with a different first line and the stored likes and
// dislikes after tabs at the end.
std::string autoQuestion(int mouse, int keyboard, int likes, int dislikes) {
    return "服务器上已存在此设备配置\r\n鼠标解析模式=\t" + std::to_string(mouse) +
           "\r\n键盘解析模式=\t" + std::to_string(keyboard) +
           "\r\n\r\n\r\n键鼠能正常工作吗？等5秒后尝试\r\n\r\n\r\n点赞:\t" + std::to_string(likes) +
           "\t倒赞:\t" + std::to_string(dislikes);
}

// vid 0x1A2B, pid 0x00FF, hid 0x0003, did 0x0102; modes the box had before.
ExtDeviceParams attached() { return ExtDeviceParams{0x1a2b, 0x00ff, 0x0102, 0x0003, 0x11, 0x22}; }
// ExtDeviceParams takes did before hid, while withIds takes hid before did. So withIds(0, 0, 0, 1)
// sets did 1, and the read shows it last: "0000-0000-0000-0001". The modes stay 0x11 and 0x22.
ExtDeviceParams withIds(uint16_t vid, uint16_t pid, uint16_t hid, uint16_t did) {
    return ExtDeviceParams{vid, pid, did, hid, 0x11, 0x22};
}

class AdaptationTest : public ::testing::Test {
protected:
    // The box and the server address are globals shared across tests, so each test resets the box
    // and points the adaptation calls at this server on port 0. TearDown puts the port back to
    // kAdaptServerPort.
    void SetUp() override {
        fw::testing::application();
        boxResetForTest();
        // The box answers at once: a generous limit costs nothing and a
        // loaded machine makes it. silenceTheBox() shortens it.
        boxReceiveTimeoutMs = 2000;
        ASSERT_TRUE(server.ok());
        adaptServerAddress = htonl(INADDR_LOOPBACK);
        adaptServerPort = server.port();
        // Never the factory address: everything goes to the substitute box.
        d.setText(IDC_IPADDRESS, "127.0.0.1");
    }
    void TearDown() override {
        boxResetForTest();
        adaptServerPort = kAdaptServerPort;
    }

    // Starts the box with `device` attached and connects the dialog to it.
    // From now on the box reads commands and answers none; a receive gives
    // up soon, as only silence is to be shown.
    void silenceTheBox() {
        // Uses box, so it must come after connect.
        box->setMisbehave(SubstituteBox::Misbehave::NoReply);
        boxReceiveTimeoutMs = 200;
    }
    // Each call replaces the box with a new one. The connect click must show only the OK message,
    // and clearing the seam leaves each test its own messages alone.
    void connect(const ExtDeviceParams& device) {
        SubstituteBoxOptions options;
        options.uuid = kUuid;
        options.device = device;
        box = std::make_unique<SubstituteBox>(options);
        ASSERT_TRUE(box->ok());
        d.setText(IDC_PORT, std::to_string(box->port()));
        d.setText(IDC_UUID, "12345678");
        ASSERT_TRUE(d.click(IDC_CONNECT));
        ASSERT_EQ(seam.texts(), std::vector<std::string>{kConnectOk});
        seam.clear();
    }
    void setModes(const std::string& mouse, const std::string& keyboard) {
        d.setText(IDC_MOUSE_MODE, mouse);
        d.setText(IDC_KEYBOARD_MODE, keyboard);
    }
    // Counts the datagrams taken as parameter writes: word 12 is cmdExtDeviceParams and word 4 is
    // 1. Datagrams under 16 bytes are skipped first, so reading the word at offset 12 stays inside
    // the datagram.
    size_t boxWrites() const {
        size_t writes = 0;
        for (const Datagram& g : box->received())
            if (g.size() >= 16 && wordAt(g, 12) == cmdExtDeviceParams && wordAt(g, 4) == 1)
                ++writes;
        return writes;
    }
    // The keys are those attached() yields: vid 1a2b with pid 00ff gives "1a2b00ff", and hid 0003
    // with did 0102 gives "00030102".
    void storeOnServer(int32_t mouse, int32_t keyboard, int32_t likes, int32_t dislikes) {
        server.putDevice({"1a2b00ff", "00030102", mouse, keyboard, likes, dislikes});
    }
    // Decodes every request the server kept, up to the 64 it holds.
    std::vector<AdaptRequest> serverGot() const {
        std::vector<AdaptRequest> out;
        for (const LoggedRequest& r : server.requests()) out.push_back(r.fields());
        return out;
    }

    std::unique_ptr<SubstituteBox> box;
    // Keeps the requests of one test: a handful.
    SubstituteAdaptationServer server{AdaptServerOptions{0, {}, 64}};
    MessageBoxSeam seam;
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d{dlg};
};

// ---- reading the device ---------------------------------------------------

TEST_F(AdaptationTest, ReadShowsTheDeviceIdentity) {
    // The text reads vid-pid-hid-did in lowercase hex. All-zero ids show kNoDeviceText and ask for
    // a device, while a did of 1 alone counts as attached. Each case connects to a new box, and
    // reading never writes.
    struct Case {
        const char* name;
        ExtDeviceParams device;
        const char* text;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"attached", attached(), "1a2b-00ff-0003-0102", {}},
        {"none attached", withIds(0, 0, 0, 0), kNoDeviceText, {kAttachDevice}},
        {"only did", withIds(0, 0, 0, 1), "0000-0000-0000-0001", {}},
        {"all ffff", withIds(0xffff, 0xffff, 0xffff, 0xffff), "ffff-ffff-ffff-ffff", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.device);

        ASSERT_TRUE(d.click(IDC_READ_EXT_DEVICE));

        EXPECT_EQ(d.text(IDC_EXT_DEVICE), c.text);
        EXPECT_EQ(seam.texts(), c.messages);
        EXPECT_EQ(boxWrites(), 0u);
        seam.clear();
    }
}

// The first read fills the text. After silencing, the second read still sends one datagram, but it
// gives up and leaves the old text, with no message.
TEST_F(AdaptationTest, AFailedReadKeepsTheTextAndShowsNothing) {
    connect(attached());
    ASSERT_TRUE(d.click(IDC_READ_EXT_DEVICE));
    silenceTheBox();
    const size_t before = box->receivedCount();

    ASSERT_TRUE(d.click(IDC_READ_EXT_DEVICE));

    EXPECT_EQ(box->receivedCount(), before + 1);
    EXPECT_EQ(d.text(IDC_EXT_DEVICE), "1a2b-00ff-0003-0102");
    EXPECT_TRUE(seam.texts().empty());
}

// ---- manual adaptation ----------------------------------------------------

TEST_F(AdaptationTest, ManualRefusesModesInTheirOrderAndWritesNothing) {
    struct Case {
        const char* name;
        const char* mouse;
        const char* keyboard;
        const char* message;
    };
    // Both at 255 is checked first, then the mouse range, then the keyboard range: mouse -1 with
    // keyboard 40 reports the mouse. Mouse 255 passes the mouse check, so keyboard 40 is what gets
    // reported. A value beyond 32 bits is out of range.
    const Case cases[] = {
        {"both 255", "255", "255", kBoth255},
        {"mouse -1 before an out-of-range keyboard", "-1", "40", kMouseRange},
        {"mouse 33", "33", "0", kMouseRange},
        {"mouse beyond 32 bits", "99999999999", "0", kMouseRange},
        {"keyboard 40 with mouse 255", "255", "40", kKeyboardRange},
        {"keyboard -5", "0", "-5", kKeyboardRange},
    };
    connect(attached());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each time, so the expected text afterwards proves the read step ran before the
        // modes were checked.
        d.setText(IDC_EXT_DEVICE, "");
        setModes(c.mouse, c.keyboard);

        ASSERT_TRUE(d.click(IDC_MANUAL_ADAPT));

        EXPECT_EQ(d.text(IDC_EXT_DEVICE), "1a2b-00ff-0003-0102");  // the read step ran
        ASSERT_EQ(seam.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(seam.shown()[0].caption, kAppName);
        EXPECT_EQ(seam.shown()[0].type, MB_OK);  // no icon
        EXPECT_EQ(boxWrites(), 0u);
        seam.clear();
    }
}

// The mode fields as the dialog starts hit the both-255 refusal.
TEST_F(AdaptationTest, ManualRefusesTheModesTheDialogStartsWith) {
    connect(attached());
    ASSERT_TRUE(d.click(IDC_MANUAL_ADAPT));
    EXPECT_EQ(seam.texts(), std::vector<std::string>{kBoth255});
}

TEST_F(AdaptationTest, ManualWritesAcceptedModesAndOnNoKeepsThem) {
    struct Case {
        const char* name;
        const char* mouse;
        const char* keyboard;
        int mouseMode;
        int keyboardMode;
    };
    // An empty mouse field counts as 0, and 32 and 255 are accepted at the edges.
    const Case cases[] = {
        {"32 and 255", "32", "255", 32, 255},
        {"empty mouse counts as 0", "", "7", 0, 7},
        {"255 and 0", "255", "0", 255, 0},
    };
    connect(attached());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setModes(c.mouse, c.keyboard);
        ExtDeviceParams inBoxWhileAsked{};
        // Records the box's modes while the question is up, proving they were written before
        // asking.
        seam.onNext([&](const fw::MessageBoxRecord&) { inBoxWhileAsked = box->device(); });

        ASSERT_TRUE(d.click(IDC_MANUAL_ADAPT));  // the seam answers No, the default

        ASSERT_EQ(seam.shown().size(), 2u);
        EXPECT_EQ(seam.shown()[0].text, manualQuestion(c.mouseMode, c.keyboardMode));
        EXPECT_EQ(seam.shown()[0].caption, kManualCaption);
        EXPECT_EQ(seam.shown()[0].type, kYesNoDefaultNo);
        EXPECT_EQ(seam.shown()[1].text, kManualFailed);
        EXPECT_EQ(seam.shown()[1].caption, kResultCaption);
        EXPECT_EQ(seam.shown()[1].type, MB_OK);
        EXPECT_EQ(inBoxWhileAsked.mouseMode, c.mouseMode);
        EXPECT_EQ(inBoxWhileAsked.keyboardMode, c.keyboardMode);
        EXPECT_EQ(box->device().mouseMode, c.mouseMode);  // No leaves them in the box
        EXPECT_EQ(box->device().keyboardMode, c.keyboardMode);
        seam.clear();
    }
    // Answering No never reaches the server.
    EXPECT_EQ(server.connectionsAccepted(), 0u);
}

// Yes sends the report with count 0, then the confirm with count 1, so the stored device ends with
// likes 1.
TEST_F(AdaptationTest, ManualYesReportsThenConfirmsWithOneLike) {
    connect(attached());
    setModes("5", "255");
    seam.answerNext(IDYES);

    ASSERT_TRUE(d.click(IDC_MANUAL_ADAPT));

    EXPECT_EQ(seam.texts(), std::vector<std::string>{manualQuestion(5, 255)});
    const auto got = serverGot();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].op, adaptOpManual);
    EXPECT_EQ(std::string(got[0].vidPidText, 8), "1a2b00ff");
    EXPECT_EQ(std::string(got[0].hidDidText, 8), "00030102");
    EXPECT_EQ(got[0].mouseMode, 5);
    EXPECT_EQ(got[0].keyboardMode, 255);
    EXPECT_EQ(got[0].count, 0);
    EXPECT_EQ(got[1].op, adaptOpConfirm);
    EXPECT_EQ(got[1].count, 1);
    StoredDevice stored;
    ASSERT_TRUE(server.findDevice("1a2b00ff", "00030102", &stored));
    EXPECT_EQ(stored.mouseMode, 5);
    EXPECT_EQ(stored.likes, 1);
}

// The read step's message is answered OK and the flow goes on, with key texts of eight zeros in
// both requests.
TEST_F(AdaptationTest, ManualWithoutADeviceGoesOnWithZeroKeys) {
    connect(withIds(0, 0, 0, 0));
    setModes("3", "255");
    seam.answerNext(IDOK);  // the read step's message
    seam.answerNext(IDYES);

    ASSERT_TRUE(d.click(IDC_MANUAL_ADAPT));

    EXPECT_EQ(seam.texts(), (std::vector<std::string>{kAttachDevice, manualQuestion(3, 255)}));
    EXPECT_EQ(box->device().mouseMode, 3);
    const auto got = serverGot();
    ASSERT_EQ(got.size(), 2u);
    for (const AdaptRequest& r : got) {
        EXPECT_EQ(std::string(r.vidPidText, 8), "00000000");
        EXPECT_EQ(std::string(r.hidDidText, 8), "00000000");
    }
}

// A silent box ends the flow at the read step: no question, no write.
TEST_F(AdaptationTest, ManualEndsSilentlyWhenTheBoxDoesNotAnswer) {
    connect(attached());
    setModes("3", "255");
    silenceTheBox();

    ASSERT_TRUE(d.click(IDC_MANUAL_ADAPT));

    EXPECT_TRUE(seam.texts().empty());
    EXPECT_EQ(boxWrites(), 0u);
}

// ---- automatic adaptation -------------------------------------------------

TEST_F(AdaptationTest, AutoContactsNothingWithoutADeviceToLookUp) {
    struct Case {
        const char* name;
        ExtDeviceParams device;
        bool boxSilent;
    };
    // Zero VID and PID count as nothing to look up even with hid and did set, and a silent box
    // gives no ids at all. Neither case may connect to the server, write, or show anything, as
    // checked after kQuietMs.
    const Case cases[] = {
        {"no VID and PID", withIds(0, 0, 0x0003, 0x0102), false},
        {"the box does not answer", attached(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.device);
        storeOnServer(7, 255, 12, 4);
        if (c.boxSilent) silenceTheBox();
        const size_t accepted = server.connectionsAccepted();

        ASSERT_TRUE(d.click(IDC_AUTO_ADAPT));

        fw::testing::spin(kQuietMs);
        EXPECT_TRUE(seam.texts().empty());
        EXPECT_EQ(server.connectionsAccepted(), accepted);
        EXPECT_EQ(boxWrites(), 0u);
    }
}

// One query and an unknown result: the message carries the application's caption, and the box
// keeps its old mode 0x11.
TEST_F(AdaptationTest, AutoUnknownDeviceAsksForManualAdaptation) {
    connect(attached());

    ASSERT_TRUE(d.click(IDC_AUTO_ADAPT));

    ASSERT_EQ(seam.texts(), std::vector<std::string>{kNotOnServer});
    EXPECT_EQ(seam.shown()[0].caption, kAppName);
    EXPECT_EQ(seam.shown()[0].type, MB_OK);
    EXPECT_EQ(boxWrites(), 0u);
    EXPECT_EQ(box->device().mouseMode, 0x11);
    const auto got = serverGot();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].op, adaptOpQuery);
}

TEST_F(AdaptationTest, AutoWithoutAUsableAnswerShowsNothing) {
    struct Case {
        const char* name;
        AdaptMisbehave misbehave;
        int32_t value;
    };
    // Result word 2, a close with no reply, and a 20-byte reply are all unusable. Each case still
    // reaches the server once, and then nothing is shown or written.
    const Case cases[] = {
        {"result 2", AdaptMisbehave::otherResult, 2},
        {"closed without a reply", AdaptMisbehave::closeWithoutReply, 0},
        {"only 20 bytes", AdaptMisbehave::shortReply, 0},
    };
    connect(attached());
    storeOnServer(7, 255, 12, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setMisbehave(c.misbehave, c.value);
        const size_t before = server.requestCount();

        ASSERT_TRUE(d.click(IDC_AUTO_ADAPT));

        EXPECT_EQ(server.requestCount(), before + 1);
        EXPECT_TRUE(seam.texts().empty());
        EXPECT_EQ(boxWrites(), 0u);
    }
}

TEST_F(AdaptationTest, AutoWithNoServerShowsNothing) {
    connect(attached());
    // A port where nothing listens: the query's connect is refused.
    test_support::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    adaptServerPort = closed.port();

    ASSERT_TRUE(d.click(IDC_AUTO_ADAPT));

    EXPECT_TRUE(seam.texts().empty());
    EXPECT_EQ(boxWrites(), 0u);
}

// answer is the seam's reply to the question. op and count are what the second request must carry:
// likes + 1 after Yes and dislikes + 1 after No, with INT32_MAX + 1 expected as INT32_MIN.
struct AutoCase {
    const char* name;
    int32_t likes;
    int32_t dislikes;
    int answer;
    uint8_t op;
    int32_t count;
    std::vector<std::string> after;  // messages after the question
};
// gtest prints the parameter by its name in failure output.
void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class AutoAnswer : public AdaptationTest, public ::testing::WithParamInterface<AutoCase> {};

// The stored modes are written before the question and stay whatever the answer. The follow-up
// request carries those modes and the new count: 12 likes with Yes confirms 13, and 4 dislikes
// with No rejects 5 and shows kAutoFailed.
TEST_P(AutoAnswer, WritesTheStoredModesAndConfirmsOrRejects) {
    const AutoCase& c = GetParam();
    connect(attached());
    storeOnServer(7, 255, c.likes, c.dislikes);
    ExtDeviceParams inBoxWhileAsked{};
    seam.onNext([&](const fw::MessageBoxRecord&) { inBoxWhileAsked = box->device(); });
    seam.answerNext(c.answer);

    ASSERT_TRUE(d.click(IDC_AUTO_ADAPT));

    ASSERT_EQ(seam.shown().size(), 1 + c.after.size());
    EXPECT_EQ(seam.shown()[0].text, autoQuestion(7, 255, c.likes, c.dislikes));
    EXPECT_EQ(seam.shown()[0].caption, kAutoCaption);
    EXPECT_EQ(seam.shown()[0].type, kYesNoDefaultNo);
    for (size_t i = 0; i < c.after.size(); ++i) {
        EXPECT_EQ(seam.shown()[i + 1].text, c.after[i]);
        EXPECT_EQ(seam.shown()[i + 1].caption, kResultCaption);
    }
    EXPECT_EQ(inBoxWhileAsked.mouseMode, 7);
    EXPECT_EQ(inBoxWhileAsked.keyboardMode, 255);
    EXPECT_EQ(box->device().mouseMode, 7);  // stays, whatever the answer
    const auto got = serverGot();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].op, c.op);
    EXPECT_EQ(std::string(got[1].vidPidText, 8), "1a2b00ff");
    EXPECT_EQ(std::string(got[1].hidDidText, 8), "00030102");
    EXPECT_EQ(got[1].mouseMode, 7);
    EXPECT_EQ(got[1].keyboardMode, 255);
    EXPECT_EQ(got[1].count, c.count);
}

// Each instance is named after its case, as in
// Answers/AutoAnswer.WritesTheStoredModesAndConfirmsOrRejects/yes_confirms.
INSTANTIATE_TEST_SUITE_P(
    Answers, AutoAnswer,
    ::testing::Values(
        AutoCase{"yes_confirms", 12, 4, IDYES, adaptOpConfirm, 13, {}},
        AutoCase{"no_rejects", 12, 4, IDNO, adaptOpReject, 5, {kAutoFailed}},
        AutoCase{"likes_wrap", INT32_MAX, 0, IDYES, adaptOpConfirm, INT32_MIN, {}},
        AutoCase{"dislikes_wrap", 0, INT32_MAX, IDNO, adaptOpReject, INT32_MIN, {kAutoFailed}}),
    [](const ::testing::TestParamInfo<AutoCase>& info) { return info.param.name; });

// Manual adaptation refuses modes above 32, but the automatic path writes what the server sent.
// The box ends with 200 and 5, the low bytes of the two slots.
TEST_F(AdaptationTest, AutoWritesTheServersModesWithoutARangeTest) {
    connect(attached());
    storeOnServer(200, 5, 0, 0);
    server.setMisbehave(AdaptMisbehave::highByteModes);  // slots 0x000001c8 and 0x00000105

    ASSERT_TRUE(d.click(IDC_AUTO_ADAPT));

    ASSERT_FALSE(seam.shown().empty());
    EXPECT_EQ(seam.shown()[0].text, autoQuestion(200, 5, 0, 0));
    EXPECT_EQ(box->device().mouseMode, 200);
    EXPECT_EQ(box->device().keyboardMode, 5);
}

}  // namespace
