// The preview window on OpenCV's own (Qt) windows, and the wait for the
// capture thread that keeps the GUI thread's events flowing. GUI thread
// for the wait; the preview's calls come from the capture thread.
#pragma once

#include "capture/capture_control.h"
#include "capture/capture_thread.h"

// OpenCV's Qt windows find a window by its name taken as Latin-1: a name
// outside ASCII (UTF-8 or GBK alike) shows garbled and cv::destroyWindow no
// longer finds it, so the window would stay open after the capture stops.
// The window is therefore named by an ASCII key and shows its title through
// cv::setWindowTitle, which takes UTF-8. (On Windows the title is the name.)
constexpr const char* kPreviewWindowName = "quovel video preview";
constexpr const char* kPreviewWindowTitle = "quovel video采集图像：";

// cv::imshow, cv::setWindowTitle, cv::waitKey and cv::destroyWindow on the
// window above.
CapturePreview previewWindow();

// OpenCV's Qt windows live on the GUI thread: cv::imshow and
// cv::destroyWindow from the capture thread block until the GUI thread has
// carried them out. A bare join would deadlock, so this waits in a local
// event loop that the thread's end quits. User input waits meanwhile, so that
// no click reaches the capture button again before the old thread is gone.
void waitKeepingEvents(CaptureEnd& end);
