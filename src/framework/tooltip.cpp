#include "framework/tooltip.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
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

}  // namespace

CToolTipCtrl::CToolTipCtrl() {
    showTimer_.setSingleShot(true);
    popTimer_.setSingleShot(true);
    QObject::connect(&showTimer_, &QTimer::timeout, [this] { show(); });
    QObject::connect(&popTimer_, &QTimer::timeout, [this] {
        popped_ = shown_;
        hide();
    });
}

CToolTipCtrl::~CToolTipCtrl() { delete tip_.data(); }

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD) {
    if (!parent || !parent->GetSafeHwnd() || tip_) return FALSE;
    owner_ = parent->GetSafeHwnd();
    tip_ = new TipLabel(owner_, [this] { hide(); });
    tip_->setTextFormat(Qt::PlainText);
    tip_->setMargin(2);
    tip_->setWordWrap(false);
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
    if (!active_) {
        showTimer_.stop();
        pending_ = -1;
        hide();
    }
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
    const int tool = toolAt(static_cast<QWidget*>(msg->hwnd));
    if (tool != popped_) popped_ = -1;
    if (tool < 0) {
        showTimer_.stop();
        pending_ = -1;
        hide();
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
    // One line: without a maximum tip width the control breaks no lines.
    QString text = QString::fromStdString(tools_[static_cast<size_t>(shown_)].text);
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), ' ');
    tip_->setText(text);
    tip_->adjustSize();
    tip_->move(lastPoint_.x, lastPoint_.y + 20);
    tip_->show();
    popTimer_.start(autopopMs_);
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
