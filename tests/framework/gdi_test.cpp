// One-pixel lines of a device context against the painter's own points: the
// same Bresenham pixels handed to QPainter::drawPoints, whole images
// compared. Lines in every octant, of no length, partly and wholly outside
// the image and through its corners; on each 32-bit image format, one other
// and a scaled one, and under painter states (composition, opacity,
// transform, clip, antialiasing) that change what the painter makes of the
// points. Lines anywhere in the int range against a plain 64-bit walk; the
// rectangle that a context reports drawn against the pixels that changed.
// A context that cannot draw, and what it says of it. Lines through a
// context on widgets and panels wherever they lie in their window, read
// back from the window's backing store in device pixels at the scale factor
// the test runs at (the build runs them again at 1.25, 1.5 and 2).
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/testing.h"
#include "framework/widgets.h"

namespace {

constexpr int kWidth = 40, kHeight = 30;
const QColor kLineColour(255, 0, 0);

struct LineCase {
    const char* name;
    QPoint from, to;
};

const LineCase kLines[] = {
    {"octant 1", {20, 15}, {35, 20}},
    {"octant 2", {20, 15}, {25, 28}},
    {"octant 3", {20, 15}, {15, 28}},
    {"octant 4", {20, 15}, {5, 20}},
    {"octant 5", {20, 15}, {5, 10}},
    {"octant 6", {20, 15}, {15, 2}},
    {"octant 7", {20, 15}, {25, 2}},
    {"octant 8", {20, 15}, {35, 10}},
    {"right", {20, 15}, {35, 15}},
    {"down", {20, 15}, {20, 28}},
    {"left", {20, 15}, {5, 15}},
    {"up", {20, 15}, {20, 2}},
    {"diagonal", {20, 15}, {8, 3}},
    {"no length", {20, 15}, {20, 15}},
    {"no length on the edge", {39, 29}, {39, 29}},
    {"in from the left", {-10, 5}, {20, 20}},
    {"out at the bottom right", {30, 20}, {45, 35}},
    {"across, longer than the image", {-100, 14}, {140, 16}},
    {"along the top edge", {-3, 0}, {45, 0}},
    {"along the right edge", {39, 40}, {39, -5}},
    {"outside, left", {-20, -5}, {-1, 40}},
    {"outside, right", {41, 0}, {80, 29}},
    {"outside, just above", {0, -1}, {39, -1}},
    {"outside, just below", {39, 30}, {0, 30}},
    {"through the top left corner", {-5, -5}, {5, 5}},
    {"through the top right corner", {44, -5}, {34, 5}},
    {"through the bottom left corner", {-3, 32}, {3, 26}},
    {"through the bottom right corner", {35, 25}, {45, 35}},
    {"corner to corner", {0, 0}, {39, 29}},
    {"grazing a corner from outside", {-1, 1}, {1, -1}},
};

struct Target {
    const char* name;
    QImage::Format format;
    qreal pixelRatio;
};

const Target kTargets[] = {
    {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied, 1},
    {"RGB32", QImage::Format_RGB32, 1},
    {"ARGB32", QImage::Format_ARGB32, 1},
    {"RGB16", QImage::Format_RGB16, 1},
    {"RGB32 at pixel ratio 1.25", QImage::Format_RGB32, 1.25},
    {"RGB32 at pixel ratio 1.5", QImage::Format_RGB32, 1.5},
    {"RGB32 at pixel ratio 2", QImage::Format_RGB32, 2},
};

// Every pixel different, with every alpha in the formats that have one, so
// that a blend or a wrong pixel shows.
QImage patterned(const Target& target) {
    QImage image(kWidth, kHeight, target.format);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixelColor(x, y, QColor(x * 6, y * 8, 128, (x * 7 + y * 13) % 256));
    image.setDevicePixelRatio(target.pixelRatio);
    return image;
}

struct PainterState {
    const char* name;
    std::function<void(QPainter&)> apply;
};

const PainterState kStates[] = {
    {"no painter made yet", nullptr},
    {"a painter as made", [](QPainter&) {}},
    {"source", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Source); }},
    {"half opacity", [](QPainter& p) { p.setOpacity(0.5); }},
    {"plus", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }},
    {"destination over",
     [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_DestinationOver); }},
    {"translated", [](QPainter& p) { p.translate(3, -2); }},
    {"clipped", [](QPainter& p) { p.setClipRect(5, 4, 20, 15); }},
    {"antialiased", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing); }},
};

