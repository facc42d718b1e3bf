// One-pixel lines of a device context against the painter's own points: the
// same Bresenham pixels handed to QPainter::drawPoints, whole images
// compared. Lines in every octant, of no length, partly and wholly outside
// the image and through its corners; on each 32-bit image format, one other
// and a scaled one, and under painter states (composition, opacity,
// transform, clip, antialiasing) that change what the painter makes of the
// points.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "framework/framework.h"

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

QImage throughPoints(const QImage& base, const PainterState& state, const LineCase& line) {
    QImage image = base.copy();
    QPainter painter(&image);
    if (state.apply) state.apply(painter);
    painter.setPen(QPen(kLineColour, 1));
    std::vector<QPoint> points;
    fw::forEachLinePixel(CPoint(line.from.x(), line.from.y()), CPoint(line.to.x(), line.to.y()),
                         [&](int x, int y) { points.emplace_back(x, y); });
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
        std::vector<QPoint> points;
        fw::forEachLinePixel(CPoint(line.from.x(), line.from.y()), CPoint(line.to.x(), line.to.y()),
                             [&](int x, int y) { points.emplace_back(x, y); });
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

}  // namespace
