// The main dialog as it opens and as the user works its controls: defaults,
// rows, enabled controls, focus, bindings, box-control switching, typing
// rules, the dialog keys, tooltips, the window menu and the About box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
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
const std::vector<int> kBoxControls = {1007, 1013, 1016, 1019, 1018, 1029, 1033,
                                       1032, 1036, 1040, 1042, 1031, 1037};
// Every other control with an id, the screenshot box 1055 aside.
const std::vector<int> kFreeControls = {1000, 1002, 1003, 1004, 1006, 1008, 1014, 1015, 1017,
                                        1020, 1021, 1023, 1025, 1026, 1027, 1028, 1030, 1034,
                                        1035, 1038, 1039, 1041, 1044, 1045, 1046, 1047, 1048,
                                        1050, 1051, 1052, 1053, 1054, 1056};
const std::vector<int> kCheckBoxes = {1004, 1018, 1031, 1053, 1055};

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override { fw::testing::application(); }
    Czelvorn上位机程序Dlg dlg;
};

TEST_F(MainDialogTest, OpensWithItsDefaults) {
    DialogDriver d(dlg);
    const std::vector<std::pair<int, std::string>> defaults = {{1006, "192.168.8.88"},
                                                               {1002, "16660"},
                                                               {1003, "3E1B9A07"},
                                                               {1014, "100"},
                                                               {1015, "100"},
                                                               {1017, "231(windows键)"},
                                                               {1038, "255"},
                                                               {1039, "255"},
                                                               {1050, "0"},
                                                               {1047, "50"},
                                                               {1008, ""},
                                                               {1020, ""},
                                                               {1041, ""},
                                                               {1051, "打开采集"}};
    for (const auto& [id, text] : defaults) EXPECT_EQ(d.text(id), text) << "control " << id;

    auto* slider = static_cast<CSliderCtrl*>(dlg.GetDlgItem(1046));
    EXPECT_EQ(slider->GetRangeMin(), 0);
    EXPECT_EQ(slider->GetRangeMax(), 100);
    EXPECT_EQ(slider->GetPos(), 50);

    EXPECT_EQ(d.text(1054), "Bezier    -非实时");
    EXPECT_EQ(d.text(1052), "采集输出分辨率");
    EXPECT_EQ(d.text(1056), "MJPEG");
    for (int id : {1054, 1052, 1056}) {
        EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(id))->GetCurSel(), 0) << id;
    }
    EXPECT_TRUE(d.rows(1021).empty());
    EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(1021))->GetCurSel(), -1);
    for (int id : kCheckBoxes) EXPECT_FALSE(d.checked(id)) << id;
    EXPECT_TRUE(d.hasFocus(1000));
}

TEST_F(MainDialogTest, CombosReadInInsertionOrderDespiteSortedStyle) {
    DialogDriver d(dlg);
    EXPECT_EQ(d.rows(1054), (std::vector<std::string>{"Bezier    -非实时", "Arm       -非实时",
                                                      "RT-Bez    -实时", "RT-Arm    -实时"}));
    EXPECT_EQ(d.rows(1052), (std::vector<std::string>{
                                "采集输出分辨率", "1360x768@60", "1600x1200@60", "1280x1024@60",
                                "1280x720@60", "1024x768@60", "800x600@60", "720x576@60",
                                "720x480@60", "640x480@60", "1920x1080@60(USB3.0)"}));
    EXPECT_EQ(d.rows(1056), (std::vector<std::string>{"MJPEG", "YUV422"}));

    // A pick reads as its row; a typed text that names no row reads -1.
    auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(1052));
    d.pickRow(1052, 10);
    EXPECT_EQ(combo->GetCurSel(), 10);
    d.setText(1056, "NV12");
    EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(1056))->GetCurSel(), -1);
}

TEST_F(MainDialogTest, BoxControlsAndScreenshotStartDisabledOthersEnabled) {
    DialogDriver d(dlg);
    for (int id : kBoxControls) EXPECT_FALSE(d.enabled(id)) << id;
    EXPECT_FALSE(d.enabled(1055));
    for (int id : kFreeControls) EXPECT_TRUE(d.enabled(id)) << id;
}

