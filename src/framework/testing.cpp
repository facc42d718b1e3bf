/*
 * Runs dialogs headlessly for tests. application() makes one offscreen QApplication, and waitFor
 * and spin pump its event loop. MessageBoxSeam and ModalSeam install the framework's hooks for
 * their lifetime and then restore the previous ones. DialogDriver creates its dialog when needed,
 * reads items, and drives them with clicks, synthetic key and mouse events, and combo choices.
 * Most actions process pending events before they return.
 */
#include "framework/testing.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>
#include <cstdlib>
#include <stdexcept>

#include "framework/widgets.h"

namespace fw::testing {

QApplication& application() {
    // These are static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QApplication* made = nullptr;  // lives until the process ends
    if (!QApplication::instance()) {
        // The platform has to be chosen before construction; offscreen needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        made = new QApplication(argc, argv);
    }
    // When other code made the application, that instance is returned instead.
    return made ? *made : *qobject_cast<QApplication*>(QApplication::instance());
}

qreal scaleFactorAsked() {
    const char* given = std::getenv("QT_SCALE_FACTOR");
    // An unset or empty variable means 1.0, and text that strtod cannot parse gives 0.
    return given && *given ? std::strtod(given, nullptr) : 1.0;
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // The predicate is checked once more after the deadline, so a change made during the last
        // pump still counts.
        if (timer.elapsed() > timeoutMs) return pred();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    // The do-while pumps at least once, even when ms is 0 or negative.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    } while (timer.elapsed() < ms);
}

// --- MessageBoxSeam

MessageBoxSeam::MessageBoxSeam() {
    // Each box is recorded first. Then the next queued action runs with it, and then the next
    // queued answer is returned. Actions and answers are consumed separately, one of each per box,
    // in the order they were queued.
    previous_ = setMessageBoxHook([this](const MessageBoxRecord& record) {
        shown_.push_back(record);
        if (!actions_.empty()) {
            auto action = std::move(actions_.front());
            actions_.pop_front();
            action(record);
        }
        if (!answers_.empty()) {
            int answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        // With no answer queued, a Yes/No box gets its default button: MB_DEFBUTTON2 gives IDNO
        // and anything else IDYES. Every other box gets IDOK.
        if ((record.type & MB_TYPEMASK) == MB_YESNO) {
            return (record.type & MB_DEFMASK) == MB_DEFBUTTON2 ? IDNO : IDYES;
        }
        return IDOK;
    });
}

// Putting the previous hook back lets seams nest when they are destroyed in reverse order.
MessageBoxSeam::~MessageBoxSeam() { setMessageBoxHook(std::move(previous_)); }

void MessageBoxSeam::answerNext(int answer) { answers_.push_back(answer); }

void MessageBoxSeam::onNext(std::function<void(const MessageBoxRecord&)> action) {
    actions_.push_back(std::move(action));
}

std::vector<std::string> MessageBoxSeam::texts() const {
    std::vector<std::string> out;
    for (const auto& r : shown_) out.push_back(r.text);
    return out;
}

// --- ModalSeam

ModalSeam::ModalSeam(ModalObserver observer) { previous_ = setModalObserver(std::move(observer)); }

ModalSeam::~ModalSeam() { setModalObserver(std::move(previous_)); }

// --- DialogDriver

DialogDriver::DialogDriver(CDialog& dialog) : dialog_(dialog) {
    application();
    // A dialog that already has a window is driven as it is and left open. The destructor destroys
    // only a dialog created here.
    if (!dialog_.GetSafeHwnd()) {
        if (!dialog_.Create()) throw std::runtime_error("the dialog cannot be created");
        opened_ = true;
    }
    QWidget* w = window();
    w->activateWindow();
    // Making the dialog the active window gives it the application's focus widget, which type and
    // key rely on.
    QApplication::setActiveWindow(w);
    QApplication::processEvents();
}

DialogDriver::~DialogDriver() {
    if (opened_) dialog_.DestroyWindow();
    QApplication::processEvents();
}

QWidget* DialogDriver::window() const { return dialog_.GetSafeHwnd(); }

QWidget* DialogDriver::widget(int id) const {
    QWidget* w = dialog_.ItemWidget(id);
    if (!w) throw std::runtime_error("the dialog has no item " + std::to_string(id));
    return w;
}

std::string DialogDriver::text(int id) const {
    CString s;
    dialog_.GetDlgItem(id)->GetWindowText(s);
    return s.Utf8();
}

void DialogDriver::setText(int id, const std::string& utf8) {
    // This call is made for its throw, so an unknown id fails with a clear message before
    // GetDlgItem is used.
    widget(id);
    dialog_.GetDlgItem(id)->SetWindowText(utf8.c_str());
}

bool DialogDriver::enabled(int id) const { return widget(id)->isEnabled(); }

bool DialogDriver::checked(int id) const {
    auto* b = dynamic_cast<QAbstractButton*>(widget(id));
    // A widget that is not a button reads as unchecked.
    return b && b->isChecked();
}

bool DialogDriver::hasFocus(int id) const {
    QWidget* w = widget(id);
    QWidget* focus = window()->focusWidget();
    // Focus on a child of the item, such as a combo box's line edit, counts as focus on the item.
    return focus && (focus == w || w->isAncestorOf(focus));
}

bool DialogDriver::click(int id) {
    auto* b = dynamic_cast<QAbstractButton*>(widget(id));
    // Disabled or hidden buttons are refused, as a user could not click them either.
    if (!b || !b->isEnabled() || !b->isVisible()) return false;
    b->click();
    return true;
}

void DialogDriver::type(int id, const std::string& utf8) {
    QWidget* w = widget(id);
    w->setFocus(Qt::OtherFocusReason);
    QWidget* target = w->focusProxy() ? w->focusProxy() : w;
    if (auto* combo = dynamic_cast<QComboBox*>(w)) target = combo->lineEdit();
    for (QChar c : QString::fromStdString(utf8)) {
        // Each character is sent as a press and a release with key code 0 and the character as
        // text. The receiver is whichever widget holds focus at that moment, since typing may move
        // focus.
        QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : target;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(receiver, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(receiver, &release);
    }
    QApplication::processEvents();
}

void DialogDriver::key(int qtKey, int id) {
    // With id 0 the key goes to the focused widget, or to the window when nothing has focus.
    QWidget* target = id ? widget(id) : window()->focusWidget();
    if (!target) target = window();
    if (id) {
        target->setFocus(Qt::OtherFocusReason);
        if (target->focusProxy()) target = target->focusProxy();
        if (auto* combo = dynamic_cast<QComboBox*>(target)) target = combo->lineEdit();
    }
    QString text;
    // Return, Enter and Escape carry the text a keyboard would produce, for handlers that read the
    // event's text.
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) text = QStringLiteral("\r");
    if (qtKey == Qt::Key_Escape) text = QString(QChar(0x1b));
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

std::vector<std::string> DialogDriver::rows(int id) const {
    auto* combo = dynamic_cast<QComboBox*>(widget(id));
    std::vector<std::string> out;
    if (!combo) return out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
    return out;
}

void DialogDriver::pickRow(int id, int row) {
    auto* combo = dynamic_cast<ComboWidget*>(widget(id));
    if (!combo || !combo->isEnabled()) return;
    combo->setCurSel(row);
    // activated is emitted explicitly so that handlers written for a user's choice run.
    emit combo->activated(row);
    QApplication::processEvents();
}

void DialogDriver::mouseMoveOver(int id) {
    QWidget* w = widget(id);
    // The innermost widget at the middle gets the move, as on screen.
    QPoint middle = w->rect().center();
    QWidget* inner = w->childAt(middle);
    if (inner) {
        mouseMoveOver(inner, inner->mapFrom(w, middle));
    } else {
        mouseMoveOver(w, middle);
    }
}

void DialogDriver::mouseMoveOver(QWidget* w, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Each move gets a larger timestamp than the previous move from this driver.
    move.setTimestamp(++moveTime_);
    QApplication::sendEvent(w, &move);
}

QImage DialogDriver::render() const {
    // Pending events are handled first so that the grab shows the current state.
    QApplication::processEvents();
    return window()->grab().toImage();
}

}  // namespace fw::testing
