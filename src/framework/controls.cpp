/*
 * Carries the dialog code's control calls over to the Qt widgets behind a dialog's items. Each
 * method casts the wrapper's m_hWnd to the widget kind it expects, and on a failed cast it does
 * nothing or returns a neutral value (CB_ERR, 0, FALSE, unchecked, an empty string). A wrapper
 * left on a widget of another kind or on a deleted widget is therefore inert. Text passes as UTF-8
 * both ways, and makeControlWrapper picks the wrapper class from the widget's runtime type.
 */
#include "framework/controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "framework/widgets.h"

namespace {
// QPointer reads as null once its widget is deleted, and dynamic_cast gives null for a widget of
// another kind, so callers test one pointer for both cases.
template <class W>
W* as(const QPointer<QWidget>& widget) {
    return dynamic_cast<W*>(widget.data());
}
}  // namespace

int CButton::GetCheck() const {
    auto* button = as<QAbstractButton>(m_hWnd);
    // A non-checkable button, such as a push button, always reads unchecked, and SetCheck leaves
    // it alone; any value other than BST_UNCHECKED, 2 included, checks a checkable one.
    return button && button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
    auto* button = as<QAbstractButton>(m_hWnd);
    if (button && button->isCheckable()) button->setChecked(check != BST_UNCHECKED);
}

BOOL CEdit::SetReadOnly(BOOL readOnly) {
    if (auto* line = as<QLineEdit>(m_hWnd)) {
        line->setReadOnly(readOnly != FALSE);
        return TRUE;
    }
    if (auto* log = as<QPlainTextEdit>(m_hWnd)) {
        log->setReadOnly(readOnly != FALSE);
        return TRUE;
    }
    return FALSE;
}

void CEdit::SetSel(int start, int end) {
    if (auto* line = as<QLineEdit>(m_hWnd)) {
        // (0, -1) selects everything, any other negative start clears the selection, and otherwise
        // end is an exclusive index, so (2, 5) selects 3 characters from position 2. A multi-line
        // log ignores this call.
        if (start == 0 && end == -1) {
            line->selectAll();
        } else if (start < 0) {
            line->deselect();
        } else {
            line->setSelection(start, end - start);
        }
    }
}

void CEdit::ReplaceSel(LPCTSTR text) {
    QString t = QString::fromUtf8(text ? text : "");
    if (auto* line = as<QLineEdit>(m_hWnd)) line->insert(t);
    if (auto* log = as<QPlainTextEdit>(m_hWnd)) {
        // Each "\r\n" pair becomes "\n" for the log only; a line edit gets the text unchanged, and
        // a null text inserts nothing.
        log->insertPlainText(t.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }
}

int CComboBox::InsertString(int index, LPCTSTR text) {
    auto* combo = as<fw::ComboWidget>(m_hWnd);
    if (!combo) return CB_ERR;
    return combo->insertRow(index, QString::fromUtf8(text ? text : ""));
}

int CComboBox::AddString(LPCTSTR text) {
    auto* combo = as<fw::ComboWidget>(m_hWnd);
    if (!combo) return CB_ERR;
    return combo->addRow(QString::fromUtf8(text ? text : ""));
}

int CComboBox::DeleteString(UINT index) {
    auto* combo = as<fw::ComboWidget>(m_hWnd);
    if (!combo || static_cast<int>(index) >= combo->count()) return CB_ERR;
    // Removing a row can change the combo's edit text, so the shown text is saved and put back
    // afterwards; the return is the count of rows left.
    const QString shown = combo->lineEdit()->text();
    combo->removeItem(static_cast<int>(index));
    combo->lineEdit()->setText(shown);
    return combo->count();
}

void CComboBox::ResetContent() {
    auto* combo = as<fw::ComboWidget>(m_hWnd);
    if (!combo) return;
    combo->clear();
    // Clearing the rows alone could leave old text in the edit field, so the field is emptied too.
    combo->lineEdit()->clear();
}

int CComboBox::GetCount() const {
    auto* combo = as<fw::ComboWidget>(m_hWnd);
    return combo ? combo->count() : CB_ERR;
}

int CComboBox::GetCurSel() const {
    auto* combo = as<fw::ComboWidget>(m_hWnd);
    return combo ? combo->curSel() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    auto* combo = as<fw::ComboWidget>(m_hWnd);
    if (!combo) return CB_ERR;
    combo->setCurSel(index);
    // setCurSel gets the index even when it is out of range, but the return is the index only for
    // 0 to count-1; -1 or count gives CB_ERR.
    return index >= 0 && index < combo->count() ? index : CB_ERR;
}

int CComboBox::GetLBText(int index, CString& text) const {
    auto* combo = as<fw::ComboWidget>(m_hWnd);
    if (!combo || index < 0 || index >= combo->count()) return CB_ERR;
    text = CString(combo->itemText(index).toStdString());
    // The length is counted in GBK bytes, as GetLength does, so a row "中a" gives 3, not its 4
    // UTF-8 bytes.
    return text.GetLength();
}

int CComboBox::GetLBTextLen(int index) const {
    CString text;
    return GetLBText(index, text);
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
    // The minimum is set without a redraw and the maximum with the caller's flag, so the page step
    // is recomputed after each end and at most one repaint is asked for.
    SetRangeMin(minimum, FALSE);
    SetRangeMax(maximum, redraw);
}

namespace {
// Sets one end of the range; the page step stays a fifth of the range.
void setRangeEnd(fw::SliderWidget* slider, void (QSlider::*setEnd)(int), int value, BOOL redraw) {
    if (!slider) return;
    (slider->*setEnd)(value);
    // For a range of 0 to 100 the page step becomes 20; for 0 to 3 it would be 3 / 5 = 0, so it is
    // raised to 1.
    slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / 5));
    if (redraw) slider->update();
}
}  // namespace

