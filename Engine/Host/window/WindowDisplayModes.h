#pragma once

#include "Host/window/Window.h"

#include <vector>

// What the window backends share about display modes.

// The mode of exactly that size, else the one nearest to it (the smallest sum of the width's and the
// height's differences; the earlier of equals). A zero mode when there are none.
WindowDisplayMode NearestDisplayMode(const std::vector<WindowDisplayMode>& modes, int32_t width, int32_t height);

// Each size once, largest area first (wider first among equals); sizes that are not positive are dropped.
std::vector<WindowDisplayMode> UniqueDisplayModes(std::vector<WindowDisplayMode> modes);
