/*
 * Binds CWnd objects to Qt widgets and gives them the platform's window calls. A widget is found
 * through two registries: a permanent one for objects attached with Attach or SubclassDlgItem, and
 * a temporary one of wrappers that FromHandle makes on demand. Each registry drops its entry when
 * the widget is destroyed. Messages go through SendMessage, which picks a message-map entry or a
 * virtual handler. Timers, drawing contexts, icons and the system menu are kept per object.
 */
#include "framework/wnd.h"

#include <QApplication>
#include <QTimer>
#include <cstring>

#include "framework/controls.h"
#include "framework/menu.h"
#include "framework/msgbox.h"
#include "framework/resources.h"
#include "framework/widgets.h"

namespace {
// Windows that a CWnd object stands for permanently (dialogs and the
// members bound to their controls); others get a wrapper on demand.
std::map<QWidget*, CWnd*>& permanentMap() {
    static std::map<QWidget*, CWnd*> map;
    return map;
}
// Wrappers made on demand, kept as long as their widget lives.
std::map<QWidget*, std::unique_ptr<CWnd>>& temporaryMap() {
    static std::map<QWidget*, std::unique_ptr<CWnd>> map;
    return map;
}
}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Timers are parented to the widget, so a timer whose widget has already gone reads as null
    // here and is skipped.
    for (auto& entry : timers_) delete entry.second.data();
    timers_.clear();
    Detach();
}

CWnd* CWnd::FromHandle(QWidget* widget) {
    if (!widget) return nullptr;
    auto it = permanentMap().find(widget);
    if (it != permanentMap().end()) return it->second;
    auto& temps = temporaryMap();
    auto t = temps.find(widget);
    if (t != temps.end()) return t->second.get();
    // The lookup order is: a permanently bound object, then a cached wrapper, then a new wrapper
    // that lives until the widget is destroyed.
    std::unique_ptr<CWnd> wrapper = fw::makeControlWrapper(widget);
    wrapper->m_hWnd = widget;
    CWnd* raw = wrapper.get();
    temps[widget] = std::move(wrapper);
    QObject::connect(widget, &QObject::destroyed, [widget] { temporaryMap().erase(widget); });
    return raw;
}

BOOL CWnd::Attach(QWidget* widget) {
    // Fails on a null widget or when this object is already bound. Binding a widget that another
    // object holds moves the registry entry to this one.
    if (!widget || m_hWnd) return FALSE;
    m_hWnd = widget;
    permanentMap()[widget] = this;
    QObject::connect(widget, &QObject::destroyed, [widget] { permanentMap().erase(widget); });
    return TRUE;
}

QWidget* CWnd::Detach() {
    QWidget* widget = m_hWnd.data();
    if (widget) {
        auto it = permanentMap().find(widget);
        // The entry is erased only if it still points to this object, so detaching an object whose
        // widget was since attached elsewhere leaves the newer binding intact.
        if (it != permanentMap().end() && it->second == this) permanentMap().erase(it);
    }
    m_hWnd.clear();
    return widget;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent) return FALSE;
    CWnd* item = parent->GetDlgItem(static_cast<int>(id));
    if (!item || !item->GetSafeHwnd()) return FALSE;
    // The item is already this object, as when it was bound earlier, so there is nothing to
    // attach.
    if (item == this) return TRUE;
    return Attach(item->GetSafeHwnd());
}

void CWnd::SetWindowText(LPCTSTR text) {
    fw::setWindowText(m_hWnd, QString::fromUtf8(text ? text : ""));
}

void CWnd::GetWindowText(CString& text) const {
    text = CString(fw::windowText(m_hWnd).toStdString());
}

