// How the main dialog looks: rendered at 96 DPI to main_dialog.png in the
// build folder for a person to see; checked at the common DPIs for its
// size, clipped texts, fields too narrow for their values and overlapping
// controls, and at 96 DPI for the group boxes' arrangement, which dialog
// units fix at every DPI alike. How the group frames and the links look is
// read from what reaches the screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWindow>
#include <functional>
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

QStringList rowsOf(QWidget* combo) {
    QStringList rows;
    auto* box = qobject_cast<QComboBox*>(combo);
    for (int i = 0; box && i < box->count(); ++i) rows << box->itemText(i);
    return rows;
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

// Opens the main dialog at each of the common DPIs, where dialog units
// round to whole pixels differently, and hands it to the check.
void atCommonDpis(const std::function<void(DialogDriver&, int dpi)>& check) {
    for (int dpi : {96, 120, 144}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        fw::testing::DialogDpiSeam seam(dpi);
        Czelvorn上位机程序Dlg dlg;
        DialogDriver d(dlg);
        check(d, dpi);
    }
}

void expectNoOverlap(QWidget* window) {
    const auto all = items(window);
    EXPECT_EQ(all.size() + window->findChildren<QGroupBox*>().size(), 61u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(window->rect().contains(all[i]->geometry()))
            << fw::windowText(all[i]).toStdString();
        for (size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_FALSE(all[i]->geometry().intersects(all[j]->geometry()))
                << all[i]->property("fwId").toInt() << " '" << fw::windowText(all[i]).toStdString()
                << "' and " << all[j]->property("fwId").toInt() << " '"
                << fw::windowText(all[j]).toStdString() << "'";
        }
    }
}

TEST_F(DialogLook, NoTwoControlsOverlap) {
    atCommonDpis([](DialogDriver& d, int) { expectNoOverlap(d.window()); });
}

void expectTextFits(QWidget* w) {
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

TEST_F(DialogLook, EveryTextFitsItsControl) {
    atCommonDpis([](DialogDriver& d, int) {
        for (QWidget* w : items(d.window())) expectTextFits(w);
        // What the fields hold: EveryFieldShowsItsWidestValueWhole.
        const QFontMetrics fm(d.window()->font());
        for (QGroupBox* g : d.window()->findChildren<QGroupBox*>()) {
            EXPECT_LE(fm.horizontalAdvance(g->title()) + 16, g->width())
                << g->title().toStdString();
        }
    });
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

// The text lines a control shows: an edit, each field of the IP address
// control, the field of a combo box.
std::vector<QLineEdit*> textLines(QWidget* control) {
    if (auto* ip = dynamic_cast<fw::IpAddressWidget*>(control)) {
        return {ip->field(0), ip->field(1), ip->field(2), ip->field(3)};
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) return {combo->lineEdit()};
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return {edit};
    ADD_FAILURE() << "no text line in " << control->property("fwId").toInt();
    return {};
}

// The widest text a line edit shows without scrolling: the contents that
// its style leaves inside the frame, less the text margins and the two
// pixels that QLineEdit keeps on either side; the text's advance and the
// cursor's column after it must fit.
int unscrolledWidth(QLineEdit* line) {
    QStyleOptionFrame option;
    option.initFrom(line);
    option.rect = line->rect();
    option.lineWidth = line->hasFrame()
                           ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line)
                           : 0;
    const QRect contents = line->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, line)
                               .marginsRemoved(line->textMargins());
    constexpr int kInnerMargin = 2;
    constexpr int kCursorColumn = 1;
    return contents.width() - 2 * kInnerMargin - kCursorColumn;
}

QString widestNumber(const QFont& font, int from, int to) {
    const QFontMetrics fm(font);
    QString widest;
    for (int v = from; v <= to; ++v) {
        const QString text = QString::number(v);
        if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest)) widest = text;
    }
    return widest;
}

// "%04x-%04x-%04x-%04x" with the font's widest hexadecimal digit in every place.
QString widestDeviceIdentity(const QFont& font) {
    const QFontMetricsF exact(font);
    QChar widest = QLatin1Char('0');
    for (QChar c : QStringLiteral("0123456789abcdef")) {
        if (exact.horizontalAdvance(c) > exact.horizontalAdvance(widest)) widest = c;
    }
    const QString group(4, widest);
    return QStringList{group, group, group, group}.join(QLatin1Char('-'));
}

