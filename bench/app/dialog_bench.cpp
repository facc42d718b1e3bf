// The dialog's own cost per click: a mouse move and a key click through the
// main dialog's handlers against the same box link calls alone, in
// alternating batches against the same substitute box. The link is
// connected once beforehand, so the connect's fixed pause is in neither.
#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include "app/resource.h"
#include "app/zelvorn_dlg.h"
#include "bench/common/ratio_main.h"
#include "boxlink/boxlink.h"
#include "framework/testing.h"
#include "platform/runtime.h"
#include "substitute_box/substitute_box.h"

namespace {

constexpr int kBatch = 20;  // of a move and a key click each
constexpr int kUsage = 4;   // the key 'a'

}  // namespace

int main() {
    fw::testing::application();
    SubstituteBox box;
    boxResetForTest();
    fw::testing::MessageBoxSeam seam;
    Czelvorn上位机程序Dlg dlg;
    fw::testing::DialogDriver d(dlg);
    // Never the factory address: everything goes to the substitute box.
    d.setText(IDC_IPADDRESS, "127.0.0.1");
    d.setText(IDC_PORT, std::to_string(box.port()));
    d.setText(IDC_UUID, "12345678");
    d.setText(IDC_MOUSE_X, "100");
    d.setText(IDC_MOUSE_Y, "-100");
    d.setText(IDC_HID_USAGE, std::to_string(kUsage));
    d.click(IDC_CONNECT);
    seam.clear();
    if (dlg.GetDlgItem(IDC_MOUSE_MOVE)->IsWindowEnabled() == FALSE) {
        std::fprintf(stderr, "dialog_bench: the connect failed\n");
        return 1;
    }
    bench::runFigures({{"mouse move + key click: dialog handlers / box link alone",
                        [&d] {
                            for (int i = 0; i < kBatch; ++i) {
                                d.click(IDC_MOUSE_MOVE);
                                d.click(IDC_KEY_CLICK);
                            }
                        },
                        [] {
                            for (int i = 0; i < kBatch; ++i) {
                                boxMouseMove(100, -100);
                                boxKeyPress(platform::atol("4"));
                                boxKeyRelease(platform::atol("4"));
                            }
                        },
                        3 * kBatch, 1.10, false}});
    boxResetForTest();
    return 0;
}
