/*
 * Wraps the one native game window: creates it, keeps its size and place within the displays,
 * answers coordinate and picking questions, and sorts its events. Create builds the host window,
 * and the constructor registers the object in spInstance, which the static functions consult.
 * Events enter through ProcessEvent, which handles closing, activation, sizing and system keys
 * itself and hands the rest to the mode in mpMessageMap. Position, size and title are read from
 * the engine's preferences, and the end of a user's move writes position and size back. The native
 * window may go before this object does, so most methods ask GetHandle first.
 */
#include "GameEngine/app/GameWindow.h"

#include "GameEngine/render/RenderDevice.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindowModes.h"
#include "GameEngine/app/Joystick.h"
#include "GameEngine/app/RawInput.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Selectable.h"

#include <algorithm>
#include <cassert>
#include <climits>

namespace {

// Compared with the key of a system-key event in OnSysKeyDown.
constexpr int32_t kVirtualKeyReturn = 13;
constexpr int32_t kVirtualKeyF4 = 115;
// These names are used both to read and to write the preferences, so changing one leaves values
// saved under the old name unread.
const char* const kWindowSizeKey = "Window Size";
const char* const kWindowPositionKey = "Game Window Position";
const char* const kWindowNameKey = "Game Window Name";

// Null either when the engine has no preferences handle or when the handle yields no object;
// callers must test for it and then fall back to defaults or do nothing.
PropertySet* WindowPreferences() {
    Handle<PropertySet>* handle = GameEngine::GetPreferences();
    return handle ? handle->GetObject() : nullptr;
}

// A float size to whole pixels, truncated; what is not a number or is out of range becomes 0.
int32_t WholePixels(float value) {
    // Written as a negated comparison because every comparison with NaN is false: NaN, zero and
    // negative values all leave here with 0.
    if (!(value > 0.0f)) return 0;
    // INT32_MAX has no exact float and rounds up to 2147483648, so this test catches every value
    // the cast could not hold. The next smaller float, 2147483520, still fits. For ordinary sizes
    // 1024.9 becomes 1024.
    return value >= float(INT32_MAX) ? INT32_MAX : int32_t(value);
}

// Zero for a point inside. The right and bottom edges are exclusive, hence the + 1: with a
// rectangle from 0 to 1920, x = 1919 gives 0, x = 1920 gives 1 and x = -5 gives 5. The arithmetic
// is 64-bit because the square of 50000 pixels already exceeds a 32-bit integer.
int64_t DistanceSquaredToRect(int64_t x, int64_t y, const WindowRect& rect) {
    const int64_t dx = x < rect.mLeft ? rect.mLeft - x : (x >= rect.mRight ? x - rect.mRight + 1 : 0);
    const int64_t dy = y < rect.mTop ? rect.mTop - y : (y >= rect.mBottom ? y - rect.mBottom + 1 : 0);
    return dx * dx + dy * dy;
}

} // namespace

GameWindow::GameWindow(std::unique_ptr<Window> window) : mpWindow(std::move(window)) {
    // The check exists only in builds with assertions; without them a second object would take
    // over spInstance.
    assert(!spInstance && "one game window at a time");
    spInstance = this;
    // The instance pointer and the client rectangle are set before the mode is entered, so code
    // run by Enter can already reach the window through Get and read its size.
    RefreshClientRect();
    mpModes = std::make_unique<GameWindow_GameMode>();
    // A plain pointer into the object mpModes owns; it must be cleared whenever mpModes is reset.
    mpMessageMap = mpModes.get();
    mpMessageMap->Enter();
}

GameWindow::~GameWindow() {
    // The render device lets go of the window while it still exists; mpWindow itself is freed only
    // after this body, with the other members.
    RenderDevice::ForgetWindow(mpWindow.get());
    mpMessageMap = nullptr;
    mpModes.reset();
    // Cleared last, so Get still answers while the mode object is being destroyed. An object that
    // is not the registered one leaves the pointer alone.
    if (spInstance == this) spInstance = nullptr;
}