// A field and the texts it must show whole, worked out in the dialog's font.
struct ShownValues {
    const char* what;
    int id;
    std::function<QStringList(const QFont&, QWidget*)> values;
};

ShownValues numbers(const char* what, int id, int from, int to) {
    return {what, id, [from, to](const QFont& font, QWidget*) {
                return QStringList{widestNumber(font, from, to)};
            }};
}

ShownValues fixedTexts(const char* what, int id, const QStringList& texts) {
    return {what, id, [texts](const QFont&, QWidget*) { return texts; }};
}

ShownValues comboRows(const char* what, int id) {
    return {what, id, [](const QFont&, QWidget* combo) { return rowsOf(combo); }};
}

const ShownValues kShownValues[] = {
    {"device identity", IDC_EXT_DEVICE,
     [](const QFont& font, QWidget*) {
         return QStringList{widestDeviceIdentity(font), QStringLiteral("1a2b-00ff-0003-0102"),
                            QStringLiteral("键鼠接盒子上")};
     }},
    numbers("curve strength", IDC_CURVE_VALUE, 0, 100),
    numbers("capture card index", IDC_CAPTURE_INDEX, 0, 20),
    numbers("mouse mode", IDC_MOUSE_MODE, 0, 255),
    numbers("keyboard mode", IDC_KEYBOARD_MODE, 0, 255),
    numbers("IP address fields", IDC_IPADDRESS, 0, 255),
    fixedTexts("port", IDC_PORT, {"16660", "65535"}),
    fixedTexts("UUID", IDC_UUID, {"3E1B9A07"}),
    fixedTexts("mouse X", IDC_MOUSE_X, {"100", "-32767"}),
    fixedTexts("mouse Y", IDC_MOUSE_Y, {"100", "-32767"}),
    fixedTexts("HID usage", IDC_HID_USAGE, {QStringLiteral("231(windows键)")}),
    comboRows("resolution rows", IDC_RESOLUTION),
    comboRows("curve algorithm rows", IDC_CURVE_ALGORITHM),
    comboRows("colour format rows", IDC_COLOUR_FORMAT),
};

