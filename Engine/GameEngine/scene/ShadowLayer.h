#pragma once

#include "GameEngine/render/LightSet.h"

// The shadow-casting lights shared by one or more light groups of a scene. Lights leave every layer
// when they unregister, so the layer never holds a light that is gone.
struct ShadowLayer {
    LightSet mLights;
};
