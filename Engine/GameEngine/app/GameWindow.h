#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "Host/window/Window.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

class Agent;
class CGameWinMessageMap;
class GameWindow_GameMode;
class PropertySet;
class ResourceConcreteLocation;
class Scene;

// A point of whole pixels.
struct WindowPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const WindowPoint&) const = default;
};

// The game's one window over the host's window layer, which stands where a desktop frame window would:
// the window's own handling of the events the message pump hands it (close requests, activation, size,
// the end of a user's move or resize, the system keys Alt+Enter and Alt+F4), the message modes that turn
// the other events into input (GameWindowModes.h), the cached client rectangle, the coordinate questions
// the input and the scripts ask, the system pointer, and the window's preferences ("Window Size", "Game
// Window Position", "Game Window Name").
//
// Lifecycle: made by graphics start-up (GameEngine::InitGraphics, through Create) hidden, at (30, 30) with
// an outer size of 800 x 450 and the title "Game Window", then named and sized from the preferences; the
// render device places it and switches it between windowed and full screen; shown when the game runs;
// kept across an engine restart; its native window destroyed when the game ends (GameEngine::Run) or when
// the user closes it (which also lets the modes go); the object deleted by engine shutdown. While it lives,
// Get answers it, and the module functions answer their neutral values (zero, null, false) without it.
//
// Main thread only.
class GameWindow {
public:
    static constexpr const char* kDefaultWindowName = "Oakhollow Games";
    static constexpr const char* kInitialTitle = "Game Window";
    static constexpr int32_t kInitialLeft = 30;
    static constexpr int32_t kInitialTop = 30;
    static constexpr int32_t kInitialWidth = 800;
    static constexpr int32_t kInitialHeight = 450;
    // The smallest client size the window takes from the preferences.
    static constexpr int32_t kMinClientSize = 1;

    // Takes the host window (made, hidden); makes the mode object the current message map and enters it,
    // which enters the play mode.
    explicit GameWindow(std::unique_ptr<Window> window);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // The game window as graphics start-up makes it: a host window of the backend at the first place and
    // size (ready for OpenGL when asked), the title from the preferences, the client size from "Window Size"
    // when the preferences hold it. Null, with the reason in error, when the backend makes no window.
    static std::unique_ptr<GameWindow> Create(Window::eBackend backend, uint32_t closeAfterFrames, std::string* error,
                                              bool openGL = false);

    // The game window, or null.
    static GameWindow* Get() { return spInstance; }

    // ---- The native window -----------------------------------------------------------------------------

    // The native window while it exists, else null.
    Window* GetHandle() const;
    // The window object, also after its native window was destroyed.
    Window* GetWindow() const { return mpWindow.get(); }
    bool IsActive() const;
    bool IsVisible() const;
    // Show command 0 hides, any other shows.
    void Show(int32_t showCommand);
    // Destroys the native window; the object stays.
    void Destroy();
    void SetFocus();
    // Moves the outer rectangle's corner (the desktop's coordinates).
    void SetWindowPosition(int32_t x, int32_t y);
    WindowPoint GetWindowPosition() const;
    WindowRect GetWindowRect() const;
    // False when the window does not exist or refused the size.
    bool SetClientSize(int32_t width, int32_t height);
    // The title from GetWindowName.
    void UpdateTitle();
    void SetCapture(bool capture);

    // The client size as last reported by the window (made, resized).
    void GetClientSize(int32_t& width, int32_t& height) const {
        width = mClientRect.Width();
        height = mClientRect.Height();
    }
    // Windowed: the cached client rectangle. Full screen: (0, 0) and the full-screen size.
    WindowRect GetClientRect() const;

    // ---- Sizes and places within the displays ---------------------------------------------------------

    // A client size kept within the largest display (and at least kMinClientSize).
    void ClampClientSize(int32_t& width, int32_t& height) const;
    // A top-left corner that keeps the outer rectangle of that size on a display: the display nearest to
    // the corner, the rectangle moved inside it (its corner at the display's when it is larger).
    void ClampWindowPosition(int32_t& x, int32_t& y, int32_t width, int32_t height) const;

    // ---- Preferences -----------------------------------------------------------------------------------