int CWnd::GetWindowText(LPTSTR buffer, int maxCount) const {
    if (!buffer || maxCount <= 0) return 0;
    std::string gbk = toGbk(fw::windowText(m_hWnd).toStdString());
    // One byte of maxCount is kept for the terminator, so at most maxCount-1 bytes are copied.
    size_t n = std::min(gbk.size(), static_cast<size_t>(maxCount - 1));
    // Never keep the lead byte of a character without its trail byte.
    size_t i = 0;
    while (i < n) {
        // Any byte at or above 0x81 is taken as the lead of a two-byte character. Example: for "a"
        // followed by one such character and maxCount 3, n is 2; 'a' moves i to 1, the pair would
        // reach 3 > 2, so only "a" is copied and 1 is returned.
        size_t step = static_cast<unsigned char>(gbk[i]) >= 0x81 ? 2 : 1;
        if (i + step > n) break;
        i += step;
    }
    std::memcpy(buffer, gbk.data(), i);
    buffer[i] = '\0';
    return static_cast<int>(i);
}

int CWnd::GetWindowTextLength() const {
    // The length is counted in converted bytes, the same units GetWindowText copies.
    return static_cast<int>(toGbk(fw::windowText(m_hWnd).toStdString()).size());
}

BOOL CWnd::EnableWindow(BOOL enable) {
    if (!m_hWnd) return FALSE;
    BOOL wasDisabled = !m_hWnd->isEnabled();
    m_hWnd->setEnabled(enable != FALSE);
    // As on the platform, the result is the previous state: nonzero if the window was disabled
    // before the call.
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && m_hWnd->isEnabled(); }

BOOL CWnd::IsWindowVisible() const { return m_hWnd && m_hWnd->isVisible(); }

BOOL CWnd::ShowWindow(int show) {
    if (!m_hWnd) return FALSE;
    BOOL wasVisible = m_hWnd->isVisible();
    m_hWnd->setVisible(show != 0);
    // Nonzero if the window was visible before the call.
    return wasVisible;
}

BOOL CWnd::IsIconic() const { return m_hWnd && m_hWnd->window()->isMinimized(); }

CWnd* CWnd::SetFocus() {
    QWidget* old = QApplication::focusWidget();
    if (m_hWnd) m_hWnd->setFocus(Qt::OtherFocusReason);
    // Returns a wrapper for the widget that had focus before the call, or null if none did.
    return FromHandle(old);
}

int CWnd::GetDlgCtrlID() const {
    if (!m_hWnd) return 0;
    QVariant id = m_hWnd->property("fwId");
    // The control ID is stored on the widget as the "fwId" property; a widget without one reads as
    // 0.
    return id.isValid() ? id.toInt() : 0;
}

CWnd* CWnd::GetDlgItem(int id) const {
    if (!m_hWnd) return nullptr;
    // Only direct children are searched, so controls nested in another child widget are not found
    // by ID.
    const auto children = m_hWnd->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        QVariant v = child->property("fwId");
        if (v.isValid() && v.toInt() == id) return FromHandle(child);
    }
    return nullptr;
}

CWnd* CWnd::GetParent() const {
    // A top-level window reports no parent, even if Qt gives it a parent widget.
    if (!m_hWnd || m_hWnd->isWindow()) return nullptr;
    return FromHandle(m_hWnd->parentWidget());
}

void CWnd::GetClientRect(LPRECT rect) const {
    if (!rect) return;
    *rect = RECT{};
    if (!m_hWnd) return;
    rect->right = m_hWnd->width();
    rect->bottom = m_hWnd->height();
}

void CWnd::GetWindowRect(LPRECT rect) const {
    if (!rect) return;
    *rect = RECT{};
    if (!m_hWnd) return;
    // A top-level window uses its frame geometry, which includes the title bar; a child uses its
    // client area placed in global coordinates.
    QRect frame = m_hWnd->isWindow() ? m_hWnd->frameGeometry()
                                     : QRect(m_hWnd->mapToGlobal(QPoint(0, 0)), m_hWnd->size());
    rect->left = frame.left();
    rect->top = frame.top();
    rect->right = frame.left() + frame.width();
    rect->bottom = frame.top() + frame.height();
}

void CWnd::Invalidate(BOOL) {
    if (m_hWnd) m_hWnd->update();
}

void CWnd::UpdateWindow() {
    if (m_hWnd) m_hWnd->repaint();
}

