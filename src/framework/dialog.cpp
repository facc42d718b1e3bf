#include "framework/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "framework/controls.h"
#include "framework/menu.h"
#include "framework/widgets.h"

namespace fw {

namespace {
ModalObserver& observerSlot() {
    static ModalObserver observer;
    return observer;
}

int mulDiv(int a, int b, int c) {
    long long v = static_cast<long long>(a) * b;
    return static_cast<int>(v >= 0 ? (v + c / 2) / c : (v - c / 2) / c);
}

int& fixedDpiSlot() {
    static int dpi = 0;
    return dpi;
}
}  // namespace

ModalObserver setModalObserver(ModalObserver observer) {
    ModalObserver old = std::move(observerSlot());
    observerSlot() = std::move(observer);
    return old;
}

int setDialogDpi(int dpi) {
    const int old = fixedDpiSlot();
    fixedDpiSlot() = dpi > 0 ? dpi : 0;
    return old;
}

namespace {
// The logical DPI that a dialog near `near` is laid out for.
int dialogDpi(const QWidget* near) {
    if (fixedDpiSlot() > 0) return fixedDpiSlot();
    const QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInchY()) : 0;
    return dpi > 0 ? dpi : 96;
}

// The em of the dialog font in whole pixels, rounded as the platform turns
// points into a font height.
int emPixels(const DialogTemplate& tmpl, int dpi) {
    return std::max(1, mulDiv(tmpl.pointSize > 0 ? tmpl.pointSize : 9, dpi, 72));
}

// The dialog font of a template at a DPI: the family the name stands for,
// its point size turned into whole pixels as the platform rounds it.
QFont dialogFont(const DialogTemplate& tmpl, int dpi) {
    QFont font;
    // The shell dialog font of a Simplified Chinese desktop: one family for
    // Latin and Chinese text alike. The Sharp cut of WenQuanYi carries
    // bitmap strikes of 12 to 16 pixels whose cell is exactly the em, as
    // the platform's own CJK dialog font has.
    if (tmpl.fontName == "MS Shell Dlg" || tmpl.fontName.empty()) {
        font.setFamilies({QStringLiteral("WenQuanYi Zen Hei Sharp"),
                          QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                          QStringLiteral("Source Han Sans SC"), QStringLiteral("SimSun"),
                          QStringLiteral("Sans Serif")});
    } else {
        font.setFamily(QString::fromStdString(tmpl.fontName));
    }
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    // Controls are laid out for a line one em high (a label is 8 dialog
    // units): take the largest size up to the em whose line fits in it,
    // so that no text is cut by the control that holds it.
    const int em = emPixels(tmpl, dpi);
    const int smallest = std::max(1, em * 2 / 3);
    int px = em;
    font.setPixelSize(px);
    while (px > smallest && QFontMetrics(font).height() > em) font.setPixelSize(--px);
    return font;
}

// The dialog base units of a template's font at a DPI, in pixels: the
// shell dialog font of a Simplified Chinese desktop is a CJK font whose
// character cell is as high as its em and whose Latin letters are half as
// wide, so a 9-point font at 96 DPI gives 6 x 12. Not measured from the
// font Qt picks: the CJK families we can find have taller line spacing than
// the platform's cell, which would stretch every height and push the lower
// controls off the screen.
void dialogBaseUnits(const DialogTemplate& tmpl, int dpi, int& baseX, int& baseY) {
    const int em = emPixels(tmpl, dpi);
    baseY = em;
    baseX = (em + 1) / 2;  // the average of 52 half-width letters, rounded up
}
}  // namespace

