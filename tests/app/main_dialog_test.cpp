// The main dialog as it opens and as the user works its controls: defaults,
// rows, enabled controls, focus, bindings, box-control switching, typing
// rules, the dialog keys, tooltips, the window menu and the About box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <set>

#include "app/about_dlg.h"
#include "dlg_access.h"
#include "framework/testing.h"
#include "framework/widgets.h"

using fw::testing::DialogDriver;
using fw::testing::MessageBoxSeam;
using fw::testing::ModalSeam;

namespace {

// The thirteen controls that need a connected box.
const std::vector<int> kBoxControls = {IDC_SET_IP_PORT,     IDC_MOUSE_MOVE,  IDC_KEY_CLICK,
                                       IDC_SET_VID_PID,     IDC_MONITOR,     IDC_SET_MANUFACTURER,
                                       IDC_SET_SERIAL,      IDC_SET_PRODUCT, IDC_COPY_EXT_DEVICE,
                                       IDC_READ_EXT_DEVICE, IDC_AUTO_ADAPT,  IDC_CURVE_CORRECTION,
                                       IDC_MANUAL_ADAPT};
// Every other control with an id, the screenshot box IDC_SCREENSHOT aside.
const std::vector<int> kFreeControls = {IDC_CONNECT,
                                        IDC_PORT,
                                        IDC_UUID,
                                        IDC_PING,
                                        IDC_IPADDRESS,
                                        IDC_LOG,
                                        IDC_MOUSE_X,
                                        IDC_MOUSE_Y,
                                        IDC_HID_USAGE,
                                        IDC_VID_PID,
                                        IDC_SPARE_COMBO,
                                        IDC_TRACK_PANEL,
                                        IDC_CLEAR_TRACK,
                                        IDC_CLEAR_NET_TRACK,
                                        IDC_FIRMWARE_UPGRADE,
                                        IDC_LINK_NETWORK,
                                        IDC_MANUFACTURER,
                                        IDC_PRODUCT,
                                        IDC_SERIAL,
                                        IDC_MOUSE_MODE,
                                        IDC_KEYBOARD_MODE,
                                        IDC_EXT_DEVICE,
                                        IDC_LINK_UPGRADE,
                                        IDC_CURVE_TRACK_TEST,
                                        IDC_CURVE_STRENGTH,
                                        IDC_CURVE_VALUE,
                                        IDC_LINK_FEATURES,
                                        IDC_CAPTURE_INDEX,
                                        IDC_CAPTURE,
                                        IDC_RESOLUTION,
                                        IDC_RECORD_MP4,
                                        IDC_CURVE_ALGORITHM,
                                        IDC_COLOUR_FORMAT};
// Check boxes expected to start unticked; the list draws on both control sets and also takes
// IDC_SCREENSHOT, which belongs to neither.
const std::vector<int> kCheckBoxes = {IDC_PING, IDC_MONITOR, IDC_CURVE_CORRECTION, IDC_RECORD_MP4,
                                      IDC_SCREENSHOT};

// Long enough for a tip's 300 ms delay to have passed.
constexpr int kQuietMs = 600;

// Each test gets a fresh dialog member that has not been opened; tests that need its window wrap
// it in a DialogDriver first.
class MainDialogTest : public ::testing::Test {
protected:
    // Runs after the member dlg has been constructed, since fixture members are built in the
    // constructor before SetUp, and before each test body.
    void SetUp() override { fw::testing::application(); }
    // Left unopened on purpose: PanelFieldsAreEmptyUntilTheDialogOpens reads its fields without
    // ever creating a DialogDriver.
    Czelvorn上位机程序Dlg dlg;
};

TEST_F(MainDialogTest, OpensWithItsDefaults) {
    DialogDriver d(dlg);
    const std::vector<std::pair<int, std::string>> defaults = {{IDC_IPADDRESS, "192.168.8.88"},
                                                               {IDC_PORT, "16660"},
                                                               {IDC_UUID, "3E1B9A07"},
                                                               {IDC_MOUSE_X, "100"},
                                                               {IDC_MOUSE_Y, "100"},
                                                               {IDC_HID_USAGE, "231(windows键)"},
                                                               {IDC_MOUSE_MODE, "255"},
                                                               {IDC_KEYBOARD_MODE, "255"},
                                                               {IDC_CAPTURE_INDEX, "0"},
                                                               {IDC_CURVE_VALUE, "50"},
                                                               {IDC_LOG, ""},
                                                               {IDC_VID_PID, ""},
                                                               {IDC_EXT_DEVICE, ""},
                                                               {IDC_CAPTURE, "打开采集"}};
    // Each text is compared as a std::string, and the streamed id names the failing control.
    for (const auto& [id, text] : defaults) EXPECT_EQ(d.text(id), text) << "control " << id;

    // The cast assumes the item at IDC_CURVE_STRENGTH is a slider. Range 0 to 100 with the thumb
    // at 50 matches the curve value edit's default of "50".
    auto* slider = static_cast<CSliderCtrl*>(dlg.GetDlgItem(IDC_CURVE_STRENGTH));
    EXPECT_EQ(slider->GetRangeMin(), 0);
    EXPECT_EQ(slider->GetRangeMax(), 100);
    EXPECT_EQ(slider->GetPos(), 50);

    EXPECT_EQ(d.text(IDC_CURVE_ALGORITHM), "Bezier    -非实时");
    EXPECT_EQ(d.text(IDC_RESOLUTION), "采集输出分辨率");
    EXPECT_EQ(d.text(IDC_COLOUR_FORMAT), "MJPEG");
    // Each of the three filled combos starts on row 0, so its text equals its first row.
    for (int id : {IDC_CURVE_ALGORITHM, IDC_RESOLUTION, IDC_COLOUR_FORMAT}) {
        EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(id))->GetCurSel(), 0) << id;
    }
    // The spare combo has no rows; GetCurSel gives -1 when nothing is selected.
    EXPECT_TRUE(d.rows(IDC_SPARE_COMBO).empty());
    EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(IDC_SPARE_COMBO))->GetCurSel(), -1);
    for (int id : kCheckBoxes) EXPECT_FALSE(d.checked(id)) << id;
    // At open, focus starts on the connect button, which is the control that Escape in the last
    // key case is sent from.
    EXPECT_TRUE(d.hasFocus(IDC_CONNECT));
}

