#include "framework/gdi.h"

#include <QPaintEngine>
#include <QRegion>
#include <cmath>
#include <limits>

#include "framework/resources.h"

namespace {
QColor toQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Products of two spans of the int range (each below 2^32) and of such a
// product and a step count need more than 64 bits on the way; the results
// that the walk keeps fit in 64.
__extension__ typedef __int128 Wide;

// The steps k of a walk for which a coordinate lies in [lo, hi], first to
// last (none when first > last).
struct Steps {
    Wide first, last;
};

// Along the major axis the coordinate is start + s * k.
Steps majorSteps(int start, int s, int lo, int hi) {
    return s > 0 ? Steps{Wide(lo) - start, Wide(hi) - start}
                 : Steps{Wide(start) - hi, Wide(start) - lo};
}

// How far the walk has gone along its minor axis after k steps: it steps
// there at step k exactly when its error term allows, which comes to the
// rounding of k * minor / major, halves rounded up.
Wide minorAt(Wide k, int64_t major, int64_t minor) {
    return (2 * Wide(minor) * k + major) / (2 * Wide(major));
}

// Along the minor axis the coordinate is start + s * minorAt(k), which never
// falls as k grows: the steps where it lies in [lo, hi] run from the first
// that reaches lo to the last that stays within hi.
Steps minorSteps(int start, int s, int lo, int hi, int64_t major, int64_t minor) {
    const Steps m = majorSteps(start, s, lo, hi);  // the minor advances allowed
    if (minor == 0) return m.first <= 0 && 0 <= m.last ? Steps{0, major - 1} : Steps{1, 0};
    const Wide twice = 2 * Wide(minor);
    auto ceilDiv = [](Wide a, Wide b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); };
    return Steps{m.first <= 0 ? Wide(0) : ceilDiv(major * (2 * m.first - 1), twice),
                 ceilDiv(major * (2 * m.last + 1), twice) - 1};
}
}  // namespace

fw::LineWalk fw::clipLineWalk(CPoint from, CPoint to, const QRect& clip) {
    LineWalk walk;
    walk.sx = from.x < to.x ? 1 : -1;
    walk.sy = from.y < to.y ? 1 : -1;
    const int64_t spanX = std::abs(int64_t{to.x} - from.x);
    const int64_t spanY = std::abs(int64_t{to.y} - from.y);
    walk.dx = spanX;
    walk.dy = -spanY;
    const int64_t major = std::max(spanX, spanY), minor = std::min(spanX, spanY);
    if (major == 0 || clip.isEmpty()) return walk;
    const QPoint a(from.x, from.y), b(to.x, to.y);
    if (clip.contains(a) && clip.contains(b)) {  // the common case: all of it inside
        walk.x = from.x;
        walk.y = from.y;
        walk.err = walk.dx + walk.dy;
        walk.count = major;
        return walk;
    }
    const bool alongX = spanX >= spanY;
    const Steps xs = alongX ? majorSteps(from.x, walk.sx, clip.left(), clip.right())
                            : minorSteps(from.x, walk.sx, clip.left(), clip.right(), major, minor);
    const Steps ys = alongX ? minorSteps(from.y, walk.sy, clip.top(), clip.bottom(), major, minor)
                            : majorSteps(from.y, walk.sy, clip.top(), clip.bottom());
    const Wide first = std::max({Wide(0), xs.first, ys.first});
    const Wide last = std::min({Wide(major - 1), xs.last, ys.last});
    if (first > last) return walk;
    const Wide alongMinor = minorAt(first, major, minor);
    const Wide stepsX = alongX ? first : alongMinor, stepsY = alongX ? alongMinor : first;
    walk.x = static_cast<int>(from.x + walk.sx * stepsX);
    walk.y = static_cast<int>(from.y + walk.sy * stepsY);
    // The error term starts at dx + dy, loses |dy| at each step along x and
    // gains dx at each step along y.
    walk.err = static_cast<int64_t>(spanX * (1 + stepsY) - spanY * (1 + stepsX));
    walk.count = static_cast<int64_t>(last - first + 1);
    return walk;
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    (void)style;  // every pen the dialog code makes is solid
    width_ = width < 1 ? 1 : width;
    pen_ = QPen(toQColor(color), width_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    created_ = true;
    return TRUE;
}

BOOL CPen::DeleteObject() {
    if (!created_) return FALSE;
    created_ = false;
    pen_ = QPen(Qt::black);
    return TRUE;
}

CDC::CDC(QPaintDevice* device) { begin(device); }

CDC::~CDC() { end(); }

void CDC::begin(QPaintDevice* device) {
    device_ = device;
    unpaintable_ = false;
}

void CDC::end() {
    if (painter_ && painter_->isActive()) painter_->end();
    painter_.reset();
    device_ = nullptr;
}

// Qt lets one painter at a time work on an image or a pixmap: while another
// does, a painter is not tried (Qt would warn at each try) and the device
// is kept, so that drawing goes on once the other has ended. A widget takes
// a painter nested in the one of its paint handler. Where a painter fails
// to begin with nobody else on the device (a widget outside its paint
// handler, a null image), it never will: Qt has said why once, and the
// context draws nothing from then on.
QPainter* CDC::painter() {
    if (painter_ || !device_ || unpaintable_) return painter_.get();
    if (device_->devType() != QInternal::Widget && device_->paintingActive()) return nullptr;
    auto made = std::make_unique<QPainter>();
    if (made->begin(device_))
        painter_ = std::move(made);
    else
        unpaintable_ = true;
    return painter_.get();
}

BOOL CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    if (!rect) return FALSE;
    return FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                         color);
}

