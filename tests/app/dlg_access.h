// Test access to the main dialog's protected fields and members.
#pragma once

#include <utility>
#include <vector>

#include "app/zelvorn_dlg.h"

class DlgAccess {
public:
    static CToolTipCtrl& toolTip(Czelvorn上位机程序Dlg& d) { return d.toolTip; }
    static CWnd* trackPanel(Czelvorn上位机程序Dlg& d) { return d.trackPanel; }
    static CRect trackPanelRect(Czelvorn上位机程序Dlg& d) { return d.trackPanelRect; }
    static HICON dialogIcon(Czelvorn上位机程序Dlg& d) { return d.dialogIcon; }
    static const AFX_MSGMAP* messageMap(Czelvorn上位机程序Dlg& d) {
        return static_cast<CCmdTarget&>(d).GetMessageMap();
    }
    static void paint(Czelvorn上位机程序Dlg& d) { d.OnPaint(); }
    // The bound members with the ids they are bound to, in binding order.
    static std::vector<std::pair<int, CWnd*>> boundMembers(Czelvorn上位机程序Dlg& d) {
        return {{1002, &d.portEdit},
                {1003, &d.uuidEdit},
                {1006, &d.ipAddress},
                {1008, &d.logEdit},
                {1004, &d.pingCheck},
                {1007, &d.setIpPortButton},
                {1014, &d.mouseXEdit},
                {1015, &d.mouseYEdit},
                {1013, &d.mouseMoveButton},
                {1016, &d.keyClickButton},
                {1017, &d.hidUsageEdit},
                {1020, &d.vidPidEdit},
                {1019, &d.setVidPidButton},
                {1018, &d.monitorCheck},
                {1023, &d.trackStatic},
                {1029, &d.setManufacturerButton},
                {1030, &d.manufacturerEdit},
                {1032, &d.setProductButton},
                {1033, &d.setSerialButton},
                {1034, &d.productEdit},
                {1035, &d.serialEdit},
                {1036, &d.copyExtDeviceButton},
                {1040, &d.readExtDeviceButton},
                {1042, &d.autoAdaptButton},
                {1031, &d.curveCorrectionCheck},
                {1047, &d.curveValueEdit},
                {1046, &d.curveStrengthSlider},
                {1041, &d.extDeviceEdit},
                {1038, &d.mouseModeEdit},
                {1039, &d.keyboardModeEdit},
                {1037, &d.manualAdaptButton},
                {1052, &d.resolutionCombo},
                {1050, &d.captureIndexEdit},
                {1054, &d.curveAlgorithmCombo},
                {1056, &d.colourFormatCombo},
                {1055, &d.screenshotCheck}};
    }
    static std::vector<CWnd*> unboundMembers(Czelvorn上位机程序Dlg& d) {
        return {&d.spareButton, &d.spareCombo};
    }
};