QImage throughContext(const QImage& base, const PainterState& state, const LineCase& line) {
    QImage image = base.copy();
    CDC dc(&image);
    if (state.apply) state.apply(*dc.painter());
    CPen pen(PS_SOLID, 1, RGB(kLineColour.red(), kLineColour.green(), kLineColour.blue()));
    dc.SelectObject(&pen);
    dc.MoveTo(line.from.x(), line.from.y());
    dc.LineTo(line.to.x(), line.to.y());
    dc.SelectObject(nullptr);
    return image;
}

std::vector<QPoint> clippedWalk(QPoint from, QPoint to, const QRect& clip) {
    std::vector<QPoint> inside;
    fw::forEachLinePixel(CPoint(from.x(), from.y()), CPoint(to.x(), to.y()), clip,
                         [&](int x, int y) { inside.emplace_back(x, y); });
    return inside;
}

// Every pixel of the walk, wherever it lies.
std::vector<QPoint> wholeWalk(QPoint from, QPoint to) {
    return clippedWalk(from, to, QRect(QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX)));
}

QImage throughPoints(const QImage& base, const PainterState& state, const LineCase& line) {
    QImage image = base.copy();
    QPainter painter(&image);
    if (state.apply) state.apply(painter);
    painter.setPen(QPen(kLineColour, 1));
    const std::vector<QPoint> points = wholeWalk(line.from, line.to);
    if (!points.empty()) painter.drawPoints(points.data(), static_cast<int>(points.size()));
    return image;
}

TEST(ThinLines, PaintWhatThePainterPaintsForTheSamePoints) {
    for (const Target& target : kTargets) {
        const QImage base = patterned(target);
        for (const PainterState& state : kStates) {
            for (const LineCase& line : kLines) {
                SCOPED_TRACE(testing::Message()
                             << target.name << ", " << state.name << ", " << line.name);
                EXPECT_EQ(throughContext(base, state, line), throughPoints(base, state, line));
            }
        }
    }
}

// The points themselves: from the start up to, not including, the end, each
// a step of one pixel along the longer axis.
TEST(ThinLines, PixelsRunFromTheStartUpToTheEnd) {
    for (const LineCase& line : kLines) {
        SCOPED_TRACE(line.name);
        const std::vector<QPoint> points = wholeWalk(line.from, line.to);
        const QPoint span = line.to - line.from;
        ASSERT_EQ(points.size(),
                  static_cast<size_t>(std::max(std::abs(span.x()), std::abs(span.y()))));
        if (points.empty()) continue;
        EXPECT_EQ(points.front(), line.from);
        QPoint previous = line.from;
        for (const QPoint& p : points) {
            EXPECT_LE(std::max(std::abs(p.x() - previous.x()), std::abs(p.y() - previous.y())), 1);
            previous = p;
        }
        EXPECT_LE(
            std::max(std::abs(line.to.x() - previous.x()), std::abs(line.to.y() - previous.y())),
            1);
    }
}

// --- Lines anywhere in the int range

