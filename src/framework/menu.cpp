/*
 * Builds a QMenu whose actions each carry their command id as data, and triggering an action sends
 * WM_SYSCOMMAND with that id to the target window. Lookups by position or by id walk the menu's
 * own action list, so the QMenu is the only record of items. Choose goes through the same trigger
 * path as a click.
 */
#include "framework/menu.h"

#include <QAction>
#include <QMenu>

#include "framework/wnd.h"

CMenu::CMenu(CWnd* target) : target_(target), menu_(std::make_unique<QMenu>()) {}

CMenu::~CMenu() = default;

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
    if (flags & MF_SEPARATOR) {
        menu_->addSeparator();
        return TRUE;
    }
    QAction* action = menu_->addAction(QString::fromUtf8(text ? text : ""));
    action->setData(QVariant::fromValue<qulonglong>(id));
    CWnd* target = target_;
    // The menu is the connection's context, so the lambda goes when the menu does. The target is
    // captured as a raw pointer and must still exist whenever an item fires.
    QObject::connect(action, &QAction::triggered, menu_.get(),
                     [target, id] { target->SendMessage(WM_SYSCOMMAND, id, 0); });
    return TRUE;
}

int CMenu::GetMenuItemCount() const { return menu_->actions().size(); }

UINT CMenu::GetMenuItemID(int position) const {
    const auto actions = menu_->actions();
    // An out-of-range position gives (UINT)-1, which is kept apart from the 0 that a separator
    // reports.
    if (position < 0 || position >= actions.size()) return static_cast<UINT>(-1);
    QAction* a = actions[position];
    return a->isSeparator() ? 0 : static_cast<UINT>(a->data().toULongLong());
}

int CMenu::GetMenuString(UINT id, CString& text) const {
    for (QAction* a : menu_->actions()) {
        if (!a->isSeparator() && a->data().toULongLong() == id) {
            text = CString(a->text().toStdString());
            return text.GetLength();
        }
    }
    text.Empty();
    return 0;
}

BOOL CMenu::Choose(UINT id) {
    for (QAction* a : menu_->actions()) {
        // With duplicate ids, the first enabled match is triggered and disabled ones are passed
        // over. FALSE means no enabled item has the id.
        if (!a->isSeparator() && a->data().toULongLong() == id && a->isEnabled()) {
            a->trigger();
            return TRUE;
        }
    }
    return FALSE;
}