TEST_F(MainDialogTest, EnableBoxControlsSwitchesTheThirteenAndAlwaysDisablesScreenshot) {
    DialogDriver d(dlg);
    for (bool enable : {true, false, true}) {
        dlg.GetDlgItem(1055)->EnableWindow(TRUE);  // as the monitor switch would
        dlg.EnableBoxControls(enable);
        for (int id : kBoxControls) EXPECT_EQ(d.enabled(id), enable) << id;
        EXPECT_FALSE(d.enabled(1055));
        for (int id : kFreeControls) EXPECT_TRUE(d.enabled(id)) << id;
    }
    // Disabling keeps a tick: the monitor check box stays ticked.
    ASSERT_TRUE(d.click(1018));
    ASSERT_TRUE(d.checked(1018));
    dlg.EnableBoxControls(false);
    EXPECT_TRUE(d.checked(1018));
    EXPECT_FALSE(d.enabled(1018));
}

TEST_F(MainDialogTest, MembersAreBoundOncePerWindowAndTheSpareOnesToNothing) {
    DialogDriver d(dlg);
    for (const auto& [id, member] : DlgAccess::boundMembers(dlg)) {
        EXPECT_EQ(dlg.GetDlgItem(id), member) << id;
        EXPECT_EQ(member->GetSafeHwnd(), d.widget(id)) << id;
    }
    for (CWnd* member : DlgAccess::unboundMembers(dlg)) EXPECT_EQ(member->GetSafeHwnd(), nullptr);
    // A second exchange binds nothing anew.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(dlg.GetDlgItem(1002), DlgAccess::boundMembers(dlg)[0].second);
    EXPECT_EQ(DlgAccess::trackPanel(dlg), dlg.GetDlgItem(1023));
    CRect panel = DlgAccess::trackPanelRect(dlg);
    EXPECT_EQ(panel.left, 0);
    EXPECT_EQ(panel.top, 0);
    EXPECT_EQ(panel.right, d.widget(1023)->width());
    EXPECT_EQ(panel.bottom, d.widget(1023)->height());
}

TEST_F(MainDialogTest, PanelFieldsAreEmptyUntilTheDialogOpens) {
    EXPECT_EQ(DlgAccess::trackPanel(dlg), nullptr);
    EXPECT_TRUE(DlgAccess::trackPanelRect(dlg).IsRectNull());
    EXPECT_NE(DlgAccess::dialogIcon(dlg), nullptr);
}

TEST_F(MainDialogTest, DigitEditsRefuseOtherCharactersPlainEditsTakeThem) {
    DialogDriver d(dlg);
    for (int id : {1038, 1039, 1050}) {
        d.setText(id, "");
        d.type(id, "1a-2.b3 中");
        EXPECT_EQ(d.text(id), "123") << id;
    }
    for (int id : {1002, 1003, 1014, 1015, 1017, 1020, 1030, 1008}) {
        d.setText(id, "");
        d.type(id, "-1a中");
        EXPECT_EQ(d.text(id), "-1a中") << id;
    }
    d.type(1041, "abc");
    EXPECT_EQ(d.text(1041), "");
}

TEST_F(MainDialogTest, EscapeAndEnterEndTheDialog) {
    struct Case {
        int focus;
        int key;
        INT_PTR result;
    };
    for (const Case& c : {Case{1002, Qt::Key_Escape, IDCANCEL}, Case{1002, Qt::Key_Return, IDOK},
                          Case{1008, Qt::Key_Return, IDOK}, Case{1004, Qt::Key_Enter, IDOK},
                          Case{1000, Qt::Key_Escape, IDCANCEL}}) {
        Czelvorn上位机程序Dlg dialog;
        DialogDriver d(dialog);
        d.key(c.key, c.focus);
        EXPECT_TRUE(d.ended()) << c.focus;
        EXPECT_EQ(d.result(), c.result) << c.focus;
    }
}

TEST_F(MainDialogTest, EnterOnAPushButtonPressesItInsteadOfClosing) {
    DialogDriver d(dlg);
    MessageBoxSeam boxes;
    d.key(Qt::Key_Return, 1027);  // a push button: pressed, the dialog stays
    EXPECT_FALSE(d.ended());
}

TEST_F(MainDialogTest, TheCloseBoxEndsTheDialog) {
    DialogDriver d(dlg);
    d.window()->close();
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), IDCANCEL);
}

