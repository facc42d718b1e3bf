// The IP address control's frame as a line edit's beside it, read from the
// window's backing store in device pixels: the four lines of its frame
// against the line edit's, pixel for pixel, wherever the two lie on the
// device pixel grid, unfocused, focused and disabled, at the scale factor
// the test runs at (the build runs it again at 1.25, 1.5 and 2).
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/testing.h"
#include "framework/widgets.h"

namespace {

// The size of the main dialog's IP control and of its port edit at 96 DPI.
const QSize kControlSize(129, 18);
// The line edit stands this far right of the control: a whole number of
// device pixels at each scale factor, so both lie alike on the grid.
constexpr int kBeside = 140;

// What the window's backing store holds once painted, in device pixels: a
// copy, as later painting goes on in the store's own image.
QImage backingStore(QWidget* window) {
    window->repaint();
    QApplication::processEvents();
    QPaintDevice* device = window->backingStore()->paintDevice();
    if (!device || device->devType() != QInternal::Image) return QImage();
    return static_cast<QImage*>(device)->copy().convertToFormat(QImage::Format_RGB32);
}

// The device pixels that a widget paints into, partly covered ones included.
QRect devicePixels(const QWidget* w, qreal scale) {
    const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    const QPoint from(static_cast<int>(std::floor(r.left() * scale)),
                      static_cast<int>(std::floor(r.top() * scale)));
    const QPoint to(static_cast<int>(std::ceil((r.right() + 1) * scale)) - 1,
                    static_cast<int>(std::ceil((r.bottom() + 1) * scale)) - 1);
    return QRect(from, to);
}

struct Side {
    const char* name;
    // The band along this side, `depth` device pixels deep, in `r`.
    std::function<QRect(const QRect& r, int depth)> band;
};

const Side kSides[] = {
    {"top", [](const QRect& r, int d) { return QRect(r.left(), r.top(), r.width(), d); }},
    {"bottom",
     [](const QRect& r, int d) { return QRect(r.left(), r.bottom() - d + 1, r.width(), d); }},
    {"left", [](const QRect& r, int d) { return QRect(r.left(), r.top(), d, r.height()); }},
    {"right",
     [](const QRect& r, int d) { return QRect(r.right() - d + 1, r.top(), d, r.height()); }},
};

// A widget as the window's backing store showed it, and the line in it
// whose caret showed, if any.
struct Shown {
    QImage shot;
    const QWidget* widget;
    const QLineEdit* caretIn = nullptr;
};

// Whether the device column x of the window lies under the caret (or the
// columns beside it that smoothing reaches).
bool underCaret(const Shown& shown, int x) {
    if (!shown.caretIn) return false;
    const qreal scale = shown.shot.devicePixelRatio();
    const QRect caret = shown.caretIn->inputMethodQuery(Qt::ImCursorRectangle)
                            .toRect()
                            .translated(shown.caretIn->mapTo(shown.caretIn->window(), QPoint()));
    return x >= std::floor(caret.left() * scale) - 1 && x <= std::ceil((caret.right() + 1) * scale);
}

// Compares the four lines of the control's frame with the line edit's: the
// bands along its sides one logical pixel deep, in whole device pixels.
// Columns under a caret are left out: a caret reaches the frame's inner
// shading in the line edit too.
void expectSameFrame(const Shown& control, const Shown& edit, const std::string& what) {
    const qreal scale = control.shot.devicePixelRatio();
    ASSERT_EQ(edit.shot.devicePixelRatio(), scale) << what;
    const QRect c = devicePixels(control.widget, scale), e = devicePixels(edit.widget, scale);
    ASSERT_EQ(c.size(), e.size()) << what;
    const int depth = static_cast<int>(std::ceil(scale));
    for (const Side& side : kSides) {
        const QRect band = side.band(QRect(QPoint(0, 0), c.size()), depth);
        int same = 0, all = 0;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                if (underCaret(control, c.left() + x) || underCaret(edit, e.left() + x)) continue;
                ++all;
                if (control.shot.pixel(c.topLeft() + QPoint(x, y)) ==
                    edit.shot.pixel(e.topLeft() + QPoint(x, y))) {
                    ++same;
                }
            }
        }
        EXPECT_GE(all, band.width() * band.height() * 3 / 4) << what << ", " << side.name;
        EXPECT_EQ(same, all) << what << ", " << side.name << ": " << same << " of " << all
                             << " device pixels as the line edit's";
    }
}

// Runs at the scale factor that the process was started with.
TEST(IpAddressFrame, IsALineEditsAtThisScale) {
    fw::testing::application();
    QWidget window;
    window.resize(kBeside + kControlSize.width() + 12, 130);
    // The main dialog's font at 96 DPI: its text and caret stay clear of the frame.
    QFont font = window.font();
    font.setPixelSize(12);
    window.setFont(font);
    // Four places, one at each offset on a grid of four logical pixels,
    // which is whole device pixels at all the scale factors.
    std::vector<fw::IpAddressWidget*> controls;
    std::vector<fw::EditWidget*> edits;
    for (int i = 0; i < 4; ++i) {
        auto* control = new fw::IpAddressWidget(&window);
        control->setGeometry(QRect(QPoint(4 + i, 4 + 25 * i), kControlSize));
        control->setText(QStringLiteral("127.0.0.1"));
        auto* edit = new fw::EditWidget(&window, true);
        edit->setGeometry(control->geometry().translated(kBeside, 0));
        edit->setText(QStringLiteral("80"));
        controls.push_back(control);
        edits.push_back(edit);
    }
    auto* elsewhere = new QPushButton(QStringLiteral("OK"), &window);
    elsewhere->setGeometry(4, 104, 60, 22);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(fw::testing::waitFor([&] { return window.isActiveWindow(); }));
    ASSERT_EQ(window.devicePixelRatioF(), fw::testing::scaleFactorAsked());

    elsewhere->setFocus();
    const QImage unfocused = backingStore(&window);
    for (size_t i = 0; i < controls.size(); ++i) {
        expectSameFrame({unfocused, controls[i]}, {unfocused, edits[i]},
                        "unfocused, place " + std::to_string(i));
    }

    for (size_t i = 0; i < controls.size(); ++i) {
        // Focus in any of its fields is focus in the control.
        QLineEdit* field = controls[i]->field(static_cast<int>(i));
        field->setFocus();
        const Shown control{backingStore(&window), controls[i], field};
        edits[i]->setFocus();
        expectSameFrame(control, {backingStore(&window), edits[i], edits[i]},
                        "focused, place " + std::to_string(i));
    }

    elsewhere->setFocus();
    for (size_t i = 0; i < controls.size(); ++i) {
        controls[i]->setEnabled(false);
        edits[i]->setEnabled(false);
    }
    const QImage disabled = backingStore(&window);
    for (size_t i = 0; i < controls.size(); ++i) {
        expectSameFrame({disabled, controls[i]}, {disabled, edits[i]},
                        "disabled, place " + std::to_string(i));
    }
}

}  // namespace
