#include "GameEngine/app/DisplayResolution.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/scene/Scene.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kSizeEpsilonSquared = 0.000001f;

PropertySet* Preferences() {
    Handle<PropertySet>* handle = GameEngine::GetPreferences();
    return handle ? handle->GetObject() : nullptr;
}

// The owner of the render preferences' callbacks, so that they can be removed as one.
struct RenderPreferenceRecord {
    void OnLegacyLightLimits(bool value) { Store(DisplayState::Get().mbLegacyLightLimits, value, 0x48); }
    void OnExtendedSpecular(bool value) { Store(DisplayState::Get().mbExtendedSpecular, value, 0x48); }
    void OnForceLoadFullTextures(bool value) { DisplayState::Get().mbForceLoadFullTextures = value; }
    void OnEnableBrushOutline(bool value) { DisplayState::Get().mbEnableBrushOutline = value; }
    void OnGammaCorrect(bool value) {
        bool& flag = DisplayState::Get().mbGammaCorrect;
        if (flag == value) return;
        flag = value;
        Scene::MarkLightsChangedOnAll(3);
        Scene::SetRenderFlagsOnAll(0xFF);
    }

    static void Store(bool& flag, bool value, uint32_t sceneFlags) {
        if (flag == value) return;
        flag = value;
        Scene::SetRenderFlagsOnAll(sceneFlags);
    }
};

RenderPreferenceRecord gRenderPreferences;

void WritePreference(const char* key, bool value) {
    if (PropertySet* preferences = Preferences()) preferences->SetKeyValue<bool>(Symbol(key), value, true);
}

void WritePreference(const char* key, const Vector2& value) {
    if (PropertySet* preferences = Preferences()) preferences->SetKeyValue<Vector2>(Symbol(key), value, true);
}

float DistanceSquared(const Vector2& a, const Vector2& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

void SetWindowResolution(int32_t width, int32_t height) {
    DisplayState& state = DisplayState::Get();
    state.mWindowWidth = width;
    state.mWindowHeight = height;
    state.mRenderWidth = width;
    state.mRenderHeight = height;
    if (!state.mbAspectRatioLock || width <= 0 || height <= 0) return;
    const float aspect = float(width) / float(height);
    const float target = state.mTargetAspectRatio;
    if (std::fabs(aspect - target) < DisplayState::kAspectTolerance) return;
    if (aspect > target) {
        // Wider than the target: bars left and right.
        state.mRenderWidth = int32_t(float(height) * target);
    } else {
        // Narrower: bars above and below.
        state.mRenderHeight = int32_t(float(width) / target);
    }
}

void SetTargetAspectRatio(float ratio) {
    DisplayState& state = DisplayState::Get();
    if (ratio == state.mTargetAspectRatio) return;
    state.mTargetAspectRatio = ratio;
    state.mbDeviceResetPending = true;
}

void SetAspectRatioLock(bool lock) {
    DisplayState& state = DisplayState::Get();
    if (lock == state.mbAspectRatioLock) return;
    state.mbAspectRatioLock = lock;
    state.mbDeviceResetPending = true;
}

void SetWindowedSize(const Vector2& size) {
    DisplayState& state = DisplayState::Get();
    if (DistanceSquared(size, state.mWindowedSize) < kSizeEpsilonSquared) return;
    state.mWindowedSize = size;
    WritePreference("Window Size", size);
    state.mbDeviceResetPending = true;
}

void SetFullscreenSize(const Vector2& size) {
    DisplayState& state = DisplayState::Get();
    if (DistanceSquared(size, state.mFullscreenSize) < kSizeEpsilonSquared) return;
    state.mFullscreenSize = size;
    WritePreference("Fullscreen Size", size);
    state.mbDeviceResetPending = true;
}

void ToggleWindowed(bool save) {
    DisplayState& state = DisplayState::Get();
    state.mbWindowed = !state.mbWindowed;
    if (save) WritePreference("Windowed", state.mbWindowed);
    if (state.mbWindowed) RenderDevice::ApplyWindowedStyle();
    state.mbDeviceResetPending = true;
}

void SetWindowed(bool windowed) {
    DisplayState& state = DisplayState::Get();
    if (windowed == state.mbWindowed) return;
    state.mbWindowed = windowed;
    WritePreference("Windowed", windowed);
    if (windowed) RenderDevice::ApplyWindowedStyle();
    state.mbDeviceResetPending = true;
}

bool IsWindowed() { return DisplayState::Get().mbWindowed; }

void FindClosestDisplayMode(const DCArray<Vector2>& modes, float& width, float& height) {
    const int32_t wanted[2] = {int32_t(width), int32_t(height)};
    int32_t best[2] = {wanted[0], wanted[1]};
    int64_t bestWidthDifference = 999999, bestHeightDifference = 999999;
    for (const Vector2& mode : modes) {
        const int32_t modeWidth = int32_t(mode.x), modeHeight = int32_t(mode.y);
        const int64_t widthDifference = std::llabs(int64_t(wanted[0]) - modeWidth);
        const int64_t heightDifference = std::llabs(int64_t(wanted[1]) - modeHeight);
        // A nearer width starts the height's comparison afresh.
        if (widthDifference < bestWidthDifference) bestHeightDifference = 999999;
        if (widthDifference <= bestWidthDifference && heightDifference <= bestHeightDifference) {
            bestWidthDifference = widthDifference;
            bestHeightDifference = heightDifference;
            best[0] = modeWidth;
            best[1] = modeHeight;
        }
    }
    width = float(best[0]);
    height = float(best[1]);
}

void FindClosestDisplayMode(float& width, float& height) {
    DCArray<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    FindClosestDisplayMode(modes, width, height);
}

void SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth) {
    RenderDevice::SetViewport(x, y, width, height, minDepth, maxDepth);
}

