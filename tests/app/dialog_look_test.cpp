// How the main dialog looks at 96 DPI: rendered to main_dialog.png in the
// build folder for a person to see, and checked for its size, clipped texts,
// overlapping controls and the group boxes' arrangement.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <map>

#include "app/about_dlg.h"
#include "app/zelvorn_dlg.h"
#include "framework/testing.h"
#include "framework/widgets.h"

using fw::testing::DialogDriver;

namespace {

QRect groupRect(QWidget* window, const char* title) {
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) {
        if (g->title() == QString::fromUtf8(title)) return g->geometry();
    }
    ADD_FAILURE() << "no group " << title;
    return QRect();
}

QWidget* labelWidget(QWidget* window, const char* text) {
    for (QLabel* l : window->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (fw::windowText(l) == QString::fromUtf8(text)) return l;
    }
    ADD_FAILURE() << "no label " << text;
    return nullptr;
}

// Items of the template, group boxes left out.
std::vector<QWidget*> items(QWidget* window) {
    std::vector<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->property("fwKind").isValid() || dynamic_cast<QGroupBox*>(w)) continue;
        out.push_back(w);
    }
    return out;
}

class DialogLook : public ::testing::Test {
protected:
    void SetUp() override { fw::testing::application(); }
    fw::testing::DialogDpiSeam dpi{96};
};

TEST_F(DialogLook, RendersToAPictureInTheBuildFolder) {
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d(dlg);
    QImage shot = d.render();
    ASSERT_FALSE(shot.isNull());
    const QString path = QStringLiteral(DIALOG_PICTURE_DIR "/main_dialog.png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    std::cout << "main dialog picture: " << path.toStdString() << std::endl;

    CAboutDlg about;
    DialogDriver a(about);
    EXPECT_TRUE(a.render().save(QStringLiteral(DIALOG_PICTURE_DIR "/about_box.png")));
}

TEST_F(DialogLook, NoTwoControlsOverlap) {
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d(dlg);
    const auto all = items(d.window());
    EXPECT_EQ(all.size() + d.window()->findChildren<QGroupBox*>().size(), 61u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(d.window()->rect().contains(all[i]->geometry()))
            << fw::windowText(all[i]).toStdString();
        for (size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_FALSE(all[i]->geometry().intersects(all[j]->geometry()))
                << all[i]->property("fwId").toInt() << " '" << fw::windowText(all[i]).toStdString()
                << "' and " << all[j]->property("fwId").toInt() << " '"
                << fw::windowText(all[j]).toStdString() << "'";
        }
    }
}

TEST_F(DialogLook, EveryTextFitsItsControl) {
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d(dlg);
    for (QWidget* w : items(d.window())) {
        const QString text = fw::windowText(w).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        const QFontMetrics fm(w->font());
        const std::string name =
            std::to_string(w->property("fwId").toInt()) + " '" + text.toStdString() + "'";
        if (dynamic_cast<QCheckBox*>(w)) {
            int avail = w->width() - 22;
            QRect need = fm.boundingRect(QRect(0, 0, avail, 1000), Qt::TextWordWrap, text);
            EXPECT_LE(need.height(), w->height()) << name;
            EXPECT_LE(need.width(), avail) << name;
        } else if (dynamic_cast<fw::LinkWidget*>(w)) {
            EXPECT_LE(fm.horizontalAdvance(text) + 2, w->width()) << name;
            EXPECT_LE(fm.height(), w->height()) << name;
        } else if (dynamic_cast<QAbstractButton*>(w)) {
            const auto lines = text.split('\n');
            for (const QString& line : lines) {
                EXPECT_LE(fm.horizontalAdvance(line) + 8, w->width()) << name;
            }
            EXPECT_LE(lines.size() * fm.lineSpacing() + 2, w->height()) << name;
        } else if (dynamic_cast<QLabel*>(w) && !text.isEmpty()) {
            EXPECT_LE(fm.horizontalAdvance(text), w->width()) << name;
            EXPECT_LE(fm.height(), w->height()) << name;
        } else if (auto* combo = dynamic_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                EXPECT_LE(fm.horizontalAdvance(combo->itemText(i)) + 24, w->width()) << name;
            }
        }
    }
    // Room for what the fields will hold. The device's identity, 19
    // half-width characters in a field 78 units wide, may lose a few pixels
    // to the frame and scroll, as with the platform's own font.
    const QFontMetrics fm(d.widget(IDC_EXT_DEVICE)->font());
    EXPECT_LE(fm.horizontalAdvance(QStringLiteral("1a2b-00ff-0003-0102")),
              d.widget(IDC_EXT_DEVICE)->width());
    auto* ip = dynamic_cast<fw::IpAddressWidget*>(d.widget(IDC_IPADDRESS));
    ASSERT_NE(ip, nullptr);
    EXPECT_LE(fm.horizontalAdvance(QStringLiteral("255")) + 2, ip->field(0)->width());
    for (QGroupBox* g : d.window()->findChildren<QGroupBox*>()) {
        EXPECT_LE(fm.horizontalAdvance(g->title()) + 16, g->width()) << g->title().toStdString();
    }
}

