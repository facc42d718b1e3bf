/*
 * Keeps the single application object that AfxGetApp returns and runs it from AfxWinMain: the Qt
 * application is built first, InitInstance then decides whether the event loop runs, and
 * ExitInstance follows either way. The start-up calls here only record what they are given.
 */
#include "framework/winapp.h"

#include <QApplication>

#include "framework/msgbox.h"
#include "framework/resources.h"

namespace {
CWinApp* theApp = nullptr;
const CRuntimeClass* defaultVisualManager = nullptr;
int shellManagers = 0;
}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) {
    m_pszAppName = appName ? appName : fw::executableBaseName();
    // The most recently constructed application object is the one AfxWinMain runs.
    theApp = this;
}

CWinApp::~CWinApp() {
    // Cleared only if no later application object has taken the slot.
    if (theApp == this) theApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(LPCTSTR key) { m_pszRegistryKey = key ? key : ""; }

void CWinApp::OnHelp() {}

HICON CWinApp::LoadIcon(UINT id) const { return fw::findIcon(id); }

CWinApp* AfxGetApp() { return theApp; }

CWnd* AfxGetMainWnd() { return theApp ? theApp->m_pMainWnd : nullptr; }

void AfxEnableControlContainer() {}

void ControlBarCleanUp() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) { return controls != nullptr; }

CShellManager::CShellManager() { ++shellManagers; }
CShellManager::~CShellManager() { --shellManagers; }

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* managerClass) {
    defaultVisualManager = managerClass;
}

const CRuntimeClass* CMFCVisualManager::GetDefaultManager() { return defaultVisualManager; }

const CRuntimeClass CMFCVisualManagerWindows::classInfo = {"CMFCVisualManagerWindows"};

int AfxWinMain(int argc, char** argv) {
    QApplication application(argc, argv);
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    int code = 0;
    // If InitInstance fails, the event loop never runs and ExitInstance's code is returned;
    // otherwise the loop's exit code is returned and ExitInstance's result is dropped.
    if (!app->InitInstance()) {
        code = app->ExitInstance();
    } else {
        code = application.exec();
        app->ExitInstance();
    }
    return code;
}
