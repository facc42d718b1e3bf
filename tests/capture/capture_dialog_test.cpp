// The capture button and the screenshot box of the main dialog, driven as a
// user would, offscreen, with OpenCV's real Qt preview window and a video
// file behind the device seam: which index is opened, which properties are
// set in which order, the messages, the button texts, the preview window's
// title and its end, the end of a capture at exit, screenshots on the left bit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "app/zelvorn_app.h"
#include "app/zelvorn_dlg.h"
#include "capture/capture_control.h"
#include "capture/preview_window.h"
#include "capture_core/capture_fixture.h"
#include "framework/testing.h"

using fw::testing::DialogDriver;
using fw::testing::MessageBoxSeam;

namespace capture_test {
namespace {

const double kMjpg = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
const double kI422 = cv::VideoWriter::fourcc('I', '4', '2', '2');

// OpenCV's preview windows, found by the ASCII key they are named by.
std::vector<QWidget*> previewWindows() {
    // Every top-level widget with the preview's object name, hidden ones included, so a test can
    // count leftover windows after a reopen.
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == kPreviewWindowName) found.push_back(w);
    return found;
}
bool previewVisible() {
    auto windows = previewWindows();
    // Only a visible preview counts; a hidden leftover window reads as no preview.
    return std::any_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); });
}
std::string previewTitle() {
    // The title of the first visible preview window, or an empty string when none is visible.
    for (QWidget* w : previewWindows())
        if (w->isVisible()) return w->windowTitle().toStdString();
    return "";
}

class CaptureDialogTest : public CaptureFixture {
protected:
    void SetUp() override {
        // The Qt application is obtained before the fixture swaps the file device in and resets
        // the capture state.
        fw::testing::application();
        CaptureFixture::SetUp();
    }
    void TearDown() override {
        // Stops any capture a test left running before the fixture drops the device seam and
        // removes the working directory, so the thread is not left reading or writing screenshots
        // there.
        stopCapture();
        CaptureFixture::TearDown();
    }
    // Index text and resolution row, then a click on the capture button.
    void clickCapture(DialogDriver& d, const std::string& index, int resolutionRow) {
        // The index text and resolution row must be in place before the click, which reads both;
        // an ASSERT failing here leaves only this helper, and the calling test goes on.
        d.setText(IDC_CAPTURE_INDEX, index);
        d.pickRow(IDC_RESOLUTION, resolutionRow);
        ASSERT_TRUE(d.click(IDC_CAPTURE));
    }
    // Frames are coming and the preview shows them.
    bool previewRuns(int frames = 3) {
        // Counts from the reads made so far, so frames read before this call do not satisfy it;
        // the result is whatever waitFor returns.
        const int before = device_->framesRead();
        return fw::testing::waitFor(
            [&] { return previewVisible() && device_->framesRead() >= before + frames; });
    }
    bool closedCleanly(DialogDriver& d) {
        // All of these are checked right after the closing click, so the close must have joined
        // the thread, released the device and hidden the preview before the click returned.
        return d.text(IDC_CAPTURE) == "打开采集" && !captureRunning.load() &&
               !captureThreadHandle.joinable() && !device_->isOpened() && !previewVisible();
    }
    std::vector<std::string> lastCalls(size_t n) {
        std::vector<std::string> calls = device_->calls();
        // The last n calls, or all of them when fewer were logged: with 5 calls and n = 2, the
        // fourth and fifth.
        return {calls.end() - static_cast<long>(std::min(n, calls.size())), calls.end()};
    }

    // Message boxes the dialog raises are read back through shown() and texts().
    MessageBoxSeam boxes;
    Czelvorn上位机程序Dlg dlg;
};