// The walk as plainly as it goes, in 64 bits and unclipped: every pixel from
// the start up to, not including, the end.
std::vector<QPoint> referenceWalk(QPoint from, QPoint to, const QRect& clip) {
    std::vector<QPoint> inside;
    int64_t x = from.x(), y = from.y();
    const int64_t x1 = to.x(), y1 = to.y();
    const int64_t dx = std::llabs(x1 - x), sx = x < x1 ? 1 : -1;
    const int64_t dy = -std::llabs(y1 - y), sy = y < y1 ? 1 : -1;
    int64_t err = dx + dy;
    while (!(x == x1 && y == y1)) {
        if (x >= clip.left() && x <= clip.right() && y >= clip.top() && y <= clip.bottom())
            inside.emplace_back(static_cast<int>(x), static_cast<int>(y));
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return inside;
}

// The two ways a context draws a thin line: straight into the image, or
// through its painter once it has made one.
enum class Path { Direct, Painter };

QImage drawnThrough(Path path, QPoint from, QPoint to) {
    QImage image = patterned(kTargets[0]);
    CDC dc(&image);
    if (path == Path::Painter) dc.painter();
    CPen pen(PS_SOLID, 1, RGB(kLineColour.red(), kLineColour.green(), kLineColour.blue()));
    dc.SelectObject(&pen);
    dc.MoveTo(from.x(), from.y());
    dc.LineTo(to.x(), to.y());
    dc.SelectObject(nullptr);
    return image;
}

QImage withPixels(const std::vector<QPoint>& pixels) {
    QImage image = patterned(kTargets[0]);
    for (const QPoint& p : pixels) image.setPixelColor(p, kLineColour);
    return image;
}

constexpr int kMin = INT_MIN, kMax = INT_MAX;

struct FarLine {
    const char* name;
    QPoint from, to;
    // The pixels in the image: a straight run from `first` to `last`, or none
    // when `count` is 0.
    int count;
    QPoint first, last;
};

// Whole walks would take seconds to minutes; in the image each has at most
// a row or a column of pixels.
const FarLine kFarLines[] = {
    {"right to the end of the range", {0, 10}, {kMax, 10}, kWidth, {0, 10}, {kWidth - 1, 10}},
    {"across the range", {-2000000000, 5}, {2000000000, 5}, kWidth, {0, 5}, {kWidth - 1, 5}},
    {"across the range, leftwards",
     {2000000000, 7},
     {-2000000000, 7},
     kWidth,
     {kWidth - 1, 7},
     {0, 7}},
    {"across the range, above", {-2000000000, -5}, {2000000000, -5}, 0, {}, {}},
    {"down the whole range", {3, kMin}, {3, kMax}, kHeight, {3, 0}, {3, kHeight - 1}},
    {"down the whole range, left of it", {-1, kMin}, {-1, kMax}, 0, {}, {}},
    {"corner to corner of the range",
     {kMin, kMin},
     {kMax, kMax},
     kHeight,
     {0, 0},
     {kHeight - 1, kHeight - 1}},
    {"corner to corner, back",
     {kMax, kMax},
     {kMin, kMin},
     kHeight,
     {kHeight - 1, kHeight - 1},
     {0, 0}},
    {"the other diagonal", {kMax, 20 - kMax}, {20 - kMax, kMax}, 21, {20, 0}, {0, 20}},
    {"the other diagonal, past the corner", {kMin, kMax}, {kMax, kMin}, 0, {}, {}},
    // One step across in the middle of the range, where the walk halves it.
    {"steep, one column over", {0, kMin}, {1, kMax}, kHeight, {1, 0}, {1, kHeight - 1}},
    {"flat, one row over", {kMin, 0}, {kMax, 1}, kWidth, {0, 1}, {kWidth - 1, 1}},
};

std::vector<QPoint> runOf(const FarLine& line) {
    std::vector<QPoint> run;
    if (line.count == 0) return run;
    const QPoint step((line.last.x() > line.first.x()) - (line.last.x() < line.first.x()),
                      (line.last.y() > line.first.y()) - (line.last.y() < line.first.y()));
    for (QPoint p = line.first; run.size() < static_cast<size_t>(line.count); p += step)
        run.push_back(p);
    return run;
}

TEST(ThinLines, LinesAnywhereInTheIntRangeDrawOnlyTheirPixelsInTheImage) {
    for (const FarLine& line : kFarLines) {
        SCOPED_TRACE(line.name);
        const std::vector<QPoint> run = runOf(line);
        if (!run.empty()) {
            ASSERT_EQ(run.back(), line.last);  // the table's count and ends agree
        }
        EXPECT_EQ(clippedWalk(line.from, line.to, QRect(0, 0, kWidth, kHeight)), run);
        for (Path path : {Path::Direct, Path::Painter}) {
            SCOPED_TRACE(path == Path::Direct ? "straight into the image" : "through the painter");
            EXPECT_EQ(drawnThrough(path, line.from, line.to), withPixels(run));
        }
    }
}

// Lines short enough to walk whole, anywhere in the int range, each clipped
// to a small rectangle on or near it.
TEST(ThinLines, TheClippedWalkKeepsExactlyTheWholeWalksPixelsInTheClip) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> anywhere(kMin, kMax);
    std::uniform_int_distribution<int> span(-(1 << 16), 1 << 16), nearby(-40, 40), size(1, 50);
    auto clamped = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, kMin, kMax)); };
    for (int i = 0; i < 400; ++i) {
        const QPoint from(anywhere(random), anywhere(random));
        const QPoint to(clamped(int64_t{from.x()} + span(random)),
                        clamped(int64_t{from.y()} + span(random)));
        // A clip around a point of the line, often cutting it at both ends.
        const double t = std::uniform_real_distribution<double>(-0.1, 1.1)(random);
        const int64_t cx = from.x() + static_cast<int64_t>(t * (int64_t{to.x()} - from.x()));
        const int64_t cy = from.y() + static_cast<int64_t>(t * (int64_t{to.y()} - from.y()));
        const QRect clip(QPoint(clamped(cx + nearby(random)), clamped(cy + nearby(random))),
                         QPoint(clamped(cx + nearby(random) + size(random)),
                                clamped(cy + nearby(random) + size(random))));
        SCOPED_TRACE(testing::Message()
                     << "(" << from.x() << "," << from.y() << ") to (" << to.x() << "," << to.y()
                     << "), clip from (" << clip.left() << "," << clip.top() << ") to ("
                     << clip.right() << "," << clip.bottom() << ")");
        ASSERT_EQ(clippedWalk(from, to, clip), referenceWalk(from, to, clip));
    }
}

