// The capture thread on a file source with a recording preview: the rate
// overlay, the screenshots on the left bit, the numbering of the files, the
// end of a run, and start/stop cycles beside a collector that writes the
// left bit (run under TSan too).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <opencv2/videoio/registry.hpp>
#include <optional>

#include "capture/capture_control.h"
#include "capture_fixture.h"

namespace capture_test {
namespace {

// What a shown frame's check will see: the left bit, and a store the check
// box makes just before.
struct Step {
    bool left;
    std::optional<int32_t> store = std::nullopt;
};

// A preview that keeps the shown frames (the first few) and, before each
// frame's screenshot check, plays the next step of a script.
class RecordingPreview {
public:
    CapturePreview preview() {
        CapturePreview p;
        p.show = [this](const cv::Mat& frame) { shown(frame); };
        p.setTitle = [this] { titles_.fetch_add(1); };
        p.pumpEvents = [](int) {};
        p.close = [this] { closes_.fetch_add(1); };
        return p;
    }
    void script(std::vector<Step> steps) { steps_ = std::move(steps); }
    bool waitShown(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    std::vector<cv::Mat> frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    int titles() const { return titles_.load(); }
    int closes() const { return closes_.load(); }

private:
    void shown(const cv::Mat& frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ < static_cast<int>(steps_.size())) {
            const Step& step = steps_[count_];
            currentSample.buttons.store(step.left ? kTrackLeftButton : 0);
            if (step.store) shotMode.store(*step.store);
        }
        if (frames_.size() < 16) frames_.push_back(frame.clone());
        ++count_;
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
    std::vector<Step> steps_;  // written before the run starts
    std::vector<cv::Mat> frames_;
    std::atomic<int> titles_{0};
    std::atomic<int> closes_{0};
};

class CaptureThreadTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        previousClock_ = captureClock;
        captureClock = {fakeClockNow, fakeClockFrequency};
    }
    void TearDown() override {
        stopCapture();
        captureClock = previousClock_;
        CaptureFixture::TearDown();
    }
    // Opens the device as the capture button does and starts a run.
    void start(RecordingPreview& preview) {
        device_->open(0, cv::CAP_ANY);
        startCapture(preview.preview(), waitBlocking);
    }
    // One run that shows at least `frames` frames.
    void runFor(RecordingPreview& preview, int frames) {
        start(preview);
        ASSERT_TRUE(preview.waitShown(frames));
        stopCapture();
    }

