#include "framework/gdi.h"

#include "framework/resources.h"

namespace {
QColor toQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
}  // namespace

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

void CDC::begin(QPaintDevice* device) { device_ = device; }

void CDC::end() {
    if (painter_ && painter_->isActive()) painter_->end();
    painter_.reset();
    device_ = nullptr;
}

QPainter* CDC::painter() {
    if (!painter_ && device_) {
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(device_)) {
            painter_.reset();
            device_ = nullptr;
        }
    }
    return painter_.get();
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    if (!rect) return;
    FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    if (cx <= 0 || cy <= 0 || !painter()) return;
    painter_->fillRect(x, y, cx, cy, toQColor(color));
    noteDrawn(QRect(x, y, cx, cy));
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

// Writes the line's pixels that lie in the image, skipping the others as
// the painter's clip to the image would.
void writeLine(uchar* bits, const QImage& image, CPoint from, CPoint to, QRgb pixel) {
    const qsizetype stride = image.bytesPerLine();
    const auto width = static_cast<unsigned>(image.width());
    const auto height = static_cast<unsigned>(image.height());
    fw::forEachLinePixel(from, to, [&](int x, int y) {
        if (static_cast<unsigned>(x) < width && static_cast<unsigned>(y) < height)
            reinterpret_cast<QRgb*>(bits + y * stride)[x] = pixel;
    });
}

// The same pixels through the painter, in batches: one call per batch costs
// about what drawing the line would, one call per pixel a good deal more.
void paintLine(QPainter& painter, CPoint from, CPoint to) {
    constexpr int kBatch = 256;
    QPoint batch[kBatch];
    int n = 0;
    fw::forEachLinePixel(from, to, [&](int x, int y) {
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
// it as is, while no painter works on the image (once one does, it draws).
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
        writeLine(image->bits(), *image, position_, to, colour.rgba());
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
    const QRect span = QRect(QPoint(position_.x, position_.y), QPoint(x, y)).normalized();
    if (pen.width() <= 1) {
        if (drawThinLine(CPoint(x, y), pen.pen().color())) noteDrawn(span);
    } else if (painter()) {
        painter_->setPen(pen.pen());
        painter_->drawLine(position_.x, position_.y, x, y);
        const int w = pen.width();
        noteDrawn(span.adjusted(-w, -w, w, w));
    }
    position_ = CPoint(x, y);
    return TRUE;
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
    noteDrawn(QRect(x, y, cx, cy));
    return TRUE;
}
