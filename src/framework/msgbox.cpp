#include "framework/msgbox.h"

#include <unistd.h>

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <climits>

#include "framework/winapp.h"

namespace fw {
namespace {
MessageBoxHook& hookSlot() {
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHook old = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return old;
}

std::string executableBaseName() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "zelvorn-tool";
    path[n] = '\0';
    return QFileInfo(QString::fromLocal8Bit(path)).completeBaseName().toStdString();
}

int showMessageBox(QWidget* owner, const char* text, const char* caption, UINT type) {
    MessageBoxRecord record;
    record.text = text ? text : "";
    if (caption) {
        record.caption = caption;
    } else if (CWinApp* app = AfxGetApp()) {
        record.caption = app->m_pszAppName;
    } else {
        record.caption = executableBaseName();
    }
    record.type = type;
    if (hookSlot()) return hookSlot()(record);

    QMessageBox box(owner ? owner->window() : nullptr);
    box.setWindowTitle(QString::fromStdString(record.caption));
    box.setText(
        QString::fromStdString(record.text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    if ((type & MB_TYPEMASK) == MB_YESNO) {
        QPushButton* yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        box.setDefaultButton((type & MB_DEFMASK) == MB_DEFBUTTON2 ? no : yes);
        box.exec();
        return box.clickedButton() == yes ? IDYES : IDNO;
    }
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return IDOK;
}

}  // namespace fw