    CaptureClock previousClock_{};
};

TEST(FrameRate, IsTheInverseOfThePassTruncatedTowardZero) {
    struct Case {
        const char* name;
        int64_t ticks;
        int32_t rate;
    };
    const Case cases[] = {
        {"17 ms reads 58 (58.8)", 17000000, 58},
        {"16.6 ms reads 60 (60.2)", 16600000, 60},
        {"one second", 1000000000, 1},
        {"two seconds read 0", 2000000000, 0},
        {"no tick at all reads the top", 0, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameRateOf(c.ticks, 1000000000), c.rate);
    }
}

// A card that stops delivering holds a frame read for about a second at most:
// camera indexes go to V4L2 first, whose wait for a frame is bounded, and the
// bound is one second. (This program, like the tool, holds the capture state
// that makes both settings before main().)
TEST(FrameReads, CameraIndexesGoFirstToTheBackEndWhoseWaitIsBounded) {
    const std::vector<cv::VideoCaptureAPIs> backends = cv::videoio_registry::getCameraBackends();
    ASSERT_FALSE(backends.empty());
    EXPECT_EQ(backends.front(), cv::CAP_V4L2);
    const char* timeout = std::getenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT");
    ASSERT_NE(timeout, nullptr);
    EXPECT_STREQ(timeout, "1");
}

TEST_F(CaptureThreadTest, EachShownFrameCarriesThePreviousShownFramesRate) {
    // Passes of 17 and 16.6 ms, then three empty reads, then 25 ms.
    device_->script({{true, 17000000},
                     {true, 16600000},
                     {false, 5000000},
                     {false, 5000000},
                     {false, 5000000},
                     {true, 25000000},
                     {true, 1000000}});
    RecordingPreview preview;
    runFor(preview, 4);

    const std::vector<cv::Mat> shown = preview.frames();
    ASSERT_GE(shown.size(), 4u);
    const char* texts[] = {"FPS:0", "FPS:58", "FPS:60", "FPS:40"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(cv::norm(shown[i], withRateText(frames_[i], texts[i]), cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(preview.titles(), 1);
    EXPECT_EQ(preview.closes(), 1);
}

TEST_F(CaptureThreadTest, ScreenshotsFollowTheLeftBit) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<std::string, int>> shots;  // file, source frame it shows
        int32_t finalMode;
    };
    const Case cases[] = {
        {"held over many frames: one file",
         {{true, kShotArmed}, {true}, {true}, {true}, {true}},
         {{"0.jpg", 0}},
         kShotTaken},
        {"released and pressed: the next number",
         {{true, kShotArmed}, {true}, {false}, {true}, {true}},
         {{"0.jpg", 0}, {"1.jpg", 3}},
         kShotTaken},
        {"ticked while held: a shot on that frame",
         {{true}, {true}, {true, kShotArmed}, {true}},
         {{"0.jpg", 2}},
         kShotTaken},
        {"cleared while taken: no further shot",
         {{true, kShotArmed}, {true, kShotOff}, {false}, {true}, {true}},
         {{"0.jpg", 0}},
         kShotOff},
        {"armed, never pressed", {{false, kShotArmed}, {false}, {false}}, {}, kShotArmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove_all("picture", ignored);
        shotCounter = 0;
        shotMode.store(kShotOff);
        currentSample.buttons.store(0);
        RecordingPreview preview;
        preview.script(c.steps);
        runFor(preview, static_cast<int>(c.steps.size()) + 2);

        std::set<std::string> expectedFiles;
        for (const auto& shot : c.shots) expectedFiles.insert(shot.first);
        EXPECT_EQ(shotFiles(), expectedFiles);
        for (const auto& [file, frame] : c.shots) {
            EXPECT_NEAR(levelOf(readShot(file)), frameLevel(frame), 8) << file;
        }
        EXPECT_EQ(shotMode.load(), c.finalMode);
        EXPECT_EQ(shotCounter, c.shots.size());
    }
}

TEST_F(CaptureThreadTest, ScreenshotIsTheShownFrameWithItsRedRateText) {
    RecordingPreview preview;
    preview.script({{true, kShotArmed}});
    runFor(preview, 2);

    const cv::Mat shot = readShot("0.jpg");
    ASSERT_FALSE(shot.empty());
    ASSERT_EQ(shot.size(), kFrameSize);
    const cv::Mat expected = withRateText(frames_[0], "FPS:0");
    // Red text pixels of the expected frame read back red; far from the text
    // the frame is the source frame (JPEG blurs only the edges).
    cv::Mat red, near;
    cv::inRange(expected, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
    ASSERT_GT(cv::countNonZero(red), 100);
    cv::dilate(red, near, cv::Mat(), cv::Point(-1, -1), 3);
    int redKept = 0, farKept = 0, far = 0;
    for (int y = 0; y < shot.rows; ++y) {
        for (int x = 0; x < shot.cols; ++x) {
            const cv::Vec3b& got = shot.at<cv::Vec3b>(y, x);
            if (red.at<uchar>(y, x) != 0 && got[2] > got[1] + 80 && got[2] > got[0] + 80) ++redKept;
            if (near.at<uchar>(y, x) == 0) {
                ++far;
                const cv::Vec3b& want = expected.at<cv::Vec3b>(y, x);
                if (std::abs(got[0] - want[0]) < 12 && std::abs(got[2] - want[2]) < 12) ++farKept;
            }
        }
    }
    EXPECT_GT(redKept, cv::countNonZero(red) * 8 / 10);
    EXPECT_GT(farKept, far * 98 / 100);
}

TEST_F(CaptureThreadTest, NumberingNeverOverwritesAndNeverGoesBack) {
    struct Case {
        const char* name;
        std::function<void()> before;   // what the folder holds before the run
        std::function<void()> between;  // after the first run, before the second
        std::set<std::string> files;    // after both runs
        uint32_t counter;               // the number of the next file then
    };
    auto touch = [](const std::string& path) { std::ofstream(path) << "x"; };
    const Case cases[] = {
        {"after the files of an earlier run",
         [&] {
             std::filesystem::create_directory("picture");
             for (const char* name : {"picture/0.jpg", "picture/7.jpg", "picture/12.jpg",
                                      "picture/40.txt", "picture/x90.jpg"})
                 touch(name);
         },
         [] {},
         {"0.jpg", "7.jpg", "12.jpg", "40.txt", "x90.jpg", "13.jpg", "14.jpg"},
         15},
        {"past a number too high to go on from",
         [&] {
             std::filesystem::create_directory("picture");
             for (const char* name : {"picture/3.jpg", "picture/4294967295.jpg"}) touch(name);
         },
         [] {},
         {"3.jpg", "4294967295.jpg", "4.jpg", "5.jpg"},
         6},
        {"across close and open, the first file gone",
         [] {},
         [] { std::filesystem::remove("picture/0.jpg"); },
         {"1.jpg"},
         2},
        {"a lost attempt keeps its number",
         [&] { touch("picture"); },
         [] { std::filesystem::remove("picture"); },
         {"1.jpg"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove_all("picture", ignored);
        shotCounter = 0;
        c.before();
        for (int run = 0; run < 2; ++run) {
            shotMode.store(kShotOff);
            RecordingPreview preview;
            preview.script({{true, kShotArmed}, {false}});
            runFor(preview, 3);
            if (run == 0) c.between();
        }
        EXPECT_EQ(shotFiles(), c.files);
        EXPECT_EQ(shotCounter, c.counter);
    }
}

TEST_F(CaptureThreadTest, RunFlagClearAtStartReadsNothingAndStillCloses) {
    RecordingPreview preview;
    device_->open(0, cv::CAP_ANY);
    device_->clearCalls();
    capturePreview = preview.preview();
    EXPECT_EQ(captureThread(nullptr), 0u);
    EXPECT_EQ(device_->framesRead(), 0);
    EXPECT_EQ(preview.count(), 0);
    EXPECT_EQ(preview.closes(), 1);
    EXPECT_EQ(device_->calls(), std::vector<std::string>{"release"});
    EXPECT_FALSE(device_->isOpened());
}

TEST_F(CaptureThreadTest, ADeviceWithoutFramesShowsNothingAndStops) {
    device_->setStalled(true);
    RecordingPreview preview;
    start(preview);
    // Let the thread read in vain for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stopCapture();
    EXPECT_EQ(preview.count(), 0);
    EXPECT_EQ(preview.closes(), 1);
    EXPECT_FALSE(captureThreadHandle.joinable());
    EXPECT_FALSE(device_->isOpened());
    EXPECT_TRUE(shotFiles().empty());
}

TEST_F(CaptureThreadTest, StartStopCyclesBesideACollectorWritingTheLeftBit) {
    std::atomic<bool> collecting{true};
    std::thread collector([&] {
        uint16_t bits = 0;
        while (collecting.load()) {
            bits ^= kTrackLeftButton;
            currentSample.buttons.store(bits);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int cycle = 0; cycle < 12; ++cycle) {
        shotMode.store(cycle % 3 == 2 ? kShotOff : kShotArmed);
        RecordingPreview preview;
        start(preview);
        ASSERT_TRUE(preview.waitShown(3));
        shotMode.store(cycle % 2 == 0 ? kShotArmed : kShotOff);
        stopCapture();
        EXPECT_FALSE(captureRunning.load());
        EXPECT_FALSE(captureThreadHandle.joinable());
        EXPECT_EQ(preview.closes(), 1);
    }
    collecting.store(false);
    collector.join();
    // Every attempt wrote its file, each under its own number.
    EXPECT_EQ(shotFiles().size(), shotCounter);
}

TEST_F(CaptureThreadTest, StopWithoutARunDoesNothingButReleaseAnOpenDevice) {
    stopCapture();
    EXPECT_TRUE(device_->calls().empty());
    // Running without a thread (it could not be started): closing releases.
    device_->open(0, cv::CAP_ANY);
    captureRunning.store(true);
    stopCapture();
    EXPECT_FALSE(captureRunning.load());
    EXPECT_EQ(device_->calls().back(), "release");
    EXPECT_FALSE(device_->isOpened());
}

}  // namespace
}  // namespace capture_test
