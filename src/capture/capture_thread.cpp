#include "capture/capture_thread.h"

#include <chrono>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "capture/capture_state.h"
#include "capture/screenshot.h"

CapturePreview capturePreview;

namespace {
int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int64_t steadyFrequency() { return 1000000000; }

// The overlay: bottom-left corner of the text, Hershey complex face, red.
const cv::Point kTextOrigin(10, 30);
constexpr int kFontFace = cv::FONT_HERSHEY_COMPLEX;
constexpr double kFontScale = 1.0;
const cv::Scalar kTextColour(0, 0, 255, 0);  // blue, green, red, fourth
constexpr int kThickness = 2;
constexpr int kLineType = cv::LINE_8;
}  // namespace

CaptureClock steadyCaptureClock() { return {steadyNow, steadyFrequency}; }
CaptureClock captureClock = steadyCaptureClock();

int32_t frameRateOf(int64_t ticks, int64_t frequency) {
    const double rate = 1.0 / (static_cast<double>(ticks) / static_cast<double>(frequency));
    // Converting a rate beyond int32 (a span of 0 ticks gives infinity) is
    // undefined: such a span was too short to count, so it reads as the top.
    if (!(rate < 2147483648.0)) return std::numeric_limits<int32_t>::max();
    if (!(rate > -2147483649.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rate);
}

std::string frameRateText(int32_t rate) { return "FPS:" + std::to_string(rate); }

void drawFrameRate(cv::Mat& frame, int32_t rate) {
    cv::putText(frame, frameRateText(rate), kTextOrigin, kFontFace, kFontScale, kTextColour,
                kThickness, kLineType, false);
}

bool showNextFrame(cv::VideoCapture& device, CaptureRun& run, const CapturePreview& preview) {
    const int64_t start = captureClock.now();
    device >> run.frame;
    if (run.frame.empty()) return false;
    drawFrameRate(run.frame, run.rate);
    preview.show(run.frame);
    const int64_t end = captureClock.now();
    run.rate = frameRateOf(end - start, run.frequency);
    if (!run.titled) {
        // Outside the measured span: a window's first title is no part of a frame's cost.
        preview.setTitle();
        run.titled = true;
    }
    return true;
}

uint32_t captureThread(void* /*unused*/) {
    CaptureRun run;
    run.frequency = captureClock.frequency();
    cv::VideoCapture& device = captureDevice();
    const CapturePreview& preview = capturePreview;
    try {
        while (captureRunning.load()) {
            if (!showNextFrame(device, run, preview)) continue;
            takeScreenshotOnLeftButton(run.frame);
            preview.pumpEvents(1);
        }
    } catch (const cv::Exception&) {
        // A frame OpenCV cannot draw or show ends the run, never the program:
        // the window is still closed and the device released below.
    }
    preview.close();
    device.release();
    return 0;
}