// Every value that the tool writes into a field, or that the field is made
// to take, shows whole at the common DPIs: the dialog units grow with the
// font's em, the font's glyphs in whole pixels do not quite.
TEST_F(DialogLook, EveryFieldShowsItsWidestValueWhole) {
    atCommonDpis([](DialogDriver& d, int dpi) {
        const QFont font = d.window()->font();
        const QFontMetrics fm(font);
        for (const ShownValues& c : kShownValues) {
            QWidget* control = d.widget(c.id);
            const QStringList values = c.values(font, control);
            ASSERT_FALSE(values.isEmpty()) << c.what;
            for (QLineEdit* line : textLines(control)) {
                EXPECT_EQ(line->font(), font) << c.what;
                for (const QString& value : values) {
                    EXPECT_LE(fm.horizontalAdvance(value), unscrolledWidth(line))
                        << c.what << " '" << value.toStdString() << "' at " << dpi << " DPI";
                }
            }
        }
    });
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

// What the window's backing store holds once painted: what reaches the
// screen (the offscreen platform hands it out through grabWindow).
QImage onScreen(QWidget* window) {
    window->repaint();
    QApplication::processEvents();
    QWindow* handle = window->windowHandle();
    if (!handle || !handle->screen()) return QImage();
    return handle->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The frame lines and the title's ink are clearly darker than the face.
bool darker(const QImage& shot, int x, int y, QRgb face) {
    return qGray(shot.pixel(x, y)) < qGray(face) - 40;
}

// A group's frame top line, found in the pixels: from the top, the first
// row in which a run of dark pixels spans at least two fifths of the group.
// Gives the row and where that run starts; row -1 if there is none.
struct TopLine {
    int row = -1;
    int runStart = -1;
};

TopLine frameTopLine(const QImage& shot, const QRect& group, QRgb face) {
    for (int y = group.top(); y <= group.bottom(); ++y) {
        int run = 0;
        for (int x = group.left(); x <= group.right(); ++x) {
            run = darker(shot, x, y, face) ? run + 1 : 0;
            if (run * 5 >= group.width() * 2) return {y, x - run + 1};
        }
    }
    return {};
}

// Every group's frame: its top line lies above every control in the group
// and meets the title at the title's middle, and the line is broken behind
// the title: the rows of the template sit wholly inside the frame.
TEST_F(DialogLook, GroupFramesMeetTheirTitlesAboveTheirRows) {
    atCommonDpis([](DialogDriver& d, int) {
        QWidget* win = d.window();
        const QImage shot = onScreen(win);
        ASSERT_EQ(shot.size(), win->size());
        const QRgb face = win->palette().color(QPalette::Window).rgb();
        const int em = QFontMetrics(win->font()).height();
        const auto groups = win->findChildren<QGroupBox*>();
        ASSERT_EQ(groups.size(), 6);
        for (QGroupBox* group : groups) {
            const std::string title = group->title().toStdString();
            const QRect g = group->geometry();
            const TopLine top = frameTopLine(shot, g, face);
            const int line = top.row;
            ASSERT_GE(line, 0) << title;
            for (QWidget* w : win->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                // Controls in or on the group, and groups within it.
                const bool inside = dynamic_cast<QGroupBox*>(w) ? g.contains(w->geometry())
                                                                : g.intersects(w->geometry());
                if (w == group || !w->property("fwKind").isValid() || !inside) continue;
                EXPECT_GT(w->geometry().top(), line)
                    << title << ": " << w->property("fwId").toInt() << " '"
                    << fw::windowText(w).toStdString() << "'";
            }
            // Above the line only the title's ink shows: it gives the title's columns.
            int left = g.right(), right = g.left();
            for (int y = g.top(); y < line; ++y) {
                for (int x = g.left(); x <= g.right(); ++x) {
                    if (!darker(shot, x, y, face)) continue;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            ASSERT_LT(left, right) << title << ": no title above the line";
            int inkTop = -1, inkBottom = -1;
            for (int y = g.top(); y < g.top() + em; ++y) {
                for (int x = left; x <= right; ++x) {
                    if (y == line || !darker(shot, x, y, face)) continue;
                    if (inkTop < 0) inkTop = y;
                    inkBottom = y;
                }
            }
            EXPECT_LT(inkTop, line) << title;
            EXPECT_GT(inkBottom, line) << title;
            EXPECT_LE(std::abs(inkTop + inkBottom - 2 * line), 4)
                << title << ": ink " << inkTop << ".." << inkBottom << ", line " << line;
            // The line comes from the left edge, stops before the title's
            // first column of ink and starts again after its last.
            int lineEnd = g.left();
            while (lineEnd < g.right() && darker(shot, lineEnd, line, face)) ++lineEnd;
            EXPECT_GT(lineEnd, g.left()) << title;
            EXPECT_LE(lineEnd, left) << title;
            EXPECT_GT(top.runStart, right) << title;
        }
    });
}

// Links paint only their text: what lies behind (the group's face, the
// frame broken behind a link on its edge) shows around it, whatever
// background colours the link's palette holds. The drawing panel,
// transparent until its first clear, shows the group's face too.
TEST_F(DialogLook, LinksAndTheUntouchedPanelShowTheGroupBehindThem) {
    atCommonDpis([](DialogDriver& d, int) {
        QWidget* win = d.window();
        const int links[] = {IDC_LINK_NETWORK, IDC_LINK_UPGRADE, IDC_LINK_FEATURES};
        for (int id : links) {
            QPalette own = d.widget(id)->palette();
            for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
                own.setColor(role, QColor(255, 0, 255));
            d.widget(id)->setPalette(own);
        }
        const QImage shot = onScreen(win);
        ASSERT_EQ(shot.size(), win->size());
        for (int id : links) {
            const QRect r = d.widget(id)->geometry();
            const QRgb face = shot.pixel(r.left() - 2, r.top());
            EXPECT_EQ(shot.pixel(r.right() + 2, r.top()), face) << id;
            // The text is blue; its smoothed edges blend blue into the face.
            auto isText = [face](QRgb px) {
                return std::abs(qRed(px) - qGreen(px)) <= 2 && qRed(px) < qRed(face) &&
                       qBlue(px) >= qBlue(face) - 4;
            };
            int ink = 0, other = 0;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QRgb px = shot.pixel(x, y);
                    if (px == face) continue;
                    if (isText(px)) {
                        ++ink;
                    } else {
                        ++other;
                    }
                }
            }
            EXPECT_GT(ink, 0) << id;
            EXPECT_EQ(other, 0) << id << ": pixels neither text nor what lies behind";
        }
        const QRect panel = d.widget(IDC_TRACK_PANEL)->geometry();
        EXPECT_EQ(shot.pixel(panel.center()), shot.pixel(panel.right() + 2, panel.center().y()));
    });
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