std::unique_ptr<GameWindow> GameWindow::Create(Window::eBackend backend, uint32_t closeAfterFrames, std::string* error,
                                               bool openGL) {
    Window::Settings settings;
    settings.mbOpenGL = openGL;
    settings.mTitle = kInitialTitle;
    settings.mX = kInitialLeft;
    settings.mY = kInitialTop;
    settings.mWidth = kInitialWidth;
    settings.mHeight = kInitialHeight;
    settings.mCloseAfterFrames = closeAfterFrames;
    std::unique_ptr<Window> window = Window::Create(backend, settings, error);
    // Nothing has been registered yet at this point, so after a failure Get answers as it did
    // before the call.
    if (!window) return nullptr;
    auto gameWindow = std::make_unique<GameWindow>(std::move(window));
    gameWindow->UpdateTitle();
    // A size the preferences do not hold leaves the window at its first size.
    if (PropertySet* preferences = WindowPreferences()) {
        Vector2 size;
        if (preferences->GetKeyValue<Vector2>(Symbol(kWindowSizeKey), size, PropertySet::eWithParents)) {
            int32_t width = WholePixels(size.x), height = WholePixels(size.y);
            // The stored size may come from a larger display or hold nonsense. WholePixels turns a
            // bad number into 0 and the clamp raises that to kMinClientSize, so the window is
            // never asked for an empty client area.
            gameWindow->ClampClientSize(width, height);
            gameWindow->SetClientSize(width, height);
        }
    }
    return gameWindow;
}

// ---- The native window --------------------------------------------------------------------------------------

Window* GameWindow::GetHandle() const { return mpWindow && mpWindow->Exists() ? mpWindow.get() : nullptr; }

// The GetHandle test comes first because it also proves mpWindow is not null before it is
// dereferenced.
bool GameWindow::IsActive() const { return GetHandle() && mpWindow->IsActive(); }

bool GameWindow::IsVisible() const { return GetHandle() && mpWindow->IsVisible(); }

void GameWindow::Show(int32_t showCommand) {
    Window* window = GetHandle();
    if (!window) return;
    if (showCommand == 0) {
        window->Hide();
        return;
    }
    window->Show();
    // Told only after the window has been shown; hiding returns earlier and tells the device
    // nothing.
    RenderDevice::TellModeOnShow();
}

void GameWindow::Destroy() {
    if (!mpWindow) return;
    // The render device stops presenting to the window first: its drawing context must not go with it.
    RenderDevice::ForgetWindow(mpWindow.get());
    // mpWindow is kept, so GetWindow still answers the object while GetHandle turns null once the
    // window no longer exists.
    mpWindow->Destroy();
}

void GameWindow::SetFocus() {
    if (Window* window = GetHandle()) window->Raise();
}

void GameWindow::SetWindowPosition(int32_t x, int32_t y) {
    if (Window* window = GetHandle()) window->SetPosition(x, y);
}

WindowPoint GameWindow::GetWindowPosition() const {
    const WindowRect rect = GetWindowRect();
    return {rect.mLeft, rect.mTop};
}

WindowRect GameWindow::GetWindowRect() const {
    Window* window = GetHandle();
    return window ? window->GetWindowRect() : WindowRect{};
}

bool GameWindow::SetClientSize(int32_t width, int32_t height) {
    Window* window = GetHandle();
    return window && window->SetClientSize(width, height);
}

void GameWindow::UpdateTitle() {
    if (Window* window = GetHandle()) window->SetTitle(GetWindowName().c_str());
}

void GameWindow::SetCapture(bool capture) {
    if (Window* window = GetHandle()) window->SetCapture(capture);
}

WindowRect GameWindow::GetClientRect() const {
    // Full screen takes its size from the display state instead of the cache, so mClientRect may
    // hold a different size in that mode.
    if (IsWindowed()) return mClientRect;
    const DisplayState& display = DisplayState::Get();
    return {0, 0, WholePixels(display.mFullscreenSize.x), WholePixels(display.mFullscreenSize.y)};
}

void GameWindow::RefreshClientRect() {
    // Without a native window the cached size becomes 0 by 0.
    int32_t width = 0, height = 0;
    if (GetHandle()) mpWindow->GetClientSize(width, height);
    mClientRect = {0, 0, width, height};
}

// ---- Sizes and places within the displays -------------------------------------------------------------------

