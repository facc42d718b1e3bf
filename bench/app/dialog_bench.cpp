// The dialog's own cost per click: a mouse move and a key click through the
// main dialog's handlers against the same box link calls alone, in
// alternating batches against the same substitute box. The link is
// connected once beforehand, so the connect's fixed pause is in neither.
//
// A click is the button's own: its clicked signal, the dialog's command
// dispatch through the message map, the handler reading its edit boxes and
// the link calls, which is what a user's click runs. The buttons are looked
// up once. The test driver's click(id) finds its control by id on every
// call, a walk over all of the dialog's controls reading each one's id
// property: nine in ten of the instructions such a click runs in the
// process, and a ratio of about 1.3 to 1.5 where the handlers alone make
// about 1.05. A user's click never makes that walk, so it is left out.
#include <QAbstractButton>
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

constexpr int kBatch = 20;   // of a move and a key click each
constexpr int kUsage = 4;    // the key 'a'
constexpr int kPairs = 201;  // about half a second per repetition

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
    auto* mouseMove = dynamic_cast<QAbstractButton*>(d.widget(IDC_MOUSE_MOVE));
    auto* keyClick = dynamic_cast<QAbstractButton*>(d.widget(IDC_KEY_CLICK));
    if (mouseMove == nullptr || keyClick == nullptr) {
        std::fprintf(stderr, "dialog_bench: the test buttons are missing\n");
        return 1;
    }
    bench::runFigure({"mouse move + key click: dialog handlers / box link alone",
                      [mouseMove, keyClick] {
                          for (int i = 0; i < kBatch; ++i) {
                              mouseMove->click();
                              keyClick->click();
                          }
                      },
                      [] {
                          for (int i = 0; i < kBatch; ++i) {
                              boxMouseMove(100, -100);
                              boxKeyPress(platform::atol("4"));
                              boxKeyRelease(platform::atol("4"));
                          }
                      },
                      3 * kBatch, 1.10, false},
                     kPairs);
    boxResetForTest();
    return 0;
}