TEST(ThinLines, BothPathsDrawTheWholeWalksPixelsInTheImage) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> x(-60, kWidth + 60), y(-60, kHeight + 60);
    for (int i = 0; i < 300; ++i) {
        const QPoint from(x(random), y(random)), to(x(random), y(random));
        const QImage expected = withPixels(referenceWalk(from, to, QRect(0, 0, kWidth, kHeight)));
        for (Path path : {Path::Direct, Path::Painter}) {
            SCOPED_TRACE(testing::Message()
                         << (path == Path::Direct ? "direct" : "painter") << ", (" << from.x()
                         << "," << from.y() << ") to (" << to.x() << "," << to.y() << ")");
            ASSERT_EQ(drawnThrough(path, from, to), expected);
        }
    }
}

// --- Beside another painter

// A context keeps its own clip whatever another painter on its image does
// (or clips): while the other works, a thin opaque line goes straight into
// the image's 32-bit pixels, and what the context cannot draw then (its
// painter cannot begin) it reports as not drawn. Once the other has ended,
// all of it lands.
struct BesideCase {
    const char* name;
    QImage::Format format;
    int penWidth;
    bool landsBeside;
};

const BesideCase kBeside[] = {
    {"thin, into 32-bit pixels", QImage::Format_ARGB32_Premultiplied, 1, true},
    {"thin, into 16-bit pixels", QImage::Format_RGB16, 1, false},
    {"three pixels wide", QImage::Format_ARGB32_Premultiplied, 3, false},
};

const QRect kFill(30, 2, 6, 5);
const QColor kFillColour(0, 255, 0);
const LineCase kBesideLine{"corner to corner", {0, 0}, {kWidth, kHeight}};
const LineCase kAfterLine{"the other diagonal", {kWidth - 1, 0}, {-1, kHeight}};

