// System metrics: GetSystemMetrics (declared with the platform types) reads
// the primary screen's size afresh at each call. Tests set the screen size
// through ScreenSizeOverride, so that a layout made for a given screen is
// checked exactly on any machine.
#pragma once

#include "framework/wintypes.h"

namespace fw {

// While alive, SM_CXSCREEN and SM_CYSCREEN report this size instead of the
// primary screen's; the previous setting comes back when it ends. UI thread.
class ScreenSizeOverride {
public:
    ScreenSizeOverride(int width, int height);
    ~ScreenSizeOverride();
    ScreenSizeOverride(const ScreenSizeOverride&) = delete;
    ScreenSizeOverride& operator=(const ScreenSizeOverride&) = delete;

private:
    int previousWidth_;
    int previousHeight_;
};

}  // namespace fw