TEST_F(DialogLook, GroupsEncloseTheirControls) {
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d(dlg);
    QWidget* win = d.window();
    struct Group {
        const char* title;
        std::vector<int> ids;
        std::vector<const char*> labels;
        int edgeLink;
    };
    const Group groups[] = {
        {"第一步：连接盒子",
         {IDC_IPADDRESS, IDC_PORT, IDC_UUID, IDC_CONNECT, IDC_PING, IDC_SET_IP_PORT},
         {"IP   :", "Port:", "UUID:"},
         IDC_LINK_NETWORK},
        {"键鼠相关功能测试：",
         {IDC_MOUSE_MOVE, IDC_MOUSE_X, IDC_MOUSE_Y, IDC_KEY_CLICK, IDC_HID_USAGE},
         {"X:", "Y:"},
         0},
        {"Device端参数设置：",
         {IDC_SET_VID_PID, IDC_VID_PID, IDC_SET_MANUFACTURER, IDC_MANUFACTURER, IDC_SET_PRODUCT,
          IDC_PRODUCT, IDC_SET_SERIAL, IDC_SERIAL, IDC_COPY_EXT_DEVICE, IDC_FIRMWARE_UPGRADE},
         {},
         IDC_LINK_UPGRADE},
        {"Host端参数设置：",
         {IDC_READ_EXT_DEVICE, IDC_EXT_DEVICE, IDC_MOUSE_MODE, IDC_KEYBOARD_MODE, IDC_MANUAL_ADAPT,
          IDC_AUTO_ADAPT},
         {"鼠标模式：", "键盘模式:"},
         0},
        {"轨迹与图像：",
         {IDC_CLEAR_TRACK, IDC_CLEAR_NET_TRACK, IDC_MONITOR, IDC_CURVE_CORRECTION,
          IDC_CURVE_STRENGTH, IDC_CURVE_VALUE, IDC_CURVE_ALGORITHM, IDC_LINK_FEATURES,
          IDC_TRACK_PANEL},
         {},
         0},
        {"视频采集相关设置：",
         {IDC_CAPTURE, IDC_CAPTURE_INDEX, IDC_RESOLUTION, IDC_COLOUR_FORMAT, IDC_RECORD_MP4,
          IDC_SCREENSHOT},
         {},
         0},
    };
    for (const Group& g : groups) {
        QRect box = groupRect(win, g.title);
        for (int id : g.ids) EXPECT_TRUE(box.contains(d.widget(id)->geometry())) << g.title << id;
        for (const char* l : g.labels) {
            QWidget* w = labelWidget(win, l);
            if (w) {
                EXPECT_TRUE(box.contains(w->geometry())) << g.title << l;
            }
        }
        if (g.edgeLink) {
            QRect link = d.widget(g.edgeLink)->geometry();
            EXPECT_TRUE(link.top() <= box.bottom() && link.bottom() >= box.bottom()) << g.edgeLink;
            EXPECT_TRUE(link.left() > box.left() && link.right() < box.right()) << g.edgeLink;
        }
    }
    QRect first = groupRect(win, "第一步：连接盒子");
    QRect second = groupRect(win, "键鼠相关功能测试：");
    QRect device = groupRect(win, "Device端参数设置：");
    QRect host = groupRect(win, "Host端参数设置：");
    QRect lower = groupRect(win, "轨迹与图像：");
    QRect capture = groupRect(win, "视频采集相关设置：");
    EXPECT_LT(first.bottom(), second.top());
    EXPECT_LT(second.bottom(), device.top());
    EXPECT_LT(device.right(), host.left());
    EXPECT_LT(device.bottom(), lower.top());
    EXPECT_TRUE(lower.contains(capture));
    EXPECT_GT(capture.left(), d.widget(IDC_TRACK_PANEL)->geometry().right());
    // The log fills the upper right beside the first two groups.
    QRect log = d.widget(IDC_LOG)->geometry();
    EXPECT_GT(log.left(), first.right());
    EXPECT_LT(log.top(), first.top() + first.height() / 2);
    EXPECT_GE(log.bottom(), second.top());
    // IDC_CURVE_TRACK_TEST and IDC_SPARE_COMBO stand right of the host group, outside every group.
    for (int id : {IDC_CURVE_TRACK_TEST, IDC_SPARE_COMBO})
        EXPECT_GT(d.widget(id)->geometry().left(), host.right()) << id;
    EXPECT_LT(d.widget(IDC_CURVE_TRACK_TEST)->geometry().bottom(), lower.top());
}