BOOL lineThrough(CDC& dc, int penWidth, const LineCase& line) {
    CPen pen(PS_SOLID, penWidth, RGB(kLineColour.red(), kLineColour.green(), kLineColour.blue()));
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(line.from.x(), line.from.y());
    const BOOL drew = dc.LineTo(line.to.x(), line.to.y());
    dc.SelectObject(old);
    return drew;
}

BOOL fillThrough(CDC& dc) {
    return dc.FillSolidRect(kFill.x(), kFill.y(), kFill.width(), kFill.height(),
                            RGB(kFillColour.red(), kFillColour.green(), kFillColour.blue()));
}

TEST(ThinLines, AContextsDrawingLandsWholeBesideAnotherPainterAndAfterIt) {
    for (const BesideCase& c : kBeside) {
        SCOPED_TRACE(c.name);
        QImage image = patterned({c.name, c.format, 1});
        CDC dc(&image);
        QPainter other(&image);
        other.setClipRect(5, 4, 20, 15);
        other.fillRect(image.rect(), Qt::blue);
        QImage wanted = image.copy();  // the same drawing, with no other painter
        // Checks what the call reported, does its drawing on `wanted` where
        // it lands, and counts how many of the pixels that changes the image has.
        auto step = [&](const char* name, BOOL reported, bool lands,
                        const std::function<void(CDC&)>& drawing) {
            EXPECT_EQ(reported, lands ? TRUE : FALSE) << name;
            const QImage before = wanted.copy();
            if (lands) {
                CDC alone(&wanted);
                drawing(alone);
            }
            int changed = 0, landed = 0, apart = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool same = image.pixel(x, y) == wanted.pixel(x, y);
                    apart += !same;
                    if (wanted.pixel(x, y) != before.pixel(x, y)) {
                        ++changed;
                        landed += same;
                    }
                }
            EXPECT_EQ(apart, 0) << name << ": " << landed << " of " << changed << " pixels landed";
        };
        auto line = [&](const LineCase& l) {
            return [&c, l](CDC& on) { lineThrough(on, c.penWidth, l); };
        };
        step("a line beside the other painter", lineThrough(dc, c.penWidth, kBesideLine),
             c.landsBeside, line(kBesideLine));
        step("a fill beside the other painter", fillThrough(dc), false, fillThrough);
        other.end();
        step("a line after the other painter", lineThrough(dc, c.penWidth, kAfterLine), true,
             line(kAfterLine));
        step("a fill after the other painter", fillThrough(dc), true, fillThrough);
    }
}

// --- A context that cannot draw

// Counts Qt's warnings while alive.
class QtWarnings {
public:
    QtWarnings() : previous_(qInstallMessageHandler(&QtWarnings::note)) { count_ = 0; }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    int count() const { return count_; }

private:
    static void note(QtMsgType type, const QMessageLogContext&, const QString&) {
        count_ += type == QtWarningMsg;
    }
    static inline int count_ = 0;
    QtMessageHandler previous_;
};

struct CannotDraw {
    const char* name;
    // Holds the device (and whatever keeps it from being painted) while
    // `draw` runs on it.
    std::function<void(const std::function<void(QPaintDevice*)>& draw)> on;
    int penWidth;
    bool anotherPainter;  // it can draw once the other has ended
};

const CannotDraw kCannotDraw[] = {
    {"a 16-bit image beside another painter",
     [](auto draw) {
         QImage image(kWidth, kHeight, QImage::Format_RGB16);
         QPainter other(&image);
         draw(&image);
     },
     1, true},
    {"a wide pen on a 32-bit image beside another painter",
     [](auto draw) {
         QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
         QPainter other(&image);
         draw(&image);
     },
     3, true},
    {"a widget outside its paint handler",
     [](auto draw) {
         QWidget widget;
         widget.resize(kWidth, kHeight);
         draw(&widget);
     },
     1, false},
    {"a null image",
     [](auto draw) {
         QImage image;
         draw(&image);
     },
     1, false},
};

