// The device steps of the capture button and the start and end of a capture
// run. UI thread only. The dialog's handlers read the controls and word the
// messages; this unit holds what they do to the device and the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <optional>

#include "capture/capture_thread.h"

// Camera indexes 0 to this are accepted.
constexpr uint32_t kMaxCaptureIndex = 20;

// The frame size of a row of the resolution list; none for the label row 0
// and for no selection.
std::optional<cv::Size> captureResolution(int row);

// The four-character code of a row of the colour-format list (0 MJPG,
// 1 I422); none for any other value, a typed text that selects no row included.
std::optional<int> captureFourcc(int row);

// Width, height, 60 frames per second, then the code if the row has one,
// in that order; every result is ignored: the device keeps what it chose.
void configureCapture(cv::VideoCapture& device, cv::Size size, int formatRow);

// The end of one capture thread, as the UI thread waits for it.
class CaptureEnd {
public:
    void reset();   // UI thread, before a thread starts
    void signal();  // the capture thread's last act
    bool ended();
    // UI thread: `wake` runs (on the capture thread, once) when the end comes;
    // false, and it never runs, when the end has come already.
    bool wakeOnEnd(std::function<void()> wake);
    void dropWake();  // afterwards no wake runs any more
    void waitBlocking();

private:
    std::mutex mutex_;
    std::condition_variable endedCv_;
    bool ended_ = false;
    std::function<void()> wake_;
};

// How the UI thread waits until the capture thread has signalled its end.
using CaptureWait = void (*)(CaptureEnd& end);
void waitBlocking(CaptureEnd& end);  // for a thread that never shows a window

// Sets captureRunning and starts captureThread with this preview; stopCapture
// will wait with `wait`. The device must be open and configured.
void startCapture(CapturePreview preview, CaptureWait wait);

// Ends a running capture: clears captureRunning, waits for the thread and
// releases the device. Returns when no capture thread runs any more.
void stopCapture();