TEST_F(MainDialogTest, CombosReadInInsertionOrderDespiteSortedStyle) {
    DialogDriver d(dlg);
    // Rows must come back in the listed order. A sorted list would reorder them, for example
    // putting "Arm" before "Bezier".
    EXPECT_EQ(d.rows(IDC_CURVE_ALGORITHM),
              (std::vector<std::string>{"Bezier    -非实时", "Arm       -非实时", "RT-Bez    -实时",
                                        "RT-Arm    -实时"}));
    EXPECT_EQ(
        d.rows(IDC_RESOLUTION),
        (std::vector<std::string>{"采集输出分辨率", "1360x768@60", "1600x1200@60", "1280x1024@60",
                                  "1280x720@60", "1024x768@60", "800x600@60", "720x576@60",
                                  "720x480@60", "640x480@60", "1920x1080@60(USB3.0)"}));
    EXPECT_EQ(d.rows(IDC_COLOUR_FORMAT), (std::vector<std::string>{"MJPEG", "YUV422"}));

    // A pick reads as its row; a typed text that names no row reads -1.
    auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(IDC_RESOLUTION));
    // Row 10 is the last of the eleven resolution rows, the USB3.0 entry.
    d.pickRow(IDC_RESOLUTION, 10);
    EXPECT_EQ(combo->GetCurSel(), 10);
    // "NV12" matches neither "MJPEG" nor "YUV422", so the selection reads -1 even though the text
    // changed.
    d.setText(IDC_COLOUR_FORMAT, "NV12");
    EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(IDC_COLOUR_FORMAT))->GetCurSel(), -1);
}

TEST_F(MainDialogTest, BoxControlsAndScreenshotStartDisabledOthersEnabled) {
    DialogDriver d(dlg);
    // Before any connection, the thirteen box controls and the screenshot box are disabled and
    // every free control is enabled.
    for (int id : kBoxControls) EXPECT_FALSE(d.enabled(id)) << id;
    EXPECT_FALSE(d.enabled(IDC_SCREENSHOT));
    for (int id : kFreeControls) EXPECT_TRUE(d.enabled(id)) << id;
}

TEST_F(MainDialogTest, EnableBoxControlsSwitchesTheThirteenAndAlwaysDisablesScreenshot) {
    DialogDriver d(dlg);
    // The order true, false, true covers both directions and checks that enabling again after a
    // disable works.
    for (bool enable : {true, false, true}) {
        // Enabling the screenshot box by hand first makes the check below prove that
        // EnableBoxControls disables it on every pass, not just that it kept its earlier state.
        dlg.GetDlgItem(IDC_SCREENSHOT)->EnableWindow(TRUE);  // as the monitor switch would
        dlg.EnableBoxControls(enable);
        for (int id : kBoxControls) EXPECT_EQ(d.enabled(id), enable) << id;
        EXPECT_FALSE(d.enabled(IDC_SCREENSHOT));
        // The switch does not touch the free controls on any pass.
        for (int id : kFreeControls) EXPECT_TRUE(d.enabled(id)) << id;
    }
    // Disabling keeps a tick: the monitor check box stays ticked.
    ASSERT_TRUE(d.click(IDC_MONITOR));
    ASSERT_TRUE(d.checked(IDC_MONITOR));
    dlg.EnableBoxControls(false);
    EXPECT_TRUE(d.checked(IDC_MONITOR));
    // Disabling turns off input only; the tick state survives it.
    EXPECT_FALSE(d.enabled(IDC_MONITOR));
}