// Where another painter holds the device a context waits for it quietly, and
// where the device can never be painted Qt says why once, not at each call;
// every call reports that it drew nothing.
TEST(ContextThatCannotDraw, SaysSoOnceNotAtEachCall) {
    fw::testing::application();
    for (const CannotDraw& c : kCannotDraw) {
        SCOPED_TRACE(c.name);
        auto warningsOver = [&](int calls) {
            QtWarnings warnings;
            c.on([&](QPaintDevice* device) {
                CDC dc(device);
                int drawn = 0;
                for (int i = 0; i < calls; ++i)
                    drawn += lineThrough(dc, c.penWidth, kBesideLine) + fillThrough(dc);
                EXPECT_EQ(drawn, 0);
            });
            return warnings.count();
        };
        const int once = warningsOver(1), many = warningsOver(1000);
        EXPECT_EQ(many, once) << "warnings for 1000 calls";
        if (c.anotherPainter) {
            EXPECT_EQ(once, 0);
        } else {
            EXPECT_GT(once, 0) << "nothing says why the context draws nothing";
        }
    }
}

// --- Lines through a context reach the screen

// How the lines are drawn: through a context opened on a widget inside its
// paint handler (the window's CPaintDC, or a CDC made on the widget), or
// through a panel's client context into its backing image, straight or
// through the context's painter. A plain painter drawing the same pixels as
// points in the widget's paint handler is what a widget's lines must match.
enum class Through { PaintDC, WidgetDC, Panel, PanelPainter, PlainPainter };

struct Surface {
    const char* name;
    Through through;
    // Each widget's place in its parent, from the window down to the one
    // drawn on; none when that is the window itself.
    std::vector<QPoint> nesting;
};

const Surface kSurfaces[] = {
    {"a window, its CPaintDC", Through::PaintDC, {}},
    {"a window, a CDC on it", Through::WidgetDC, {}},
    {"a child at the window's corner", Through::PaintDC, {{0, 0}}},
    {"a child inside the window", Through::PaintDC, {{37, 23}}},
    {"a CDC on a child low in the window", Through::WidgetDC, {{90, 130}}},
    {"a child of an offset child", Through::PaintDC, {{29, 41}, {11, 7}}},
    {"a child three deep", Through::PaintDC, {{5, 60}, {0, 3}, {40, 0}}},
    {"a panel, straight into its image", Through::Panel, {{37, 23}}},
    {"a panel, through the context's painter", Through::PanelPainter, {{29, 41}, {11, 7}}},
};

constexpr QSize kWindowSize(320, 200), kDrawnSize(220, 60);

// In the drawn widget's coordinates: lines inside, one that runs out across
// its edge, and its last column and row.
const LineCase kScreenLines[] = {
    {"a row", {10, 20}, {210, 20}},
    {"a column", {5, 2}, {5, 58}},
    {"a diagonal", {20, 55}, {70, 5}},
    {"out across the right edge", {200, 50}, {260, 30}},
    {"the last column", {kDrawnSize.width() - 1, 0}, {kDrawnSize.width() - 1, kDrawnSize.height()}},
    {"the last row", {0, kDrawnSize.height() - 1}, {kDrawnSize.width(), kDrawnSize.height() - 1}},
};

void drawScreenLines(CDC& dc) {
    for (const LineCase& line : kScreenLines) lineThrough(dc, 1, line);
}

// Draws the lines in its paint handler, as a window's OnPaint does.
class LinesWidget : public QWidget {
public:
    LinesWidget(QWidget* parent, Through through) : QWidget(parent), through_(through) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (through_ == Through::PaintDC) {
            CPaintDC dc(CWnd::FromHandle(this));
            drawScreenLines(dc);
        } else if (through_ == Through::WidgetDC) {
            CDC dc(this);
            drawScreenLines(dc);
        } else {
            QPainter painter(this);
            painter.setPen(QPen(kLineColour, 1));
            for (const LineCase& line : kScreenLines) {
                const std::vector<QPoint> points = wholeWalk(line.from, line.to);
                painter.drawPoints(points.data(), static_cast<int>(points.size()));
            }
        }
    }