TEST_F(DialogLook, TheReadOnlyDeviceFieldHasTheFaceColour) {
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d(dlg);
    QWidget* ext = d.widget(IDC_EXT_DEVICE);
    QImage shot = d.render();
    const QPoint inside = ext->geometry().center();
    EXPECT_EQ(shot.pixelColor(inside), d.window()->palette().color(QPalette::Window));
    // Its editable neighbours stay white.
    EXPECT_EQ(shot.pixelColor(d.widget(IDC_MOUSE_MODE)->geometry().center() + QPoint(12, 0)),
              QColor(Qt::white));
}

struct ScreenCase {
    const char* name;
    int dpi;
    QSize client;
};

// The template's 457 x 433 units at the screen's DPI, converted through
// base units of half an em by one em, as the platform does for its 9-point
// CJK dialog font; 686 x 650 fits a 1366 x 768 screen with its frame.
TEST_F(DialogLook, ClientSizeFollowsTheScreensDpi) {
    const ScreenCase cases[] = {
        {"96 DPI", 96, QSize(686, 650)},
        {"120 DPI", 120, QSize(914, 812)},
        {"144 DPI", 144, QSize(1028, 974)},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        fw::testing::DialogDpiSeam seam(c.dpi);
        Czelvorn上位机程序Dlg dlg;
        DialogDriver d(dlg);
        EXPECT_EQ(d.window()->size(), c.client);
        EXPECT_LE(QFontMetrics(d.window()->font()).height(), c.client.height() * 8 / 433);
    }
}

TEST_F(DialogLook, ControlsArePlacedInDialogUnits) {
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d(dlg);
    CRect panel(7, 244, 7 + 216, 244 + 182);
    dlg.MapDialogRect(panel);
    EXPECT_EQ(d.widget(IDC_TRACK_PANEL)->geometry(), QRect(11, 366, 324, 273));
    EXPECT_EQ(QRect(panel.left, panel.top, panel.Width(), panel.Height()),
              QRect(11, 366, 324, 273));
}

}  // namespace