TEST_F(CaptureDialogTest, OpenShowsTheTitledPreviewAndCloseEndsItAll) {
    DialogDriver d(dlg);
    // Row 9 is 640x480 in the case table below, and no format row is picked, so the fourcc
    // expected is MJPG.
    clickCapture(d, "0", 9);
    EXPECT_EQ(d.text(IDC_CAPTURE), "关闭采集");
    ASSERT_TRUE(previewRuns());
    EXPECT_EQ(previewTitle(), "quovel video采集图像：");
    // The log must hold open with index 0 and API preference 0, then properties 3 to 6 (OpenCV's
    // width, height, frame rate and fourcc) in that order; the file device's set returns false,
    // and the capture goes on anyway.
    EXPECT_EQ(device_->calls(),
              (std::vector<std::string>{"open 0 0", setCallText(3, 640), setCallText(4, 480),
                                        setCallText(5, 60), setCallText(6, kMjpg)}));

    ASSERT_TRUE(d.click(IDC_CAPTURE));
    // By the time the button reads "打开采集" again, everything has ended.
    EXPECT_TRUE(closedCleanly(d));
    // The log ends with two releases: one from the capture thread as it ends and one from the
    // close itself.
    EXPECT_EQ(lastCalls(2), (std::vector<std::string>{"release", "release"}));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CaptureDialogTest, PropertiesFollowTheRowsByPositionInOrder) {
    struct Case {
        const char* name;
        int resolutionRow;
        std::function<void(DialogDriver&)> pickFormat;
        std::vector<std::string> sets;
    };
    // A format picker either picks a list row by position or types free text into the format box.
    auto row = [](int r) { return [r](DialogDriver& d) { d.pickRow(IDC_COLOUR_FORMAT, r); }; };
    auto typed = [](const char* t) {
        return [t](DialogDriver& d) { d.setText(IDC_COLOUR_FORMAT, t); };
    };
    auto sizeSets = [](int w, int h) {
        return std::vector<std::string>{setCallText(3, w), setCallText(4, h), setCallText(5, 60)};
    };
    // The fourcc set is appended after width, height and rate, which is the order the dialog must
    // use.
    auto with = [](std::vector<std::string> sets, double fourcc) {
        sets.push_back(setCallText(6, fourcc));
        return sets;
    };
    // Resolution rows 1 to 10 are matched by position; format row 0 gives MJPG, and row 1 gives
    // I422. For example, resolution row 2 with format row 1 expects sets of 1600, 1200, 60 and
    // then I422. Typed text such as NV12 sets no fourcc at all.
    const Case cases[] = {
        {"1360x768 MJPEG", 1, row(0), with(sizeSets(1360, 768), kMjpg)},
        {"1600x1200 YUV422", 2, row(1), with(sizeSets(1600, 1200), kI422)},
        {"1280x1024", 3, row(0), with(sizeSets(1280, 1024), kMjpg)},
        {"1280x720", 4, row(0), with(sizeSets(1280, 720), kMjpg)},
        {"1024x768", 5, row(0), with(sizeSets(1024, 768), kMjpg)},
        {"800x600", 6, row(0), with(sizeSets(800, 600), kMjpg)},
        {"720x576", 7, row(0), with(sizeSets(720, 576), kMjpg)},
        {"720x480", 8, row(0), with(sizeSets(720, 480), kMjpg)},
        {"640x480 YUV422", 9, row(1), with(sizeSets(640, 480), kI422)},
        {"1920x1080", 10, row(0), with(sizeSets(1920, 1080), kMjpg)},
        {"a typed format sets no code", 4, typed("NV12"), sizeSets(1280, 720)},
    };
    DialogDriver d(dlg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log so the comparison sees only this case's open and sets.
        device_->clearCalls();
        c.pickFormat(d);
        clickCapture(d, "2", c.resolutionRow);
        std::vector<std::string> expected{"open 2 0"};
        expected.insert(expected.end(), c.sets.begin(), c.sets.end());
        EXPECT_EQ(device_->calls(), expected);
        // Each case is closed before the next; otherwise the next click on the same button would
        // close instead of open.
        ASSERT_TRUE(d.click(IDC_CAPTURE));
        EXPECT_TRUE(closedCleanly(d));
    }
}