TEST_F(MainDialogTest, ButtonsWithoutWorkDoNothing) {
    DialogDriver d(dlg);
    MessageBoxSeam boxes;
    std::map<int, std::string> before;
    for (int id : kFreeControls) before[id] = d.text(id);
    for (int id : {1026, 1045}) EXPECT_TRUE(d.click(id));
    d.click(1053);
    d.type(1021, "x");
    EXPECT_TRUE(boxes.shown().empty());
    for (int id : {1, 2, 3}) EXPECT_FALSE(dlg.HasTimer(id));
    for (int id : kFreeControls) {
        if (id != 1021) {
            EXPECT_EQ(d.text(id), before[id]) << id;
        }
    }
}

TEST_F(MainDialogTest, MessageMapRoutesTwentyTwoEntries) {
    EXPECT_EQ(messageMapEntryCount(DlgAccess::messageMap(dlg)), 22);
    for (int id : {1000, 1004, 1013, 1016, 1007, 1019, 1018, 1027, 1025, 1026, 1045, 1031, 1040,
                   1037, 1042, 1051, 1055}) {
        EXPECT_NE(dlg.FindMessageEntry(WM_COMMAND, BN_CLICKED, id), nullptr) << id;
    }
    EXPECT_NE(dlg.FindMessageEntry(WM_NOTIFY, NM_CUSTOMDRAW, 1046), nullptr);
    EXPECT_EQ(dlg.FindMessageEntry(WM_COMMAND, BN_CLICKED, 1029), nullptr);
}

// --- tooltips

struct TipRow {
    int id;
    std::string text;
};

TEST_F(MainDialogTest, ThirtyFiveToolsWithTheirTextsAsRegistered) {
    DialogDriver d(dlg);
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    EXPECT_EQ(tip.GetToolCount(), 35);
    const TipRow samples[] = {
        {1006,
         "此处填写盒子的IP地址。需要与盒子显示屏上的一样，且电脑网卡处于同一网段。不要有IP冲突哦"
         "！"},
        {1007, "修改盒子IP地址和端口号,重启后才生效"},
        {1028, "软件连不上盒子点我看教程。"},
        {1056, "设置采集卡输出色彩格式\r\nmjpeg:画质低，速度快\r\nYUV422:画质高，高配电脑"},
        {1054,
         "设置盒子硬件曲线修正算法，目前支持四种算法。带RT前缀的是实时算法。实时算法只保证最后一个"
         "点正常。\r\n非实时算法保证所有点正常，缺点是速度慢。\r\n该算法只影响move函数"},
    };
    for (const TipRow& row : samples) EXPECT_EQ(tip.ToolText(d.widget(row.id)), row.text);
    for (int id : {1008, 1021, 1023, 1025, 1026, 1045, 1051, 1047, 1050, 1048, 1053, 1055}) {
        EXPECT_EQ(tip.ToolText(d.widget(id)), "") << id;
    }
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
    EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), 300);
}

TEST_F(MainDialogTest, ARelayedMoveOverAToolShowsItsTipRedOnWhite) {
    DialogDriver d(dlg);
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    d.mouseMoveOver(1002);
    EXPECT_EQ(tip.PendingTool(), d.widget(1002));
    EXPECT_EQ(tip.ShownText(), "");  // not before the initial delay has passed
    ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
    EXPECT_EQ(tip.ShownText(), "此处填写盒子端口号，需要与盒子显示屏上的一样。");
    QImage shot = tip.TipWindow()->grab().toImage();
    // Background white, some text pixels red.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 2), QColor(Qt::white));
    bool red = false;
    for (int y = 0; y < shot.height() && !red; ++y) {
        for (int x = 0; x < shot.width() && !red; ++x) {
            QColor c = shot.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    }
    EXPECT_TRUE(red);

    // A move over a control without a tool hides it and schedules nothing.
    d.mouseMoveOver(1008);
    EXPECT_EQ(tip.ShownText(), "");
    EXPECT_EQ(tip.PendingTool(), nullptr);
}

TEST_F(MainDialogTest, ATipNeverTakesAClickFromTheControlBeneathIt) {
    DialogDriver d(dlg);
    MessageBoxSeam seam;
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    d.mouseMoveOver(1002);
    ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
    // The pointer reaches the firmware button as the tip lies over it: the
    // click lands on the tip's window and goes on to the button.
    QWidget* button = d.widget(1027);
    const QPoint at = button->mapToGlobal(button->rect().center());
    QWidget* tipWindow = tip.TipWindow();
    tipWindow->move(at - QPoint(5, 5));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, tipWindow->mapFromGlobal(at), at, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(tipWindow, &event);
    }
    EXPECT_FALSE(tipWindow->isVisible());
    EXPECT_EQ(seam.texts(), std::vector<std::string>{"此功能即将上线\r\n\r\n请先手动刷固件"});
}

