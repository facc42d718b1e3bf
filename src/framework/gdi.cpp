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

BOOL CDC::LineTo(int x, int y) {
    if (painter_) {
        const CPen& pen = pen_ ? *pen_ : defaultPen_;
        if (pen.width() <= 1) {
            // One-pixel lines leave out their end point, so that joined
            // segments never paint a pixel twice.
            painter_->setPen(QPen(pen.pen().color(), 1));
            int x0 = position_.x, y0 = position_.y;
            int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
            int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
            int err = dx + dy;
            while (!(x0 == x && y0 == y)) {
                painter_->drawPoint(x0, y0);
                int e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    x0 += sx;
                }
                if (e2 <= dx) {
                    err += dx;
                    y0 += sy;
                }
            }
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