TEST_F(MainDialogTest, MembersAreBoundOncePerWindowAndTheSpareOnesToNothing) {
    DialogDriver d(dlg);
    // The id must resolve to the very member object, and the member's handle must be the same
    // widget the driver finds for that id.
    for (const auto& [id, member] : DlgAccess::boundMembers(dlg)) {
        EXPECT_EQ(dlg.GetDlgItem(id), member) << id;
        EXPECT_EQ(member->GetSafeHwnd(), d.widget(id)) << id;
    }
    for (CWnd* member : DlgAccess::unboundMembers(dlg)) EXPECT_EQ(member->GetSafeHwnd(), nullptr);
    // A second exchange binds nothing anew.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(dlg.GetDlgItem(IDC_PORT), DlgAccess::boundMembers(dlg)[0].second);
    EXPECT_EQ(DlgAccess::trackPanel(dlg), dlg.GetDlgItem(IDC_TRACK_PANEL));
    // The panel rectangle is the client rectangle taken at open: origin 0,0 and the widget's width
    // and height.
    CRect panel = DlgAccess::trackPanelRect(dlg);
    EXPECT_EQ(panel.left, 0);
    EXPECT_EQ(panel.top, 0);
    EXPECT_EQ(panel.right, d.widget(IDC_TRACK_PANEL)->width());
    EXPECT_EQ(panel.bottom, d.widget(IDC_TRACK_PANEL)->height());
}

TEST_F(MainDialogTest, PanelFieldsAreEmptyUntilTheDialogOpens) {
    // With no driver the dialog is never opened, so there is no panel pointer and the rectangle is
    // null. The icon already exists before opening.
    EXPECT_EQ(DlgAccess::trackPanel(dlg), nullptr);
    EXPECT_TRUE(DlgAccess::trackPanelRect(dlg).IsRectNull());
    EXPECT_NE(DlgAccess::dialogIcon(dlg), nullptr);
}

TEST_F(MainDialogTest, DigitEditsRefuseOtherCharactersPlainEditsTakeThem) {
    DialogDriver d(dlg);
    // Digit-only edits drop every other character as it is typed: from "1a-2.b3 中" only 1, 2 and 3
    // survive, giving "123".
    for (int id : {IDC_MOUSE_MODE, IDC_KEYBOARD_MODE, IDC_CAPTURE_INDEX}) {
        d.setText(id, "");
        d.type(id, "1a-2.b3 中");
        EXPECT_EQ(d.text(id), "123") << id;
    }
    // Plain edits keep minus signs, letters and non-ASCII text exactly as typed.
    for (int id : {IDC_PORT, IDC_UUID, IDC_MOUSE_X, IDC_MOUSE_Y, IDC_HID_USAGE, IDC_VID_PID,
                   IDC_MANUFACTURER, IDC_LOG}) {
        d.setText(id, "");
        d.type(id, "-1a中");
        EXPECT_EQ(d.text(id), "-1a中") << id;
    }
    // Typing "abc" leaves this edit empty. Unlike the loops above, it is not cleared first, so the
    // check relies on its empty default.
    d.type(IDC_EXT_DEVICE, "abc");
    EXPECT_EQ(d.text(IDC_EXT_DEVICE), "");
}

TEST_F(MainDialogTest, EscapeAndEnterEndTheDialog) {
    // One key case: the control holding focus, the key pressed, and the result the dialog must end
    // with.
    struct Case {
        int focus;
        int key;
        INT_PTR result;
    };
    for (const Case& c :
         {Case{IDC_PORT, Qt::Key_Escape, IDCANCEL}, Case{IDC_PORT, Qt::Key_Return, IDOK},
          Case{IDC_LOG, Qt::Key_Return, IDOK}, Case{IDC_PING, Qt::Key_Enter, IDOK},
          Case{IDC_CONNECT, Qt::Key_Escape, IDCANCEL}}) {
        // A fresh dialog for each case, because every key here ends the dialog it is sent to.
        Czelvorn上位机程序Dlg dialog;
        DialogDriver d(dialog);
        d.setText(IDC_IPADDRESS, "127.0.0.1");
        // Escape must give IDCANCEL and Return or Enter must give IDOK, whether focus is in an
        // edit, the log or the ping check box.
        d.key(c.key, c.focus);
        EXPECT_TRUE(d.ended()) << c.focus;
        EXPECT_EQ(d.result(), c.result) << c.focus;
    }
}

