#pragma once

#include <cstdint>

// The process-wide feature level: 0 at program start, set to 4 by engine start-up. Render-object and camera
// code offer some property keys only when it is above 1.
void SetFeatureLevel();
int32_t GetFeatureLevel();
