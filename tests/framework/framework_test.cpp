// The dialog framework layer on a template of its own: texts in GBK where
// bytes are read, combo selection, the IP address control, timers, the
// trackbar's notification after painting, the drawing panel's backing
// image, links, the message-box seam and the message box's margins.
#include "framework/framework.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/testing.h"
#include "framework/widgets.h"

using fw::testing::DialogDriver;
using fw::testing::MessageBoxSeam;

namespace {

// Id under which the template below is registered and which CountingDlg passes to CDialog; the
// last test's 4242 has no template, so its DoModal returns -1.
constexpr UINT kTemplate = 9001;
constexpr int kEdit = 10, kCombo = 11, kIp = 12, kSlider = 13, kPanel = 14, kLink = 15,
              kButton = 16, kCheck = 17;

// The immediately invoked lambda builds the template once, while this static registrar is
// initialised, so the template is in place before any test constructs a dialog.
const fw::ResourceRegistrar testTemplate([] {
    fw::DialogTemplate t;
    t.id = kTemplate;
    // Size in dialog units: at 96 DPI, with base units 6 by 12, the window comes out (200·6+2)/4 =
    // 300 by (150·12+4)/8 = 225 pixels, as the DPI test checks.
    t.cx = 200;
    t.cy = 150;
    t.caption = "测试";
    t.fontName = "MS Shell Dlg";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD c = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    // Each row gives kind, id, text, x, y, cx, cy and style; the link adds a field and the address
    // its click opens. The panel's 100,5 and 90 by 80 are the dialog units the DPI test converts.
    t.items = {
        {fw::ItemKind::PushButton, kButton, "按钮", 5, 5, 50, 14, c},
        {fw::ItemKind::Edit, kEdit, "", 5, 22, 80, 12, c | ES_AUTOHSCROLL},
        {fw::ItemKind::ComboBox, kCombo, "", 5, 38, 80, 60, c | CBS_DROPDOWN | CBS_SORT},
        {fw::ItemKind::IpAddress, kIp, "", 5, 54, 80, 12, c},
        {fw::ItemKind::Trackbar, kSlider, "", 5, 70, 80, 14, c},
        {fw::ItemKind::Frame, kPanel, "", 100, 5, 90, 80, WS_CHILD | WS_VISIBLE | SS_BLACKFRAME},
        {fw::ItemKind::Link, kLink, "链接", 5, 90, 40, 10, c, 0, "https://example.com/guide"},
        {fw::ItemKind::CheckBox, kCheck, "勾选", 5, 104, 50, 12, c | BS_AUTOCHECKBOX},
    };
    return t;
}());

// A dialog that counts what its message map delivers.
class CountingDlg : public CDialog {
public:
    CountingDlg() : CDialog(kTemplate) {}
    // Ticks per timer id; operator[] starts an unseen id at zero, which the wait on ticks[2]
    // relies on.
    std::map<UINT_PTR, int> ticks;
    std::vector<int> drawPositions;
    int clicks = 0;
    // Timer id that OnTimer kills on its tick, so a test can show that a killed timer ticks no
    // more; the kill comes after the count is raised, so that first tick is still counted.
    UINT_PTR killOnTick = 0;
    void OnTimer(UINT_PTR id) {
        ++ticks[id];
        if (id == killOnTick) KillTimer(id);
    }
    void OnClicked() { ++clicks; }
    // Records the trackbar's position at each custom-draw notification, so a test can show the
    // notification sees the position set before the repaint.
    void OnCustomDraw(NMHDR* header, LRESULT* result) {
        *result = CDRF_DODEFAULT;
        drawPositions.push_back(static_cast<CSliderCtrl*>(GetDlgItem(kSlider))->GetPos());
        EXPECT_EQ(header->code, NM_CUSTOMDRAW);
    }
    DECLARE_MESSAGE_MAP()
};

// Routes timer messages, the push button's click and the trackbar's custom draw; the link and
// check box have no entry, so their clicks reach no counter here.
BEGIN_MESSAGE_MAP(CountingDlg, CDialog)
ON_WM_TIMER()
ON_BN_CLICKED(kButton, &CountingDlg::OnClicked)
ON_NOTIFY(NM_CUSTOMDRAW, kSlider, &CountingDlg::OnCustomDraw)
END_MESSAGE_MAP()

class FrameworkTest : public ::testing::Test {
protected:
    // Makes sure the application exists before the test body builds a DialogDriver around the
    // already constructed dlg.
    void SetUp() override { fw::testing::application(); }
    CountingDlg dlg;
};

// Lengths count GBK bytes: "中" takes two, so "中123456" is 8 long like eight ASCII characters, and
// Gbk() gives those bytes; toGbk and fromGbk round-trip, and Format fills %ld into text holding
// such characters.
TEST(Gbk, LengthsCountTheMultiByteText) {
    EXPECT_EQ(CString("ABCD1234").GetLength(), 8);
    EXPECT_EQ(CString("中123456").GetLength(), 8);
    EXPECT_EQ(CString("中123456").Gbk(), std::string("\xD6\xD0"
                                                     "123456"));
    EXPECT_EQ(fromGbk(toGbk("键鼠接盒子上")), "键鼠接盒子上");
    CString s;
    s.Format("网络畅通 延迟=%ldms TTL=%ld\r\n", 3L, 64L);
    EXPECT_EQ(s, "网络畅通 延迟=3ms TTL=64\r\n");
}

TEST_F(FrameworkTest, ByteBufferReadsGiveGbkAndNeverSplitACharacter) {
    DialogDriver d(dlg);
    d.setText(kEdit, "AB中文");
    char buffer[32];
    // Filling with 'x' makes a missing terminator or an overrun show in the string checks below.
    std::memset(buffer, 'x', sizeof(buffer));
    // The six bytes are "AB" and two two-byte characters; the count leaves out the terminator.
    EXPECT_EQ(dlg.GetDlgItem(kEdit)->GetWindowText(buffer, 32), 6);
    EXPECT_STREQ(buffer, "AB\xD6\xD0\xCE\xC4");
    // With a size of 6, five bytes fit before the terminator, but the second character would need
    // bytes 5 and 6, so only "AB中" (4 bytes) is written rather than half a character.
    EXPECT_EQ(dlg.GetDlgItem(kEdit)->GetWindowText(buffer, 6), 4);  // room for 5 bytes
    EXPECT_STREQ(buffer, "AB\xD6\xD0");
    EXPECT_EQ(dlg.GetDlgItem(kEdit)->GetWindowTextLength(), 6);
    // Forty digits into 32 bytes: 31 are copied and the last byte holds the terminator.
    d.setText(kEdit, std::string(40, '7'));
    EXPECT_EQ(dlg.GetDlgItem(kEdit)->GetWindowText(buffer, 32), 31);
}

TEST_F(FrameworkTest, ComboSelectionFollowsRowsAndText) {
    DialogDriver d(dlg);
    auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(kCombo));
    EXPECT_EQ(combo->GetCurSel(), -1);
    // InsertString returns the index it used; index 5 is past the two rows present, so it gives
    // CB_ERR and adds nothing.
    EXPECT_EQ(combo->InsertString(0, "b"), 0);
    EXPECT_EQ(combo->InsertString(1, "a"), 1);
    EXPECT_EQ(combo->InsertString(5, "z"), CB_ERR);
    EXPECT_EQ(d.text(kCombo), "");  // inserting shows nothing
    EXPECT_EQ(combo->GetCurSel(), -1);
    // Under CBS_SORT the added "aa" goes ahead of "b" at index 0, while rows put in with
    // InsertString keep the order given, hence aa, b, a.
    EXPECT_EQ(combo->AddString("aa"), 0);  // the sorted style places added rows
    EXPECT_EQ(d.rows(kCombo), (std::vector<std::string>{"aa", "b", "a"}));
    combo->SetCurSel(2);
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(d.text(kCombo), "a");
    // Clearing the text and typing "q", which matches no row, drops the selection to -1.
    d.setText(kCombo, "");
    d.type(kCombo, "q");
    EXPECT_EQ(combo->GetCurSel(), -1);
    // pickRow selects as a user would, and GetCurSel follows that row.
    d.pickRow(kCombo, 1);
    EXPECT_EQ(combo->GetCurSel(), 1);
    CString row;
    combo->GetLBText(1, row);
    EXPECT_EQ(row, "b");
}