TEST_F(MainDialogTest, EnterOnAPushButtonPressesItInsteadOfClosing) {
    DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    // The seam is set up before the key, so any message box the pressed button raises is recorded
    // by it.
    MessageBoxSeam boxes;
    d.key(Qt::Key_Return, IDC_FIRMWARE_UPGRADE);  // a push button: pressed, the dialog stays
    EXPECT_FALSE(d.ended());
}

TEST_F(MainDialogTest, TheCloseBoxEndsTheDialog) {
    DialogDriver d(dlg);
    // Closing the top-level window ends the dialog with IDCANCEL, the same result as Escape.
    d.window()->close();
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), IDCANCEL);
}

TEST_F(MainDialogTest, ButtonsWithoutWorkDoNothing) {
    DialogDriver d(dlg);
    MessageBoxSeam boxes;
    std::map<int, std::string> before;
    // Snapshots every free control's text so the check at the end can show the clicks changed
    // nothing.
    for (int id : kFreeControls) before[id] = d.text(id);
    // click must report success for both buttons, yet no box, timer or text change may follow.
    for (int id : {IDC_CLEAR_NET_TRACK, IDC_CURVE_TRACK_TEST}) EXPECT_TRUE(d.click(id));
    d.click(IDC_RECORD_MP4);
    // Typing into the spare combo changes its own text, which is why that combo is skipped in the
    // final comparison.
    d.type(IDC_SPARE_COMBO, "x");
    EXPECT_TRUE(boxes.shown().empty());
    // None of the actions above may start timers 1, 2 or 3.
    for (int id : {1, 2, 3}) EXPECT_FALSE(dlg.HasTimer(id));
    for (int id : kFreeControls) {
        if (id != IDC_SPARE_COMBO) {
            EXPECT_EQ(d.text(id), before[id]) << id;
        }
    }
}

TEST_F(MainDialogTest, MessageMapRoutesTwentyTwoEntries) {
    // The map holds 22 counted entries. The 17 click ids below plus the slider's custom-draw entry
    // account for 18; the others are not checked by id here.
    EXPECT_EQ(messageMapEntryCount(DlgAccess::messageMap(dlg)), 22);
    for (int id :
         {IDC_CONNECT, IDC_PING, IDC_MOUSE_MOVE, IDC_KEY_CLICK, IDC_SET_IP_PORT, IDC_SET_VID_PID,
          IDC_MONITOR, IDC_FIRMWARE_UPGRADE, IDC_CLEAR_TRACK, IDC_CLEAR_NET_TRACK,
          IDC_CURVE_TRACK_TEST, IDC_CURVE_CORRECTION, IDC_READ_EXT_DEVICE, IDC_MANUAL_ADAPT,
          IDC_AUTO_ADAPT, IDC_CAPTURE, IDC_SCREENSHOT}) {
        EXPECT_NE(dlg.FindMessageEntry(WM_COMMAND, BN_CLICKED, id), nullptr) << id;
    }
    EXPECT_NE(dlg.FindMessageEntry(WM_NOTIFY, NM_CUSTOMDRAW, IDC_CURVE_STRENGTH), nullptr);
    // IDC_SET_MANUFACTURER is a box control, but clicks on it have no map entry.
    EXPECT_EQ(dlg.FindMessageEntry(WM_COMMAND, BN_CLICKED, IDC_SET_MANUFACTURER), nullptr);
}

// --- tooltips

struct TipRow {
    int id;
    std::string text;
};

