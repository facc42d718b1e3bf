#include "capture/capture_state.h"

#include <cstdlib>

std::atomic<bool> captureRunning{false};
std::atomic<int32_t> shotMode{kShotOff};
std::thread captureThreadHandle;
uint32_t shotCounter = 0;

namespace {
cv::VideoCapture* deviceOverride = nullptr;

// A card that stops delivering must not hold the capture thread in a frame
// read: the thread tests captureRunning only between reads, and closing the
// capture or the program waits for it. Two settings of OpenCV's video I/O
// see to that:
// - Camera indexes go to the V4L2 back end first. Debian's OpenCV would try
//   GStreamer before it, whose frame read waits for the next frame without
//   any limit.
// - V4L2 waits in select() for the next frame for
//   OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT seconds (10 unless set) and then
//   returns an empty frame. One second bounds every wait for the thread to
//   about a second plus one pass.
// OpenCV reads the back-end order when it first picks a back end and the
// timeout at the first frame read, so setting both here, before main() and
// before any thread, is early enough and races with nothing. A value the
// user set stands.
bool boundFrameReads() {
    const bool v4l2First = ::setenv("OPENCV_VIDEOIO_PRIORITY_LIST", "V4L2", 0) == 0;
    const bool timeout = ::setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "1", 0) == 0;
    return v4l2First && timeout;
}
const bool frameReadsBounded = boundFrameReads();
}  // namespace

cv::VideoCapture& captureDevice() {
    (void)frameReadsBounded;
    return deviceOverride != nullptr ? *deviceOverride : videoCapture;
}

CaptureDeviceSeam::CaptureDeviceSeam(cv::VideoCapture& device) : previous_(deviceOverride) {
    deviceOverride = &device;
}

CaptureDeviceSeam::~CaptureDeviceSeam() { deviceOverride = previous_; }