TEST_F(CaptureDialogTest, IndexTextGivesTheLeadingNumber) {
    struct Case {
        const char* text;
        const char* open;
    };
    // Only the leading decimal number of the index text counts: "3ab" opens 3, "007" opens 7, and
    // empty text or "x" opens 0.
    const Case cases[] = {{"", "open 0 0"},    {"x", "open 0 0"},   {"3ab", "open 3 0"},
                          {"20", "open 20 0"}, {"007", "open 7 0"}, {"0", "open 0 0"}};
    DialogDriver d(dlg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        device_->clearCalls();
        clickCapture(d, c.text, 1);
        ASSERT_FALSE(device_->calls().empty());
        EXPECT_EQ(device_->calls().front(), c.open);
        ASSERT_TRUE(d.click(IDC_CAPTURE));
        EXPECT_TRUE(closedCleanly(d));
    }
}

TEST_F(CaptureDialogTest, IndexOutsideZeroToTwentyIsIgnoredSilentlyOpenOrClosed) {
    // Above 20, negative, or beyond 32 bits; none of them may open a device or raise a box.
    const char* outside[] = {"21", "-1", "100", "4294967296"};
    DialogDriver d(dlg);
    for (const char* text : outside) {
        SCOPED_TRACE(text);
        clickCapture(d, text, 1);
        EXPECT_TRUE(device_->calls().empty());
        EXPECT_EQ(d.text(IDC_CAPTURE), "打开采集");
    }
    clickCapture(d, "1", 1);
    ASSERT_TRUE(previewRuns());
    // While a capture runs, an out-of-range click must neither close it nor touch the device, so
    // the call count stays fixed.
    const size_t callsWhileRunning = device_->calls().size();
    for (const char* text : outside) {
        SCOPED_TRACE(text);
        clickCapture(d, text, 1);
        EXPECT_EQ(d.text(IDC_CAPTURE), "关闭采集");
        EXPECT_TRUE(captureRunning.load());
        EXPECT_EQ(device_->calls().size(), callsWhileRunning);
    }
    EXPECT_TRUE(previewRuns());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CaptureDialogTest, NoResolutionRowReleasesTheDeviceAndSaysSo) {
    DialogDriver d(dlg);
    // Here the device is opened first and released only after the row is found missing.
    clickCapture(d, "4", 0);  // the label row, as the dialog opens
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"请设置采集分辨率!!"});
    EXPECT_EQ(device_->calls(), (std::vector<std::string>{"open 4 0", "release"}));
    EXPECT_TRUE(closedCleanly(d));
}

TEST_F(CaptureDialogTest, ADeviceThatDoesNotOpenIsReported) {
    // A failed open logs only the open: no property sets and no release follow.
    device_->setOpens(false);
    DialogDriver d(dlg);
    clickCapture(d, "5", 1);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"采集卡打开失败，请检查采集卡编号是否正确!"});
    EXPECT_EQ(device_->calls(), std::vector<std::string>{"open 5 0"});
    EXPECT_TRUE(closedCleanly(d));
}

TEST_F(CaptureDialogTest, ADeviceWithoutFramesClosesPromptlyWithoutAWindow) {
    device_->setStalled(true);
    DialogDriver d(dlg);
    clickCapture(d, "0", 1);
    // Waits for the open and the four sets before closing; the thread reads in vain, and the close
    // must still end it.
    ASSERT_TRUE(fw::testing::waitFor([&] { return device_->calls().size() >= 5; }));
    ASSERT_TRUE(d.click(IDC_CAPTURE));
    EXPECT_TRUE(closedCleanly(d));
    EXPECT_EQ(lastCalls(2), (std::vector<std::string>{"release", "release"}));
}

TEST_F(CaptureDialogTest, CloseAndOpenAtOnceStartsAfterTheOldThreadEnded) {
    DialogDriver d(dlg);
    clickCapture(d, "0", 1);
    ASSERT_TRUE(previewRuns());
    // A close and an open click back to back; the new open may start only after the old thread has
    // ended.
    ASSERT_TRUE(d.click(IDC_CAPTURE));
    ASSERT_TRUE(d.click(IDC_CAPTURE));
    ASSERT_TRUE(previewRuns());
    // The old thread's release and the close's own come before the new open.
    const std::vector<std::string> calls = device_->calls();
    // The search starts past the first open, so it finds the reopen.
    const auto reopen = std::find(calls.begin() + 1, calls.end(), "open 0 0");
    ASSERT_NE(reopen, calls.end());
    EXPECT_EQ(std::vector<std::string>(reopen - 2, reopen),
              (std::vector<std::string>{"release", "release"}));
    // Exactly one preview window exists after the reopen, so the old window is not left behind.
    EXPECT_EQ(previewWindows().size(), 1u);
    ASSERT_TRUE(d.click(IDC_CAPTURE));
    EXPECT_TRUE(closedCleanly(d));
}