Color GetClearColor() {
    const DisplayState& state = DisplayState::Get();
    Color color(state.mClearColor[0], state.mClearColor[1], state.mClearColor[2], 1.0f);
    if (state.mbGammaCorrect) color.GammaToLinear();
    return color;
}

void SetRenderFeatureFlag(int32_t bit) { DisplayState::Get().mRenderFeatureFlags |= 1u << (uint32_t(bit) % 32u); }

bool IsRenderFeatureFlagSet(int32_t bit) {
    return (DisplayState::Get().mRenderFeatureFlags & (1u << (uint32_t(bit) % 32u))) != 0;
}

uint32_t DebugColorForKind(int32_t kind) {
    switch (kind) {
    case 0: return 0xFFFFFFFFu;
    case 1:
    case 6: return 0xFFFF00FFu;
    case 2: return 0xFF00FF00u;
    case 5: return 0xFF0000FFu;
    default: return 0xFF000000u;
    }
}

void RegisterRenderPreferenceCallbacks() {
    DisplayState& state = DisplayState::Get();
    PropertySet* preferences = Preferences();
    if (state.mbRenderPreferencesRegistered || !preferences) return;
    RenderPreferenceRecord* record = &gRenderPreferences;
    preferences->AddKeyCallback(Symbol("Legacy Light Limits"), NewMethod(record, &RenderPreferenceRecord::OnLegacyLightLimits));
    preferences->AddKeyCallback(Symbol("Extended Specular"), NewMethod(record, &RenderPreferenceRecord::OnExtendedSpecular));
    preferences->AddKeyCallback(Symbol("Force Load Full Textures"),
                                NewMethod(record, &RenderPreferenceRecord::OnForceLoadFullTextures));
    preferences->AddKeyCallback(Symbol("Enable Brush Outline"),
                                NewMethod(record, &RenderPreferenceRecord::OnEnableBrushOutline));
    preferences->AddKeyCallback(Symbol("Gamma Correct"), NewMethod(record, &RenderPreferenceRecord::OnGammaCorrect));
    preferences->CallAllKeyCallbacks(record);
    state.mbRenderPreferencesRegistered = true;
}

void UnregisterRenderPreferenceCallbacks() {
    DisplayState& state = DisplayState::Get();
    PropertySet* preferences = Preferences();
    if (state.mbRenderPreferencesRegistered && preferences) preferences->RemoveAllKeyCallbacks(&gRenderPreferences);
    state.mbRenderPreferencesRegistered = false;
}

void SetClearColorFromPreference(const Color& color) {
    DisplayState& state = DisplayState::Get();
    state.mClearColor[0] = color.r;
    state.mClearColor[1] = color.g;
    state.mClearColor[2] = color.b;
}

void SetTextureQualityFromPreference(int32_t quality) {
    DisplayState& state = DisplayState::Get();
    if (quality == state.mTextureQuality) return;
    state.mTextureQuality = quality;
    // Textures not in use reload at the new quality.
    if (ObjectCache::Get()) ObjectCache::UnloadUnused(TypeDescriptionOf<RxTexture>());
}

void RenderEnable(bool enable) { DisplayState::Get().mbRenderingEnabled = enable; }

bool RenderIsRendering() { return DisplayState::Get().mbRenderingEnabled && GameEngine::GetRenderSkipCount() <= 0; }

bool SubmitRenderFrame() {
    DisplayState& state = DisplayState::Get();
    if (state.mbDeviceResetPending) {
        ++state.mRenderedFrames;
        RenderDevice::ResetIfPending();
        // A reset that could not be made is not asked for again every frame.
        state.mbDeviceResetPending = false;
        return true;
    }
    if (!state.mbRenderingEnabled) return false;
    if (const int32_t skip = GameEngine::GetRenderSkipCount(); skip > 0) {
        GameEngine::SetRenderSkipCount(skip - 1);
        RenderFrameManager::SubmitIdleFrame();
        return false;
    }
    if (state.mRenderReentry++ != 0) {
        --state.mRenderReentry;
        return false;
    }
    bool rendered = false;
    if (GameWindow* window = GameWindow::Get()) {
        // There are no scenes to draw yet: the frame is the cleared window with the modes' overlay.
        window->RenderModeOverlay(nullptr);
        rendered = RenderDevice::PresentFrame();
        ++state.mRenderedFrames;
        EngineCounters::AdvanceCacheGeneration();
    }
    --state.mRenderReentry;
    GameEngine::SetRenderSkipCount(0);
    return rendered;
}
