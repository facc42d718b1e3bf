// CToolTipCtrl: tools registered per control window, shown only for mouse
// moves that the owner relays (RelayEvent), after the initial delay, in the
// colours set; a tip stays for ten times the initial delay and a move to
// another tool while one shows brings its tip after a fifth of it. Without a
// maximum tip width a tip is one line, broken only where it would not fit
// on its screen; a tip stays inside the screen's available area. The
// pointer leaving the owner and a modal window blocking it end the tip.
// Without TTS_ALWAYSTIP, tips show only while the owner's window is active.
#pragma once

#include <QPointer>
#include <QTimer>
#include <string>
#include <vector>

#include "framework/wnd.h"

class QLabel;
class QObject;

namespace fw {
// Where a tip of `size` goes for the pointer at `pointer`: below it, or
// above it where the screen's `available` area ends first, and shifted
// left or up until it lies inside. A tip wider than the area starts at its
// left edge (the caller wraps it first).
QPoint tipPosition(QSize size, QPoint pointer, const QRect& available);
}  // namespace fw

class CToolTipCtrl : public CWnd {
public:
    CToolTipCtrl();
    ~CToolTipCtrl() override;

    BOOL Create(CWnd* parent, DWORD style = 0);
    BOOL AddTool(CWnd* wnd, LPCTSTR text, LPCRECT rect = nullptr, UINT_PTR toolId = 0);
    void SetDelayTime(DWORD kind, int ms);
    int GetDelayTime(DWORD kind) const;
    void SetTipTextColor(COLORREF color);
    void SetTipBkColor(COLORREF color);
    COLORREF GetTipTextColor() const { return textColor_; }
    COLORREF GetTipBkColor() const { return backColor_; }
    void Activate(BOOL activate);
    void RelayEvent(MSG* msg);
    int GetToolCount() const { return static_cast<int>(tools_.size()); }

    // What the control shows now: the tool's text, empty while hidden.
    std::string ShownText() const;
    // The tool whose tip waits for its delay, null when none does.
    QWidget* PendingTool() const;
    // The text registered for a window, exactly as given; empty when it has none.
    std::string ToolText(QWidget* window) const;
    QWidget* TipWindow() const;

private:
    struct Tool {
        QPointer<QWidget> window;
        std::string text;
    };
    int toolAt(QWidget* widget) const;  // index, -1 for none
    void show();
    void hide();
    void cancel();  // hides the tip and forgets a pending one

    std::vector<Tool> tools_;
    QPointer<QWidget> owner_;
    QPointer<QLabel> tip_;
    QPointer<QObject> ownerWatch_;
    QTimer showTimer_;
    QTimer popTimer_;
    int initialMs_ = 500;
    int autopopMs_ = 5000;
    int reshowMs_ = 100;
    COLORREF textColor_ = 0;
    COLORREF backColor_ = 0xE1FFFF;
    DWORD style_ = 0;
    bool active_ = false;
    int pending_ = -1;
    int shown_ = -1;
    int popped_ = -1;  // timed out; no tip again until the mouse leaves it
    CPoint lastPoint_;
};