TEST_F(MainDialogTest, ThirtyFiveToolsWithTheirTextsAsRegistered) {
    DialogDriver d(dlg);
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    // The count of registered tools; the distinct-control count below must agree with it.
    EXPECT_EQ(tip.GetToolCount(), 35);
    const TipRow samples[] = {
        {IDC_IPADDRESS,
         "此处填写盒子的IP地址。需要与盒子显示屏上的一样，且电脑网卡处于同一网段。不要有IP冲突哦"
         "！"},
        {IDC_SET_IP_PORT, "修改盒子IP地址和端口号,重启后才生效"},
        {IDC_LINK_NETWORK, "软件连不上盒子点我看教程。"},
        {IDC_COLOUR_FORMAT,
         "设置采集卡输出色彩格式\r\nmjpeg:画质低，速度快\r\nYUV422:画质高，高配电脑"},
        {IDC_CURVE_ALGORITHM,
         "设置盒子硬件曲线修正算法，目前支持四种算法。带RT前缀的是实时算法。实时算法只保证最后一个"
         "点正常。\r\n非实时算法保证所有点正常，缺点是速度慢。\r\n该算法只影响move函数"},
    };
    // Tool texts are looked up by the control's widget, not by its id.
    for (const TipRow& row : samples) EXPECT_EQ(tip.ToolText(d.widget(row.id)), row.text);
    // These controls are registered with no tool, so their lookup gives an empty string.
    for (int id : {IDC_LOG, IDC_SPARE_COMBO, IDC_TRACK_PANEL, IDC_CLEAR_TRACK, IDC_CLEAR_NET_TRACK,
                   IDC_CURVE_TRACK_TEST, IDC_CAPTURE, IDC_CURVE_VALUE, IDC_CAPTURE_INDEX,
                   IDC_LINK_FEATURES, IDC_RECORD_MP4, IDC_SCREENSHOT}) {
        EXPECT_EQ(tip.ToolText(d.widget(id)), "") << id;
    }
    // Counts the distinct controls across both sets that have a text; 35 matches the registered
    // tool count.
    std::set<int> withTip;
    for (int id : kFreeControls) {
        if (!tip.ToolText(d.widget(id)).empty()) withTip.insert(id);
    }
    for (int id : kBoxControls) {
        if (!tip.ToolText(d.widget(id)).empty()) withTip.insert(id);
    }
    EXPECT_EQ(withTip.size(), 35u);
    EXPECT_EQ(tip.GetTipTextColor(), RGB(255, 0, 0));
    EXPECT_EQ(tip.GetTipBkColor(), RGB(255, 255, 255));
    // The 300 ms initial delay is why kQuietMs is set to twice that.
    EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), 300);
}

