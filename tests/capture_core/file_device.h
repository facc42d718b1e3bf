// Test helpers for the capture: a video file written with cv::VideoWriter
// (numbered frames, each a grey of its own level), a device that opens
// that file in place of a camera index and records every call, and a clock
// that the device advances, so that a pass lasts exactly what a test says.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

namespace capture_test {

constexpr int kFrameCount = 8;

// The grey level of file frame i.
inline int frameLevel(int i) { return 40 + 25 * (i % kFrameCount); }

// Writes kFrameCount frames of `size` as Motion JPEG (OpenCV's own encoder,
// no codec library needed) and returns them as a reader decodes them.
inline std::vector<cv::Mat> writeNumberedVideo(const std::string& path, cv::Size size) {
    {
        cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG,
                               cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, size);
        for (int i = 0; i < kFrameCount; ++i) {
            cv::Mat frame(size, CV_8UC3, cv::Scalar::all(frameLevel(i)));
            // A white corner: OpenCV's own reader finds all-flat frames of
            // some sizes short by a few bytes and says so on every read.
            cv::rectangle(frame, cv::Rect(0, size.height - 20, 20, 20), cv::Scalar::all(255),
                          cv::FILLED);
            writer << frame;
        }
    }
    std::vector<cv::Mat> decoded;
    cv::VideoCapture reader(path, cv::CAP_OPENCV_MJPEG);
    cv::Mat frame;
    while (reader.read(frame)) decoded.push_back(frame.clone());
    return decoded;
}

// The device log line of a property set.
inline std::string setCallText(int propId, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "set %d %.1f", propId, value);
    return text;
}

// The clock of the frame-rate measurement in tests: nanoseconds that only
// the device's reads advance.
inline std::atomic<int64_t> fakeNow{0};
inline int64_t fakeClockNow() { return fakeNow.load(); }
inline int64_t fakeClockFrequency() { return 1000000000; }

// One scripted read: a frame or nothing, and how long it takes.
struct ScriptedRead {
    bool frame;
    int64_t nanoseconds;
};

// Opens the file for any index (unless told that nothing opens), loops it,
// and logs "open <index> <api>", "set <prop> <value>" and "release".
class FileCaptureDevice : public cv::VideoCapture {
public:
    explicit FileCaptureDevice(std::string path) : path_(std::move(path)) {}

    using cv::VideoCapture::open;
    bool open(int index, int apiPreference) override {
        log("open " + std::to_string(index) + " " + std::to_string(apiPreference));
        if (!opens_) return false;
        return cv::VideoCapture::open(path_, cv::CAP_OPENCV_MJPEG);
    }
    bool set(int propId, double value) override {
        log(setCallText(propId, value));
        return false;  // a file keeps its own size and rate, as a card may
    }
    bool read(cv::OutputArray image) override {
        ScriptedRead next = nextRead();
        fakeNow.fetch_add(next.nanoseconds);
        if (!next.frame || stalled_.load()) {
            image.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a card waits, too
            return false;
        }
        if (!cv::VideoCapture::read(image)) {
            cv::VideoCapture::open(path_, cv::CAP_OPENCV_MJPEG);  // from the top again
            cv::VideoCapture::read(image);
        }
        frames_.fetch_add(1);
        return !image.empty();
    }
    void release() override {
        log("release");
        cv::VideoCapture::release();
    }

    void setOpens(bool opens) { opens_ = opens; }
    void setStalled(bool stalled) { stalled_.store(stalled); }
    // The reads to come, in order; after them every read brings a frame in 1 ms.
    void script(std::vector<ScriptedRead> reads) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.assign(reads.begin(), reads.end());
    }
    int framesRead() const { return frames_.load(); }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    void log(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    ScriptedRead nextRead() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (script_.empty()) return {true, 1000000};
        ScriptedRead next = script_.front();
        script_.pop_front();
        return next;
    }

    std::string path_;
    bool opens_ = true;
    std::atomic<bool> stalled_{false};
    std::atomic<int> frames_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::deque<ScriptedRead> script_;
};

// The expected look of a shown frame: the source frame with the rate text,
// drawn with the overlay's constants as the preview must show them.
inline cv::Mat withRateText(const cv::Mat& source, const std::string& text) {
    cv::Mat expected = source.clone();
    cv::putText(expected, text, cv::Point(10, 30), 3, 1.0, cv::Scalar(0, 0, 255, 0), 2, 8, false);
    return expected;
}

}  // namespace capture_test
