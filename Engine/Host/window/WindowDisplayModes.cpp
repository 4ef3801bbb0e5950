/*
 * Matches a wanted size to a list of display modes and tidies such lists.
 */
#include "Host/window/WindowDisplayModes.h"

#include <algorithm>
#include <cstdlib>

WindowDisplayMode NearestDisplayMode(const std::vector<WindowDisplayMode>& modes, int32_t width, int32_t height) {
    WindowDisplayMode best;
    int64_t bestDistance = INT64_MAX;
    for (const WindowDisplayMode& mode : modes) {
        // Widened to 64 bits before subtracting, so extreme sizes cannot overflow.
        const int64_t distance = std::llabs(int64_t(mode.mWidth) - width) + std::llabs(int64_t(mode.mHeight) - height);
        // For 1000 x 700, both 1280 x 720 (280 + 20) and 800 x 600 (200 + 100) are 300 away, and
        // the strict comparison keeps whichever comes first.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = mode;
        }
    }
    return best;
}

std::vector<WindowDisplayMode> UniqueDisplayModes(std::vector<WindowDisplayMode> modes) {
    std::erase_if(modes, [](const WindowDisplayMode& mode) { return mode.mWidth <= 0 || mode.mHeight <= 0; });
    std::sort(modes.begin(), modes.end(), [](const WindowDisplayMode& a, const WindowDisplayMode& b) {
        const int64_t areaA = int64_t(a.mWidth) * a.mHeight, areaB = int64_t(b.mWidth) * b.mHeight;
        if (areaA != areaB) return areaA > areaB;
        // With positive sizes, equal area and width mean equal height, so duplicates end up side
        // by side, as std::unique needs.
        return a.mWidth > b.mWidth;
    });
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    return modes;
}