void GameWindow::ClampClientSize(int32_t& width, int32_t& height) const {
    // With no native window or no reported display there is no upper limit, and only the minimum
    // applies.
    int32_t maxWidth = INT32_MAX, maxHeight = INT32_MAX;
    if (Window* window = GetHandle()) {
        const std::vector<WindowRect> displays = window->GetDisplayBounds();
        if (!displays.empty()) {
            // Starting from the minimum keeps the upper bound from falling below the lower one,
            // which std::clamp requires. Width and height are maximised separately: displays of
            // 1920 x 1080 and 1080 x 1920 allow 1920 x 1920.
            maxWidth = maxHeight = kMinClientSize;
            for (const WindowRect& display : displays) {
                maxWidth = std::max(maxWidth, display.Width());
                maxHeight = std::max(maxHeight, display.Height());
            }
        }
    }
    width = std::clamp(width, kMinClientSize, maxWidth);
    height = std::clamp(height, kMinClientSize, maxHeight);
}

void GameWindow::ClampWindowPosition(int32_t& x, int32_t& y, int32_t width, int32_t height) const {
    Window* window = GetHandle();
    if (!window) return;
    const std::vector<WindowRect> displays = window->GetDisplayBounds();
    if (displays.empty()) return;
    // The first display is the starting choice, and the strict comparison below keeps the earlier
    // one when two are equally near. A corner inside a display has distance 0 and selects that
    // display.
    const WindowRect* nearest = &displays.front();
    int64_t best = INT64_MAX;
    for (const WindowRect& display : displays) {
        const int64_t distance = DistanceSquaredToRect(x, y, display);
        if (distance < best) {
            best = distance;
            nearest = &display;
        }
    }
    // The furthest corner that still keeps the far edge on the display: 1920 wide with an 800 wide
    // window gives 1120, so x = 1500 moves to 1120. For a 2000 wide window the difference is -80,
    // and the max raises it to the display's left edge so the clamp range is never reversed. A
    // negative size counts as 0.
    const int64_t maxX = std::max<int64_t>(nearest->mLeft, int64_t(nearest->mRight) - std::max(width, 0));
    const int64_t maxY = std::max<int64_t>(nearest->mTop, int64_t(nearest->mBottom) - std::max(height, 0));
    x = int32_t(std::clamp<int64_t>(x, nearest->mLeft, maxX));
    y = int32_t(std::clamp<int64_t>(y, nearest->mTop, maxY));
}

// ---- Preferences --------------------------------------------------------------------------------------------

void GameWindow::RestoreWindowPosition() {
    PropertySet* preferences = WindowPreferences();
    if (!preferences || !GetHandle()) return;
    Rect stored;
    if (!preferences->GetKeyValue<Rect>(Symbol(kWindowPositionKey), stored, PropertySet::eWithParents)) return;
    // The size comes from the live window, not from the stored rectangle, whose right and bottom
    // are ignored. The window should therefore have its final size before this is called, or the
    // clamp works with the wrong extent.
    const WindowRect outer = GetWindowRect();
    int32_t x = stored.left, y = stored.top;
    ClampWindowPosition(x, y, outer.Width(), outer.Height());
    SetWindowPosition(x, y);
}

// Stores the corner exactly as it stands, even if partly off a display; the correction happens on
// reading, in RestoreWindowPosition.
void GameWindow::SaveWindowPosition() {
    PropertySet* preferences = WindowPreferences();
    if (!preferences || !GetHandle()) return;
    const WindowPoint corner = GetWindowPosition();
    Rect stored;
    stored.left = corner.x;
    stored.top = corner.y;
    preferences->SetKeyValue<Rect>(Symbol(kWindowPositionKey), stored, true);
}

String GameWindow::GetWindowName() {
    String name(kDefaultWindowName);
    if (PropertySet* preferences = WindowPreferences()) {
        // Read into a separate string so that a failed lookup cannot disturb the default. A key
        // that is present wins whatever text it holds.
        String stored;
        if (preferences->GetKeyValue<String>(Symbol(kWindowNameKey), stored, PropertySet::eWithParents))
            name = stored;
    }
    return name;
}

