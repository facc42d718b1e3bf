// The capture thread: reads frames from the capture device, draws the
// measured frame rate into each, shows it in the preview, takes screenshots
// on the physical left button, and at its end closes the preview and releases
// the device. The preview and the clock are handed in, so that the thread
// runs without OpenCV's windows where there are none (tests lower them).
#pragma once

#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>

// How one capture run shows its frames. Called from the capture thread only.
struct CapturePreview {
    std::function<void(const cv::Mat&)> show;  // shows the frame; the first call opens the window
    std::function<void()> setTitle;            // after the first show of a run
    std::function<void(int)> pumpEvents;       // the window's events, for that many ms
    std::function<void()> close;               // also when nothing was shown
};

// The preview of the run that startCapture begins; set before the thread starts.
extern CapturePreview capturePreview;

// The monotonic clock of the frame-rate measurement: ticks and ticks per
// second. Steady-clock nanoseconds; tests lower it to a clock they advance.
struct CaptureClock {
    int64_t (*now)();
    int64_t (*frequency)();
};
extern CaptureClock captureClock;
CaptureClock steadyCaptureClock();

// Frames per second of a pass of `ticks`, truncated toward zero (58.8 is
// 58). A span too short to count (0 ticks) gives the largest rate.
int32_t frameRateOf(int64_t ticks, int64_t frequency);

// "FPS:" directly followed by the rate in decimal.
std::string frameRateText(int32_t rate);

// Draws the rate text into the frame's top-left corner, in place.
void drawFrameRate(cv::Mat& frame, int32_t rate);

// The state of one run of the thread.
struct CaptureRun {
    cv::Mat frame;          // reused for every frame
    int64_t frequency = 0;  // read once per run
    int32_t rate = 0;       // drawn on the next shown frame
    bool titled = false;
};

// One pass up to the show: reads a frame, draws the rate measured on the
// previous shown frame, shows it, and measures this pass from just before
// the read to just after the show. False, with nothing else done, when the
// read brought no frame.
bool showNextFrame(cv::VideoCapture& device, CaptureRun& run, const CapturePreview& preview);

// The thread procedure. Takes no argument of its own; always returns 0.
uint32_t captureThread(void* unused);