BOOL CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    if (cx <= 0 || cy <= 0) return TRUE;  // nothing to fill
    if (!painter()) return FALSE;
    painter_->fillRect(x, y, cx, cy, toQColor(color));
    noteDrawn(x, y, int64_t{x} + cx - 1, int64_t{y} + cy - 1);
    return TRUE;
}

CPoint CDC::MoveTo(int x, int y) {
    CPoint old = position_;
    position_ = CPoint(x, y);
    return old;
}

namespace {
bool storesOpaqueColoursAsIs(const QImage& image) {
    const QImage::Format format = image.format();
    return (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
            format == QImage::Format_ARGB32_Premultiplied) &&
           image.devicePixelRatio() == 1.0;
}

// Writes the line's pixels that lie in the image, leaving out the others as
// the painter's clip to the image would.
void writeLine(QImage& image, CPoint from, CPoint to, QRgb pixel) {
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    fw::forEachLinePixel(from, to, image.rect(), [&](int x, int y) {
        reinterpret_cast<QRgb*>(bits + y * stride)[x] = pixel;
    });
}

// The logical coordinates that the walk keeps for a painter: the pixels its
// engine can write, taken back through the device transform, a pixel wider
// on each side for rounding. The device transform takes logical points to
// the engine's pixels whatever the device: a widget's place in its window's
// backing store and the screen's scale are in it, and a raster engine
// writes an image whose size is given in those pixels, of which the system
// clip (a widget's own part of the backing store) is all it lets through.
// Any other engine (a picture that records, say) has no pixels to bound it,
// and keeps the whole walk.
QRect paintableArea(const QPainter& painter) {
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    const QRect everywhere(QPoint(kMin, kMin), QPoint(kMax, kMax));
    QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* pixels = engine ? engine->paintDevice() : nullptr;
    if (!pixels || engine->type() != QPaintEngine::Raster) return everywhere;
    const QTransform& toPixels = painter.deviceTransform();
    if (!toPixels.isAffine()) return everywhere;
    if (!toPixels.isInvertible()) return QRect();
    QRect writable(0, 0, pixels->width(), pixels->height());
    const QRegion systemClip = engine->systemClip();
    if (!systemClip.isEmpty()) writable &= systemClip.boundingRect();
    if (writable.isEmpty()) return QRect();
    const QRectF area = toPixels.inverted().mapRect(QRectF(writable));
    auto bound = [](qreal v) { return static_cast<int>(std::clamp<qreal>(v, kMin, kMax)); };
    return QRect(QPoint(bound(std::floor(area.left()) - 1), bound(std::floor(area.top()) - 1)),
                 QPoint(bound(std::ceil(area.right()) + 1), bound(std::ceil(area.bottom()) + 1)));
}

// The same pixels through the painter, in batches: one call per batch costs
// about what drawing the line would, one call per pixel a good deal more.
void paintLine(QPainter& painter, CPoint from, CPoint to) {
    constexpr int kBatch = 256;
    QPoint batch[kBatch];
    int n = 0;
    fw::forEachLinePixel(from, to, paintableArea(painter), [&](int x, int y) {
        batch[n++] = QPoint(x, y);
        if (n == kBatch) {
            painter.drawPoints(batch, n);
            n = 0;
        }
    });
    if (n > 0) painter.drawPoints(batch, n);
}
}  // namespace