bool GameWindow::WriteDefaultPreferences(ResourceConcreteLocation* location) {
    PropertySet set;
    Rect position;
    position.left = 20;
    position.top = 124;
    position.right = 800;
    position.bottom = 450;
    set.SetKeyValue<Rect>(Symbol(kWindowPositionKey), position, true);
    set.SetKeyValue<Color>(Symbol("Background Color"), Color(0.0f, 0.0f, 0.0f, 1.0f), true);
    // Set again by AddDefaultPreferences below, so the value that reaches the file is the one
    // chosen there.
    set.SetKeyValue<bool>(Symbol("Windowed"), false, true);
    set.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1024.0f, 768.0f), true);
    set.SetKeyValue<Vector2>(Symbol(kWindowSizeKey), Vector2(800.0f, 450.0f), true);
    set.SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), 0, true);
    set.SetKeyValue<bool>(Symbol("FX anti-aliasing"), true, true);
    set.SetKeyValue<int32_t>(Symbol("FX anti-aliasing Type"), 0, true);
    set.SetKeyValue<int32_t>(Symbol("FX Brush Quality"), 2, true);
    set.SetKeyValue<int32_t>(Symbol("Texture Quality"), 0, true);
    set.SetKeyValue<bool>(Symbol("Force software vertex processing"), false, true);
    set.SetKeyValue<String>(Symbol(kWindowNameKey), String(kDefaultWindowName), true);
    set.SetKeyValue<int32_t>(Symbol("Debug Render Mode"), 0, true);
    set.SetKeyValue<bool>(Symbol("Low Quality Render"), false, true);
    set.SetKeyValue<bool>(Symbol("Progressive Mode"), false, true);
    // Must follow the settings above, because the keys both places share take their final values
    // from this call.
    AddDefaultPreferences(set);
    return SavePropertySetToLocation(location, String("project_gamewindow.prop"), set);
}

void GameWindow::AddDefaultPreferences(PropertySet& set) {
    Rect position;
    position.left = 20;
    position.top = 124;
    position.right = 800;
    position.bottom = 450;
    set.SetKeyValue<Rect>(Symbol(kWindowPositionKey), position, true);
    // Safe mode starts in a window; otherwise the default is full screen.
    set.SetKeyValue<bool>(Symbol("Windowed"), GameEngine::IsSafeMode(), true);
    set.SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), 0, true);
}

// ---- The system pointer and the cursors ---------------------------------------------------------------------

int32_t GameWindow::GetCursorCount() const { return CursorIsMultipleEnabled() ? RawMouseGetDeviceCount() : 1; }

int32_t GameWindow::GetCursorId(int32_t index) const {
    // Without several mice every index answers id 0, so FindCursorIndex finds index 0 for id 0 and
    // -1 for any other id.
    if (!CursorIsMultipleEnabled()) return 0;
    return RawMouseGetCursorIndex(index);
}

int32_t GameWindow::FindCursorIndex(int32_t id) const {
    // The first match wins if two cursors should share an id.
    const int32_t count = GetCursorCount();
    for (int32_t i = 0; i < count; ++i)
        if (GetCursorId(i) == id) return i;
    return -1;
}

WindowPoint GameWindow::GetCursorPosition(int32_t index) const {
    WindowPoint point;
    if (index == 0 && !JoystickIsEnabled()) {
        float x = 0, y = 0;
        JoystickGetCursorPosition(x, y);
        return {int32_t(x), int32_t(y)};
    }
    if (CursorIsMultipleEnabled()) {
        float x = 0, y = 0;
        RawMouseGetPosition(index, x, y);
        return {int32_t(x), int32_t(y)};
    }
    // With a single pointer only index 0 exists; any other index gets the default point (0, 0).
    if (index != 0) return point;
    if (Window* window = GetHandle()) window->GetCursorPosition(point.x, point.y);
    return point;
}

Vector2 GameWindow::GetCursorPositionNormalized(int32_t index) const {
    const WindowPoint point = GetCursorPosition(index);
    return PointToNormalized(point.x, point.y);
}

void GameWindow::SetCursorPosition(int32_t id, int32_t x, int32_t y) {
    // Callers pass an id, while the joystick and raw mouse functions below work with an index, so
    // it is translated first.
    const int32_t index = FindCursorIndex(id);
    if (index < 0) return;
    // Done before the branch for several mice returns, so the joystick's stored position follows
    // the first cursor in both arrangements.
    if (index == 0) JoystickSetCursorPosition(float(x), float(y));
    if (CursorIsMultipleEnabled()) {
        RawMouseSetPosition(index, float(x), float(y));
        return;
    }
    if (index != 0) return;
    if (Window* window = GetHandle()) window->SetCursorPosition(x, y);
}

void GameWindow::ClipCursorToRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Window* window = GetHandle();
    if (!window) return;
    const WindowRect rect{left, top, right, bottom};
    window->ClipCursor(&rect);
}

