#include "capture/capture_control.h"

#include <iterator>
#include <system_error>
#include <thread>

#include "capture/capture_state.h"

namespace {
CaptureEnd captureEnd;
CaptureWait captureWait = waitBlocking;

struct Resolution {
    int width;
    int height;
};

// By row position: the list's texts are labels, never parsed.
const Resolution kResolutionRows[] = {
    {0, 0},  // row 0, the label: no resolution
    {1360, 768}, {1600, 1200}, {1280, 1024}, {1280, 720}, {1024, 768},
    {800, 600},  {720, 576},   {720, 480},   {640, 480},  {1920, 1080},
};
}  // namespace

std::optional<cv::Size> captureResolution(int row) {
    if (row < 1 || row >= static_cast<int>(std::size(kResolutionRows))) return std::nullopt;
    return cv::Size(kResolutionRows[row].width, kResolutionRows[row].height);
}

std::optional<int> captureFourcc(int row) {
    if (row == 0) return cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    if (row == 1) return cv::VideoWriter::fourcc('I', '4', '2', '2');
    return std::nullopt;
}

void configureCapture(cv::VideoCapture& device, cv::Size size, int formatRow) {
    device.set(cv::CAP_PROP_FRAME_WIDTH, size.width);
    device.set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
    device.set(cv::CAP_PROP_FPS, 60.0);
    if (std::optional<int> fourcc = captureFourcc(formatRow)) {
        device.set(cv::CAP_PROP_FOURCC, static_cast<double>(*fourcc));
    }
}

void CaptureEnd::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = false;
    wake_ = nullptr;
}

void CaptureEnd::signal() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    // Under the lock, so that dropWake() never returns while a wake still runs.
    if (wake_) wake_();
    wake_ = nullptr;
    endedCv_.notify_all();
}

bool CaptureEnd::ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

bool CaptureEnd::wakeOnEnd(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return false;
    wake_ = std::move(wake);
    return true;
}

void CaptureEnd::dropWake() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = nullptr;
}

void CaptureEnd::waitBlocking() {
    std::unique_lock<std::mutex> lock(mutex_);
    endedCv_.wait(lock, [this] { return ended_; });
}

void waitBlocking(CaptureEnd& end) { end.waitBlocking(); }

void startCapture(CapturePreview preview, CaptureWait wait) {
    capturePreview = std::move(preview);
    captureWait = wait;
    captureEnd.reset();
    captureRunning.store(true);
    try {
        captureThreadHandle = std::thread([] {
            captureThread(nullptr);
            captureEnd.signal();
        });
    } catch (const std::system_error&) {
        // No thread: the capture counts as running with nothing to wait for,
        // and the next click closes it as usual.
    }
}

void stopCapture() {
    if (!captureRunning.load() && !captureThreadHandle.joinable()) return;
    captureRunning.store(false);
    if (captureThreadHandle.joinable()) {
        captureWait(captureEnd);
        captureThreadHandle.join();  // it has signalled its end: only its return is left
    }
    captureDevice().release();
}
