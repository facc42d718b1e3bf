#include "framework/gdi.h"

#include <cstdlib>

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
}

CPoint CDC::MoveTo(int x, int y) {
    CPoint old = position_;
    position_ = CPoint(x, y);
    return old;
}

namespace {
// The pixels of a one-pixel line from `from` up to, not including, `to`
// (Bresenham), handed to the painter in batches: one call per batch costs
// about what drawing the line would, one call per pixel a good deal more.
void drawThinLine(QPainter& painter, CPoint from, CPoint to) {
    constexpr int kBatch = 256;
    QPoint batch[kBatch];
    int n = 0;
    int x0 = from.x, y0 = from.y;
    const int dx = std::abs(to.x - x0), sx = x0 < to.x ? 1 : -1;
    const int dy = -std::abs(to.y - y0), sy = y0 < to.y ? 1 : -1;
    int err = dx + dy;
    while (!(x0 == to.x && y0 == to.y)) {
        batch[n++] = QPoint(x0, y0);
        if (n == kBatch) {
            painter.drawPoints(batch, n);
            n = 0;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    if (n > 0) painter.drawPoints(batch, n);
}
}  // namespace

BOOL CDC::LineTo(int x, int y) {
    if (painter_) {
        const CPen& pen = pen_ ? *pen_ : defaultPen_;
        if (pen.width() <= 1) {
            // One-pixel lines leave out their end point, so that joined
            // segments never paint a pixel twice. The painter's pen changes
            // only when it must: making a pen per line costs an allocation.
            const QPen& current = painter_->pen();
            const QColor colour = pen.pen().color();
            if (current.color() != colour || current.width() != 1 ||
                current.style() != Qt::SolidLine)
                painter_->setPen(QPen(colour, 1));
            drawThinLine(*painter_, position_, CPoint(x, y));
        } else {
            painter_->setPen(pen.pen());
            painter_->drawLine(position_.x, position_.y, x, y);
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
    return TRUE;
}
