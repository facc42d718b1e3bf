// Check box IDC_PING and timer 1: while ticked, one ICMP echo every 2500 ms to
// the address in the IP field, its outcome replacing the log box's text. The
// dialog's OnTimer lives here and hands every tick on to the trajectory view.
#include "app/zelvorn_dlg.h"
#include "boxlink/cping.h"
#include "platform/socket.h"

namespace {
constexpr UINT_PTR kPingTimer = 1;
constexpr UINT kPingPeriodMs = 2500;
}  // namespace

void Czelvorn上位机程序Dlg::OnBnClickedPing() {
    if (pingCheck.GetCheck() != BST_UNCHECKED) {
        SetTimer(kPingTimer, kPingPeriodMs, nullptr);
    } else {
        KillTimer(kPingTimer);
    }
}

void Czelvorn上位机程序Dlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kPingTimer) {
        char ipText[32] = {0};
        ipAddress.GetWindowText(ipText, sizeof ipText);
        const uint32_t address = platform::inetAddr(ipText);
        CPing ping;
        PingReply reply;
        CString log;
        if (ping.Ping(address, &reply)) {
            log.Format("网络畅通 延迟=%ldms TTL=%ld\r\n", static_cast<long>(reply.roundTripMs),
                       static_cast<long>(reply.ttl));
        } else {
            log = "无法连接到盒子。请检查主机IP与盒子是否同一网段\r\n";
        }
        logEdit.SetWindowText(log);
    }
    OnTrackTimer(nIDEvent);  // the trajectory view's timers 2 and 3
    CDialogEx::OnTimer(nIDEvent);
}
