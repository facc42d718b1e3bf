// Drawing in the framework's manner: a device context (CDC) over a Qt paint
// device, pens, the paint context of a window's paint handler (CPaintDC)
// and the client context of a window (CWnd::GetDC). Drawing into a panel
// goes into its backing image, which the panel then shows.
#pragma once

#include <QPainter>
#include <QPen>
#include <memory>

#include "framework/wintypes.h"

class CWnd;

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

class CDC {
public:
    CDC() = default;
    explicit CDC(QPaintDevice* device);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    void* GetSafeHdc() const { return painter_.get(); }
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
    // Draws from the current position up to, not including, (x, y), and moves there.
    BOOL LineTo(int x, int y);
    BOOL LineTo(CPoint p) { return LineTo(p.x, p.y); }
    CPen* SelectObject(CPen* pen);
    BOOL DrawIcon(int x, int y, HICON icon);
    QPainter* painter() { return painter_.get(); }

protected:
    void begin(QPaintDevice* device);
    void end();

private:
    std::unique_ptr<QPainter> painter_;
    CPen defaultPen_;
    CPen* pen_ = nullptr;
    CPoint position_;
};

// Paint context of the window's paint handler; only valid inside it.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
};
