// The capture state that the UI thread and the capture thread share: the
// device, the run flag, the screenshot state and number, the thread's handle.
// The UI thread writes captureRunning and opens, configures and releases the
// device while no capture thread runs; while one runs, only it uses the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <opencv2/videoio.hpp>
#include <thread>

// The capture card. Defined by the program right after its application
// object, so that it is built after it and destroyed before it.
extern cv::VideoCapture videoCapture;

// True while the capture thread is to keep running; UI thread writes only.
extern std::atomic<bool> captureRunning;

// Screenshot state: 0 off, 1 armed, 2 taken and waiting for the left button's
// release. The check box stores 0 or 1; the capture thread moves 1 to 2 and
// 2 to 1 only by compare-and-exchange from the value it read.
extern std::atomic<int32_t> shotMode;
constexpr int32_t kShotOff = 0;
constexpr int32_t kShotArmed = 1;
constexpr int32_t kShotTaken = 2;

// The capture thread that the last opening started; empty when none was
// started or once it has been waited for. UI thread only.
extern std::thread captureThreadHandle;

// The number of the next screenshot file: one per attempt, never lowered
// during a run. Capture thread only (tests read it once the thread is gone).
extern uint32_t shotCounter;

// The device the control and the thread use: videoCapture, or the one a
// test put in its place.
cv::VideoCapture& captureDevice();

// Tests lower it: while alive, `device` stands in for videoCapture. Made and
// dropped while no capture thread runs.
class CaptureDeviceSeam {
public:
    explicit CaptureDeviceSeam(cv::VideoCapture& device);
    ~CaptureDeviceSeam();
    CaptureDeviceSeam(const CaptureDeviceSeam&) = delete;
    CaptureDeviceSeam& operator=(const CaptureDeviceSeam&) = delete;

private:
    cv::VideoCapture* previous_;
};
