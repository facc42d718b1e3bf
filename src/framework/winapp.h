// The application object and the start-up pieces of the framework. The ones
// without a meaning on this desktop (common controls, control containment,
// shell manager, visual manager, registry key, restart manager) keep what
// they are given and do nothing with it. AfxWinMain makes the Qt
// application and runs InitInstance; the process ends when it returns.
#pragma once

#include <string>

#include "framework/msgmap.h"
#include "framework/wnd.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    void SetRegistryKey(LPCTSTR key);
    void OnHelp();
    HICON LoadIcon(UINT id) const;

    std::string m_pszAppName;  // the executable's base name unless given
    std::string m_pszRegistryKey;
    DWORD m_dwRestartManagerSupportFlags = 0;
    CWnd* m_pMainWnd = nullptr;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;
constexpr UINT ID_HELP = 0xE146;  // 57670

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
void AfxEnableControlContainer();
void ControlBarCleanUp();

// Names a class for the visual manager.
struct CRuntimeClass {
    const char* m_lpszClassName;
};
#define RUNTIME_CLASS(className) (&className::classInfo)

class CShellManager {
public:
    CShellManager();
    ~CShellManager();
};

class CMFCVisualManager {
public:
    static void SetDefaultManager(const CRuntimeClass* managerClass);
    static const CRuntimeClass* GetDefaultManager();
};

class CMFCVisualManagerWindows : public CMFCVisualManager {
public:
    static const CRuntimeClass classInfo;
};

// The framework's entry point: makes the Qt application, runs the
// application object's InitInstance and, after it, ExitInstance.
int AfxWinMain(int argc, char** argv);
