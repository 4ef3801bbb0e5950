/*
 * Holds the renderer's global switches and passes their changes on to the scenes. Preference
 * callbacks call setters on one shared RenderPrefs, and the setters shown here ignore an unchanged
 * value before asking for a refresh. Features are bits in a shared table: words 0 and 1 say what
 * is supported at quality level zero and above, word 2 what has been turned off. A feature is on
 * when its support bit is set and its off bit is clear. Create has to run before features can be
 * looked up; without a table, queries answer false.
 */
#include "GameEngine/render/RenderPreferences.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RenderDisplayServices.h"
#include "GameEngine/scene/Scene.h"

namespace {

// The position is the feature's bit number, so the order must match the masks in
// SetSupportDefaults: "brush" is entry 6, mask 0x40, and "lineardepth" entry 8, mask 0x100.
constexpr const char* kFeatureNames[RenderFeatureTable::kFeatureCount] = {
    "normalmap", "shadows", "shadowshq", "dof", "glow", "motionblur", "brush", "lowresalpha", "lineardepth"};

int32_t gQualityLevel = 0;

} // namespace

// ---- Render preferences -------------------------------------------------------------------------------------

RenderPrefs& RenderPrefs::Get() {
    static RenderPrefs prefs;
    return prefs;
}

// An installed hook replaces the broadcast to all scenes; it does not run in addition to it.
void RenderPrefs::RefreshScenes(uint32_t flags) {
    if (spRefreshScenes)
        spRefreshScenes(flags);
    else
        Scene::SetRenderFlagsOnAll(flags);
}

void RenderPrefs::NotifyLights(int32_t level) {
    if (spNotifyLights)
        spNotifyLights(level);
    else
        Scene::MarkLightsChangedOnAll(level);
}

void RenderPrefs::SetLegacyLightLimits(bool value) {
    if (value == mbLegacyLightLimits) return;
    mbLegacyLightLimits = value;
    RefreshScenes(72);
}

void RenderPrefs::SetExtendedSpecular(bool value) {
    if (value == mbExtendedSpecular) return;
    mbExtendedSpecular = value;
    RefreshScenes(72);
}

void RenderPrefs::SetGammaCorrect(bool value) {
    if (value == mbGammaCorrect) return;
    mbGammaCorrect = value;
    NotifyLights(3);
    RefreshScenes(255);
}

void RenderPrefs::Register() {
    RenderPrefs& prefs = Get();
    PropertySet* preferences = RenderDisplayServices::Get().GetPreferences();
    // Without preferences mbRegistered stays false, so a later call can still register.
    if (prefs.mbRegistered || !preferences) return;
    preferences->AddKeyCallback(Symbol("Legacy Light Limits"), NewMethod(&prefs, &RenderPrefs::SetLegacyLightLimits));
    preferences->AddKeyCallback(Symbol("Extended Specular"), NewMethod(&prefs, &RenderPrefs::SetExtendedSpecular));
    preferences->AddKeyCallback(Symbol("Force Load Full Textures"), NewMethod(&prefs, &RenderPrefs::SetForceLoadFullTextures));
    preferences->AddKeyCallback(Symbol("Enable Brush Outline"), NewMethod(&prefs, &RenderPrefs::SetEnableBrushOutline));
    preferences->AddKeyCallback(Symbol("Gamma Correct"), NewMethod(&prefs, &RenderPrefs::SetGammaCorrect));
    // The values the preferences hold now take effect at once.
    preferences->CallAllKeyCallbacks(&prefs);
    prefs.mbRegistered = true;
}

void RenderPrefs::Unregister() {
    RenderPrefs& prefs = Get();
    if (!prefs.mbRegistered) return;
    if (PropertySet* preferences = RenderDisplayServices::Get().GetPreferences()) preferences->RemoveAllKeyCallbacks(&prefs);
    // Cleared even when the preferences are already gone, which lets Register run again.
    prefs.mbRegistered = false;
}

// ---- Render features ----------------------------------------------------------------------------------------

void RenderFeatureTable::SetSupportDefaults(RenderFeatureTable& table) {
    // 0xFF sets bits 0 to 7. 0x9F leaves out bits 5 and 6, "motionblur" and "brush", and nothing
    // here adds "lineardepth" to the second word.
    uint32_t level0 = 0xFF, level1 = 0x9F;
    if (RenderDevice::HasCapability(2)) level0 |= 0x100;  // "lineardepth" needs "INTZ" depth textures
    if (RenderDevice::HasCapability(17)) level1 |= 0x40;  // "brush" needs four targets of any bit depth
    table.mWords[0] |= level0;
    table.mWords[1] |= level1;
}

void RenderFeatureTable::Create() {
    if (spTable) return;
    spTable = EngineNew<RenderFeatureTable>();
    if (!spTable) return;
    for (int32_t i = 0; i < kFeatureCount; ++i) spTable->mNames[i] = Symbol(kFeatureNames[i]);
    SetSupportDefaults(*spTable);
}

void RenderFeatureTable::Destroy() {
    EngineDelete(spTable);
    spTable = nullptr;
}

int32_t RenderFeatureTable::FindFeature(const Symbol& name) {
    if (!spTable) return -1;
    for (int32_t i = 0; i < kFeatureCount; ++i)
        if (spTable->mNames[i] == name) return i;
    return -1;
}

bool IsRenderFeatureEnabled(int32_t bit) {
    RenderFeatureTable* table = RenderFeatureTable::Get();
    // The range check keeps the shifts valid and also absorbs the -1 FindFeature returns for an
    // unknown name.
    if (!table || bit < 0 || bit >= 32) return false;
    const int32_t level = RenderGetCurrentQualityLevel() == 0 ? 0 : 1;
    const bool supported = (table->mWords[level] >> bit) & 1u;
    const bool disabled = (table->mWords[2] >> bit) & 1u;
    return supported && !disabled;
}

// Changes just the off bit, so enabling a feature that lacks its support bit still leaves it off.
// Turning off "brush" sets 0x40 in word 2.
void SetRenderFeatureEnabled(int32_t bit, bool enabled) {
    RenderFeatureTable* table = RenderFeatureTable::Get();
    if (!table || bit < 0 || bit >= 32) return;
    const bool disabled = (table->mWords[2] >> bit) & 1u;
    // Already in the requested state, so the scenes are spared a refresh.
    if (disabled == !enabled) return;
    if (enabled)
        table->mWords[2] &= ~(1u << bit);
    else
        table->mWords[2] |= 1u << bit;
    RenderPrefs::RefreshScenes(255);
}

int32_t RenderGetCurrentQualityLevel() { return gQualityLevel; }

void RenderSetCurrentQualityLevel(int32_t level) { gQualityLevel = level; }