TEST_F(FrameworkTest, IpControlHasFourFieldsOfByteValues) {
    DialogDriver d(dlg);
    auto* ip = static_cast<CIPAddressCtrl*>(dlg.GetDlgItem(kIp));
    BYTE a, b, c, e;
    // A fresh control is blank yet shows zeros in each field.
    EXPECT_TRUE(ip->IsBlank());
    EXPECT_EQ(d.text(kIp), "0.0.0.0");
    d.setText(kIp, "127.0.0.1");
    // GetAddress returns how many fields hold a value, 4 here.
    EXPECT_EQ(ip->GetAddress(a, b, c, e), 4);
    EXPECT_EQ(a, 127);
    EXPECT_EQ(e, 1);
    ip->ClearAddress();
    // 300 exceeds a byte and shows as 255; the fourth field stays empty, shown as 0 but not
    // counted, so GetAddress returns 3.
    d.type(kIp, "10.300.7");
    EXPECT_EQ(d.text(kIp), "10.255.7.0");
    EXPECT_EQ(ip->GetAddress(a, b, c, e), 3);
    // Text that is not an address leaves all four fields at 0.
    d.setText(kIp, "not an address");
    EXPECT_EQ(d.text(kIp), "0.0.0.0");

    // Typing a whole address over a filled control: the dot after three
    // digits does not skip the field those digits moved to.
    d.setText(kIp, "192.168.8.88");
    // Selecting all of the first field lets the typed digits replace "192"; once "127" fills it,
    // focus moves on and the following dot must not move it again.
    d.widget(kIp)->findChildren<QLineEdit*>().at(0)->selectAll();
    d.type(kIp, "127.0.0.1");
    EXPECT_EQ(d.text(kIp), "127.0.0.1");
}