    // "Game Window Position" (a Rect, its left and top) when the preferences hold one, kept on a display.
    void RestoreWindowPosition();
    // Writes the window's corner as "Game Window Position" (left, top, 0, 0).
    void SaveWindowPosition();
    // "Game Window Name" of the preferences (parents searched), else "Oakhollow Games".
    static String GetWindowName();
    // The window's keys with their defaults, then the desktop's (AddDefaultPreferences), stored in the
    // location as "project_gamewindow.prop". False when nothing could be written.
    static bool WriteDefaultPreferences(ResourceConcreteLocation* location);
    static void AddDefaultPreferences(PropertySet& set);

    // ---- The system pointer and the cursors ------------------------------------------------------------

    bool GetShowSystemCursor() const { return mbShowSystemCursor; }
    void SetShowSystemCursor(bool show) { mbShowSystemCursor = show; }
    // One cursor, id 0, follows the system pointer (several cursors come with several mice).
    int32_t GetCursorCount() const;
    int32_t GetCursorId(int32_t index) const;
    // The index of the cursor with that id; -1 when none has it.
    int32_t FindCursorIndex(int32_t id) const;
    // The cursor's place in client pixels; (0, 0) when it is not known.
    WindowPoint GetCursorPosition(int32_t index) const;
    // The same over the window resolution.
    Vector2 GetCursorPositionNormalized(int32_t index) const;
    // Moves the cursor of that id to a client pixel; nothing for an id no cursor has.
    void SetCursorPosition(int32_t id, int32_t x, int32_t y);
    void ClipCursorToRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Confines the pointer to the render area (client pixels), or frees it.
    void ClipCursorToRenderArea(bool confine);

    // ---- Coordinates (module functions: neutral answers without a window) -----------------------------

    static Vector2 PixelToNormalized(const Vector2& pixel);
    static Vector2 PointToNormalized(int32_t x, int32_t y);
    static WindowPoint NormalizedToClientPixels(const Vector2& normalized);
    static WindowPoint NormalizedToWindowPixels(const Vector2& normalized);
    // The agent whose selectable is picked at a window pixel, only while the window is active; null when
    // none.
    static Agent* AgentAtScreenPos(int32_t x, int32_t y, bool enabledOnly, Scene* sceneFilter);
    // The same at a logical screen position, without the active-window test.
    static Agent* AgentAtLogicalScreenPos(const Vector2& position, bool enabledOnly, Scene* sceneFilter);
    // Every agent under a logical screen position, by the parameter at which the ray crosses its box.
    static void AgentsAtLogicalScreenPos(std::map<float, Ptr<Agent>>& agents, const Vector2& position,
                                         bool enabledOnly, Scene* sceneFilter);
    // The agent under the cursor of that index (its window pixel); null when the cursor does not exist.
    static Agent* AgentAtCursor(int32_t cursorIndex, bool enabledOnly);
    // Whether the agent's own selectable is hit at a window pixel or a logical screen position; false for
    // an agent without one.
    static bool IsAgentAtScreenPos(Agent* agent, int32_t x, int32_t y);
    static bool IsAgentAtLogicalScreenPos(Agent* agent, const Vector2& position);
    // The same at the window pixel of the cursor of that index; false when the cursor does not exist.
    static bool IsAgentUnderCursor(Agent* agent, int32_t cursorIndex);

    // ---- Modes and events ------------------------------------------------------------------------------

    CGameWinMessageMap* GetMessageMap() const { return mpMessageMap; }
    GameWindow_GameMode* GetGameMode() const { return mpModes.get(); }
    // Deletes the mode object: from then on no event reaches a mode.
    void ReleaseModes();
    // Once per rendered frame: the current mode draws what it overlays.
    void RenderModeOverlay(void* renderContext);

    // What the window does with an event taken from its queue: its own events here, the others to the
    // current message map.
    void ProcessEvent(const WindowEvent& event);

private:
    void OnActivateApp(bool active);
    // A key of the desktop's own: Alt+Enter flips full screen, Alt+F4 quits, the others do nothing.
    void OnSysKeyDown(int32_t key);
    void OnExitSizeMove();
    void RefreshClientRect();

    static inline GameWindow* spInstance = nullptr;

    std::unique_ptr<Window> mpWindow;
    CGameWinMessageMap* mpMessageMap = nullptr;
    std::unique_ptr<GameWindow_GameMode> mpModes;
    WindowRect mClientRect;
    bool mbShowSystemCursor = true;
};