private:
    Through through_;
};

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// What the window shows: its backing store, in device pixels at whatever
// scale the screen has (QT_SCALE_FACTOR).
struct Shown {
    QImage screen;
    qreal scale = 1;
    QImage wanted;  // the lines' pixels in the window, in logical pixels
};

// Lays the surface out, draws the lines through `through` and reads back
// what the window shows.
Shown show(const Surface& surface, Through through) {
    const bool panel = through == Through::Panel || through == Through::PanelPainter;
    auto makeDrawn = [&](QWidget* parent) -> QWidget* {
        if (panel) return new fw::PanelWidget(parent);
        return new LinesWidget(parent, through);
    };
    std::unique_ptr<QWidget> window;
    QWidget* drawn = nullptr;
    if (surface.nesting.empty()) {
        window.reset(makeDrawn(nullptr));
        drawn = window.get();
        drawn->resize(kDrawnSize);
    } else {
        window = std::make_unique<QWidget>();
        window->resize(kWindowSize);
        QWidget* parent = window.get();
        for (size_t i = 0; i < surface.nesting.size(); ++i) {
            const QPoint at = surface.nesting[i];
            const bool last = i + 1 == surface.nesting.size();
            QWidget* child = last ? makeDrawn(parent) : new QWidget(parent);
            child->setGeometry(
                QRect(at, last ? kDrawnSize : parent->size() - QSize(at.x(), at.y())));
            parent = child;
        }
        drawn = parent;
    }
    PaintCounter counter;
    drawn->installEventFilter(&counter);
    window->show();
    Shown shown;
    if (!fw::testing::waitFor([&] { return counter.paints > 0; })) return shown;
    if (panel) {
        CWnd* wnd = CWnd::FromHandle(drawn);
        CDC* dc = wnd->GetDC();
        if (through == Through::PanelPainter && !dc->GetSafeHdc()) return shown;
        drawScreenLines(*dc);
        const int before = counter.paints;
        wnd->ReleaseDC(dc);
        if (!fw::testing::waitFor([&] { return counter.paints > before; })) return shown;
    }
    QPaintDevice* store = window->backingStore()->paintDevice();
    if (store->devType() != QInternal::Image) return shown;
    shown.screen = static_cast<QImage*>(store)->copy().convertToFormat(QImage::Format_RGB32);
    shown.scale = window->devicePixelRatioF();
    shown.wanted = QImage(window->size(), QImage::Format_RGB32);
    shown.wanted.fill(Qt::black);
    for (const LineCase& line : kScreenLines)
        fw::forEachLinePixel(CPoint(line.from.x(), line.from.y()), CPoint(line.to.x(), line.to.y()),
                             QRect(QPoint(), kDrawnSize), [&](int x, int y) {
                                 shown.wanted.setPixelColor(
                                     drawn->mapTo(window.get(), QPoint(x, y)), kLineColour);
                             });
    return shown;
}

int lineColoured(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == kLineColour;
    return count;
}

// A panel's image fills each pixel's scaled square: every line pixel shows
// at the device pixel under its middle, and the line's colour nowhere else
// than on a line pixel or next to one.
std::string panelShows(const Shown& shown) {
    const QImage& wanted = shown.wanted;
    int expected = 0, reached = 0, stray = 0;
    for (int y = 0; y < wanted.height(); ++y)
        for (int x = 0; x < wanted.width(); ++x)
            if (wanted.pixelColor(x, y) == kLineColour) {
                ++expected;
                const QPoint middle(static_cast<int>((x + 0.5) * shown.scale),
                                    static_cast<int>((y + 0.5) * shown.scale));
                reached += shown.screen.pixelColor(middle) == kLineColour;
            }
    for (int y = 0; y < shown.screen.height(); ++y)
        for (int x = 0; x < shown.screen.width(); ++x) {
            if (shown.screen.pixelColor(x, y) != kLineColour) continue;
            const QPoint under(static_cast<int>((x + 0.5) / shown.scale),
                               static_cast<int>((y + 0.5) / shown.scale));
            bool nearLine = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint p = under + QPoint(dx, dy);
                    nearLine = nearLine ||
                               (wanted.rect().contains(p) && wanted.pixelColor(p) == kLineColour);
                }
            stray += !nearLine;
        }
    if (reached == expected && stray == 0) return "";
    return std::to_string(reached) + " of " + std::to_string(expected) + " line pixels shown, " +
           std::to_string(stray) + " device pixels stray";
}

