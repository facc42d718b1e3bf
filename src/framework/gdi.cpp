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

void CDC::begin(QPaintDevice* device) {
    if (!device) return;
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(device)) painter_.reset();
}

void CDC::end() {
    if (painter_ && painter_->isActive()) painter_->end();
    painter_.reset();
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    if (!rect) return;
    FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    if (!painter_ || cx <= 0 || cy <= 0) return;
    painter_->fillRect(x, y, cx, cy, toQColor(color));
    noteDrawn(QRect(x, y, cx, cy));
}

CPoint CDC::MoveTo(int x, int y) {
    CPoint old = position_;
    position_ = CPoint(x, y);
    return old;
}

namespace {
// The painter's own target when a pixel of `colour` can be written straight
// into it and come out as the painter would paint it: a 32-bit image in
// which an opaque colour is stored as is, no transform, clip, opacity or
// antialiasing, and a colour that replaces what is under it. Else null.
QImage* directTarget(const QPainter& painter, const QColor& colour) {
    if (colour.alpha() != 255) return nullptr;
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
        return nullptr;
    if (painter.hasClipping() || painter.opacity() < 1.0 ||
        painter.testRenderHint(QPainter::Antialiasing) ||
        painter.combinedTransform().type() != QTransform::TxNone)
        return nullptr;
    return image;
}

// Writes the line's pixels that lie in the image, skipping the others as
// the painter's clip to the image would. The painter took the image's
// buffer when it began, so the pixels go there, never into a detached copy.
void writeLine(const QImage& image, CPoint from, CPoint to, QRgb pixel) {
    auto* bits = const_cast<uchar*>(image.constBits());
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

// One-pixel lines leave out their end point, so that joined segments never
// paint a pixel twice.
void CDC::drawThinLine(CPoint to, const QColor& colour) {
    if (const QImage* image = directTarget(*painter_, colour)) {
        writeLine(*image, position_, to, colour.rgba());
        return;
    }
    // The painter's pen changes only when it must: a pen per line costs an
    // allocation.
    const QPen& current = painter_->pen();
    if (current.color() != colour || current.width() != 1 || current.style() != Qt::SolidLine)
        painter_->setPen(QPen(colour, 1));
    paintLine(*painter_, position_, to);
}

BOOL CDC::LineTo(int x, int y) {
    if (painter_) {
        const CPen& pen = pen_ ? *pen_ : defaultPen_;
        const QRect span = QRect(QPoint(position_.x, position_.y), QPoint(x, y)).normalized();
        if (pen.width() <= 1) {
            drawThinLine(CPoint(x, y), pen.pen().color());
            noteDrawn(span);
        } else {
            painter_->setPen(pen.pen());
            painter_->drawLine(position_.x, position_.y, x, y);
            const int w = pen.width();
            noteDrawn(span.adjusted(-w, -w, w, w));
        }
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
    if (!painter_ || !icon) return FALSE;
    int cx = GetSystemMetrics(SM_CXICON);
    int cy = GetSystemMetrics(SM_CYICON);
    painter_->drawPixmap(x, y, fw::iconOf(icon).pixmap(cx, cy));
    noteDrawn(QRect(x, y, cx, cy));
    return TRUE;
}
