// CMenu: the window menu that stands for the system menu. It opens from the
// dialog background's context menu and Alt+Space; each item's command goes
// to its window as WM_SYSCOMMAND.
#pragma once

#include <QPointer>
#include <memory>

#include "framework/cstring.h"
#include "framework/wintypes.h"

class QMenu;
class CWnd;

class CMenu {
public:
    explicit CMenu(CWnd* target);
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;  // 0 for a separator
    int GetMenuString(UINT id, CString& text) const;
    // Chooses the item with this command, as a click on it would.
    BOOL Choose(UINT id);
    QMenu* menu() const { return menu_.get(); }

private:
    CWnd* target_;
    std::unique_ptr<QMenu> menu_;
};
