// CWnd: a window of the dialog code, a thin handle on a Qt widget with the
// framework's semantics: window texts (bytes in GBK where the caller reads
// into a byte buffer), enabling, client rectangles, drawing contexts, timers
// (one Qt timer per id), message boxes, the window menu standing for the
// system menu, icons, and SendMessage for the messages the dialog code sends
// itself.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>

#include "framework/cstring.h"
#include "framework/gdi.h"
#include "framework/msgmap.h"
#include "framework/wintypes.h"
class CMenu;

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The Qt widget of this window; null while it has none.
    QWidget* GetSafeHwnd() const { return m_hWnd.data(); }
    QPointer<QWidget> m_hWnd;

    static CWnd* FromHandle(QWidget* widget);
    BOOL Attach(QWidget* widget);
    QWidget* Detach();
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // Texts are UTF-8. The byte-buffer form gives the multi-byte (GBK) text,
    // at most maxCount - 1 bytes and NUL-terminated, and returns its length.
    void SetWindowText(LPCTSTR text);
    void GetWindowText(CString& text) const;
    int GetWindowText(LPTSTR buffer, int maxCount) const;
    int GetWindowTextLength() const;

    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL ShowWindow(int show);
    BOOL IsIconic() const;
    CWnd* SetFocus();
    int GetDlgCtrlID() const;
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();

    // A context drawing into the window; for a drawing panel into its
    // backing image. Give it back with ReleaseDC, which shows the drawing.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);

    // Timers: WM_TIMER reaches OnTimer through the message map. Setting an id
    // again replaces its timer; periods below 10 ms count as 10 ms.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* timerProc);
    BOOL KillTimer(UINT_PTR id);
    bool HasTimer(UINT_PTR id) const;
    int TimerInterval(UINT_PTR id) const;  // -1 when no timer has the id

    // A modal message box owned by this window; a null caption shows the
    // application's name.
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

    // The window menu: its commands reach OnSysCommand through WM_SYSCOMMAND.
    CMenu* GetSystemMenu(BOOL revert);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual BOOL PreTranslateMessage(MSG* msg);

protected:
    // Default handling, for handlers to pass messages on.
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    virtual void OnClose();
    LRESULT Default();
    void KillAllTimers();

private:
    void DispatchTimer(UINT_PTR id);

    std::map<UINT_PTR, QPointer<QTimer>> timers_;
    std::unique_ptr<CMenu> systemMenu_;
    std::unique_ptr<CDC> clientDc_;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    UINT currentMessage_ = 0;
    WPARAM currentWParam_ = 0;
};

// The framework's window of the whole process, for message boxes without an owner.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK);
