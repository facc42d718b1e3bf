#include "framework/msgbox.h"

#include <unistd.h>

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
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

    std::unique_ptr<QMessageBox> box = makeMessageBox(owner, record);
    box->exec();
    if ((type & MB_TYPEMASK) != MB_YESNO) return IDOK;
    return box->buttonRole(box->clickedButton()) == QMessageBox::YesRole ? IDYES : IDNO;
}

namespace {
QMessageBox::Icon boxIcon(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Qt sizes a box by its text and allows its caption little room, so a
// short box shows its caption as an ellipsis in the window manager's title
// bar. Give the caption room in the title font (bold in most window
// managers) beside the bar's icon and its buttons.
void fitCaption(QMessageBox& box) {
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const QFontMetrics fm(titleFont);
    const int need = fm.horizontalAdvance(box.windowTitle()) + 8 * fm.height();
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

// Without an icon Qt still indents the text by a fixed spacer in a column
// of its own, so the text sits about three times as far from the left edge
// as from the right. The platform's box without an icon has even margins:
// the spacer goes, and the text spans the columns as the buttons below do.
void dropIconIndent(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.icon() != QMessageBox::NoIcon) return;
    QWidget* text = nullptr;
    for (int i = grid->count() - 1; i >= 0; --i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (row != 0) continue;
        QLayoutItem* item = grid->itemAt(i);
        if (item->spacerItem()) {
            delete grid->takeAt(i);
        } else if (qobject_cast<QLabel*>(item->widget())) {
            text = item->widget();
        }
    }
    if (!text) return;
    grid->removeWidget(text);
    grid->addWidget(text, 0, 0, 1, grid->columnCount());
}
}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const MessageBoxRecord& record) {
    auto box = std::make_unique<QMessageBox>(owner ? owner->window() : nullptr);
    box->setWindowTitle(QString::fromStdString(record.caption));
    box->setText(
        QString::fromStdString(record.text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    box->setIcon(boxIcon(record.type));
    dropIconIndent(*box);
    if ((record.type & MB_TYPEMASK) == MB_YESNO) {
        QPushButton* yes = box->addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        QPushButton* no = box->addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        box->setDefaultButton((record.type & MB_DEFMASK) == MB_DEFBUTTON2 ? no : yes);
    } else {
        QPushButton* ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    fitCaption(*box);
    return box;
}

}  // namespace fw
