// A fixture for capture tests: a fresh working directory (screenshots land
// in its picture/), the numbered video file behind a recording device, the
// capture state reset, and helpers to read the screenshots back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>

#include "capture/capture_state.h"
#include "capture/capture_thread.h"
#include "file_device.h"
#include "track/track_state.h"

namespace capture_test {

class CaptureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // OpenCV's worker pool is not instrumented for TSan; one thread is plenty here.
        cv::setNumThreads(0);
        char pattern[] = "/tmp/capture_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        workDir_ = pattern;
        previousDir_ = std::filesystem::current_path();
        std::filesystem::current_path(workDir_);
        frames_ = writeNumberedVideo(workDir_ + "/frames.avi", kFrameSize);
        ASSERT_EQ(frames_.size(), static_cast<size_t>(kFrameCount));
        device_ = std::make_unique<FileCaptureDevice>(workDir_ + "/frames.avi");
        seam_ = std::make_unique<CaptureDeviceSeam>(*device_);
        captureRunning.store(false);
        shotMode.store(kShotOff);
        shotCounter = 0;
        currentSample.buttons.store(0);
    }
    void TearDown() override {
        seam_.reset();
        std::filesystem::current_path(previousDir_);
        std::error_code ignored;
        std::filesystem::remove_all(workDir_, ignored);
        currentSample.buttons.store(0);
        shotMode.store(kShotOff);
    }

    // The names in picture/, sorted.
    std::set<std::string> shotFiles() const {
        std::set<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(workDir_ + "/picture", error), end;
             !error && it != end; it.increment(error))
            names.insert(it->path().filename().string());
        return names;
    }
    cv::Mat readShot(const std::string& name) const {
        return cv::imread(workDir_ + "/picture/" + name);
    }
    // The grey level of a screenshot away from its text.
    static double levelOf(const cv::Mat& shot) {
        return cv::mean(shot(cv::Rect(kFrameSize.width / 2, kFrameSize.height / 2,
                                      kFrameSize.width / 2, kFrameSize.height / 2)))[0];
    }

    static inline const cv::Size kFrameSize{320, 240};
    std::string workDir_;
    std::filesystem::path previousDir_;
    std::vector<cv::Mat> frames_;
    std::unique_ptr<FileCaptureDevice> device_;
    std::unique_ptr<CaptureDeviceSeam> seam_;
};

}  // namespace capture_test