TEST_F(MainDialogTest, TheFieldsOfTheIpControlBelongToItsTool) {
    DialogDriver d(dlg);
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    auto* ip = d.widget(1006);
    QWidget* field = ip->childAt(ip->width() / 8, ip->height() / 2);
    ASSERT_NE(field, nullptr);
    d.mouseMoveOver(field, QPoint(2, 2));
    EXPECT_EQ(tip.PendingTool(), ip);
}

TEST_F(MainDialogTest, OnlyRelayedMovesBringTips) {
    DialogDriver d(dlg);
    CToolTipCtrl& tip = DlgAccess::toolTip(dlg);
    // The platform's own tooltip request and entering a control bring nothing.
    QWidget* port = d.widget(1002);
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), port->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(port, &help);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(port, &enter);
    EXPECT_EQ(tip.PendingTool(), nullptr);
    EXPECT_EQ(tip.ShownText(), "");
    EXPECT_TRUE(port->toolTip().isEmpty());
}

// --- window menu and About box

TEST_F(MainDialogTest, WindowMenuCarriesTheAboutItemAfterASeparator) {
    DialogDriver d(dlg);
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    int n = menu->GetMenuItemCount();
    ASSERT_GE(n, 2);
    EXPECT_EQ(menu->GetMenuItemID(n - 2), 0u);
    EXPECT_EQ(menu->GetMenuItemID(n - 1), 16u);
    CString text;
    menu->GetMenuString(16, text);
    EXPECT_EQ(text, "关于 zelvorn上位机程序(&A)...");

    std::vector<UINT> opened;
    ModalSeam seam([&](CDialog& modal) { opened.push_back(modal.GetTemplateId()); });
    EXPECT_TRUE(menu->Choose(16));
    EXPECT_EQ(opened, std::vector<UINT>{100});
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
    for (UINT command = 16; command <= 31; ++command) dlg.SendMessage(WM_SYSCOMMAND, command, 0);
    EXPECT_EQ(opened, 16);
    EXPECT_EQ(caption, "关于 zelvorn上位机程序");
    for (UINT command : {0u, 15u, 32u, 0x1010u, static_cast<UINT>(SC_MOVE)}) {
        dlg.SendMessage(WM_SYSCOMMAND, command, 0);
    }
    EXPECT_EQ(opened, 16);
    EXPECT_FALSE(d.ended());
}

TEST_F(MainDialogTest, AboutBoxShowsNameVersionAndEndsWithEnter) {
    fw::testing::application();
    CAboutDlg about;
    DialogDriver d(about);
    std::vector<std::string> texts;
    for (QLabel* label : d.window()->findChildren<QLabel*>()) {
        texts.push_back(fw::windowText(label).toStdString());
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "zelvorn上位机程序，版本 1.0"), texts.end());
    EXPECT_EQ(d.text(IDOK), "确定");
    d.key(Qt::Key_Return);
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), IDOK);
}

TEST_F(MainDialogTest, DragIconAndWindowIconAreTheProgramIcon) {
    DialogDriver d(dlg);
    HICON icon = DlgAccess::dialogIcon(dlg);
    EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), icon);
    EXPECT_EQ(dlg.GetIcon(TRUE), icon);
    EXPECT_EQ(dlg.GetIcon(FALSE), icon);
    EXPECT_FALSE(d.window()->windowIcon().isNull());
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
    QColor body = shot.pixelColor(x + 3, y + 10);
    EXPECT_LT(body.red(), 80);
    EXPECT_GT(body.blue(), 90);
    d.window()->showNormal();
}

}  // namespace
