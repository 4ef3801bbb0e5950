#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/render/RenderDevice.h"

#include <cstdint>

// The render preferences: five booleans of the preferences that the renderer keeps in step through key
// callbacks on this one object (registered at graphics start-up, removed at shutdown). Changes that alter
// how scenes look refresh every open scene.
struct RenderDevice::RenderPrefs {
    bool mbRegistered = false;
    bool mbLegacyLightLimits = false;
    bool mbExtendedSpecular = false;
    bool mbForceLoadFullTextures = false;
    bool mbEnableBrushOutline = false;
    bool mbGammaCorrect = false;

    void SetLegacyLightLimits(bool value);
    void SetExtendedSpecular(bool value);
    void SetForceLoadFullTextures(bool value) { mbForceLoadFullTextures = value; }
    void SetEnableBrushOutline(bool value) { mbEnableBrushOutline = value; }
    void SetGammaCorrect(bool value);

    static RenderPrefs& Get();
    // When the preferences are loaded and nothing is registered yet: one callback per key.
    static void Register();
    // When registered: every callback of the object goes, and the flags keep their values.
    static void Unregister();

    // What the preferences and features ask of the open scenes: a refresh with render flags, a change told
    // to every light. Scenes answer them; tests count them.
    static inline void (*spRefreshScenes)(uint32_t flags) = nullptr;
    static inline void (*spNotifyLights)(int32_t level) = nullptr;
    static void RefreshScenes(uint32_t flags);
    static void NotifyLights(int32_t level);
};

// The names in which the render code speaks of them.
using RenderPrefs = RenderDevice::RenderPrefs;

// The nine render features ("normalmap", "shadows", ...) that the scene renderer, effects and particles
// ask before they use a technique. A feature is on when the device and the current effect quality level
// support it and nobody switched it off. One table from graphics start-up (after the device) to shutdown;
// its support words are fixed at creation.
class RenderFeatureTable {
public:
    static constexpr int32_t kFeatureCount = 9;

    static void Create();
    static void Destroy();
    static RenderFeatureTable* Get() { return spTable; }
    // The feature's bit, or -1 (also without a table).
    static int32_t FindFeature(const Symbol& name);
    static void SetSupportDefaults(RenderFeatureTable& table);

    // Supported bits of quality level 0 and level 1, then the disabled bits.
    uint32_t mWords[3] = {};
    Symbol mNames[kFeatureCount];

private:
    static inline RenderFeatureTable* spTable = nullptr;
};

bool IsRenderFeatureEnabled(int32_t bit);
// A change refreshes every open scene with render flags 255.
void SetRenderFeatureEnabled(int32_t bit, bool enabled);

// The effect quality level in use: 0 the higher, 1 the lower (chosen by the effect system).
int32_t RenderGetCurrentQualityLevel();
void RenderSetCurrentQualityLevel(int32_t level);