TEST_F(MainDialogTest, ARelayedMoveOverAToolShowsItsTipRedOnWhite) {
    DialogDriver d(dlg);
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    d.mouseMoveOver(IDC_PORT);
    // Right after the move the port tool is pending, but no text is shown yet.
    EXPECT_EQ(tip.PendingTool(), d.widget(IDC_PORT));
    EXPECT_EQ(tip.ShownText(), "");  // not before the initial delay has passed
    ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
    EXPECT_EQ(tip.ShownText(), "此处填写盒子端口号，需要与盒子显示屏上的一样。");
    QImage shot = tip.TipWindow()->grab().toImage();
    // Background white, some text pixels red.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 2), QColor(Qt::white));
    bool red = false;
    // Scans until it finds one strongly red pixel. The thresholds allow for pixels that are not
    // exactly pure red.
    for (int y = 0; y < shot.height() && !red; ++y) {
        for (int x = 0; x < shot.width() && !red; ++x) {
            QColor c = shot.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    }
    EXPECT_TRUE(red);

    // A move over a control without a tool hides it and schedules nothing.
    d.mouseMoveOver(IDC_LOG);
    EXPECT_EQ(tip.ShownText(), "");
    EXPECT_EQ(tip.PendingTool(), nullptr);
}

TEST_F(MainDialogTest, ATipNeverTakesAClickFromTheControlBeneathIt) {
    DialogDriver d(dlg);
    MessageBoxSeam seam;
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    d.mouseMoveOver(IDC_PORT);
    ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
    // The pointer reaches the firmware button as the tip lies over it: the
    // click lands on the tip's window and goes on to the button.
    QWidget* button = d.widget(IDC_FIRMWARE_UPGRADE);
    const QPoint at = button->mapToGlobal(button->rect().center());
    QWidget* tipWindow = tip.TipWindow();
    // Moves the tip so that its top left sits 5 pixels up and left of the button's centre, which
    // puts the point `at` inside the tip window.
    tipWindow->move(at - QPoint(5, 5));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The press carries LeftButton in its button state and the release carries none, as in a
        // real click.
        QMouseEvent event(type, tipWindow->mapFromGlobal(at), at, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        // Both events go to the tip window, not to the button.
        QApplication::sendEvent(tipWindow, &event);
    }
    EXPECT_FALSE(tipWindow->isVisible());
    // The tip hid itself and the button's handler ran, recording its one message box.
    EXPECT_EQ(seam.texts(), std::vector<std::string>{"此功能即将上线\r\n\r\n请先手动刷固件"});
}

TEST_F(MainDialogTest, TheFieldsOfTheIpControlBelongToItsTool) {
    DialogDriver d(dlg);
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    auto* ip = d.widget(IDC_IPADDRESS);
    // A point on the left part of the IP control at mid-height, where childAt finds one of its
    // child fields.
    QWidget* field = ip->childAt(ip->width() / 8, ip->height() / 2);
    ASSERT_NE(field, nullptr);
    d.mouseMoveOver(field, QPoint(2, 2));
    // The pending tool is the IP control itself, not the field the pointer is over.
    EXPECT_EQ(tip.PendingTool(), ip);
}

TEST_F(MainDialogTest, OnlyRelayedMovesBringTips) {
    DialogDriver d(dlg);
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    // The platform's own tooltip request and entering a control bring nothing.
    QWidget* port = d.widget(IDC_PORT);
    // Qt's own tooltip request and an Enter event must not start a tip; only relayed moves do.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), port->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(port, &help);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(port, &enter);
    EXPECT_EQ(tip.PendingTool(), nullptr);
    EXPECT_EQ(tip.ShownText(), "");
    // The widget's own Qt tooltip text stays empty as well.
    EXPECT_TRUE(port->toolTip().isEmpty());
}

TEST_F(MainDialogTest, NoTipOverADisabledControl) {
    DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    // The move reaches the dialog, which is no tool.
    d.mouseMoveOver(IDC_MOUSE_MOVE);
    EXPECT_EQ(tip.PendingTool(), nullptr);
    // Waits past the 300 ms delay so that any late tip would have shown by now.
    fw::testing::spin(kQuietMs);
    EXPECT_EQ(tip.ShownText(), "");

    // Once the same control is enabled by hand, it becomes the pending tool.
    dlg.GetDlgItem(IDC_MOUSE_MOVE)->EnableWindow(TRUE);
    d.mouseMoveOver(IDC_MOUSE_MOVE);
    EXPECT_EQ(tip.PendingTool(), d.widget(IDC_MOUSE_MOVE));
}

// A mouse move over the control's window with the pointer at `at` on the
// screen, handed to the dialog as its message loop would.
void relayMoveAt(Czelvorn上位机程序Dlg& dlg, QWidget* control, QPoint at) {
    MSG move;
    move.hwnd = control;
    move.message = WM_MOUSEMOVE;
    // pt is in screen coordinates, so a test can place the pointer at the screen edge whatever the
    // control's own position.
    move.pt = CPoint(at.x(), at.y());
    // Calls PreTranslateMessage through a CWnd reference, handing the message to the dialog as its
    // message loop would.
    static_cast<CWnd&>(dlg).PreTranslateMessage(&move);
}

struct EdgeCase {
    const char* name;
    int id;
    QPoint fromCorner;  // the pointer, from the bottom right of the available area
};

// The 950-pixel tip of the curve algorithm combo, the trackbar's, and a
// short one, with the pointer near the right and bottom edges.
TEST_F(MainDialogTest, TipsStayInsideTheScreen) {
    DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    const QRect area = d.window()->screen()->availableGeometry();
    // Offsets from the bottom-right corner: for example, (-3, -height/2) puts the pointer 3 pixels
    // in from the right edge, halfway down.
    const EdgeCase cases[] = {
        {"short tip, right edge", IDC_PORT, QPoint(-3, -area.height() / 2)},
        {"short tip, bottom edge", IDC_UUID, QPoint(-area.width() / 2, -3)},
        {"trackbar, bottom right corner", IDC_CURVE_STRENGTH, QPoint(-3, -3)},
        {"curve algorithm, right edge", IDC_CURVE_ALGORITHM, QPoint(-3, -area.height() / 2)},
        {"curve algorithm, bottom right corner", IDC_CURVE_ALGORITHM, QPoint(-3, -3)},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the last tip first makes the wait below wait for this case's own tip.
        d.mouseMoveOver(IDC_LOG);  // no tool: the last tip goes
        const QPoint at = area.bottomRight() + c.fromCorner;
        relayMoveAt(dlg, d.widget(c.id), at);
        ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
        const QRect shown = tip.TipWindow()->geometry();
        // The whole tip rectangle must lie inside the available area.
        EXPECT_TRUE(area.contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        EXPECT_FALSE(shown.contains(at));  // the pointer stays clear of it
    }
}

TEST_F(MainDialogTest, ATipShiftedFromTheEdgeKeepsItsOneLine) {
    DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    // The tip window must be a QLabel so its wrapping and height can be read.
    auto* label = dynamic_cast<QLabel*>(tip.TipWindow());
    ASSERT_NE(label, nullptr);
    const QRect area = d.window()->screen()->availableGeometry();
    // 3 pixels in from the bottom-right corner, which forces the tip to be shifted to fit.
    const QPoint corner = area.bottomRight() - QPoint(3, 3);
    relayMoveAt(dlg, d.widget(IDC_PORT), corner);
    ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
    EXPECT_FALSE(label->wordWrap());
    // A height under two line spacings means the text still fits on one line.
    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing());
}

// The tooltip control is made without the always-tip style: it shows tips
// only while the dialog is the active window.
TEST_F(MainDialogTest, NoTipWhileAnotherWindowIsActive) {
    DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    QWidget other;
    other.show();
    // Makes another top-level window active before the move over the port.
    QApplication::setActiveWindow(&other);
    d.mouseMoveOver(IDC_PORT);
    EXPECT_EQ(tip.PendingTool(), nullptr);
    fw::testing::spin(kQuietMs);
    EXPECT_EQ(tip.ShownText(), "");

    // Making the dialog active again makes tips work again.
    QApplication::setActiveWindow(d.window());
    d.mouseMoveOver(IDC_UUID);
    EXPECT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
}

TEST_F(MainDialogTest, LeavingTheDialogEndsTheTip) {
    DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    d.mouseMoveOver(IDC_PORT);
    ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
    QEvent leave(QEvent::Leave);
    // The Leave event is sent to the dialog's top-level window.
    QApplication::sendEvent(d.window(), &leave);
    EXPECT_EQ(tip.ShownText(), "");

    // A tip still waiting for its delay does not come either.
    d.mouseMoveOver(IDC_UUID);
    ASSERT_EQ(tip.PendingTool(), d.widget(IDC_UUID));
    QApplication::sendEvent(d.window(), &leave);
    // A pending tool is dropped as well, so no tip appears after the delay.
    EXPECT_EQ(tip.PendingTool(), nullptr);
    fw::testing::spin(kQuietMs);
    EXPECT_EQ(tip.ShownText(), "");
}

TEST_F(MainDialogTest, AModalBoxEndsTheTip) {
    DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    d.mouseMoveOver(IDC_PORT);
    ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
    std::string shownDuringBox = "not opened";
    // Runs when the modal box opens; it processes pending events first, then reads the tip's text.
    ModalSeam seam([&](CDialog&) {
        QApplication::processEvents();
        shownDuringBox = tip.ShownText();
    });
    // Command 16 opens the About box, as SystemCommandsSixteenToThirtyOneOpenTheAboutBox shows.
    dlg.SendMessage(WM_SYSCOMMAND, 16, 0);  // the About box
    EXPECT_EQ(shownDuringBox, "");
    EXPECT_FALSE(tip.TipWindow()->isVisible());
}

// --- keyboard

TEST_F(MainDialogTest, TabPassesTheIpControlInOneStep) {
    DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    auto* ip = dynamic_cast<fw::IpAddressWidget*>(d.widget(IDC_IPADDRESS));
    ASSERT_NE(ip, nullptr);
    // IDC_SET_IP_PORT between the IP control and the log is disabled.
    d.key(Qt::Key_Tab, IDC_PING);
    // The existing comment explains why Tab from ping lands in the IP control's first field.
    EXPECT_TRUE(ip->field(0)->hasFocus());
    // A single Tab leaves the IP control from its first field and skips its other three fields.
    d.key(Qt::Key_Tab);
    EXPECT_TRUE(d.hasFocus(IDC_LOG));

    // Fields 1 to 3, each focused as if clicked: Tab goes to the log and Backtab goes back to
    // ping, never to a neighbouring field.
    for (int field = 1; field < 4; ++field) {
        SCOPED_TRACE(field);
        ip->field(field)->setFocus(Qt::MouseFocusReason);  // a click into the field
        d.key(Qt::Key_Tab);
        EXPECT_TRUE(d.hasFocus(IDC_LOG));
        ip->field(field)->setFocus(Qt::MouseFocusReason);
        d.key(Qt::Key_Backtab);
        EXPECT_TRUE(d.hasFocus(IDC_PING));
    }
    // Tabbing through the control must leave its text unchanged.
    EXPECT_EQ(d.text(IDC_IPADDRESS), "127.0.0.1");
}

// --- window menu and About box

TEST_F(MainDialogTest, WindowMenuCarriesTheAboutItemAfterASeparator) {
    DialogDriver d(dlg);
    // FALSE asks for the window's current menu rather than a reset copy.
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    int n = menu->GetMenuItemCount();
    ASSERT_GE(n, 2);
    // The second-to-last item is the separator, with id 0, and the last is the About item, with id
    // 16.
    EXPECT_EQ(menu->GetMenuItemID(n - 2), 0u);
    EXPECT_EQ(menu->GetMenuItemID(n - 1), 16u);
    CString text;
    menu->GetMenuString(16, text);
    EXPECT_EQ(text, "关于 zelvorn上位机程序(&A)...");

    std::vector<UINT> opened;
    // Records the template id of every modal dialog that opens.
    ModalSeam seam([&](CDialog& modal) { opened.push_back(modal.GetTemplateId()); });
    EXPECT_TRUE(menu->Choose(16));
    // Choosing the item opened one modal, with template 100.
    EXPECT_EQ(opened, std::vector<UINT>{100});
    // SC_CLOSE chosen from the same menu ends the dialog with IDCANCEL.
    EXPECT_TRUE(menu->Choose(SC_CLOSE));
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), IDCANCEL);
}

