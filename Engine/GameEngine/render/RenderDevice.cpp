#include "GameEngine/render/RenderDevice.h"

#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "Host/window/Window.h"

#include <algorithm>
#include <climits>

namespace {

constexpr const char* kChannel = "Display";

PropertySet* Preferences() {
    Handle<PropertySet>* handle = GameEngine::GetPreferences();
    return handle ? handle->GetObject() : nullptr;
}

int32_t WholePixels(float value) {
    if (!(value > 0.0f)) return 0;
    return value >= float(INT32_MAX) ? INT32_MAX : int32_t(value);
}

// The owner of the device's preference callbacks, so that they can be removed as one.
struct DevicePreferenceRecord {
    void OnBackgroundColor(const Color& color) { SetClearColorFromPreference(color); }
    void OnFullscreenSize(const Vector2& size) { SetFullscreenSize(size); }
    void OnTextureQuality(int32_t quality) { SetTextureQualityFromPreference(quality); }
};

DevicePreferenceRecord gDevicePreferences;

} // namespace

void RenderDevice::RegisterPreferenceCallbacks() {
    PropertySet* preferences = Preferences();
    if (!preferences) return;
    // Each creation registers them; the ones of an earlier creation go first.
    preferences->RemoveAllKeyCallbacks(&gDevicePreferences);
    preferences->AddKeyCallback(Symbol("Background Color"),
                                NewMethod(&gDevicePreferences, &DevicePreferenceRecord::OnBackgroundColor));
    preferences->AddKeyCallback(Symbol("Fullscreen Size"),
                                NewMethod(&gDevicePreferences, &DevicePreferenceRecord::OnFullscreenSize));
    preferences->AddKeyCallback(Symbol("Texture Quality"),
                                NewMethod(&gDevicePreferences, &DevicePreferenceRecord::OnTextureQuality));
    preferences->CallAllKeyCallbacks(&gDevicePreferences);
    sbCallbacksRegistered = true;
}

bool RenderDevice::Create(Window* window) {
    if (!window) return false;
    spWindow = window;
    DisplayState& state = DisplayState::Get();
    PropertySet* preferences = Preferences();
    GameWindow* gameWindow = GameWindow::Get();
    if (gameWindow && gameWindow->GetHandle() != window) gameWindow = nullptr;

    if (preferences) {
        Vector2 size;
        if (preferences->GetKeyValue<Vector2>(Symbol("Window Size"), size, PropertySet::eWithParents))
            state.mWindowedSize = size;
        if (preferences->GetKeyValue<Vector2>(Symbol("Fullscreen Size"), size, PropertySet::eWithParents))
            state.mFullscreenSize = size;
        bool windowed = false;
        if (preferences->GetKeyValue<bool>(Symbol("Windowed"), windowed, PropertySet::eWithParents))
            state.mbWindowed = windowed;
    }
    // A windowed size from another desktop is kept within this one's displays.
    if (gameWindow) {
        int32_t width = WholePixels(state.mWindowedSize.x), height = WholePixels(state.mWindowedSize.y);
        gameWindow->ClampClientSize(width, height);
        state.mWindowedSize = Vector2(float(width), float(height));
    }

    if (!state.mbWindowed) {
        DCArray<Vector2> modes;
        GetDisplayModes(modes);
        const int32_t wantedWidth = WholePixels(state.mFullscreenSize.x);
        const int32_t wantedHeight = WholePixels(state.mFullscreenSize.y);
        const bool supported = std::any_of(modes.begin(), modes.end(), [&](const Vector2& mode) {
            return int32_t(mode.x) == wantedWidth && int32_t(mode.y) == wantedHeight;
        });
        if (!supported && modes.GetSize() > 0) {
            float width = state.mFullscreenSize.x, height = state.mFullscreenSize.y;
            FindClosestDisplayMode(modes, width, height);
            state.mWindowedSize = Vector2(800.0f, 450.0f);
            state.mFullscreenSize = Vector2(width, height);
            if (preferences) {
                preferences->SetKeyValue<Vector2>(Symbol("Window Size"), state.mWindowedSize, true);
                preferences->SetKeyValue<Vector2>(Symbol("Fullscreen Size"), state.mFullscreenSize, true);
            }
        }
    }

    const Vector2 size = state.mbWindowed ? state.mWindowedSize : state.mFullscreenSize;
    const int32_t width = WholePixels(size.x), height = WholePixels(size.y);
    SetWindowResolution(width, height);
    if (state.mbWindowed) {
        window->SetFullscreen(false, 0, 0);
        // Sized first, so that the place is kept on a display at the size the window will have.
        window->SetClientSize(width, height);
        if (gameWindow) gameWindow->RestoreWindowPosition();
    } else {
        ApplyFullscreenStyle();
    }
    if (window->IsVisible()) window->Raise();
    state.mbDeviceResetPending = false;
    RegisterPreferenceCallbacks();
    if (window->IsVisible()) {
        sbModeUntold = false;
        TellMode(state.mbWindowed, width, height);
    } else {
        sbModeUntold = true;
        sbUntoldWindowed = state.mbWindowed;
        sUntoldWidth = width;
        sUntoldHeight = height;
    }
    return true;
}

