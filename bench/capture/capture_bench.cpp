// One capture pass at 1920x1080 from a file source (read, rate overlay,
// show in the preview window) beside the bare read and show of the same
// frames, paired in one run. Goal: the overlay and the measurement add at
// most 2 %.
#include <stdlib.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "bench/common/ratio_main.h"
#include "capture/capture_state.h"
#include "capture/capture_thread.h"
#include "capture/preview_window.h"

cv::VideoCapture videoCapture;  // the program's device; unused here

namespace {

constexpr int kFrames = 30;
constexpr int kFramesPerBatch = 3;
constexpr int kPairs = 90;

// Frames with some detail, so that decoding costs what a card's frames cost.
void writeVideo(const std::string& path, cv::Size size) {
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           60.0, size);
    cv::Mat frame(size, CV_8UC3);
    for (int i = 0; i < kFrames; ++i) {
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                frame.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(static_cast<uchar>(x + i), static_cast<uchar>(y * 2 + i * 3),
                              static_cast<uchar>((x ^ y) + i * 5));
            }
        }
        cv::circle(frame, {200 + i * 40, 540}, 120, cv::Scalar(255, 255, 255), cv::FILLED);
        writer << frame;
    }
}

// A file source that starts again at its end, as a card never ends.
class LoopingSource {
public:
    explicit LoopingSource(std::string path) : path_(std::move(path)) { reopen(); }
    cv::VideoCapture& device() {
        if (reads_++ % kFrames == 0) reopen();
        return capture_;
    }

private:
    void reopen() { capture_.open(path_, cv::CAP_OPENCV_MJPEG); }
    std::string path_;
    cv::VideoCapture capture_;
    int reads_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    char pattern[] = "/tmp/capture_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string path = std::string(pattern) + "/frames.avi";
    writeVideo(path, {1920, 1080});

    const CapturePreview preview = previewWindow();
    LoopingSource measuredSource(path), baselineSource(path);
    CaptureRun run;
    run.frequency = captureClock.frequency();
    cv::Mat bareFrame;

    auto capturePasses = [&] {
        for (int i = 0; i < kFramesPerBatch; ++i)
            showNextFrame(measuredSource.device(), run, preview);
    };
    auto bareReadAndShow = [&] {
        for (int i = 0; i < kFramesPerBatch; ++i) {
            baselineSource.device() >> bareFrame;
            cv::imshow(kPreviewWindowName, bareFrame);
        }
    };
    // The warm-up opens the window and gives it its title outside the figure.
    bench::runFigure({"capture pass 1920x1080 (read, overlay, show) / bare read and show",
                      capturePasses, bareReadAndShow, kFramesPerBatch, 1.02, false},
                     kPairs);

    cv::destroyAllWindows();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
