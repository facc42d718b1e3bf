#include "framework/tooltip.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <functional>

namespace {

// The tip's window. A tip never stands between the pointer and a control:
// the pointer entering it hides it, so the next click reaches the control
// beneath, as with the platform's own tooltips.
class TipLabel : public QLabel {
public:
    TipLabel(QWidget* owner, std::function<void()> onEnter)
        : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint), onEnter_(std::move(onEnter)) {}

protected:
    void enterEvent(QEvent* event) override {
        QLabel::enterEvent(event);
        onEnter_();
    }
    // A click that reaches the tip before the pointer's arrival hid it goes
    // on to the control beneath.
    void mousePressEvent(QMouseEvent* event) override {
        onEnter_();
        target_ = QApplication::widgetAt(event->globalPos());
        forward(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        forward(event);
        target_ = nullptr;
    }

private:
    void forward(QMouseEvent* event) {
        if (!target_ || target_ == this) return;
        QMouseEvent copy(event->type(), target_->mapFromGlobal(event->globalPos()),
                         event->globalPos(), event->button(), event->buttons(), event->modifiers());
        QApplication::sendEvent(target_, &copy);
    }

    std::function<void()> onEnter_;
    QPointer<QWidget> target_;
};

// Nothing relays moves once the pointer has left the owner or a modal
// window blocks it, so those (and the owner's hiding) end the tip here;
// else it would stay for its whole time over whatever lies there.
class OwnerWatch : public QObject {
public:
    OwnerWatch(QWidget* owner, std::function<void()> onGone)
        : QObject(owner), onGone_(std::move(onGone)) {
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Leave:
            case QEvent::WindowBlocked:
            case QEvent::Hide:
                onGone_();
                break;
            default:
                break;
        }
        return false;
    }

private:
    std::function<void()> onGone_;
};

constexpr int kBelowPointer = 20;  // clear of the pointer's arrow
constexpr int kAbovePointer = 2;

// The available area of the screen under the point (the taskbar and docks
// left out).
QRect availableArea(QPoint point, QWidget* owner) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen && owner) screen = owner->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(point, QSize(1 << 20, 1 << 20));
}

}  // namespace

namespace fw {
QPoint tipPosition(QSize size, QPoint pointer, const QRect& available) {
    int x = pointer.x();
    int y = pointer.y() + kBelowPointer;
    if (y + size.height() > available.bottom() + 1) {
        y = pointer.y() - kAbovePointer - size.height();
    }
    x = std::max(std::min(x, available.right() + 1 - size.width()), available.left());
    y = std::max(std::min(y, available.bottom() + 1 - size.height()), available.top());
    return QPoint(x, y);
}
}  // namespace fw

CToolTipCtrl::CToolTipCtrl() {
    showTimer_.setSingleShot(true);
    popTimer_.setSingleShot(true);
    QObject::connect(&showTimer_, &QTimer::timeout, [this] { show(); });
    QObject::connect(&popTimer_, &QTimer::timeout, [this] {
        popped_ = shown_;
        hide();
    });
}

CToolTipCtrl::~CToolTipCtrl() {
    delete ownerWatch_.data();
    delete tip_.data();
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    if (!parent || !parent->GetSafeHwnd() || tip_) return FALSE;
    owner_ = parent->GetSafeHwnd();
    style_ = style;
    tip_ = new TipLabel(owner_, [this] { hide(); });
    ownerWatch_ = new OwnerWatch(owner_, [this] { cancel(); });
    tip_->setTextFormat(Qt::PlainText);
    tip_->setMargin(2);
    tip_->setWordWrap(false);
    tip_->setFont(owner_->font());  // a window of its own inherits no font
    SetTipTextColor(textColor_);
    SetTipBkColor(backColor_);
    Attach(tip_);
    active_ = true;
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCTSTR text, LPCRECT, UINT_PTR) {
    if (!tip_ || !wnd || !wnd->GetSafeHwnd()) return FALSE;
    tools_.push_back(Tool{wnd->GetSafeHwnd(), text ? text : ""});
    return TRUE;
}

void CToolTipCtrl::SetDelayTime(DWORD kind, int ms) {
    switch (kind) {
        case TTDT_AUTOMATIC:
            initialMs_ = ms;
            autopopMs_ = ms * 10;
            reshowMs_ = ms / 5;
            break;
        case TTDT_INITIAL:
            initialMs_ = ms;
            break;
        case TTDT_AUTOPOP:
            autopopMs_ = ms;
            break;
        case TTDT_RESHOW:
            reshowMs_ = ms;
            break;
        default:
            break;
    }
}