void RenderDevice::TellMode(bool windowed, int32_t width, int32_t height) {
    ConsoleMessage(0, kChannel, windowed ? "Windowed, %d x %d" : "Full screen, %d x %d", int(width), int(height));
}

void RenderDevice::TellModeOnShow() {
    if (!sbModeUntold) return;
    sbModeUntold = false;
    TellMode(sbUntoldWindowed, sUntoldWidth, sUntoldHeight);
}

bool RenderDevice::ResetIfPending() {
    DisplayState& state = DisplayState::Get();
    if (!state.mbDeviceResetPending) return false;
    GameWindow* gameWindow = GameWindow::Get();
    Window* window = gameWindow ? gameWindow->GetHandle() : nullptr;
    if (!window && spWindow && spWindow->Exists()) window = spWindow;
    if (!window) {
        state.mbDeviceResetPending = false;
        return false;
    }
    return Create(window);
}

void RenderDevice::Destroy() {
    sbModeUntold = false;
    if (sbCallbacksRegistered)
        if (PropertySet* preferences = Preferences()) preferences->RemoveAllKeyCallbacks(&gDevicePreferences);
    sbCallbacksRegistered = false;
    spWindow = nullptr;
    std::fill(std::begin(sViewport), std::end(sViewport), 0.0f);
}

void RenderDevice::GetDisplayModes(DCArray<Vector2>& modes) {
    modes.Clear();
    Window* window = spWindow;
    if (GameWindow* gameWindow = GameWindow::Get(); gameWindow && gameWindow->GetHandle())
        window = gameWindow->GetHandle();
    if (!window || !window->Exists()) return;
    for (const WindowDisplayMode& mode : window->GetDisplayModes())
        modes.Push(Vector2(float(mode.mWidth), float(mode.mHeight)));
}

void RenderDevice::ApplyWindowedStyle() {
    if (spWindow && spWindow->Exists()) spWindow->SetFullscreen(false, 0, 0);
}

void RenderDevice::ApplyFullscreenStyle() {
    if (!spWindow || !spWindow->Exists()) return;
    const DisplayState& state = DisplayState::Get();
    spWindow->SetFullscreen(true, WholePixels(state.mFullscreenSize.x), WholePixels(state.mFullscreenSize.y));
}

bool RenderDevice::PresentFrame() {
    if (!spWindow || !spWindow->Exists()) return false;
    const Color color = GetClearColor();
    spWindow->PresentClear(color.r, color.g, color.b);
    return true;
}

void RenderDevice::SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth) {
    const float values[6] = {width, height, x, y, minDepth, maxDepth};
    if (std::equal(std::begin(values), std::end(values), std::begin(sViewport))) return;
    std::copy(std::begin(values), std::end(values), std::begin(sViewport));
}

void RenderDevice::GetViewport(float values[6]) { std::copy(std::begin(sViewport), std::end(sViewport), values); }

void RenderTargetSet::Init(RxRenderTarget* first, int32_t index) {
    for (RenderTargetSlot& slot : mSlots) slot = RenderTargetSlot();
    mDepth = RenderTargetSlot();
    mSlots[0].mpTarget = first;
    mSlots[0].mIndex = first ? index : 0;
    mWidth = first ? first->mWidth : 0;
    mHeight = first ? first->mHeight : 0;
}

// Described for the array of stack entries: a name, a size and the lifetime functions, no members.
void MetaTypeSetUp<RenderDevice::RenderTargetStackEntry>::Describe(
    MetaTypeBuilder<RenderDevice::RenderTargetStackEntry>&) {}
