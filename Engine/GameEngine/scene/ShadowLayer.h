#pragma once

#include <set>

class LightInstance;

// The shadow-casting lights shared by one or more light groups of a scene. Lights leave every layer
// when they unregister, so the layer never holds a light that is gone.
struct ShadowLayer {
    std::set<LightInstance*> mLights;
};