void GameWindow::ClipCursorToRenderArea(bool confine) {
    Window* window = GetHandle();
    if (!window) return;
    if (!confine) {
        // A null rectangle lifts the confinement.
        window->ClipCursor(nullptr);
        return;
    }
    // The offset is where the render area starts inside the client area: offset (160, 0) with a
    // resolution of 1600 x 1080 confines the pointer to left 160, top 0, right 1760, bottom 1080.
    int32_t x = 0, y = 0, width = 0, height = 0;
    RenderViewportOffsetGet(x, y);
    RenderResolutionGet(width, height);
    // The host takes client pixels, so the area is the render area wherever the window stands.
    const WindowRect rect{x, y, x + width, y + height};
    window->ClipCursor(&rect);
}

// ---- Coordinates ------------------------------------------------------------------------------------------

Vector2 GameWindow::PixelToNormalized(const Vector2& pixel) {
    int32_t width = 0, height = 0;
    WindowResolutionGet(width, height);
    // The size test also prevents a division by zero. The result is not clamped: at 800 x 450 the
    // pixel (400, 225) gives (0.5, 0.5), and x = 1000 gives 1.25.
    if (!spInstance || width <= 0 || height <= 0) return Vector2();
    return Vector2(pixel.x / float(width), pixel.y / float(height));
}

Vector2 GameWindow::PointToNormalized(int32_t x, int32_t y) { return PixelToNormalized(Vector2(float(x), float(y))); }

WindowPoint GameWindow::NormalizedToClientPixels(const Vector2& normalized) {
    if (!spInstance) return {};
    // Scales by the client rectangle, whereas NormalizedToWindowPixels scales by the window
    // resolution that PixelToNormalized divides by; only that one is its inverse, apart from
    // truncation.
    const WindowRect rect = spInstance->GetClientRect();
    return {int32_t(float(rect.Width()) * normalized.x), int32_t(float(rect.Height()) * normalized.y)};
}

WindowPoint GameWindow::NormalizedToWindowPixels(const Vector2& normalized) {
    if (!spInstance) return {};
    int32_t width = 0, height = 0;
    WindowResolutionGet(width, height);
    return {int32_t(float(width) * normalized.x), int32_t(float(height) * normalized.y)};
}

Agent* GameWindow::AgentAtScreenPos(int32_t x, int32_t y, bool enabledOnly, Scene* sceneFilter) {
    // AgentAtCursor passes through here too, so it also finds nothing while the window is
    // inactive.
    if (!spInstance || !spInstance->IsActive()) return nullptr;
    Selectable* found = Selectable::FindAtScreenPos(x, y, enabledOnly, sceneFilter);
    return found ? found->GetAgent() : nullptr;
}

Agent* GameWindow::AgentAtLogicalScreenPos(const Vector2& position, bool enabledOnly, Scene* sceneFilter) {
    Selectable* found = Selectable::FindAtLogicalScreenPos(position.x, position.y, enabledOnly, sceneFilter);
    return found ? found->GetAgent() : nullptr;
}

// The map orders the agents by ray parameter, so iteration begins with the smallest one. It is not
// emptied here; a caller reusing a map must clear it.
void GameWindow::AgentsAtLogicalScreenPos(std::map<float, Ptr<Agent>>& agents, const Vector2& position,
                                          bool enabledOnly, Scene* sceneFilter) {
    Selectable::FindAllAtLogicalScreenPos(agents, position.x, position.y, enabledOnly, sceneFilter);
}

namespace {

// The cursor's window pixel: its device position is kept in render-area pixels, and picking at a window
// pixel takes the render area's offset off again.
bool CursorWindowPixel(int32_t cursorIndex, int32_t& x, int32_t& y) {
    Vector2 pixel;
    // On failure x and y are left untouched, and callers must not use them as a position.
    if (!CursorGetDevicePos(cursorIndex, pixel)) return false;
    int32_t offsetX = 0, offsetY = 0;
    RenderViewportOffsetGet(offsetX, offsetY);
    // For example, device position (100, 50) with a render offset of (160, 0) becomes window pixel
    // (260, 50).
    x = int32_t(pixel.x) + offsetX;
    y = int32_t(pixel.y) + offsetY;
    return true;
}

} // namespace

Agent* GameWindow::AgentAtCursor(int32_t cursorIndex, bool enabledOnly) {
    int32_t x = 0, y = 0;
    if (!spInstance || !CursorWindowPixel(cursorIndex, x, y)) return nullptr;
    return AgentAtScreenPos(x, y, enabledOnly, nullptr);
}