TEST_F(FrameworkTest, ArrowKeysAtAFieldsEndMoveBetweenIpFields) {
    DialogDriver d(dlg);
    auto* ip = dynamic_cast<fw::IpAddressWidget*>(d.widget(kIp));
    ASSERT_NE(ip, nullptr);
    d.setText(kIp, "127.0.0.1");
    ip->field(0)->setFocus();
    // Caret after the "1" of "127".
    ip->field(0)->setCursorPosition(1);
    d.key(Qt::Key_Right);  // inside the field: the caret moves
    EXPECT_TRUE(ip->field(0)->hasFocus());
    EXPECT_EQ(ip->field(0)->cursorPosition(), 2);
    // The first press reaches the field's end at 3; the second leaves for field 1.
    d.key(Qt::Key_Right);
    d.key(Qt::Key_Right);  // at its end: the next field, caret first
    EXPECT_TRUE(ip->field(1)->hasFocus());
    EXPECT_EQ(ip->field(1)->cursorPosition(), 0);
    d.key(Qt::Key_Left);  // at its start: back, caret last
    EXPECT_TRUE(ip->field(0)->hasFocus());
    EXPECT_EQ(ip->field(0)->cursorPosition(), 3);
    // Caret at 2 inside field 0, away from its start, so Left only moves the caret.
    d.key(Qt::Key_Left);
    EXPECT_TRUE(ip->field(0)->hasFocus());
    EXPECT_EQ(d.text(kIp), "127.0.0.1");
}

TEST_F(FrameworkTest, ReadOnlyEditsShowTheDialogsFaceColour) {
    DialogDriver d(dlg);
    auto* edit = static_cast<CEdit*>(dlg.GetDlgItem(kEdit));
    QWidget* w = d.widget(kEdit);
    // A point near the edit's right edge, clear of any text, and one two pixels above and left of
    // the edit on the dialog's background.
    const QPoint inside = w->geometry().topLeft() + QPoint(w->width() - 6, w->height() / 2);
    const QPoint face = w->geometry().topLeft() - QPoint(2, 2);
    edit->SetReadOnly(TRUE);
    QImage shot = d.render();
    EXPECT_EQ(shot.pixelColor(inside), shot.pixelColor(face));
    edit->SetReadOnly(FALSE);
    shot = d.render();
    EXPECT_NE(shot.pixelColor(inside), shot.pixelColor(face));
    // Once editable again, the inside shows the palette's Base colour.
    EXPECT_EQ(shot.pixelColor(inside), QApplication::palette(w).color(QPalette::Base));
}

