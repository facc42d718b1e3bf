// Start-up and end of the application: InitInstance prepares the framework,
// runs the main dialog modally, cleans up and returns FALSE.
#include <gtest/gtest.h>

#include "app/zelvorn_app.h"
#include "app/zelvorn_dlg.h"
#include "framework/testing.h"

namespace {

// A modal seam stands in for the dialog's own loop. While the dialog runs, it records the template
// id, the main window and whether the dialog is visible, then ends the dialog with IDCANCEL so
// that InitInstance can return.
TEST(AppStart, InitInstanceRunsTheMainDialogModallyAndReturnsFalse) {
    fw::testing::application();
    std::vector<UINT> runs;
    CWnd* mainWindow = nullptr;
    bool wasVisible = false;
    fw::testing::ModalSeam seam([&](CDialog& dialog) {
        runs.push_back(dialog.GetTemplateId());
        mainWindow = AfxGetMainWnd();
        wasVisible = dialog.GetSafeHwnd()->isVisible();
        dialog.EndDialog(IDCANCEL);
    });
    // FALSE from InitInstance makes the framework exit instead of entering its message pump, once
    // the dialog has closed.
    EXPECT_EQ(appInstance.InitInstance(), FALSE);
    EXPECT_EQ(runs, std::vector<UINT>{102});
    EXPECT_NE(mainWindow, nullptr);
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);  // the dialog is gone with InitInstance
    EXPECT_EQ(appInstance.m_pszRegistryKey, "应用程序向导生成的本地应用程序");
    EXPECT_EQ(appInstance.m_dwRestartManagerSupportFlags, 1u);
    ASSERT_NE(CMFCVisualManager::GetDefaultManager(), nullptr);
    EXPECT_STREQ(CMFCVisualManager::GetDefaultManager()->m_lpszClassName,
                 "CMFCVisualManagerWindows");
}

// The name comes from the test executable; a MessageBox call without a caption shows that name as
// its caption.
TEST(AppStart, AppNameIsTheExecutablesBaseNameAndCaptionlessBoxesShowIt) {
    fw::testing::application();
    EXPECT_EQ(appInstance.m_pszAppName, "app_tests");
    fw::testing::MessageBoxSeam boxes;
    Czelvorn上位机程序Dlg dlg;
    fw::testing::DialogDriver d(dlg);
    dlg.MessageBox("连接盒子OK");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "app_tests");
    EXPECT_EQ(boxes.shown()[0].text, "连接盒子OK");
}

TEST(AppStart, HelpCommandGoesToTheFrameworksHelpHandler) {
    EXPECT_NE(appInstance.FindMessageEntry(WM_COMMAND, 0, 57670), nullptr);
}

}  // namespace