void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw) {
    setRangeEnd(as<fw::SliderWidget>(m_hWnd), &QSlider::setMinimum, minimum, redraw);
}

void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw) {
    setRangeEnd(as<fw::SliderWidget>(m_hWnd), &QSlider::setMaximum, maximum, redraw);
}

int CSliderCtrl::GetRangeMin() const {
    auto* slider = as<fw::SliderWidget>(m_hWnd);
    return slider ? slider->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
    auto* slider = as<fw::SliderWidget>(m_hWnd);
    return slider ? slider->maximum() : 0;
}

void CSliderCtrl::SetPos(int position) {
    if (auto* slider = as<fw::SliderWidget>(m_hWnd)) {
        slider->setValue(position);
        slider->update();
    }
}

int CSliderCtrl::GetPos() const {
    auto* slider = as<fw::SliderWidget>(m_hWnd);
    return slider ? slider->value() : 0;
}

int CIPAddressCtrl::GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const {
    auto* ip = as<fw::IpAddressWidget>(m_hWnd);
    if (!ip) return 0;
    std::array<int, 4> v{};
    // address returns the count of filled fields. The array starts zeroed, and each value is cut
    // to its low 8 bits. Without an IP widget the out fields are left untouched and 0 is returned.
    int filled = ip->address(v);
    f0 = static_cast<BYTE>(v[0]);
    f1 = static_cast<BYTE>(v[1]);
    f2 = static_cast<BYTE>(v[2]);
    f3 = static_cast<BYTE>(v[3]);
    return filled;
}

void CIPAddressCtrl::SetAddress(BYTE f0, BYTE f1, BYTE f2, BYTE f3) {
    if (auto* ip = as<fw::IpAddressWidget>(m_hWnd)) ip->setAddress({f0, f1, f2, f3});
}

void CIPAddressCtrl::ClearAddress() {
    if (auto* ip = as<fw::IpAddressWidget>(m_hWnd)) ip->clear();
}

BOOL CIPAddressCtrl::IsBlank() const {
    auto* ip = as<fw::IpAddressWidget>(m_hWnd);
    std::array<int, 4> v{};
    // A missing widget counts as blank, as does one with no field filled.
    return !ip || ip->address(v) == 0;
}

void CMFCLinkCtrl::SetURL(LPCTSTR url) {
    if (auto* link = as<fw::LinkWidget>(m_hWnd)) link->setUrl(QString::fromUtf8(url ? url : ""));
}

CString CMFCLinkCtrl::GetURL() const {
    auto* link = as<fw::LinkWidget>(m_hWnd);
    return link ? CString(link->url().toStdString()) : CString();
}

namespace fw {
std::unique_ptr<CWnd> makeControlWrapper(QWidget* widget) {
    // The link is tested before QAbstractButton because the dialog connects it as one; in the
    // other order it would get a plain CButton. Group boxes also get a CButton, and unknown kinds
    // fall back to CWnd.
    if (dynamic_cast<LinkWidget*>(widget)) return std::make_unique<CMFCLinkCtrl>();
    if (dynamic_cast<QAbstractButton*>(widget) || dynamic_cast<QGroupBox*>(widget)) {
        return std::make_unique<CButton>();
    }
    if (dynamic_cast<QLineEdit*>(widget) || dynamic_cast<QPlainTextEdit*>(widget)) {
        return std::make_unique<CEdit>();
    }
    if (dynamic_cast<ComboWidget*>(widget)) return std::make_unique<CComboBox>();
    if (dynamic_cast<SliderWidget*>(widget)) return std::make_unique<CSliderCtrl>();
    if (dynamic_cast<IpAddressWidget*>(widget)) return std::make_unique<CIPAddressCtrl>();
    if (dynamic_cast<QLabel*>(widget) || dynamic_cast<PanelWidget*>(widget)) {
        return std::make_unique<CStatic>();
    }
    return std::make_unique<CWnd>();
}
}  // namespace fw