TEST_F(FrameworkTest, AMessageBoxIsAsWideAsItsCaptionNeeds) {
    DialogDriver d(dlg);
    // One caption shorter than the box's other parts and one far longer than its text, so the
    // width has to come from the caption.
    for (const char* caption : {"zelvorn-tool", "一个相当长的标题，比正文长得多的标题"}) {
        SCOPED_TRACE(caption);
        fw::MessageBoxRecord record;
        record.text = "完成";
        record.caption = caption;
        std::unique_ptr<QMessageBox> box = fw::makeMessageBox(d.window(), record);
        box->show();
        QApplication::processEvents();
        QFont title = box->font();
        title.setBold(true);
        const QFontMetrics fm(title);
        // The caption, the bar's icon and three buttons.
        EXPECT_GE(box->width(), fm.horizontalAdvance(QString::fromUtf8(caption)) + 4 * fm.height());
        box->hide();
    }
}

// Where the text of a shown box starts and ends, from the box's edges.
QMargins textMargins(const QMessageBox& box) {
    // The label is found by the object name Qt gives a message box's text; without it the margins
    // are empty and the left-margin checks fail.
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label) return {};
    // The label's contents rectangle in the box's coordinates.
    const QRect text = label->contentsRect().translated(label->geometry().topLeft());
    // Indent pushes the text right of the contents edge; a negative indent counts as none.
    const int indent = std::max(0, label->indent());
    // QRect's right and bottom are inclusive, so the right margin is width - 1 - right: a box 300
    // wide with text ending at 279 has a margin of 20.
    return {text.left() + indent, text.top(), box.width() - 1 - text.right(),
            box.height() - 1 - text.bottom()};
}

TEST_F(FrameworkTest, AMessageBoxWithoutIconHasEvenMarginsBesideItsText) {
    DialogDriver d(dlg);
    const char* const texts[] = {
        "连接盒子OK",
        "键盘鼠标解析模式不能都是255",
        "IP/Port已修改，断电重启盒子后才生效\r\n可长按盒子上的按键恢复出厂设置的IP",
        "请将要适配的键盘或者鼠标接盒子上呀！这一行很长，长到框要把它折成几行才放得下，"
        "所以正文的宽度就是框的宽度，左右两边只剩下边距。",
    };
    // A one-button box and a two-button one with the second default, over short, two-line and
    // wrapping texts; the left margin must be positive and within 2 pixels of the right.
    for (UINT type : {UINT(MB_OK), UINT(MB_YESNO | MB_DEFBUTTON2)}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + " type " + std::to_string(type));
            fw::MessageBoxRecord record;
            record.text = text;
            record.caption = "zelvorn-tool";
            record.type = type;
            std::unique_ptr<QMessageBox> box = fw::makeMessageBox(d.window(), record);
            box->show();
            QApplication::processEvents();
            const QMargins m = textMargins(*box);
            EXPECT_GT(m.left(), 0);
            EXPECT_LE(std::abs(m.left() - m.right()), 2) << m.left() << " vs " << m.right();
            box->hide();
        }
    }
}

TEST_F(FrameworkTest, AMessageBoxWithAnIconShowsItsTextBesideIt) {
    DialogDriver d(dlg);
    fw::MessageBoxRecord record;
    record.text = "完成";
    record.caption = "zelvorn-tool";
    record.type = MB_OK | MB_ICONINFORMATION;
    std::unique_ptr<QMessageBox> box = fw::makeMessageBox(d.window(), record);
    box->show();
    QApplication::processEvents();
    // The icon label found by its Qt object name; the text's left edge must lie right of its last
    // column.
    const auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_GT(textMargins(*box).left(), icon->geometry().right());
    box->hide();
}

