/*
 * Holds the display settings in the shared DisplayState and submits the frames drawn under them. A
 * change of size, windowed mode or aspect ratio is recorded and raises mbDeviceResetPending; the
 * next SubmitRenderFrame then spends its turn on the device reset instead of drawing. The render
 * device reaches the same state, the game window and the preferences through the installed
 * ShellRenderDisplayServices. Its back buffer size arrives in SetWindowResolution, which derives
 * the letterboxed render size. DrawTextureFullscreen stands apart: it builds and submits a frame
 * of its own, without SubmitRenderFrame's checks.
 */
#include "GameEngine/app/DisplayResolution.h"

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderDisplayServices.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/SceneFrameBuild.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <cmath>
#include <cstdlib>

namespace {

// The square of 0.001, compared with squared distances to spare a square root: sizes less than a
// thousandth apart count as equal.
constexpr float kSizeEpsilonSquared = 0.000001f;

// Null when there is no preferences handle or when the handle gives no object.
PropertySet* Preferences() {
    Handle<PropertySet>* handle = GameEngine::GetPreferences();
    return handle ? handle->GetObject() : nullptr;
}

void WritePreference(const char* key, bool value) {
    // Without preferences the write is dropped silently, while the caller's change to the display
    // state still stands.
    if (PropertySet* preferences = Preferences()) preferences->SetKeyValue<bool>(Symbol(key), value, true);
}

void WritePreference(const char* key, const Vector2& value) {
    if (PropertySet* preferences = Preferences()) preferences->SetKeyValue<Vector2>(Symbol(key), value, true);
}

float DistanceSquared(const Vector2& a, const Vector2& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The render device's view of the display state, the game window and the preferences.
class ShellRenderDisplayServices final : public RenderDisplayServices {
public:
    PropertySet* GetPreferences() override { return Preferences(); }
    Window* GetGameWindow() override {
        GameWindow* window = GameWindow::Get();
        return window ? window->GetHandle() : nullptr;
    }
    bool IsWindowed() const override { return DisplayState::Get().mbWindowed; }
    Vector2 GetWindowSize() const override { return DisplayState::Get().mWindowedSize; }
    Vector2 GetFullscreenSize() const override { return DisplayState::Get().mFullscreenSize; }
    void SetDisplay(bool windowed, const Vector2& windowSize, const Vector2& fullscreenSize) override {
        // Writes the state directly. SetWindowed and the size setters would also write preferences
        // and ask for another device reset.
        DisplayState& state = DisplayState::Get();
        state.mbWindowed = windowed;
        state.mWindowedSize = windowSize;
        state.mFullscreenSize = fullscreenSize;
    }
    bool IsResetRequested() const override { return DisplayState::Get().mbDeviceResetPending; }
    void SetResetRequested(bool requested) override { DisplayState::Get().mbDeviceResetPending = requested; }
    void SetBackBufferSize(int32_t width, int32_t height) override { SetWindowResolution(width, height); }
    void GetRenderArea(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override {
        RenderViewportOffsetGet(x, y);
        RenderResolutionGet(width, height);
    }
    void ChooseClosestDisplayMode(float& width, float& height) override { FindClosestDisplayMode(width, height); }
    void ClampWindowSize(int32_t& width, int32_t& height) override {
        // Without a window the size passes through unclamped.
        if (GameWindow* window = GameWindow::Get(); window && window->GetHandle()) window->ClampClientSize(width, height);
    }
    void RestoreWindow(int32_t width, int32_t height) override {
        GameWindow* gameWindow = GameWindow::Get();
        Window* window = gameWindow ? gameWindow->GetHandle() : nullptr;
        if (!window) return;
        window->SetFullscreen(false, 0, 0);
        // Sized first, so that the place is kept on a display at the size the window will have.
        window->SetClientSize(width, height);
        gameWindow->RestoreWindowPosition();
    }
    void OnBackgroundColor(const Color& color) override { SetClearColorFromPreference(color); }
    // Goes through the ordinary setter, so a value the state already holds ends there without a
    // reset.
    void OnWindowedPreference(bool windowed) override { SetWindowed(windowed); }
    void OnFullscreenSizePreference(const Vector2& size) override { SetFullscreenSize(size); }
    void ReleaseCursorTextures() override {
        // Only the textures are emptied. The property handles stay, so ApplyProperties can bring a
        // texture back later.
        for (int32_t i = 0; i < CursorGetCount(); ++i)
            if (Cursor* cursor = CursorGet(i)) cursor->SetTexture(Handle<RxTexture>());
    }
};

// Has no data of its own: each call looks up the state, window or preferences afresh, so it can be
// installed before the game window exists.
ShellRenderDisplayServices gRenderDisplayServices;

} // namespace

void SetWindowResolution(int32_t width, int32_t height) {
    DisplayState& state = DisplayState::Get();
    state.mWindowWidth = width;
    state.mWindowHeight = height;
    // The render size starts as the full window and stays so when the lock is off, when the aspect
    // is within the tolerance, or when a side is zero or negative, which also keeps the divisions
    // below from a zero height.
    state.mRenderWidth = width;
    state.mRenderHeight = height;
    if (!state.mbAspectRatioLock || width <= 0 || height <= 0) return;
    const float aspect = float(width) / float(height);
    const float target = state.mTargetAspectRatio;
    if (std::fabs(aspect - target) < DisplayState::kAspectTolerance) return;
    // With a target of 1.5, a 1920x1080 window (about 1.78) keeps its height and renders 1620
    // wide, leaving 300 pixels for the bars. A 1200x1000 window (1.2) keeps its width and renders
    // 800 high. Fractions are cut off.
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
    // The render size is not worked out again here; it follows at the next SetWindowResolution.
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
    // Returning early keeps a repeated or barely different size from costing a device reset.
    if (DistanceSquared(size, state.mWindowedSize) < kSizeEpsilonSquared) return;
    state.mWindowedSize = size;
    WritePreference("Window Size", size);
    state.mbDeviceResetPending = true;
}

void SetFullscreenSize(const Vector2& size) {
    DisplayState& state = DisplayState::Get();
    if (DistanceSquared(size, state.mFullscreenSize) < kSizeEpsilonSquared) return;
    // Changed before the preference is written, so a preference callback coming back through
    // OnFullscreenSizePreference finds the sizes equal and stops.
    state.mFullscreenSize = size;
    WritePreference("Fullscreen Size", size);
    state.mbDeviceResetPending = true;
}

void ToggleWindowed(bool save) {
    DisplayState& state = DisplayState::Get();
    state.mbWindowed = !state.mbWindowed;
    // Without save the preference keeps its old value, so the switch holds only in the display
    // state.
    if (save) WritePreference("Windowed", state.mbWindowed);
    // The window style is set at once only on the way to windowed mode; the way to fullscreen just
    // asks for the reset.
    if (state.mbWindowed) RenderDevice::SetWindowedStyle();
    state.mbDeviceResetPending = true;
}

void SetWindowed(bool windowed) {
    DisplayState& state = DisplayState::Get();
    if (windowed == state.mbWindowed) return;
    // As with the sizes, the state goes first so that OnWindowedPreference cannot loop back into
    // another change.
    state.mbWindowed = windowed;
    WritePreference("Windowed", windowed);
    if (windowed) RenderDevice::SetWindowedStyle();
    state.mbDeviceResetPending = true;
}

bool IsWindowed() { return DisplayState::Get().mbWindowed; }

void FindClosestDisplayMode(const DCArray<Vector2>& modes, float& width, float& height) {
    // The starting best is the wanted size itself, so an empty mode list gives it back, cut to
    // whole numbers.
    const int32_t wanted[2] = {int32_t(width), int32_t(height)};
    int32_t best[2] = {wanted[0], wanted[1]};
    int64_t bestWidthDifference = 999999, bestHeightDifference = 999999;
    for (const Vector2& mode : modes) {
        const int32_t modeWidth = int32_t(mode.x), modeHeight = int32_t(mode.y);
        const int64_t widthDifference = std::llabs(int64_t(wanted[0]) - modeWidth);
        const int64_t heightDifference = std::llabs(int64_t(wanted[1]) - modeHeight);
        // A nearer width starts the height's comparison afresh.
        if (widthDifference < bestWidthDifference) bestHeightDifference = 999999;
        // Width counts before height. For a wanted 1300x700, 1024x700 is taken first (276 and 0
        // off), then 1280x1024 replaces it (20 and 324 off), because its nearer width has reset
        // the height difference. Equal differences are accepted too, so of two modes equally far
        // off the later one wins.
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
    Viewport viewport;
    // Viewport::Set takes the size before the position, the reverse of this function's own
    // parameters. The casts drop fractions.
    viewport.Set(int32_t(width), int32_t(height), int32_t(x), int32_t(y), minDepth, maxDepth);
    RenderDevice::SetViewport(viewport);
}

Color GetClearColor() {
    const DisplayState& state = DisplayState::Get();
    // The state stores three components, so alpha is fixed at 1. The gamma conversion works on
    // this copy and leaves the stored colour alone, so repeated calls do not convert it twice.
    Color color(state.mClearColor[0], state.mClearColor[1], state.mClearColor[2], 1.0f);
    if (RenderPrefs::Get().mbGammaCorrect) color.GammaToLinear();
    return color;
}

void SetRenderFeatureFlag(int32_t bit) { RenderDevice::SetCapability(bit); }

bool IsRenderFeatureFlagSet(int32_t bit) { return RenderDevice::HasCapability(bit); }

uint32_t DebugColorForKind(int32_t kind) {
    // Kinds 3 and 4 have no case of their own and get the default, as does a negative or unknown
    // kind.
    switch (kind) {
    case 0: return 0xFFFFFFFFu;
    case 1:
    case 6: return 0xFFFF00FFu;
    case 2: return 0xFF00FF00u;
    case 5: return 0xFF0000FFu;
    default: return 0xFF000000u;
    }
}

void InstallRenderDisplayServices() { RenderDisplayServices::Install(&gRenderDisplayServices); }

void RemoveRenderDisplayServices() { RenderDisplayServices::Install(nullptr); }

void SetClearColorFromPreference(const Color& color) {
    DisplayState& state = DisplayState::Get();
    // Alpha is not kept. No device reset is needed, as GetClearColor reads these values each time
    // it is called.
    state.mClearColor[0] = color.r;
    state.mClearColor[1] = color.g;
    state.mClearColor[2] = color.b;
}

void RenderEnable(bool enable) { DisplayState::Get().mbRenderingEnabled = enable; }

// Leaves out a pending reset and the device's readiness, so true does not promise that the next
// SubmitRenderFrame draws.
bool RenderIsRendering() { return DisplayState::Get().mbRenderingEnabled && GameEngine::GetRenderSkipCount() <= 0; }

namespace {

// Draws the game window's mode overlay (the cursors) where the overlay pass runs.
class ModeOverlayEffect final : public RxEffect {
public:
    explicit ModeOverlayEffect(GameWindow* window) : mpWindow(window) {}
    void Draw(const RenderInst&, RenderExecutionState&) override { mpWindow->RenderModeOverlay(nullptr); }

private:
    // Not owned: the window has to outlive the drawing of the graph that holds this effect.
    GameWindow* mpWindow;
};

// The window's overlay (the cursors) over everything the frame draws.
void AddWindowOverlay(void* user, RenderFrameGraph& graph, RenderTargetTable& targets, bool sceneDrawn) {
    // The user pointer is the window that RenderAllScenes passes along with this callback.
    GameWindow* window = static_cast<GameWindow*>(user);
    if (!window) return;
    RenderScene* overlayScene = graph.NewScene();
    if (!overlayScene) return;
    overlayScene->SetName("Overlay");
    RenderViewDesc desc;
    RenderView* view = graph.AddView(overlayScene, desc);
    if (!view) return;
    RenderPassDesc pass;
    pass.mbBackBuffer = true;
    pass.mPassIndex = 4;
    // With no scene drawn the overlay pass clears the window to its background.
    pass.mbClearColor = pass.mbClearDepth = pass.mbClearStencil = !sceneDrawn;
    if (RenderPass* overlay = view->AddPass(pass, targets)) {
        RenderInst* inst = overlay->AllocRenderInst();
        // The effect lives in the graph's heap, so there is nothing to delete here.
        if (inst) inst->mpEffect = graph.GetHeap().New<ModeOverlayEffect>(window);
        CursorDrawAll(*view);
    }
}

} // namespace

bool RenderAllScenes(GameWindow* window) {
    bool built = false;
    // The overload reports through the last argument whether a frame was built; on false
    // SubmitRenderFrame draws a plain one itself.
    RenderAllScenes(&AddWindowOverlay, window, &built);
    return built;
}

namespace {

// Points only at string literals, so it never needs freeing. Null means the last SubmitRenderFrame
// call drew a frame, or that none has run yet.
const char* gSkipReason = nullptr;

} // namespace

const char* LastRenderFrameSkipReason() { return gSkipReason; }

bool SubmitRenderFrame() {
    DisplayState& state = DisplayState::Get();
    gSkipReason = nullptr;
    // Tested first, so a reset goes ahead even while rendering is off or frames are being skipped.
    // It counts as a rendered frame and answers true although nothing is drawn, and it uses up
    // none of the skip count.
    if (state.mbDeviceResetPending) {
        ++state.mRenderedFrames;
        gSkipReason = "the device was reset in its place";
        // A reset that failed stays asked for and is tried again at the next frame.
        RenderDevice::ResetIfRequested();
        return true;
    }
    if (!state.mbRenderingEnabled) {
        gSkipReason = "rendering was switched off";
        return false;
    }
    if (const int32_t skip = GameEngine::GetRenderSkipCount(); skip > 0) {
        gSkipReason = "the game asked for frames without drawing";
        // A count of 3 makes three calls submit idle frames, going to 2, 1 and 0, and the fourth
        // call draws.
        GameEngine::SetRenderSkipCount(skip - 1);
        RenderFrameManager::SubmitIdleFrame();
        return false;
    }
    // The test sees the value before the increment: the outer call finds 0 and goes on, while a
    // call made during drawing finds 1, takes its own increment back and leaves. Each path past
    // this point has to reach the matching decrement below.
    if (state.mRenderReentry++ != 0) {
        --state.mRenderReentry;
        gSkipReason = "a frame was already being drawn";
        return false;
    }
    // A loading call a script cleared stops at the first frame that is really drawn.
    ObjectCache::ApplyPendingLoadingCall();
    bool rendered = false;
    GameWindow* window = GameWindow::Get();
    if (window && window->GetHandle() && RenderDevice::IsReady()) {
        if (!RenderAllScenes(window)) {
            // Without a frame manager the frame is drawn here: the back buffer cleared to the background
            // colour, with the modes' overlay.
            RenderClearParams clear;
            clear.mColor = GetClearColor();
            clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
            RenderDevice::BeginScene();
            RenderDevice::SetBackBufferTarget(clear);
            window->RenderModeOverlay(nullptr);
            RenderDevice::EndScene();
            RenderDevice::Present(uint32_t(GameEngine::GetFrameClock().GetFrameNumber()));
        }
        // Set for both ways of drawing, the frame graph and the plain cleared frame.
        rendered = true;
        ++state.mRenderedFrames;
        // Moves on only with drawn frames; idle, refused and reset frames leave the cache
        // generation where it was.
        EngineCounters::AdvanceCacheGeneration();
    } else {
        gSkipReason = "the window or the device was not ready";
    }
    --state.mRenderReentry;
    // The count is zero or less on reaching the drawing part, so this clears a negative value, and
    // also a count requested while the frame was being drawn.
    GameEngine::SetRenderSkipCount(0);
    return rendered;
}

bool DrawTextureFullscreen(const Handle<RxTexture>& texture) {
    static bool sbDrawing = false;
    // Other threads are turned away before the flag is read, so a plain static is enough. On the
    // main thread the flag stops a call made from within this one, for example while the frame is
    // being submitted.
    if (!IsMainThread() || sbDrawing) return false;
    sbDrawing = true;
    bool drawn = false;
    RxTexture* object = texture.IsEmpty() ? nullptr : texture.GetObject();
    // With no texture to show an idle frame is still submitted, and the answer is false.
    if (!object) {
        RenderFrameManager::SubmitIdleFrame();
    } else if (RenderFrameManager::BeginFrameGraph()) {
        RenderFrameGraph* graph = RenderFrameManager::CurrentSceneList();
        RenderTargetTable* targets = graph->NewTargetTable();
        // A failed target table leads to a null scene, which skips all the drawing but not the
        // closing steps below.
        RenderScene* scene = targets ? graph->NewScene() : nullptr;
        if (scene) {
            scene->SetName("Fullscreen Texture");
            RenderViewDesc desc;
            if (RenderView* view = graph->AddView(scene, desc)) {
                RenderPassDesc pass;
                pass.mbBackBuffer = true;
                pass.mbClearColor = pass.mbClearDepth = pass.mbClearStencil = true;
                if (RenderPass* fullscreen = view->AddPass(pass, *targets)) {
                    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                    // The answer is true only if this draw was really added; a frame submitted
                    // without it still answers false.
                    drawn = DebugDraw::DrawFullscreenTexture(*fullscreen, object, white, false, false) != nullptr;
                    // A save may run while the screen shows the texture.
                    if (SaveIndicator* indicator = SaveLoadManager::GetSaveIndicator()) indicator->Draw(fullscreen);
                }
            }
        }
        // Once BeginFrameGraph has succeeded the frame has to be closed and submitted even if
        // nothing could be built. Only Finish depends on the target table.
        if (targets) graph->Finish(targets);
        DynamicDrawPool::EndFrame();
        RenderFrameManager::ClearCurrentFrameFlag();
        RenderFrameManager::SubmitFrame();
    }
    // Every path past the guard comes through here. An early return added above would leave the
    // flag set and make all later calls fail.
    sbDrawing = false;
    return drawn;
}
