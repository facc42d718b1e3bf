#include "capture/preview_window.h"

#include <QEventLoop>
#include <QMetaObject>
#include <opencv2/highgui.hpp>

CapturePreview previewWindow() {
    CapturePreview preview;
    preview.show = [](const cv::Mat& frame) { cv::imshow(kPreviewWindowName, frame); };
    preview.setTitle = [] { cv::setWindowTitle(kPreviewWindowName, kPreviewWindowTitle); };
    preview.pumpEvents = [](int ms) { (void)cv::waitKey(ms); };  // keys do nothing here
    preview.close = [] {
        try {
            cv::destroyWindow(kPreviewWindowName);
        } catch (const cv::Exception&) {
            // No window was ever shown in this process (OpenCV then has no
            // window system to ask): there is nothing to close.
        }
    };
    return preview;
}

void waitKeepingEvents(CaptureEnd& end) {
    QEventLoop loop;
    const bool armed =
        end.wakeOnEnd([&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
    // Again after an early exit (the application quitting ends nested loops too).
    while (armed && !end.ended()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    end.dropWake();
}