namespace {
// Drawing into a window without a backing image goes nowhere, as drawing
// into a window that is repainted right after.
class ScratchDC : public CDC {
public:
    explicit ScratchDC(QSize size)
        : image_(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_ARGB32_Premultiplied) {
        begin(&image_);
    }
    // The painter must end here, before the member image it paints on is destroyed.
    ~ScratchDC() override { end(); }

private:
    QImage image_;
};
}  // namespace

CDC* CWnd::GetDC() {
    if (!m_hWnd) return nullptr;
    // Repeated GetDC calls return the same context until ReleaseDC. A panel's context draws into
    // its backing image, so the drawing persists; any other window gets a scratch image.
    if (!clientDc_) {
        if (auto* panel = dynamic_cast<fw::PanelWidget*>(m_hWnd.data())) {
            clientDc_ = std::make_unique<CDC>(&panel->image());
        } else {
            clientDc_ = std::make_unique<ScratchDC>(m_hWnd->size());
        }
    }
    return clientDc_.get();
}

int CWnd::ReleaseDC(CDC* dc) {
    // Only the context handed out by GetDC is accepted; anything else returns 0.
    if (!dc || dc != clientDc_.get()) return 0;
    // The drawn area is read before the context is destroyed, since reset ends its painting.
    const QRect drawn = dc->drawnRect();
    clientDc_.reset();
    if (auto* panel = dynamic_cast<fw::PanelWidget*>(m_hWnd.data()))
        panel->showDrawn(drawn);
    else if (m_hWnd)
        m_hWnd->update();
    return 1;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void* timerProc) {
    (void)timerProc;  // the dialog code takes its timers through OnTimer
    if (!m_hWnd) return 0;
    // Setting an existing ID replaces that timer rather than adding a second one.
    KillTimer(id);
    auto* timer = new QTimer(m_hWnd);
    timer->setTimerType(Qt::PreciseTimer);
    // Intervals below 10 ms are raised to 10; for example, 0 becomes 10.
    timer->setInterval(static_cast<int>(std::max<UINT>(elapseMs, 10)));
    // The timer is the connection's context, so deleting it also cuts the callback that captures
    // this object.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id] { DispatchTimer(id); });
    timers_[id] = timer;
    timer->start();
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return FALSE;
    QTimer* timer = it->second.data();
    timers_.erase(it);
    if (timer) {
        timer->stop();
        // Deleted later rather than at once, because the kill may come from inside this timer's
        // own timeout.
        timer->deleteLater();
    }
    return TRUE;
}

void CWnd::KillAllTimers() {
    while (!timers_.empty()) KillTimer(timers_.begin()->first);
}

bool CWnd::HasTimer(UINT_PTR id) const {
    auto it = timers_.find(id);
    // An entry whose timer was destroyed along with its widget counts as absent.
    return it != timers_.end() && it->second;
}

int CWnd::TimerInterval(UINT_PTR id) const {
    auto it = timers_.find(id);
    return it == timers_.end() || !it->second ? -1 : it->second->interval();
}