TEST_F(CaptureDialogTest, ClosingTheDialogWhileCapturingEndsTheCaptureBeforeExit) {
    bool ran = false;
    // The callback drives the dialog that InitInstance runs: it starts a capture, waits for frames
    // and cancels while capturing.
    fw::testing::ModalSeam seam([&](CDialog& dialog) {
        DialogDriver d(dialog);
        clickCapture(d, "0", 1);
        ran = previewRuns();
        dialog.EndDialog(IDCANCEL);
    });
    // By the time InitInstance returns, the capture must be over: the flag is clear, the thread is
    // joined, the device is released twice and no preview shows.
    EXPECT_EQ(appInstance.InitInstance(), FALSE);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(captureRunning.load());
    EXPECT_FALSE(captureThreadHandle.joinable());
    EXPECT_FALSE(device_->isOpened());
    EXPECT_EQ(lastCalls(2), (std::vector<std::string>{"release", "release"}));
    EXPECT_FALSE(previewVisible());
}

TEST_F(CaptureDialogTest, ScreenshotBoxArmsAndDisarmsWhateverTheState) {
    struct Case {
        const char* name;
        int32_t before;
        int32_t after;
    };
    // Each click toggles the box: ticked, cleared, ticked, ...
    const Case cases[] = {{"tick from off", kShotOff, kShotArmed},
                          {"clear when armed", kShotArmed, kShotOff},
                          {"tick while a shot waits", kShotTaken, kShotArmed},
                          {"clear while a shot waits", kShotTaken, kShotOff}};
    DialogDriver d(dlg);
    // Clicks on a disabled box would not reach the handler.
    dlg.GetDlgItem(IDC_SCREENSHOT)->EnableWindow(TRUE);  // as the monitor switch does
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the same kShotTaken, one click arms and the next clears, so the result follows the
        // box's own tick, not the stored mode.
        shotMode.store(c.before);
        ASSERT_TRUE(d.click(IDC_SCREENSHOT));
        EXPECT_EQ(shotMode.load(), c.after);
    }
    // Disabling the box leaves the state alone.
    dlg.EnableBoxControls(false);
    // The last case left kShotOff, so this shows only that disabling does not arm the box.
    EXPECT_EQ(shotMode.load(), kShotOff);
}

TEST_F(CaptureDialogTest, ScreenshotsFollowTheSimulatedLeftButton) {
    DialogDriver d(dlg);
    dlg.GetDlgItem(IDC_SCREENSHOT)->EnableWindow(TRUE);
    // Ticked before the capture starts, so the first press of the left bit already finds the box
    // armed.
    ASSERT_TRUE(d.click(IDC_SCREENSHOT));
    clickCapture(d, "0", 1);
    ASSERT_TRUE(previewRuns());

    currentSample.buttons.store(kTrackLeftButton);
    ASSERT_TRUE(fw::testing::waitFor([&] { return shotFiles().size() == 1; }));
    // Ten more frames with the bit held must not add a file; only a release and a new press bring
    // the next number.
    ASSERT_TRUE(previewRuns(10));  // held: no second file
    currentSample.buttons.store(0);
    ASSERT_TRUE(previewRuns());
    currentSample.buttons.store(kTrackLeftButton);
    ASSERT_TRUE(fw::testing::waitFor([&] { return shotFiles().size() == 2; }));

    ASSERT_TRUE(d.click(IDC_CAPTURE));
    EXPECT_TRUE(closedCleanly(d));
    // Numbering starts at 0 in the fresh picture folder, and each screenshot keeps the source
    // frame's size.
    EXPECT_EQ(shotFiles(), (std::set<std::string>{"0.jpg", "1.jpg"}));
    EXPECT_EQ(readShot("0.jpg").size(), kFrameSize);
}

}  // namespace
}  // namespace capture_test
