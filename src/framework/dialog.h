// Dialogs: a dialog is created from its template (items in template order,
// geometry in dialog units converted through the base units of the dialog
// font at the screen's DPI), binds its control members by data exchange,
// dispatches the controls' notifications, timers, paints and window-menu
// commands through its message map, and handles the dialog keys (Esc ends
// it, Enter presses the focused push button or ends it with OK).
// DoModal runs it in a local event loop; a test seam observes modal runs.
#pragma once

#include <functional>

#include "framework/resources.h"
#include "framework/wnd.h"

class QEventLoop;

namespace fw {
class DialogWindow;
}

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Binds the member to the control with the id, once per window.
void DDX_Control(CDataExchange* pDX, int idc, CWnd& control);

struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;
constexpr DWORD CDDS_PREPAINT = 0x00000001;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally; IDOK, IDCANCEL or what EndDialog gave, -1
    // when the window cannot be created.
    virtual INT_PTR DoModal();
    // Opens the dialog without a modal loop (for tests and tools).
    BOOL Create(CWnd* parent = nullptr);
    BOOL DestroyWindow();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT GetTemplateId() const { return templateId_; }
    bool HasEnded() const { return ended_; }
    INT_PTR GetEndResult() const { return result_; }
    // Dialog units to pixels of this dialog.
    void MapDialogRect(LPRECT rect) const;
    // The item widget with the id, null when the template has none.
    QWidget* ItemWidget(int id) const;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    void OnClose() override;

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    friend class fw::DialogWindow;
    bool createWindow(CWnd* parent, bool modal);
    void openWindow();
    void showWindowMenu(const QPoint& globalPos);
    void notifyClicked(int id);
    void notifyCustomDraw(QWidget* slider, int id);

    UINT templateId_;
    CWnd* parent_;
    bool ended_ = false;
    INT_PTR result_ = IDCANCEL;
    QEventLoop* loop_ = nullptr;
    int baseX_ = 0;  // dialog base units, pixels
    int baseY_ = 0;
};

class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

namespace fw {
// Called inside DoModal once the dialog has opened, instead of its modal
// loop; a dialog still open when it returns is cancelled. For tests.
using ModalObserver = std::function<void(CDialog&)>;
ModalObserver setModalObserver(ModalObserver observer);

// Dialogs are laid out for the screen's logical DPI, unless a test has
// fixed one (0 gives the screen's back). Returns the previous fixed value.
int setDialogDpi(int dpi);
}  // namespace fw