TEST_F(MainDialogTest, SystemCommandsSixteenToThirtyOneOpenTheAboutBox) {
    DialogDriver d(dlg);
    int opened = 0;
    std::string caption;
    ModalSeam seam([&](CDialog& modal) {
        ++opened;
        caption = fw::windowText(modal.GetSafeHwnd()).toStdString();
        EXPECT_EQ(modal.GetTemplateId(), 100u);
        // Its OK button ends it.
        static_cast<QAbstractButton*>(modal.ItemWidget(IDOK))->click();
        EXPECT_TRUE(modal.HasEnded());
        EXPECT_EQ(modal.GetEndResult(), IDOK);
    });
    // The values 16 to 31 are exactly those whose bits above the low four equal 16 (0x10); for
    // example, 31 is 0x1F.
    for (UINT command = 16; command <= 31; ++command) dlg.SendMessage(WM_SYSCOMMAND, command, 0);
    EXPECT_EQ(opened, 16);
    EXPECT_EQ(caption, "关于 zelvorn上位机程序");
    // 15, 32 and 0x1010 differ from 16 above the low four bits, and SC_MOVE is a standard command;
    // none of them may open the box or end the dialog.
    for (UINT command : {0u, 15u, 32u, 0x1010u, static_cast<UINT>(SC_MOVE)}) {
        dlg.SendMessage(WM_SYSCOMMAND, command, 0);
    }
    EXPECT_EQ(opened, 16);
    EXPECT_FALSE(d.ended());
}