// The Qt window of a dialog: hands paints, closing, the window menu and
// every relayed message of its widgets to the CDialog.
class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog* owner, QWidget* parent) : QDialog(parent), owner_(owner) {}

    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        widget->setMouseTracking(true);
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            child->installEventFilter(this);
            child->setMouseTracking(true);
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        owner_->SendMessage(WM_PAINT);
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        owner_->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void reject() override { owner_->OnCancel(); }
    void accept() override { owner_->OnOK(); }
    void contextMenuEvent(QContextMenuEvent* event) override {
        owner_->showWindowMenu(event->globalPos());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != this) return false;
        if (event->type() == QEvent::MouseMove) {
            return relayMouseMove(widget, static_cast<QMouseEvent*>(event));
        }
        if (event->type() == QEvent::KeyPress) {
            QWidget* first = QApplication::focusWidget();
            if (first && first != widget) return false;  // seen when it reached the focus widget
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::AltModifier)) {
                owner_->showWindowMenu(mapToGlobal(QPoint(0, 0)));
                return true;
            }
            MSG msg;
            msg.hwnd = widget;
            msg.message = WM_KEYDOWN;
            switch (key->key()) {
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    msg.wParam = VK_RETURN;
                    break;
                case Qt::Key_Escape:
                    msg.wParam = VK_ESCAPE;
                    break;
                default:
                    msg.wParam = static_cast<WPARAM>(key->key());
                    break;
            }
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) msg.wParam = 0;
            return owner_->PreTranslateMessage(&msg) != FALSE;
        }
        return false;
    }

private:
    bool relayMouseMove(QWidget* widget, QMouseEvent* mouse) {
        // A move that no widget takes is offered to each parent in turn;
        // the platform's loop sees it once, at the widget under the mouse.
        if (mouse->timestamp() == lastMoveTime_ && mouse->globalPos() == lastMovePos_ &&
            lastMoveValid_) {
            return false;
        }
        lastMoveValid_ = true;
        lastMoveTime_ = mouse->timestamp();
        lastMovePos_ = mouse->globalPos();
        QWidget* target = moveTarget(widget);
        const QPoint pos = target->mapFromGlobal(mouse->globalPos());
        MSG msg;
        msg.hwnd = target;
        msg.message = WM_MOUSEMOVE;
        msg.lParam = static_cast<LPARAM>((pos.x() & 0xFFFF) | ((pos.y() & 0xFFFF) << 16));
        msg.pt = CPoint(mouse->globalPos().x(), mouse->globalPos().y());
        return owner_->PreTranslateMessage(&msg) != FALSE;
    }

    // The platform sends the moves over a disabled control to the window
    // that holds it: the parent of the outermost disabled widget.
    QWidget* moveTarget(QWidget* widget) {
        QWidget* target = widget;
        for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
            if (!w->isEnabled()) target = w->parentWidget();
        }
        return target ? target : this;
    }

    CDialog* owner_;
    bool lastMoveValid_ = false;
    ulong lastMoveTime_ = 0;
    QPoint lastMovePos_;
};

namespace {
QWidget* createItem(const DialogItem& item, QWidget* parent, int baseY) {
    QWidget* widget = nullptr;
    const QString text = QString::fromStdString(item.text);
    switch (item.kind) {
        case ItemKind::PushButton: {
            auto* button = new QPushButton(parent);
            button->setAutoDefault(false);
            button->setDefault(item.defaultButton);
            widget = button;
            break;
        }
        case ItemKind::CheckBox:
            widget = new CheckBoxWidget(parent);
            break;
        case ItemKind::GroupBox: {
            auto* group = new GroupBoxWidget(parent);
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            group->setFocusPolicy(Qt::NoFocus);
            widget = group;
            break;
        }
        case ItemKind::Label: {
            auto* label = new QLabel(parent);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            label->setTextFormat(Qt::PlainText);
            widget = label;
            break;
        }
        case ItemKind::Edit:
            if (item.style & ES_MULTILINE) {
                widget = new LogEditWidget(parent);
            } else {
                auto* edit = new EditWidget(parent, (item.style & ES_NUMBER) != 0);
                edit->setReadOnly((item.style & ES_READONLY) != 0);
                widget = edit;
            }
            break;
        case ItemKind::IpAddress:
            widget = new IpAddressWidget(parent);
            break;
        case ItemKind::ComboBox:
            widget =
                new ComboWidget(parent, (item.style & CBS_SORT) != 0, mulDiv(item.cy, baseY, 8));
            break;
        case ItemKind::Trackbar:
            widget = new SliderWidget(parent);
            break;
        case ItemKind::Frame:
            widget = new PanelWidget(parent);
            break;
        case ItemKind::Link:
            widget = new LinkWidget(parent);
            break;
        case ItemKind::IconStatic: {
            auto* label = new QLabel(parent);
            QIcon icon = iconOf(findIcon(item.iconId));
            if (!icon.isNull()) label->setPixmap(icon.pixmap(32, 32));
            widget = label;
            break;
        }
    }
    widget->setProperty("fwId", item.id);
    widget->setProperty("fwKind", static_cast<int>(item.kind));
    if (item.kind != ItemKind::IconStatic && !text.isEmpty()) setWindowText(widget, text);
    if (!(item.style & WS_TABSTOP)) {
        widget->setFocusPolicy(Qt::NoFocus);
    } else if (widget->focusPolicy() == Qt::NoFocus) {
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    if (item.style & WS_DISABLED) widget->setEnabled(false);
    return widget;
}
}  // namespace

}  // namespace fw

