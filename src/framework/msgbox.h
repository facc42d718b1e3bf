// Modal message boxes behind one function, with a test seam: a hook that, when
// set, receives every box instead of the user and gives its answer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/wintypes.h"

class QMessageBox;
class QWidget;

namespace fw {

struct MessageBoxRecord {
    std::string text;     // UTF-8, "\r\n" as the caller gave it
    std::string caption;  // the caption shown: the application's name when none was given
    UINT type = MB_OK;
};

using MessageBoxHook = std::function<int(const MessageBoxRecord&)>;
// Installs the hook (empty to remove it); returns the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// The box that showMessageBox runs, not yet shown: its icon (without one,
// even margins beside the text), its buttons (OK, or Yes/No with the
// default the type asks for) and at least the width that its caption needs
// in the title bar.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const MessageBoxRecord& record);

// Shows the box modally and returns the button chosen (IDOK, IDYES, IDNO).
int showMessageBox(QWidget* owner, const char* text, const char* caption, UINT type);

// The executable's file name without its extension.
std::string executableBaseName();

}  // namespace fw
