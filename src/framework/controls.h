// The control classes of the dialog code: thin handles on the Qt widgets of
// a dialog's items with the framework's semantics (check states, combo rows
// and selection, trackbar range and position, the IP address control's four
// fields, link addresses).
#pragma once

#include <memory>

#include "framework/wnd.h"

constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int check);
};

class CEdit : public CWnd {
public:
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    void SetSel(int start, int end);
    void ReplaceSel(LPCTSTR text);
};

class CStatic : public CWnd {};

class CComboBox : public CWnd {
public:
    // Inserts at `index` (-1: at the end) whatever the sorted style says.
    int InsertString(int index, LPCTSTR text);
    // Adds in sorted place when the combo has the sorted style, else at the end.
    int AddString(LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    // The row shown in the edit field; -1 when its text matches no row.
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const;
};

class CSliderCtrl : public CWnd {
public:
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void SetRangeMin(int minimum, BOOL redraw = FALSE);
    void SetRangeMax(int maximum, BOOL redraw = FALSE);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int position);
    int GetPos() const;
};

class CIPAddressCtrl : public CWnd {
public:
    // Returns the number of non-blank fields; blank fields read as 0.
    int GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const;
    void SetAddress(BYTE f0, BYTE f1, BYTE f2, BYTE f3);
    void ClearAddress();
    BOOL IsBlank() const;
};

class CMFCLinkCtrl : public CButton {
public:
    void SetURL(LPCTSTR url);
    CString GetURL() const;
};

namespace fw {
// A wrapper of the control class that suits the widget's kind.
std::unique_ptr<CWnd> makeControlWrapper(QWidget* widget);
}  // namespace fw