// --- data exchange

void DDX_Control(CDataExchange* pDX, int idc, CWnd& control) {
    if (!pDX || !pDX->m_pDlgWnd || control.GetSafeHwnd()) return;
    control.SubclassDlgItem(static_cast<UINT>(idc), pDX->m_pDlgWnd);
}

// --- CDialog

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

QWidget* CDialog::ItemWidget(int id) const {
    CWnd* item = GetDlgItem(id);
    return item ? item->GetSafeHwnd() : nullptr;
}

bool CDialog::createWindow(CWnd* parent, bool modal) {
    if (GetSafeHwnd() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const fw::DialogTemplate* tmpl = fw::findDialogTemplate(templateId_);
    if (!tmpl) return false;
    QWidget* parentWidget = parent ? parent->GetSafeHwnd() : nullptr;
    if (!parentWidget && modal) parentWidget = QApplication::activeWindow();
    auto* window = new fw::DialogWindow(this, parentWidget);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (tmpl->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    window->setSizeGripEnabled(false);
    const int dpi = fw::dialogDpi(parentWidget);
    window->setFont(fw::dialogFont(*tmpl, dpi));
    fw::dialogBaseUnits(*tmpl, dpi, baseX_, baseY_);
    CRect client(0, 0, tmpl->cx, tmpl->cy);
    MapDialogRect(client);
    window->resize(client.Width(), client.Height());
    if (!(tmpl->style & WS_THICKFRAME)) window->setFixedSize(client.Width(), client.Height());
    window->setWindowTitle(QString::fromStdString(tmpl->caption));
    Attach(window);
    ended_ = false;
    result_ = IDCANCEL;

    QWidget* previous = nullptr;
    for (const fw::DialogItem& item : tmpl->items) {
        QWidget* widget = fw::createItem(item, window, baseY_);
        CRect r(item.x, item.y, item.x + item.cx, item.y + item.cy);
        MapDialogRect(r);
        int height = r.Height();
        // A combo box's height is that of its open list; the field keeps its own.
        if (item.kind == fw::ItemKind::ComboBox) height = widget->sizeHint().height();
        widget->setGeometry(r.left, r.top, r.Width(), height);
        if (item.kind == fw::ItemKind::PushButton || item.kind == fw::ItemKind::CheckBox ||
            item.kind == fw::ItemKind::Link) {
            const int id = item.id;
            QObject::connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked,
                             window, [this, id] { notifyClicked(id); });
        }
        if (auto* slider = dynamic_cast<fw::SliderWidget*>(widget)) {
            const int id = item.id;
            slider->onPainted = [this, slider, id] { notifyCustomDraw(slider, id); };
        }
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous) QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    // Group boxes are frames behind the controls they enclose.
    for (QGroupBox* group : window->findChildren<QGroupBox*>()) group->lower();
    window->watch(window);
    if (modal) window->setWindowModality(Qt::ApplicationModal);
    return true;
}

void CDialog::openWindow() {
    QWidget* window = GetSafeHwnd();
    BOOL focusDefault = OnInitDialog();
    if (!GetSafeHwnd() || ended_) return;
    window->show();
    if (focusDefault) {
        const fw::DialogTemplate* tmpl = fw::findDialogTemplate(templateId_);
        for (const fw::DialogItem& item : tmpl->items) {
            if (!(item.style & WS_TABSTOP)) continue;
            QWidget* widget = ItemWidget(item.id);
            if (widget && widget->isEnabled() && widget->isVisible()) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

INT_PTR CDialog::DoModal() {
    if (!createWindow(parent_, true)) return -1;
    openWindow();
    if (!ended_) {
        if (fw::observerSlot()) {
            fw::ModalObserver observer = fw::observerSlot();
            observer(*this);
            if (!ended_) EndDialog(IDCANCEL);
        } else {
            QEventLoop loop;
            loop_ = &loop;
            loop.exec(QEventLoop::DialogExec);
            loop_ = nullptr;
        }
    }
    INT_PTR result = result_;
    DestroyWindow();
    return result;
}

BOOL CDialog::Create(CWnd* parent) {
    if (!createWindow(parent ? parent : parent_, false)) return FALSE;
    openWindow();
    return TRUE;
}

BOOL CDialog::DestroyWindow() {
    QWidget* window = Detach();
    if (!window) return FALSE;
    KillAllTimers();
    delete window;
    return TRUE;
}

void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (QWidget* window = GetSafeHwnd()) window->hide();
    if (loop_) loop_->exit(result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    // The template's initialisation data: the link controls' addresses.
    if (const fw::DialogTemplate* tmpl = fw::findDialogTemplate(templateId_)) {
        for (const fw::DialogItem& item : tmpl->items) {
            if (item.kind != fw::ItemKind::Link) continue;
            if (auto* link = dynamic_cast<fw::LinkWidget*>(ItemWidget(item.id))) {
                link->setUrl(QString::fromStdString(item.data));
            }
        }
    }
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnClose() { OnCancel(); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // The dialog keys, as the platform's dialog manager handles them.
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    if (msg->wParam == VK_ESCAPE) {
        if (!OnCmdMsg(IDCANCEL, BN_CLICKED)) OnCancel();
        return TRUE;
    }
    if (msg->wParam == VK_RETURN) {
        auto* focus = static_cast<QWidget*>(msg->hwnd);
        auto* button = dynamic_cast<QAbstractButton*>(focus);
        if (button && !button->isCheckable()) {
            if (button->isEnabled()) button->click();
            return TRUE;
        }
        for (QPushButton* b : GetSafeHwnd()->findChildren<QPushButton*>()) {
            if (b->isDefault() && b->isVisible()) {
                if (b->isEnabled()) b->click();
                return TRUE;
            }
        }
        if (!OnCmdMsg(IDOK, BN_CLICKED)) OnOK();
        return TRUE;
    }
    return FALSE;
}

void CDialog::MapDialogRect(LPRECT rect) const {
    if (!rect) return;
    rect->left = fw::mulDiv(rect->left, baseX_, 4);
    rect->right = fw::mulDiv(rect->right, baseX_, 4);
    rect->top = fw::mulDiv(rect->top, baseY_, 8);
    rect->bottom = fw::mulDiv(rect->bottom, baseY_, 8);
}

void CDialog::showWindowMenu(const QPoint& globalPos) {
    const fw::DialogTemplate* tmpl = fw::findDialogTemplate(templateId_);
    if (!tmpl || !(tmpl->style & WS_SYSMENU)) return;
    CMenu* menu = GetSystemMenu(FALSE);
    if (menu) menu->menu()->popup(globalPos);
}

void CDialog::notifyClicked(int id) {
    SendMessage(WM_COMMAND,
                (static_cast<WPARAM>(BN_CLICKED) << 16) | (static_cast<UINT>(id) & 0xFFFF), 0);
}

void CDialog::notifyCustomDraw(QWidget* slider, int id) {
    NMCUSTOMDRAW draw;
    draw.hdr.hwndFrom = slider;
    draw.hdr.idFrom = static_cast<UINT_PTR>(id);
    draw.hdr.code = NM_CUSTOMDRAW;
    draw.dwDrawStage = CDDS_PREPAINT;
    SendMessage(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&draw.hdr));
}