// The image that a pixel of `colour` can be written straight into, coming
// out as painting it would: an opaque colour, in a 32-bit image that stores
// it as is. Once our painter works on the image, it draws. Another painter
// does not stand in the way: a context keeps its own clip, whatever the
// other clips, and an image that a painter works on never shares its pixels
// (Qt copies it instead), so the line lands where the other paints.
QImage* CDC::directTarget(const QColor& colour) {
    if (painter_ || colour.alpha() != 255 || !device_ || device_->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device_);
    return storesOpaqueColoursAsIs(*image) ? image : nullptr;
}

// One-pixel lines leave out their end point, so that joined segments never
// paint a pixel twice. False when the device cannot be painted.
bool CDC::drawThinLine(CPoint to, const QColor& colour) {
    if (QImage* image = directTarget(colour)) {
        writeLine(*image, position_, to, colour.rgba());
        return true;
    }
    if (!painter()) return false;
    // The painter's pen changes only when it must: a pen per line costs an
    // allocation.
    const QPen& current = painter_->pen();
    if (current.color() != colour || current.width() != 1 || current.style() != Qt::SolidLine)
        painter_->setPen(QPen(colour, 1));
    paintLine(*painter_, position_, to);
    return true;
}

BOOL CDC::LineTo(int x, int y) {
    const CPen& pen = pen_ ? *pen_ : defaultPen_;
    const CPoint from = position_, to(x, y);
    // A thin line's pixels lie within the span of its ends; a wide pen
    // spreads less than its width around it, so the sides widen in 64 bits,
    // where they cannot overflow.
    const QRect span = fw::spanOf(QPoint(from.x, from.y), QPoint(to.x, to.y));
    auto noteLine = [&](int64_t spread) {
        noteDrawn(span.left() - spread, span.top() - spread, span.right() + spread,
                  span.bottom() + spread);
    };
    bool drew = false;
    if (pen.width() <= 1) {
        drew = drawThinLine(to, pen.pen().color());
        if (drew && !(from == to)) noteLine(0);
    } else if (painter()) {
        painter_->setPen(pen.pen());
        painter_->drawLine(from.x, from.y, to.x, to.y);
        noteLine(pen.width());
        drew = true;
    }
    position_ = to;
    return drew ? TRUE : FALSE;
}

// Nothing lands outside the device, so the rectangle stays within it and
// its sides within the int range, wherever the drawing went.
void CDC::noteDrawn(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (!device_) return;
    const QRect within(QPoint(static_cast<int>(std::max<int64_t>(left, 0)),
                              static_cast<int>(std::max<int64_t>(top, 0))),
                       QPoint(static_cast<int>(std::min<int64_t>(right, device_->width() - 1)),
                              static_cast<int>(std::min<int64_t>(bottom, device_->height() - 1))));
    if (!within.isEmpty()) drawn_ = drawn_.united(within);
}

CPen* CDC::SelectObject(CPen* pen) {
    CPen* old = pen_ ? pen_ : &defaultPen_;
    pen_ = pen;
    return old;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (!icon || !painter()) return FALSE;
    int cx = GetSystemMetrics(SM_CXICON);
    int cy = GetSystemMetrics(SM_CYICON);
    painter_->drawPixmap(x, y, fw::iconOf(icon).pixmap(cx, cy));
    noteDrawn(x, y, int64_t{x} + cx - 1, int64_t{y} + cy - 1);
    return TRUE;
}
