// The dialog's overhead per click: one connect and one mouse move through
// the main dialog's handlers, beside the same through the box link alone,
// against the same substitute box in one run.
#include <arpa/inet.h>

#include <string>

#include "app/zelvorn_dlg.h"
#include "bench/common/ratio_main.h"
#include "boxlink/boxlink.h"
#include "framework/testing.h"
#include "substitute_box/substitute_box.h"

namespace {

SubstituteBox& box() {
    static SubstituteBox instance;
    return instance;
}

void BM_LinkConnectAndMove(benchmark::State& state) {
    boxResetForTest();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            boxConnect(htonl(INADDR_LOOPBACK), box().port(), SubstituteBoxOptions{}.uuid));
        benchmark::DoNotOptimize(boxMouseMove(100, 100));
    }
    boxResetForTest();
}

void BM_DialogConnectAndMove(benchmark::State& state) {
    fw::testing::application();
    boxResetForTest();
    fw::testing::MessageBoxSeam seam;
    Czelvorn上位机程序Dlg dlg;
    fw::testing::DialogDriver d(dlg);
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    d.setText(IDC_PORT, std::to_string(box().port()));
    d.setText(IDC_UUID, "12345678");
    for (auto _ : state) {
        d.click(IDC_CONNECT);
        d.click(IDC_MOUSE_MOVE);
        seam.clear();
    }
    if (dlg.GetDlgItem(IDC_MOUSE_MOVE)->IsWindowEnabled() == FALSE)
        state.SkipWithError("connect failed");
    boxResetForTest();
}

BENCHMARK(BM_LinkConnectAndMove)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DialogConnectAndMove)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv,
                                {{"BM_DialogConnectAndMove", "BM_LinkConnectAndMove", 1.10, false,
                                  "connect + mouse move: dialog handlers / box link alone"}});
}