int CToolTipCtrl::GetDelayTime(DWORD kind) const {
    switch (kind) {
        case TTDT_AUTOPOP:
            return autopopMs_;
        case TTDT_RESHOW:
            return reshowMs_;
        default:
            return initialMs_;
    }
}

namespace {
QString css(COLORREF c) {
    return QStringLiteral("#%1%2%3")
        .arg(GetRValue(c), 2, 16, QLatin1Char('0'))
        .arg(GetGValue(c), 2, 16, QLatin1Char('0'))
        .arg(GetBValue(c), 2, 16, QLatin1Char('0'));
}
}  // namespace

void CToolTipCtrl::SetTipTextColor(COLORREF color) {
    textColor_ = color;
    if (tip_) {
        tip_->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; "
                                           "border: 1px solid #767676; }")
                                .arg(css(textColor_), css(backColor_)));
    }
}

void CToolTipCtrl::SetTipBkColor(COLORREF color) {
    backColor_ = color;
    SetTipTextColor(textColor_);
}

void CToolTipCtrl::Activate(BOOL activate) {
    active_ = activate != FALSE;
    if (!active_) cancel();
}

int CToolTipCtrl::toolAt(QWidget* widget) const {
    // The tool is the control's whole window, the parts of it included.
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        for (size_t i = 0; i < tools_.size(); ++i) {
            if (tools_[i].window == w) return static_cast<int>(i);
        }
    }
    return -1;
}

void CToolTipCtrl::RelayEvent(MSG* msg) {
    if (!msg || !tip_ || !active_ || msg->message != WM_MOUSEMOVE) return;
    lastPoint_ = msg->pt;
    if (!(style_ & TTS_ALWAYSTIP) && !(owner_ && owner_->isActiveWindow())) {
        // The user works in another window: no tips for this one.
        cancel();
        return;
    }
    const int tool = toolAt(static_cast<QWidget*>(msg->hwnd));
    if (tool != popped_) popped_ = -1;
    if (tool < 0) {
        cancel();
        return;
    }
    if (tool == shown_ || tool == pending_ || tool == popped_) return;
    const bool reshow = shown_ >= 0;
    hide();
    pending_ = tool;
    showTimer_.start(reshow ? reshowMs_ : initialMs_);
}

void CToolTipCtrl::show() {
    if (pending_ < 0 || !tip_) return;
    shown_ = pending_;
    pending_ = -1;
    // One line, as the control shows a tip without a maximum width, unless
    // it is wider than its screen (below).
    QString text = QString::fromStdString(tools_[static_cast<size_t>(shown_)].text);
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), ' ');
    const QPoint pointer(lastPoint_.x, lastPoint_.y);
    const QRect area = availableArea(pointer, owner_);
    tip_->setWordWrap(false);
    tip_->setMinimumWidth(0);
    tip_->setMaximumWidth(QWIDGETSIZE_MAX);
    tip_->setText(text);
    tip_->resize(tip_->sizeHint());  // adjustSize would cut a window at 2/3 of the screen
    if (tip_->width() > area.width()) {
        // Too wide for the screen even at its left edge: break it into
        // lines as wide as the screen.
        tip_->setWordWrap(true);
        tip_->setFixedWidth(area.width());
        tip_->resize(area.width(), tip_->heightForWidth(area.width()));
    }
    tip_->move(fw::tipPosition(tip_->size(), pointer, area));
    tip_->show();
    popTimer_.start(autopopMs_);
}

void CToolTipCtrl::cancel() {
    showTimer_.stop();
    pending_ = -1;
    hide();
}

void CToolTipCtrl::hide() {
    popTimer_.stop();
    shown_ = -1;
    if (tip_) tip_->hide();
}

std::string CToolTipCtrl::ShownText() const {
    return shown_ >= 0 && tip_ && tip_->isVisible() ? tools_[static_cast<size_t>(shown_)].text
                                                    : std::string();
}

QWidget* CToolTipCtrl::PendingTool() const {
    return pending_ >= 0 ? tools_[static_cast<size_t>(pending_)].window.data() : nullptr;
}

std::string CToolTipCtrl::ToolText(QWidget* window) const {
    for (const Tool& tool : tools_) {
        if (tool.window == window) return tool.text;
    }
    return std::string();
}

QWidget* CToolTipCtrl::TipWindow() const { return tip_.data(); }
