/*
 * Looks up entries in message maps. The object's own table is searched first, then each base table
 * reached through pfnGetBaseMap, until a map has no base. Each table is scanned up to its End
 * entry.
 */
#include "framework/msgmap.h"

namespace {
// The root table is empty, and its null base pointer stops every walk.
const AFX_MSGMAP_ENTRY rootEntries[] = {AFX_MSGMAP_ENTRY::End()};
const AFX_MSGMAP rootMap = {nullptr, &rootEntries[0]};

bool matches(const AFX_MSGMAP_ENTRY& e, UINT message, UINT code, UINT id) {
    if (e.nMessage != message) return false;
    // Commands and notifications must also match code and id. Other messages match on the message
    // alone, so the first entry found for them wins.
    if (message == WM_COMMAND || message == WM_NOTIFY) return e.nCode == code && e.nID == id;
    return true;
}
}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() { return &rootMap; }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->sig != AfxSig::End; ++e) {
            if (matches(*e, message, code, id)) return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, code, id);
    if (!e) return FALSE;
    // Any entry found for WM_COMMAND is called through pfnVoid, the pointer the Command factory
    // fills.
    e->pfnVoid(this);
    return TRUE;
}

int messageMapEntryCount(const AFX_MSGMAP* map) {
    int n = 0;
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->sig != AfxSig::End; ++e) ++n;
    return n;
}
