#include "capture/screenshot.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <system_error>
#include <vector>

#include "capture/capture_state.h"
#include "track/track_state.h"

namespace fs = std::filesystem;

namespace {
// The number of a screenshot's file name, or -1 for any other name and for a
// number too high for the counter to go on from.
int64_t shotNumberOf(const std::string& name) {
    const std::string ext = ".jpg";
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        return -1;
    const std::string digits = name.substr(0, name.size() - ext.size());
    if (digits.size() > 10) return -1;
    int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n < std::numeric_limits<uint32_t>::max() ? n : -1;
}

// One attempt's file: the folder made when it is missing (else every shot is
// lost without a word), the number past this run's earlier attempts and past
// the files already there. shotCounter moves on whether the write succeeds or not.
std::string claimShotFile() {
    std::error_code ignored;
    fs::create_directories(kPictureFolder, ignored);
    shotCounter = std::max(shotCounter, numberAfterExistingShots(kPictureFolder));
    std::string name = std::string(kPictureFolder) + "/" + std::to_string(shotCounter) + ".jpg";
    ++shotCounter;
    return name;
}

void writeShot(const std::string& name, const cv::Mat& frame) {
    try {
        cv::imwrite(name, frame, std::vector<int>());
    } catch (const cv::Exception&) {
        // Like a refused write: the attempt is lost, its number stays used.
    }
}
}  // namespace

uint32_t numberAfterExistingShots(const std::string& folder) {
    int64_t highest = -1;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        highest = std::max(highest, shotNumberOf(it->path().filename().string()));
    }
    return static_cast<uint32_t>(highest + 1);
}

void takeScreenshotOnLeftButton(const cv::Mat& frame) {
    int32_t mode = shotMode.load();
    const bool leftDown = (currentSample.buttons.load() & kTrackLeftButton) != 0;
    if (mode == kShotArmed && leftDown) {
        if (!shotMode.compare_exchange_strong(mode, kShotTaken)) return;
        writeShot(claimShotFile(), frame);
    } else if (mode == kShotTaken && !leftDown) {
        shotMode.compare_exchange_strong(mode, kShotArmed);
    }
}