TEST_F(FrameworkTest, TimersTickThroughTheMessageMapAndAnIdIsReplaced) {
    DialogDriver d(dlg);
    // SetTimer returns the id; an interval of 1 ms is raised to 10.
    EXPECT_EQ(dlg.SetTimer(1, 1, nullptr), 1u);
    EXPECT_EQ(dlg.TimerInterval(1), 10);  // the platform's shortest period
    // Setting id 1 again replaces its interval rather than adding a timer.
    dlg.SetTimer(1, 2500, nullptr);
    EXPECT_EQ(dlg.TimerInterval(1), 2500);
    // Timer 2 is killed from OnTimer on its first tick, so after 60 ms more of spinning its count
    // stays 1 and HasTimer is false.
    dlg.killOnTick = 2;
    dlg.SetTimer(2, 10, nullptr);
    ASSERT_TRUE(fw::testing::waitFor([&] { return dlg.ticks[2] >= 1; }));
    EXPECT_FALSE(dlg.HasTimer(2));
    fw::testing::spin(60);
    EXPECT_EQ(dlg.ticks[2], 1);
    // KillTimer is true for the live timer 1 and false once it is gone.
    EXPECT_TRUE(dlg.KillTimer(1));
    EXPECT_FALSE(dlg.KillTimer(1));
}

TEST_F(FrameworkTest, TrackbarNotifiesAfterPainting) {
    DialogDriver d(dlg);
    auto* slider = static_cast<CSliderCtrl*>(dlg.GetDlgItem(kSlider));
    slider->SetRange(0, 100);
    // Set before the record is cleared, so only the repaint below adds entries; the last must show
    // 73.
    slider->SetPos(73);
    dlg.drawPositions.clear();
    d.widget(kSlider)->repaint();
    ASSERT_FALSE(dlg.drawPositions.empty());
    EXPECT_EQ(dlg.drawPositions.back(), 73);
}

struct TrackbarKeyCase {
    const char* name;
    int qtKey;
    int position;  // from 50 in 0 to 100
};

// The platform's trackbar: up and left go towards the minimum, down and
// right towards the maximum, the page keys by a fifth of the range.
TEST_F(FrameworkTest, TrackbarKeysMoveTheThumbAsOnThePlatform) {
    // From 50 in 0 to 100: the arrows step by one, the page keys by 20, a fifth of the range, and
    // Home and End go to the ends.
    const TrackbarKeyCase cases[] = {
        {"left", Qt::Key_Left, 49},      {"up", Qt::Key_Up, 49},
        {"right", Qt::Key_Right, 51},    {"down", Qt::Key_Down, 51},
        {"page up", Qt::Key_PageUp, 30}, {"page down", Qt::Key_PageDown, 70},
        {"home", Qt::Key_Home, 0},       {"end", Qt::Key_End, 100},
    };
    DialogDriver d(dlg);
    auto* slider = static_cast<CSliderCtrl*>(dlg.GetDlgItem(kSlider));
    slider->SetRange(0, 100);
    for (const TrackbarKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at 50 again so the keys don't add up.
        slider->SetPos(50);
        d.key(c.qtKey, kSlider);
        EXPECT_EQ(slider->GetPos(), c.position);
    }
}

TEST_F(FrameworkTest, PanelKeepsItsDrawingAcrossRepaints) {
    DialogDriver d(dlg);
    CWnd* panel = dlg.GetDlgItem(kPanel);
    CRect rect;
    panel->GetClientRect(&rect);
    CDC* dc = panel->GetDC();
    // The panel's context draws into its backing image, so what is drawn here stays after the
    // context is released.
    dc->FillSolidRect(0, 0, rect.Width() - 1, rect.Height() - 1, RGB(0, 0, 0));
    CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(2, 5);
    // The line covers x 2 to 11; LineTo leaves out its end point at 12.
    dc->LineTo(12, 5);
    dc->SelectObject(old);
    panel->ReleaseDC(dc);
    for (int i = 0; i < 2; ++i) {
        QImage shot = d.widget(kPanel)->grab().toImage();
        EXPECT_EQ(shot.pixelColor(2, 5), QColor(255, 0, 0));
        EXPECT_EQ(shot.pixelColor(11, 5), QColor(255, 0, 0));
        EXPECT_EQ(shot.pixelColor(12, 5), QColor(0, 0, 0));  // the end point is left out
        EXPECT_EQ(shot.pixelColor(20, 20), QColor(0, 0, 0));
        // Hiding and showing repaints the panel; the second round shows the drawing came back from
        // the backing image.
        d.window()->hide();
        d.window()->show();
    }
}