TEST_F(MainDialogTest, AboutBoxShowsNameVersionAndEndsWithEnter) {
    // SetUp has already run this; the About box is driven alone, without the main dialog.
    fw::testing::application();
    CAboutDlg about;
    DialogDriver d(about);
    std::vector<std::string> texts;
    for (QLabel* label : d.window()->findChildren<QLabel*>()) {
        texts.push_back(fw::windowText(label).toStdString());
    }
    // One label must carry the program name together with its version.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "zelvorn上位机程序，版本 1.0"), texts.end());
    EXPECT_EQ(d.text(IDOK), "确定");
    // Return with no focus given ends the About box with IDOK.
    d.key(Qt::Key_Return);
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), IDOK);
}

TEST_F(MainDialogTest, DragIconAndWindowIconAreTheProgramIcon) {
    DialogDriver d(dlg);
    HICON icon = DlgAccess::dialogIcon(dlg);
    // WM_QUERYDRAGICON returns the icon handle through its result value.
    EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), icon);
    EXPECT_EQ(dlg.GetIcon(TRUE), icon);
    EXPECT_EQ(dlg.GetIcon(FALSE), icon);
    EXPECT_FALSE(d.window()->windowIcon().isNull());
    // The icon handle converts to a QIcon that yields a 64 by 64 pixmap.
    EXPECT_EQ(fw::iconOf(icon).pixmap(64, 64).size(), QSize(64, 64));
}

TEST_F(MainDialogTest, MinimisedDialogDrawsTheIconInTheMiddle) {
    DialogDriver d(dlg);
    d.window()->showMinimized();
    ASSERT_TRUE(dlg.IsIconic());
    QImage shot = d.render();
    // The icon's box body (slate blue) covers the middle of the client area.
    int x = (shot.width() - 32 + 1) / 2;
    int y = (shot.height() - 32 + 1) / 2;
    // Samples a point 3 pixels right of and 10 pixels below the icon's top left, inside the icon.
    QColor body = shot.pixelColor(x + 3, y + 10);
    EXPECT_LT(body.red(), 80);
    EXPECT_GT(body.blue(), 90);
    // Restores the window after the minimised render.
    d.window()->showNormal();
}

}  // namespace
