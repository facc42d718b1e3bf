/*
 * Keeps every registered resource in one Module, keyed by id. ResourceRegistrar constructors fill
 * it and the find functions read it. Registering an id again replaces the earlier resource. The
 * address of an IconHandle serves as the HICON, and its QIcon is built by the stored factory on
 * the first iconOf call and then cached.
 */
#include "framework/resources.h"

#include <map>
#include <memory>

// made is tracked on its own so that a factory is not called again when it returns a null QIcon.
struct IconHandle {
    std::function<QIcon()> make;
    QIcon icon;
    bool made = false;
};

namespace fw {
namespace {
struct Module {
    std::map<UINT, DialogTemplate> templates;
    std::map<UINT, std::string> strings;
    std::map<UINT, std::unique_ptr<IconHandle>> icons;
};
// A function-local static is constructed on first use, so registrars running during static
// initialisation in other translation units find it ready.
Module& module() {
    static Module m;
    return m;
}
}  // namespace

const DialogTemplate* findDialogTemplate(UINT id) {
    auto it = module().templates.find(id);
    // std::map keeps element addresses stable when other ids are inserted.
    return it == module().templates.end() ? nullptr : &it->second;
}

const char* findString(UINT id) {
    auto it = module().strings.find(id);
    return it == module().strings.end() ? nullptr : it->second.c_str();
}

HICON findIcon(UINT id) {
    auto it = module().icons.find(id);
    return it == module().icons.end() ? nullptr : it->second.get();
}

QIcon iconOf(HICON icon) {
    if (!icon) return QIcon();
    // The handle is created non-const in the module, so filling its cache through this cast is
    // defined behaviour.
    auto* handle = const_cast<IconHandle*>(icon);
    if (!handle->made) {
        handle->icon = handle->make();
        handle->made = true;
    }
    return handle->icon;
}

ResourceRegistrar::ResourceRegistrar(DialogTemplate tmpl) {
    UINT id = tmpl.id;
    module().templates[id] = std::move(tmpl);
}

ResourceRegistrar::ResourceRegistrar(UINT stringId, const char* text) {
    module().strings[stringId] = text;
}

ResourceRegistrar::ResourceRegistrar(UINT iconId, std::function<QIcon()> make) {
    auto handle = std::make_unique<IconHandle>();
    handle->make = std::move(make);
    // The unique_ptr keeps the handle's address fixed while it stays in the map.
    module().icons[iconId] = std::move(handle);
}

}  // namespace fw

HICON LoadIcon(UINT id) { return fw::findIcon(id); }
