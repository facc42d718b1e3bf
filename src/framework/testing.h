// Helpers for tests that drive real dialogs on Qt's offscreen platform: a
// Qt application for the test process, the message-box seam (records each
// box and answers it), the modal-run seam, the DPI seam, and a driver that opens a dialog
// and works its controls by id as a user would.
#pragma once

#include <QApplication>
#include <QImage>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "framework/msgbox.h"

namespace fw::testing {

// Makes the process's QApplication on the offscreen platform (once).
QApplication& application();

// The scale factor the process was started at (QT_SCALE_FACTOR), 1 when it
// was given none: what a window's device pixel ratio must be.
qreal scaleFactorAsked();

// Spins the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000);
// Spins the event loop for about `ms` milliseconds.
void spin(int ms);

// While alive, every message box is recorded and answered instead of shown:
// with the queued answers first, then with the box's default button (OK, or
// the Yes/No box's default: No when it says MB_DEFBUTTON2).
class MessageBoxSeam {
public:
    MessageBoxSeam();
    ~MessageBoxSeam();
    MessageBoxSeam(const MessageBoxSeam&) = delete;
    MessageBoxSeam& operator=(const MessageBoxSeam&) = delete;

    void answerNext(int answer);
    // Runs during the next box, before it is answered (to look at the dialog).
    void onNext(std::function<void(const MessageBoxRecord&)> action);
    const std::vector<MessageBoxRecord>& shown() const { return shown_; }
    std::vector<std::string> texts() const;
    void clear() { shown_.clear(); }

private:
    std::vector<MessageBoxRecord> shown_;
    std::deque<int> answers_;
    std::deque<std::function<void(const MessageBoxRecord&)>> actions_;
    MessageBoxHook previous_;
};

// While alive, a modal run hands the opened dialog to the observer instead
// of running its loop; a dialog the observer leaves open is cancelled.
class ModalSeam {
public:
    explicit ModalSeam(ModalObserver observer);
    ~ModalSeam();
    ModalSeam(const ModalSeam&) = delete;
    ModalSeam& operator=(const ModalSeam&) = delete;

private:
    ModalObserver previous_;
};

// While alive, dialogs opened are laid out for this logical DPI, whatever
// the screen says (the offscreen platform's is 100).
class DialogDpiSeam {
public:
    explicit DialogDpiSeam(int dpi) : previous_(setDialogDpi(dpi)) {}
    ~DialogDpiSeam() { setDialogDpi(previous_); }
    DialogDpiSeam(const DialogDpiSeam&) = delete;
    DialogDpiSeam& operator=(const DialogDpiSeam&) = delete;

private:
    int previous_;
};

// Opens the dialog without a modal loop (unless already open) and closes it
// again at the end. Controls are addressed by id; texts are UTF-8.
class DialogDriver {
public:
    explicit DialogDriver(CDialog& dialog);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    CDialog& dialog() { return dialog_; }
    QWidget* window() const;
    QWidget* widget(int id) const;  // fails the test when the dialog has no such item

    std::string text(int id) const;
    void setText(int id, const std::string& utf8);
    bool enabled(int id) const;
    bool checked(int id) const;
    bool hasFocus(int id) const;
    // A user's click: false (and nothing happens) when the control is disabled.
    bool click(int id);
    // Types each character as a key press into the control (focused first).
    void type(int id, const std::string& utf8);
    // Presses a key (Qt::Key_...) with the control focused; id 0: the focus widget.
    void key(int qtKey, int id = 0);
    // The rows of a combo box and a user's pick from its list.
    std::vector<std::string> rows(int id) const;
    void pickRow(int id, int row);
    // A mouse move over the middle of the control, as the platform delivers it.
    void mouseMoveOver(int id);
    void mouseMoveOver(QWidget* widget, QPoint pos);
    // The dialog ended (Esc, Enter, OK, close) and with what.
    bool ended() const { return dialog_.HasEnded(); }
    INT_PTR result() const { return dialog_.GetEndResult(); }
    // Renders the whole window as it looks now.
    QImage render() const;

private:
    CDialog& dialog_;
    bool opened_ = false;
    unsigned long moveTime_ = 1000;
};

}  // namespace fw::testing
