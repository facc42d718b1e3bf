/*
 * Answers GetSystemMetrics for icon and screen sizes. Screen sizes come from file-scope overrides
 * that ScreenSizeOverride sets, or otherwise from the primary screen at the time of the call.
 */
#include "framework/metrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
// 0: no override, the primary screen's size.
int screenWidthOverride = 0;
int screenHeightOverride = 0;

int primaryScreen(int index) {
    // Only the width decides whether an override is active, so an override with width 0 falls back
    // to the real screen for both sizes.
    if (screenWidthOverride > 0)
        return index == SM_CXSCREEN ? screenWidthOverride : screenHeightOverride;
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, for example before a GUI application exists, both sizes read 0.
    if (!screen) return 0;
    const QSize size = screen->size();
    return index == SM_CXSCREEN ? size.width() : size.height();
}
}  // namespace

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSCREEN:
        case SM_CYSCREEN:
            return primaryScreen(index);
        default:
            return 0;
    }
}

namespace fw {

// Overrides nest because each saves the pair it replaced and restores it when destroyed. They must
// therefore end in reverse order of creation.
ScreenSizeOverride::ScreenSizeOverride(int width, int height)
    : previousWidth_(screenWidthOverride), previousHeight_(screenHeightOverride) {
    screenWidthOverride = width;
    screenHeightOverride = height;
}

ScreenSizeOverride::~ScreenSizeOverride() {
    screenWidthOverride = previousWidth_;
    screenHeightOverride = previousHeight_;
}

}  // namespace fw
