// Drawing in the framework's manner: a device context (CDC) over a Qt paint
// device, pens, the paint context of a window's paint handler (CPaintDC)
// and the client context of a window (CWnd::GetDC). Drawing into a panel
// goes into its backing image, which the panel then shows.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <cstdlib>
#include <memory>

#include "framework/wintypes.h"

class CWnd;

namespace fw {
// Visits the pixels of a one-pixel line from `from` up to, not including,
// `to`, in drawing order (Bresenham): visit(x, y) for each.
template <class Visit>
void forEachLinePixel(CPoint from, CPoint to, Visit&& visit) {
    int x = from.x, y = from.y;
    const int dx = std::abs(to.x - x), sx = x < to.x ? 1 : -1;
    const int dy = -std::abs(to.y - y), sy = y < to.y ? 1 : -1;
    int err = dx + dy;
    while (!(x == to.x && y == to.y)) {
        visit(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}
}  // namespace fw

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
    BOOL DeleteObject();
    const QPen& pen() const { return pen_; }
    int width() const { return width_; }
    bool created() const { return created_; }

private:
    QPen pen_{Qt::black};
    int width_ = 1;
    bool created_ = false;
};

// The painter over the device is made when drawing first needs it: thin
// lines into a plain 32-bit image go straight into its pixels, and a
// context that draws only those never pays for starting a painter.
class CDC {
public:
    CDC() = default;
    explicit CDC(QPaintDevice* device);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    void* GetSafeHdc() { return painter(); }
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
    // Draws from the current position up to, not including, (x, y), and moves there.
    BOOL LineTo(int x, int y);
    BOOL LineTo(CPoint p) { return LineTo(p.x, p.y); }
    CPen* SelectObject(CPen* pen);
    BOOL DrawIcon(int x, int y, HICON icon);
    // The painter over the device, null when the device cannot be painted.
    QPainter* painter();
    // Bounds everything drawn through this context so far, in device
    // pixels; it may reach past the device. Empty while nothing was drawn.
    QRect drawnRect() const { return drawn_; }

protected:
    void begin(QPaintDevice* device);
    void end();

private:
    QImage* directTarget(const QColor& colour);
    bool drawThinLine(CPoint to, const QColor& colour);
    void noteDrawn(const QRect& rect) { drawn_ = drawn_.united(rect); }

    QPaintDevice* device_ = nullptr;  // null also once a painter failed on it
    std::unique_ptr<QPainter> painter_;
    CPen defaultPen_;
    CPen* pen_ = nullptr;
    CPoint position_;
    QRect drawn_;
};

// Paint context of the window's paint handler; only valid inside it.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
};
