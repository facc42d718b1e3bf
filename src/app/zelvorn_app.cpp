#include "app/zelvorn_app.h"

#include "app/zelvorn_dlg.h"
#include "boxlink/monitor.h"
#include "capture/capture_control.h"
#include "capture/capture_state.h"

BEGIN_MESSAGE_MAP(Czelvorn上位机程序App, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

Czelvorn上位机程序App::Czelvorn上位机程序App() {
    // Restart support only: no recovery, no autosave.
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

Czelvorn上位机程序App::~Czelvorn上位机程序App() = default;

Czelvorn上位机程序App appInstance;
// Defined here, right after the application object, so that it is built
// after it and destroyed before it: by then stopCapture has ended its thread.
cv::VideoCapture videoCapture;

BOOL Czelvorn上位机程序App::InitInstance() {
    INITCOMMONCONTROLSEX InitCtrls;
    InitCtrls.dwSize = sizeof(InitCtrls);
    InitCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&InitCtrls);

    CWinApp::InitInstance();

    AfxEnableControlContainer();

    CShellManager* pShellManager = new CShellManager;

    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));

    SetRegistryKey("应用程序向导生成的本地应用程序");

    Czelvorn上位机程序Dlg dlg;
    m_pMainWnd = &dlg;
    INT_PTR nResponse = dlg.DoModal();
    (void)nResponse;

    // The capture thread uses videoCapture and shows its window through this
    // thread's events: end it while both are still there.
    stopCapture();
    // The monitor listener is joined here rather than left to the process's
    // end; the trajectory collector goes with the dialog.
    monitorShutdown();

    if (pShellManager != nullptr) {
        delete pShellManager;
    }

    ControlBarCleanUp();

    m_pMainWnd = nullptr;
    return FALSE;
}
