// The module's resources as data: dialog templates (items in order with
// kind, id, text, styles and geometry in dialog units), the string table and
// the icons. The application registers its own at start-up through
// ResourceRegistrar objects, as a linked resource script would provide them.
#pragma once

#include <QIcon>
#include <functional>
#include <string>
#include <vector>

#include "framework/wintypes.h"

namespace fw {

enum class ItemKind {
    PushButton,  // BS_MULTILINE in style makes a two-line button
    CheckBox,
    GroupBox,
    Label,
    Edit,  // ES_NUMBER, ES_READONLY, ES_MULTILINE in style
    IpAddress,
    ComboBox,  // cy is the height of the open list
    Trackbar,
    Frame,       // black frame; the drawing panel
    Link,        // opens `data` (its address) when clicked
    IconStatic,  // shows icon `iconId`
};

struct DialogItem {
    DialogItem(ItemKind k, int i, std::string t, int px, int py, int pcx, int pcy, DWORD s,
               DWORD ex = 0, std::string d = std::string())
        : kind(k),
          id(i),
          text(std::move(t)),
          x(px),
          y(py),
          cx(pcx),
          cy(pcy),
          style(s),
          exStyle(ex),
          data(std::move(d)) {}
    ItemKind kind;
    int id;  // -1 for labels and group boxes
    std::string text;
    int x, y, cx, cy;  // dialog units
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string data;  // a link's address
    UINT iconId = 0;   // the icon of an icon static
    bool defaultButton = false;
};

struct DialogTemplate {
    UINT id = 0;
    int cx = 0, cy = 0;  // client size in dialog units
    std::string caption;
    std::string fontName;
    int pointSize = 9;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::vector<DialogItem> items;
};

// Lookups; null when the module holds no such resource.
const DialogTemplate* findDialogTemplate(UINT id);
const char* findString(UINT id);
HICON findIcon(UINT id);
QIcon iconOf(HICON icon);

// Registration, at static initialisation of the module that owns them.
struct ResourceRegistrar {
    explicit ResourceRegistrar(DialogTemplate tmpl);
    ResourceRegistrar(UINT stringId, const char* text);
    // The icon is made on first use, once a GUI application exists.
    ResourceRegistrar(UINT iconId, std::function<QIcon()> make);
};

}  // namespace fw

// The framework's resource loader names.
HICON LoadIcon(UINT id);