// At every scale factor the tests run at: the line pixels that a widget
// shows are those that a plain painter shows for the same points, device
// pixel for device pixel, and a panel shows each of them.
TEST(ThinLines, LinesThroughAContextReachTheScreenWhereverTheWidgetLies) {
    fw::testing::application();
    for (const Surface& surface : kSurfaces) {
        SCOPED_TRACE(surface.name);
        const Shown shown = show(surface, surface.through);
        ASSERT_FALSE(shown.screen.isNull()) << "the window never showed the lines";
        ASSERT_EQ(shown.scale, fw::testing::scaleFactorAsked());
        ASSERT_EQ(shown.screen.size(), shown.wanted.size() * shown.scale);
        if (surface.through == Through::Panel || surface.through == Through::PanelPainter) {
            EXPECT_EQ(panelShows(shown), "") << "at scale " << shown.scale;
            continue;
        }
        const Shown plain = show(surface, Through::PlainPainter);
        ASSERT_FALSE(plain.screen.isNull());
        EXPECT_GE(lineColoured(plain.screen), lineColoured(plain.wanted));
        EXPECT_EQ(lineColoured(shown.screen), lineColoured(plain.screen))
            << "line pixels, at scale " << shown.scale;
        EXPECT_TRUE(shown.screen == plain.screen) << "at scale " << shown.scale;
    }
}

// --- What a context reports drawn

struct PenCase {
    const char* name;
    Path path;
    int width;
};

const PenCase kPens[] = {
    {"thin, straight into the image", Path::Direct, 1},
    {"thin, through the painter", Path::Painter, 1},
    {"three pixels wide", Path::Painter, 3},
};

// Every line of length 0 to 2 (so every octant) from the middle and from
// each corner, and the longer lines of the table above: each pixel that
// changed lies in the drawn rectangle, which lies within the ends' bounds
// (widened by a wide pen's width) and the image.
TEST(ThinLines, TheDrawnRectHoldsEveryPixelDrawn) {
    std::vector<LineCase> lines(std::begin(kLines), std::end(kLines));
    for (const QPoint start : {QPoint(20, 15), QPoint(0, 0), QPoint(kWidth - 1, 0),
                               QPoint(0, kHeight - 1), QPoint(kWidth - 1, kHeight - 1)})
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                lines.push_back({"short", start, start + QPoint(dx, dy)});
    for (const PenCase& pen : kPens) {
        for (const LineCase& line : lines) {
            SCOPED_TRACE(testing::Message()
                         << pen.name << ", " << line.name << " (" << line.from.x() << ","
                         << line.from.y() << ") to (" << line.to.x() << "," << line.to.y() << ")");
            QImage image = patterned(kTargets[0]);
            const QImage before = image.copy();
            CDC dc(&image);
            if (pen.path == Path::Painter) dc.painter();
            CPen p(PS_SOLID, pen.width, RGB(255, 0, 0));
            dc.SelectObject(&p);
            dc.MoveTo(line.from.x(), line.from.y());
            dc.LineTo(line.to.x(), line.to.y());
            dc.SelectObject(nullptr);
            const QRect drawn = dc.drawnRect();
            const int spread = pen.width > 1 ? pen.width : 0;
            const QRect bound =
                fw::spanOf(line.from, line.to).adjusted(-spread, -spread, spread, spread) &
                image.rect();
            EXPECT_TRUE(drawn.isEmpty() || bound.contains(drawn));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (image.pixel(x, y) != before.pixel(x, y)) {
                        EXPECT_TRUE(drawn.contains(x, y)) << "changed at " << x << "," << y;
                    }
        }
    }
}

}  // namespace
