// Button IDC_CAPTURE opens the capture card by index with the chosen
// resolution and colour format and starts the preview, or closes it again;
// check box IDC_SCREENSHOT arms the screenshots on the physical left button.
#include "capture/capture_control.h"

#include "app/zelvorn_dlg.h"
#include "capture/capture_state.h"
#include "capture/preview_window.h"
#include "platform/runtime.h"

void Czelvorn上位机程序Dlg::OnBnClickedCapture() {
    char indexText[32] = {0};
    captureIndexEdit.GetWindowText(indexText, sizeof indexText);
    // A negative number taken as unsigned is refused like one above the top.
    const auto index = static_cast<uint32_t>(platform::atol(indexText));
    if (index > kMaxCaptureIndex) return;

    if (captureRunning.load()) {
        stopCapture();
        GetDlgItem(IDC_CAPTURE)->SetWindowText("打开采集");
        return;
    }

    cv::VideoCapture& device = captureDevice();
    device.open(static_cast<int>(index), cv::CAP_ANY);
    if (!device.isOpened()) {
        MessageBox("采集卡打开失败，请检查采集卡编号是否正确!");
        return;
    }
    const std::optional<cv::Size> size = captureResolution(resolutionCombo.GetCurSel());
    if (!size) {
        device.release();
        MessageBox("请设置采集分辨率!!");
        return;
    }
    configureCapture(device, *size, colourFormatCombo.GetCurSel());
    startCapture(previewWindow(), waitKeepingEvents);
    GetDlgItem(IDC_CAPTURE)->SetWindowText("关闭采集");
}

void Czelvorn上位机程序Dlg::OnBnClickedScreenshot() {
    // Any state but clear arms; clearing also drops a shot waiting for the release.
    shotMode.store(screenshotCheck.GetCheck() != BST_UNCHECKED ? kShotArmed : kShotOff);
}