// QDesktopServices calls the handler's method by name, so open must be a slot, and Q_OBJECT needs
// the moc file included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(FrameworkTest, LinkOpensItsAddressAndButtonsReachTheMap) {
    DialogDriver d(dlg);
    UrlCatcher catcher;
    // While installed, https links go to the catcher instead of a browser; it is removed right
    // after the click so later tests see the usual handling.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    EXPECT_TRUE(d.click(kLink));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0].toString(), QStringLiteral("https://example.com/guide"));
    // click reports whether the click reached the control; a disabled button returns false and the
    // count stays 1.
    EXPECT_TRUE(d.click(kButton));
    EXPECT_EQ(dlg.clicks, 1);
    dlg.GetDlgItem(kButton)->EnableWindow(FALSE);
    EXPECT_FALSE(d.click(kButton));
    EXPECT_EQ(dlg.clicks, 1);
    // The auto check box checks itself on a click with no message-map entry.
    EXPECT_TRUE(d.click(kCheck));
    EXPECT_EQ(static_cast<CButton*>(dlg.GetDlgItem(kCheck))->GetCheck(), BST_CHECKED);
}

TEST_F(FrameworkTest, MessageBoxSeamRecordsAndAnswers) {
    DialogDriver d(dlg);
    // While alive the seam records each box and answers it: IDOK for MB_OK, and IDNO where the
    // second button, No, is the default.
    MessageBoxSeam boxes;
    EXPECT_EQ(dlg.MessageBox("完成"), IDOK);
    EXPECT_EQ(dlg.MessageBox("继续？", "问题", MB_YESNO | MB_DEFBUTTON2), IDNO);
    // answerNext sets the answer for the following box only.
    boxes.answerNext(IDYES);
    EXPECT_EQ(dlg.MessageBox("继续？", "问题", MB_YESNO | MB_DEFBUTTON2), IDYES);
    ASSERT_EQ(boxes.shown().size(), 3u);
    // With no caption given, the box takes the executable's base name, framework_tests for this
    // test binary.
    EXPECT_EQ(boxes.shown()[0].caption, fw::executableBaseName());
    EXPECT_EQ(boxes.shown()[0].caption, "framework_tests");
    EXPECT_EQ(boxes.shown()[1].caption, "问题");
    EXPECT_EQ(boxes.shown()[1].type, MB_YESNO | MB_DEFBUTTON2);
}

struct PlaceCase {
    const char* name;
    QSize tip;
    QPoint pointer;
    QPoint expected;
};

TEST(TipPosition, BelowThePointerShiftedIntoTheArea) {
    const QRect area(0, 0, 1366, 728);  // a 1366 x 768 screen with a taskbar
    // Tips go 20 below the pointer, moved left to fit: 1366 - 550 = 816. Where below overflows
    // (720 + 20 + 20 > 728) the tip goes above, 720 - 20 - 2 = 698; a 700-high tip fits neither
    // way and goes to the top, 0.
    const PlaceCase cases[] = {
        {"room everywhere", QSize(200, 20), QPoint(100, 100), QPoint(100, 120)},
        {"right edge: shifted left", QSize(550, 20), QPoint(1300, 100), QPoint(816, 120)},
        {"bottom edge: above the pointer", QSize(200, 20), QPoint(100, 720), QPoint(100, 698)},
        {"corner", QSize(950, 20), QPoint(1360, 720), QPoint(416, 698)},
        {"as wide as the area", QSize(1366, 40), QPoint(700, 300), QPoint(0, 320)},
        {"above does not fit either: top edge", QSize(200, 700), QPoint(10, 400), QPoint(10, 0)},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fw::tipPosition(c.tip, c.pointer, area), c.expected);
    }
    // On a second screen to the left of the first.
    EXPECT_EQ(fw::tipPosition(QSize(300, 20), QPoint(-10, 50), QRect(-1920, 0, 1920, 1040)),
              QPoint(-300, 70));
}

