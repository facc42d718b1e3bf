// Drawing in the framework's manner: a device context (CDC) over a Qt paint
// device, pens, the paint context of a window's paint handler (CPaintDC)
// and the client context of a window (CWnd::GetDC). Drawing into a panel
// goes into its backing image, which the panel then shows.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "framework/wintypes.h"

class CWnd;

namespace fw {
// Where a one-pixel line's walk (Bresenham, from `from` up to, not
// including, `to`) first lies in a clip rectangle, and how it goes on from
// there: the walk's state at that pixel, taken in 64 bits so that any two
// int points make a line.
struct LineWalk {
    int x = 0, y = 0;    // the first pixel in the clip
    int sx = 1, sy = 1;  // the step along each axis
    int64_t dx = 0;      // |to.x - from.x|
    int64_t dy = 0;      // -|to.y - from.y|
    int64_t err = 0;     // the walk's error term at that pixel
    int64_t count = 0;   // pixels of the walk in the clip, 0 when none
};
LineWalk clipLineWalk(CPoint from, CPoint to, const QRect& clip);

// Visits exactly the pixels of the whole walk that lie in `clip`, in
// drawing order: visit(x, y) for each. The pixels outside cost nothing.
template <class Visit>
void forEachLinePixel(CPoint from, CPoint to, const QRect& clip, Visit&& visit) {
    const LineWalk walk = clipLineWalk(from, to, clip);
    int x = walk.x, y = walk.y;
    int64_t err = walk.err;
    for (int64_t left = walk.count; left > 0; --left) {
        visit(x, y);
        if (left == 1) break;  // the next step could leave the int range
        const int64_t e2 = 2 * err;
        if (e2 >= walk.dy) {
            err += walk.dy;
            x += walk.sx;
        }
        if (e2 <= walk.dx) {
            err += walk.dx;
            y += walk.sy;
        }
    }
}

// The pixels from `a` to `b`, both included: the smallest rectangle that
// holds a line between them.
inline QRect spanOf(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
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
// context that draws only those never pays for starting a painter. A call
// that cannot draw (no device, a device that cannot be painted, or another
// painter holds it and the pixels cannot be written straight) draws nothing
// and returns FALSE.
class CDC {
public:
    CDC() = default;
    explicit CDC(QPaintDevice* device);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    void* GetSafeHdc() { return painter(); }
    BOOL FillSolidRect(LPCRECT rect, COLORREF color);
    BOOL FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
    // Draws from the current position up to, not including, (x, y), and moves
    // there, drawn or not.
    BOOL LineTo(int x, int y);
    BOOL LineTo(CPoint p) { return LineTo(p.x, p.y); }
    CPen* SelectObject(CPen* pen);
    BOOL DrawIcon(int x, int y, HICON icon);
    // The painter over the device, null while the device cannot be painted:
    // while another painter holds it, tried again at the next call; where it
    // can never be painted, from then on.
    QPainter* painter();
    // Bounds everything drawn through this context so far, in device
    // pixels, within the device. Empty while nothing was drawn.
    QRect drawnRect() const { return drawn_; }

protected:
    void begin(QPaintDevice* device);
    void end();

private:
    QImage* directTarget(const QColor& colour);
    bool drawThinLine(CPoint to, const QColor& colour);
    // Notes the pixels from (left, top) to (right, bottom), both included.
    void noteDrawn(int64_t left, int64_t top, int64_t right, int64_t bottom);

    QPaintDevice* device_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    bool unpaintable_ = false;  // a painter failed to begin with the device free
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
