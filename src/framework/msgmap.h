// Message maps: a static table per class of (message, notification code,
// control id, member function), chained to the base class's table. The
// dialog layer looks a message up here and calls the member it finds.
// BEGIN_MESSAGE_MAP / ON_... / END_MESSAGE_MAP build the table in the class's
// .cpp file; DECLARE_MESSAGE_MAP() goes into the class.
#pragma once

#include "framework/wintypes.h"

class CCmdTarget;

enum class AfxSig { End, Command, Notify, SysCommand, Timer, Paint, QueryDragIcon };

struct AFX_MSGMAP_ENTRY {
    UINT nMessage = 0;
    UINT nCode = 0;
    UINT nID = 0;
    AfxSig sig = AfxSig::End;
    void (*pfnVoid)(CCmdTarget*) = nullptr;  // Command, Paint
    void (*pfnNotify)(CCmdTarget*, NMHDR*, LRESULT*) = nullptr;
    void (*pfnSysCommand)(CCmdTarget*, UINT, LPARAM) = nullptr;
    void (*pfnTimer)(CCmdTarget*, UINT_PTR) = nullptr;
    HCURSOR (*pfnQueryIcon)(CCmdTarget*) = nullptr;

    static AFX_MSGMAP_ENTRY Command(UINT code, UINT id, void (*fn)(CCmdTarget*)) {
        AFX_MSGMAP_ENTRY e;
        e.nMessage = WM_COMMAND;
        e.nCode = code;
        e.nID = id;
        e.sig = AfxSig::Command;
        e.pfnVoid = fn;
        return e;
    }
    static AFX_MSGMAP_ENTRY Notify(UINT code, UINT id, void (*fn)(CCmdTarget*, NMHDR*, LRESULT*)) {
        AFX_MSGMAP_ENTRY e;
        e.nMessage = WM_NOTIFY;
        e.nCode = code;
        e.nID = id;
        e.sig = AfxSig::Notify;
        e.pfnNotify = fn;
        return e;
    }
    static AFX_MSGMAP_ENTRY SysCommand(void (*fn)(CCmdTarget*, UINT, LPARAM)) {
        AFX_MSGMAP_ENTRY e;
        e.nMessage = WM_SYSCOMMAND;
        e.sig = AfxSig::SysCommand;
        e.pfnSysCommand = fn;
        return e;
    }
    static AFX_MSGMAP_ENTRY Timer(void (*fn)(CCmdTarget*, UINT_PTR)) {
        AFX_MSGMAP_ENTRY e;
        e.nMessage = WM_TIMER;
        e.sig = AfxSig::Timer;
        e.pfnTimer = fn;
        return e;
    }
    static AFX_MSGMAP_ENTRY Paint(void (*fn)(CCmdTarget*)) {
        AFX_MSGMAP_ENTRY e;
        e.nMessage = WM_PAINT;
        e.sig = AfxSig::Paint;
        e.pfnVoid = fn;
        return e;
    }
    static AFX_MSGMAP_ENTRY QueryDragIcon(HCURSOR (*fn)(CCmdTarget*)) {
        AFX_MSGMAP_ENTRY e;
        e.nMessage = WM_QUERYDRAGICON;
        e.sig = AfxSig::QueryDragIcon;
        e.pfnQueryIcon = fn;
        return e;
    }
    static AFX_MSGMAP_ENTRY End() { return AFX_MSGMAP_ENTRY(); }
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The root of everything that has a message map.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }

    // The first entry for the message (and, for commands and notifications,
    // code and id) in this class's map or its bases'; null when none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
    // Calls the command handler for (code, id); false when the map has none.
    BOOL OnCmdMsg(UINT id, UINT code);

    static const AFX_MSGMAP* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                                 \
    AFX_MSGMAP_ENTRY::End()                                                               \
    }                                                                                     \
    ;                                                                                     \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
    return &messageMap;                                                                   \
    }

#define ON_COMMAND(id, memberFxn)                                                \
    AFX_MSGMAP_ENTRY::Command(0, static_cast<UINT>(id), [](CCmdTarget* target) { \
        (static_cast<ThisClass*>(target)->*(memberFxn))();                       \
    }),
#define ON_BN_CLICKED(id, memberFxn)                                                      \
    AFX_MSGMAP_ENTRY::Command(BN_CLICKED, static_cast<UINT>(id), [](CCmdTarget* target) { \
        (static_cast<ThisClass*>(target)->*(memberFxn))();                                \
    }),
#define ON_NOTIFY(code, id, memberFxn)                                                            \
    AFX_MSGMAP_ENTRY::Notify(static_cast<UINT>(code), static_cast<UINT>(id),                      \
                             [](CCmdTarget* target, NMHDR* header, LRESULT* result) {             \
                                 (static_cast<ThisClass*>(target)->*(memberFxn))(header, result); \
                             }),
#define ON_WM_SYSCOMMAND()                                                       \
    AFX_MSGMAP_ENTRY::SysCommand([](CCmdTarget* target, UINT id, LPARAM param) { \
        static_cast<ThisClass*>(target)->OnSysCommand(id, param);                \
    }),
#define ON_WM_TIMER()        \
    AFX_MSGMAP_ENTRY::Timer( \
        [](CCmdTarget* target, UINT_PTR id) { static_cast<ThisClass*>(target)->OnTimer(id); }),
#define ON_WM_PAINT() \
    AFX_MSGMAP_ENTRY::Paint([](CCmdTarget* target) { static_cast<ThisClass*>(target)->OnPaint(); }),
#define ON_WM_QUERYDRAGICON()                                           \
    AFX_MSGMAP_ENTRY::QueryDragIcon([](CCmdTarget* target) -> HCURSOR { \
        return static_cast<ThisClass*>(target)->OnQueryDragIcon();      \
    }),

// Number of entries of one class's own table (its base's not counted).
int messageMapEntryCount(const AFX_MSGMAP* map);