// A tip wider than its screen is broken into lines as wide as the screen.
TEST_F(FrameworkTest, ATipTooWideForTheScreenWraps) {
    DialogDriver d(dlg);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&dlg));
    // Sets the tip's delays from 50 ms, keeping the wait below short.
    tip.SetDelayTime(TTDT_AUTOMATIC, 50);
    std::string longText;
    // Two hundred wide characters, wider than the screen.
    for (int i = 0; i < 200; ++i) longText += "长";
    ASSERT_TRUE(tip.AddTool(dlg.GetDlgItem(kButton), longText.c_str()));
    const QRect area = d.window()->screen()->availableGeometry();
    MSG move;
    move.hwnd = d.widget(kButton);
    move.message = WM_MOUSEMOVE;
    // Pointer near the bottom right of the available area, where the tip must shift left and up to
    // stay inside.
    move.pt = CPoint(area.right() - 3, area.bottom() - 3);
    tip.RelayEvent(&move);
    ASSERT_TRUE(fw::testing::waitFor([&] { return !tip.ShownText().empty(); }));
    auto* label = dynamic_cast<QLabel*>(tip.TipWindow());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(area.contains(label->geometry()));
    EXPECT_EQ(label->width(), area.width());
    // At least two lines show that the text wrapped at the area's width.
    EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing());
}

struct DpiCase {
    const char* name;
    int dpi;
    int baseX, baseY;
};

// Base units of half an em by one em of the 9-point font, whatever font
// Qt finds; a line of the chosen font fits in one em.
TEST_F(FrameworkTest, DialogUnitsFollowTheScreensDpi) {
    const DpiCase cases[] = {
        {"96 DPI", 96, 6, 12},   {"100 DPI", 100, 7, 13},  {"120 DPI", 120, 8, 15},
        {"144 DPI", 144, 9, 18}, {"192 DPI", 192, 12, 24},
    };
    for (const DpiCase& c : cases) {
        SCOPED_TRACE(c.name);
        // While alive the seam makes dialogs take this DPI, so each case builds a fresh dialog
        // inside it rather than using the fixture's.
        fw::testing::DialogDpiSeam seam(c.dpi);
        CountingDlg dialog;
        DialogDriver d(dialog);
        // Pixels are units times base over 4 or 8, rounded: at 120 DPI the window is (200·8+2)/4 =
        // 400 by (150·15+4)/8 = 281.
        EXPECT_EQ(d.window()->size(), QSize((200 * c.baseX + 2) / 4, (150 * c.baseY + 4) / 8));
        // Width and height come from converting both edges, so rounding does not pile up: at 96
        // DPI the panel sits at 150,8 and is (190·6+2)/4 - 150 = 135 by (85·12+4)/8 - 8 = 120.
        EXPECT_EQ(d.widget(kPanel)->geometry(),
                  QRect((100 * c.baseX + 2) / 4, (5 * c.baseY + 4) / 8,
                        (190 * c.baseX + 2) / 4 - (100 * c.baseX + 2) / 4,
                        (85 * c.baseY + 4) / 8 - (5 * c.baseY + 4) / 8));
        // A line of the window's font fits in baseY, and its pixel size is at least two thirds of
        // it.
        EXPECT_LE(QFontMetrics(d.window()->font()).height(), c.baseY);
        EXPECT_GE(d.window()->font().pixelSize(), c.baseY * 2 / 3);
    }
}

TEST_F(FrameworkTest, ModalRunEndsWithTheDialogAndDetachesMembers) {
    CEdit edit;
    INT_PTR result = 0;
    {
        // The seam hands the running modal dialog to the callback, which attaches a member edit
        // and ends the dialog with IDOK.
        fw::testing::ModalSeam seam([&](CDialog& modal) {
            edit.SubclassDlgItem(kEdit, &modal);
            EXPECT_NE(edit.GetSafeHwnd(), nullptr);
            modal.EndDialog(IDOK);
        });
        result = dlg.DoModal();
    }
    EXPECT_EQ(result, IDOK);
    // After DoModal returns, both the attached edit and the dialog hold no window.
    EXPECT_EQ(edit.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    // No template is registered under 4242, so DoModal fails with -1.
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace

#include "framework_test.moc"