// An agent without a selectable on the list is never hit.
bool GameWindow::IsAgentAtScreenPos(Agent* agent, int32_t x, int32_t y) {
    Selectable* selectable = Selectable::FindOnList(agent);
    return selectable && selectable->IsUnderScreenPos(x, y);
}

bool GameWindow::IsAgentAtLogicalScreenPos(Agent* agent, const Vector2& position) {
    Selectable* selectable = Selectable::FindOnList(agent);
    return selectable && selectable->IsAtLogicalScreenPos(position.x, position.y);
}

// Tests one agent's own selectable instead of searching for the one picked, and does not ask
// whether the window is active, unlike AgentAtCursor.
bool GameWindow::IsAgentUnderCursor(Agent* agent, int32_t cursorIndex) {
    int32_t x = 0, y = 0;
    if (!spInstance || !CursorWindowPixel(cursorIndex, x, y)) return false;
    return IsAgentAtScreenPos(agent, x, y);
}

// ---- Modes and events ---------------------------------------------------------------------------------------

// The object stays the game window until the engine deletes it: without its native window every question
// answers as without a window.
void GameWindow::ReleaseModes() {
    // Frames handed to the render thread draw the mode's overlay (the cursors) through this window.
    RenderThreadWaitIdle();
    // Cleared before its target is deleted. RenderModeOverlay and ProcessEvent test this pointer,
    // so both skip the mode from now on.
    mpMessageMap = nullptr;
    mpModes.reset();
}

void GameWindow::RenderModeOverlay(void* renderContext) {
    if (mpMessageMap) mpMessageMap->Render(renderContext);
}

void GameWindow::ProcessEvent(const WindowEvent& event) {
    // A case that returns keeps the event here; a case that breaks also passes it on to the
    // current mode.
    switch (event.mKind) {
    case WindowEvent::eClose:
        // The game ends with the window: the loop stops after this pass, and the window goes at once, as a
        // closed desktop window does.
        ReleaseModes();
        Application::SetQuit();
        Destroy();
        return;
    case WindowEvent::eActivate:
        // The application and engine states change first, so the mode receives the activation
        // event with both already up to date.
        OnActivateApp(event.mbActive);
        break;
    case WindowEvent::eSize:
        // Keeps the cached rectangle in step with the window; GetClientSize and the windowed
        // GetClientRect read only that cache.
        RefreshClientRect();
        return;
    case WindowEvent::eMoveSizeEnd:
        OnExitSizeMove();
        return;
    case WindowEvent::eKeyDown:
        // Every key of the desktop's own stays here, so that none reaches the game or the desktop's menu.
        if (event.mbSystemKey) {
            OnSysKeyDown(event.mKey);
            return;
        }
        break;
    default:
        break;
    }
    if (mpMessageMap) mpMessageMap->ProcessWindowMessage(*this, event);
}

void GameWindow::OnActivateApp(bool active) {
    Application::SetApplicationActive(active);
    // Suspension is the exact opposite of activity: losing activation suspends the engine and
    // regaining it resumes.
    GameEngine::SetSuspended(!active);
}

// Only asks the application to quit on Alt+F4; unlike a close event, this neither releases the
// modes nor destroys the window here.
void GameWindow::OnSysKeyDown(int32_t key) {
    if (key == kVirtualKeyReturn)
        ToggleWindowed(true);
    else if (key == kVirtualKeyF4)
        Application::PostQuitMessage();
}

void GameWindow::OnExitSizeMove() {
    PropertySet* preferences = WindowPreferences();
    if (!preferences) return;
    // The position is saved in both window modes, before the full-screen test below, which holds
    // back only the size.
    SaveWindowPosition();
    RefreshClientRect();
    // A full-screen window's size is the display mode's, never the windowed size.
    if (!IsWindowed() || (mpWindow && mpWindow->IsFullscreen())) return;
    Vector2 stored;
    preferences->GetKeyValue<Vector2>(Symbol(kWindowSizeKey), stored, PropertySet::eWithParents);
    // Read after RefreshClientRect so that the comparison sees the new size. Whole pixel counts of
    // this range are exact as floats, so a plain move with 800 x 450 stored and unchanged compares
    // equal and sets no size.
    const float width = float(mClientRect.Width()), height = float(mClientRect.Height());
    if (width != stored.x || height != stored.y) SetWindowedSize(Vector2(width, height));
}
