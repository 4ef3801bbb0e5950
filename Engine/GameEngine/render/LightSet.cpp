/*
 * Compares and fills light sets by walking a group's list, passing over null entries and lights
 * that cast no shadow.
 */
#include "GameEngine/render/LightSet.h"

#include "GameEngine/render/LightInstance.h"

#include <algorithm>

bool LightSetMatchesGroup(const LightSet& set, const LightGroup& group) {
    const std::vector<LightInstance*>& lights = group.lights;
    size_t met = 0;
    for (auto it = lights.begin(); it != lights.end(); ++it) {
        LightInstance* light = *it;
        if (!light || !light->IsShadowCasting()) continue;
        if (set.find(light) == set.end()) return false;
        // A group lists a light once per name it joined by; the set holds it once.
        if (std::find(lights.begin(), it, light) == it) ++met;
    }
    // Each light counted is in the set, so equal totals prove the set holds nothing else; two
    // lights met against a set of three answer false.
    return met == set.size();
}

void LightSetAddGroup(LightSet& set, const LightGroup& group) {
    for (LightInstance* light : group.lights)
        if (light && light->IsShadowCasting()) set.insert(light);
}

void LightSetRemove(LightSet& set, LightInstance* light) {
    set.erase(light);
}
