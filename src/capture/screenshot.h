// Screenshots on the physical left button, taken by the capture thread once
// per shown frame, into "picture/<n>.jpg" under the working directory.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

// The folder of the screenshots, relative to the working directory.
constexpr const char* kPictureFolder = "picture";

// The screenshot step of one shown frame: reads shotMode and the left bit of
// currentSample once each. Armed and the bit set: takes the frame (shotMode 1
// to 2 first; nothing when it is no longer 1). Taken and the bit clear: arms
// again (2 to 1). Capture thread only.
void takeScreenshotOnLeftButton(const cv::Mat& frame);

// The number after the highest "<n>.jpg" in `folder` (0 when there is none or
// no folder), so that a new run never overwrites an earlier run's files.
uint32_t numberAfterExistingShots(const std::string& folder);