void CWnd::DispatchTimer(UINT_PTR id) {
    // A timer killed by an earlier tick of this round must not tick again.
    if (!HasTimer(id)) return;
    SendMessage(WM_TIMER, id, 0);
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
    return fw::showMessageBox(m_hWnd, text, caption, type);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
    // Reverting rebuilds the menu and returns null; otherwise the menu is built on first use and
    // kept. It holds a single item carrying the SC_CLOSE command.
    if (revert || !systemMenu_) {
        systemMenu_ = std::make_unique<CMenu>(this);
        systemMenu_->AppendMenu(MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4");
        if (revert) return nullptr;
    }
    return systemMenu_.get();
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    // A message's parameters and result carry handles and pointers, as the
    // dialog code passes them.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const { return bigIcon ? bigIcon_ : smallIcon_; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The current message and wParam are saved and restored, so a message sent from inside a
    // handler does not overwrite what the outer handler sees.
    UINT savedMessage = currentMessage_;
    WPARAM savedWParam = currentWParam_;
    currentMessage_ = message;
    currentWParam_ = wParam;
    LRESULT result = 0;
    const AFX_MSGMAP_ENTRY* entry = nullptr;
    switch (message) {
        case WM_COMMAND:
            // The low word of wParam is the control ID and the high word the notification code;
            // for example, 0x000003E9 gives ID 1001 with code 0, BN_CLICKED.
            result = OnCmdMsg(static_cast<UINT>(wParam & 0xFFFF),
                              static_cast<UINT>((wParam >> 16) & 0xFFFF));
            break;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);  // NOLINT(performance-no-int-to-ptr)
            if (header) {
                entry =
                    FindMessageEntry(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
                if (entry) entry->pfnNotify(this, header, &result);
            }
            break;
        }
        case WM_SYSCOMMAND:
            entry = FindMessageEntry(message, 0, 0);
            if (entry) {
                entry->pfnSysCommand(this, static_cast<UINT>(wParam), lParam);
            } else {
                OnSysCommand(static_cast<UINT>(wParam), lParam);
            }
            break;
        case WM_TIMER:
            entry = FindMessageEntry(message, 0, 0);
            if (entry) {
                entry->pfnTimer(this, wParam);
            } else {
                OnTimer(wParam);
            }
            break;
        case WM_PAINT:
            entry = FindMessageEntry(message, 0, 0);
            if (entry) {
                entry->pfnVoid(this);
            } else {
                OnPaint();
            }
            break;
        case WM_QUERYDRAGICON:
            entry = FindMessageEntry(message, 0, 0);
            result =
                reinterpret_cast<LRESULT>(entry ? entry->pfnQueryIcon(this) : OnQueryDragIcon());
            break;
        case WM_SETICON: {
            HICON icon = reinterpret_cast<HICON>(lParam);  // NOLINT(performance-no-int-to-ptr)
            HICON& slot = wParam == ICON_BIG ? bigIcon_ : smallIcon_;
            // The previous icon in the same slot is the result, which SetIcon passes back to its
            // caller.
            result = reinterpret_cast<LRESULT>(slot);
            slot = icon;
            // Qt keeps one icon per window; the big one wins, as title bars
            // and task switchers scale it.
            if (m_hWnd) m_hWnd->setWindowIcon(fw::iconOf(bigIcon_ ? bigIcon_ : smallIcon_));
            break;
        }
        case WM_ICONERASEBKGND: {
            auto* painter =
                reinterpret_cast<QPainter*>(wParam);  // NOLINT(performance-no-int-to-ptr)
            if (painter && painter->isActive() && m_hWnd) {
                // The painter arrives through wParam, and it is used only while it is active.
                painter->fillRect(m_hWnd->rect(), m_hWnd->palette().color(QPalette::Window));
            }
            break;
        }
        case WM_CLOSE:
            OnClose();
            break;
        default:
            // Any message not listed here gets 0.
            result = Default();
            break;
    }
    currentMessage_ = savedMessage;
    currentWParam_ = savedWParam;
    return result;
}

LRESULT CWnd::Default() {
    // What the platform does with a message nobody handled.
    return 0;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::OnSysCommand(UINT id, LPARAM) {
    // The low four bits of the command are masked off before comparing; for example, 0xF063
    // matches SC_CLOSE (0xF060).
    if ((id & 0xFFF0) == SC_CLOSE) OnClose();
}

void CWnd::OnTimer(UINT_PTR) {}

void CWnd::OnPaint() {}

HCURSOR CWnd::OnQueryDragIcon() { return nullptr; }

void CWnd::OnClose() {
    if (m_hWnd) m_hWnd->close();
}

CPaintDC::CPaintDC(CWnd* wnd) {
    // Without a window no painting begins, and the context stays inactive.
    if (wnd) begin(wnd->GetSafeHwnd());
}

int AfxMessageBox(LPCTSTR text, UINT type) {
    // With no owner widget, the message box has no parent window.
    return fw::showMessageBox(nullptr, text, nullptr, type);
}
