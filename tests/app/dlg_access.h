// Test access to the main dialog's protected fields and members.
#pragma once

#include <utility>
#include <vector>

#include "app/zelvorn_dlg.h"

// Static helpers that let tests read and call the dialog's protected members directly; each takes
// the dialog by reference and the class holds no state of its own.
class DlgAccess {
public:
    static CToolTipCtrl& toolTip(Czelvorn上位机程序Dlg& d) { return d.toolTip; }
    static CWnd* trackPanel(Czelvorn上位机程序Dlg& d) { return d.trackPanel; }
    static CRect trackPanelRect(Czelvorn上位机程序Dlg& d) { return d.trackPanelRect; }
    static HICON dialogIcon(Czelvorn上位机程序Dlg& d) { return d.dialogIcon; }
    // Returns the message map the dialog reports through its CCmdTarget base;
    // MessageMapRoutesTwentyTwoEntries counts the entries of this map.
    static const AFX_MSGMAP* messageMap(Czelvorn上位机程序Dlg& d) {
        return static_cast<CCmdTarget&>(d).GetMessageMap();
    }
    // Runs the paint handler directly, outside any paint message the window would receive.
    static void paint(Czelvorn上位机程序Dlg& d) { d.OnPaint(); }
    // The trajectory view's state. takeTrackPanelRect takes the panel's
    // client rectangle again, as the dialog does when it opens.
    static void takeTrackPanelRect(Czelvorn上位机程序Dlg& d) {
        // Precondition: trackPanel must already be set, which happens only once the dialog is
        // open; before that PanelFieldsAreEmptyUntilTheDialogOpens shows it is null. The call
        // overwrites trackPanelRect in place.
        d.trackPanel->GetClientRect(&d.trackPanelRect);
    }
    static CPoint virtualCursor(Czelvorn上位机程序Dlg& d) { return d.virtualCursor; }
    static CPoint lastPoint(Czelvorn上位机程序Dlg& d) { return d.lastPoint; }
    // Copies the two scale components into a pair, so tests can compare them without depending on
    // trackScale's own type.
    static std::pair<double, double> trackScale(Czelvorn上位机程序Dlg& d) {
        return {d.trackScale.x, d.trackScale.y};
    }
    static const CPen& trackPen(Czelvorn上位机程序Dlg& d) { return d.trackPen; }
    // The bound members with the ids they are bound to, in binding order.
    static std::vector<std::pair<int, CWnd*>> boundMembers(Czelvorn上位机程序Dlg& d) {
        // Pairs of (control id, member window). Tests compare GetDlgItem(id) with the member's
        // address and the member's handle with the widget found for that id, and they read entry 0
        // as the port edit, so IDC_PORT must stay first.
        return {{IDC_PORT, &d.portEdit},
                {IDC_UUID, &d.uuidEdit},
                {IDC_IPADDRESS, &d.ipAddress},
                {IDC_LOG, &d.logEdit},
                {IDC_PING, &d.pingCheck},
                {IDC_SET_IP_PORT, &d.setIpPortButton},
                {IDC_MOUSE_X, &d.mouseXEdit},
                {IDC_MOUSE_Y, &d.mouseYEdit},
                {IDC_MOUSE_MOVE, &d.mouseMoveButton},
                {IDC_KEY_CLICK, &d.keyClickButton},
                {IDC_HID_USAGE, &d.hidUsageEdit},
                {IDC_VID_PID, &d.vidPidEdit},
                {IDC_SET_VID_PID, &d.setVidPidButton},
                {IDC_MONITOR, &d.monitorCheck},
                {IDC_TRACK_PANEL, &d.trackStatic},
                {IDC_SET_MANUFACTURER, &d.setManufacturerButton},
                {IDC_MANUFACTURER, &d.manufacturerEdit},
                {IDC_SET_PRODUCT, &d.setProductButton},
                {IDC_SET_SERIAL, &d.setSerialButton},
                {IDC_PRODUCT, &d.productEdit},
                {IDC_SERIAL, &d.serialEdit},
                {IDC_COPY_EXT_DEVICE, &d.copyExtDeviceButton},
                {IDC_READ_EXT_DEVICE, &d.readExtDeviceButton},
                {IDC_AUTO_ADAPT, &d.autoAdaptButton},
                {IDC_CURVE_CORRECTION, &d.curveCorrectionCheck},
                {IDC_CURVE_VALUE, &d.curveValueEdit},
                {IDC_CURVE_STRENGTH, &d.curveStrengthSlider},
                {IDC_EXT_DEVICE, &d.extDeviceEdit},
                {IDC_MOUSE_MODE, &d.mouseModeEdit},
                {IDC_KEYBOARD_MODE, &d.keyboardModeEdit},
                {IDC_MANUAL_ADAPT, &d.manualAdaptButton},
                {IDC_RESOLUTION, &d.resolutionCombo},
                {IDC_CAPTURE_INDEX, &d.captureIndexEdit},
                {IDC_CURVE_ALGORITHM, &d.curveAlgorithmCombo},
                {IDC_COLOUR_FORMAT, &d.colourFormatCombo},
                {IDC_SCREENSHOT, &d.screenshotCheck}};
    }
    // Members with no id binding; once the dialog is open, the tests expect each one's GetSafeHwnd
    // to still be null.
    static std::vector<CWnd*> unboundMembers(Czelvorn上位机程序Dlg& d) {
        return {&d.spareButton, &d.spareCombo};
    }
};
