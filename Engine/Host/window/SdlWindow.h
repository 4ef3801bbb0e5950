#pragma once

#include "Host/window/Window.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct SDL_Window;
union SDL_Event;

// A real window on the desktop's display, through SDL's video layer (X11 or Wayland, never a window kept in memory). The
// window is made hidden and resizable; SDL's events are turned into the window's events: keys through the
// one table of key symbols to virtual keys, with the repeat and system-key flags; the pointer, its
// buttons (a second left press within the double-click time comes as a double click), the wheel and the
// pointer leaving; size, activation and close requests. The desktop tells no end of a user's move or
// resize, so one is made when the window has been still for a moment after moving or changing size (moves
// and sizes that carry out the program's own changes do not count).
//
// "Shown" is what the program asked for: a window the user minimised is still shown. Presenting fills the
// window's surface with the colour and waits for the display's next refresh.
class SdlWindow final : public Window {
public:
    // How long the window must be still after a move or resize before its end is told.
    static constexpr uint32_t kMoveSizeSettleMs = 250;
    // Moves and size changes this soon after the program's own change of place, size or full screen are
    // the desktop carrying it out, not the user: no end of a move or resize is told for them.
    static constexpr uint32_t kProgramChangeMs = 500;

    // Null, with the reason in error, when SDL's video layer cannot start (no window system answers on the
    // named display) or make the window.
    static std::unique_ptr<SdlWindow> Create(const Settings& settings, std::string* error);
    ~SdlWindow() override;

    eBackend GetBackend() const override { return eBackend_Sdl; }

    void Show() override;
    void Hide() override;
    void Destroy() override;
    bool Exists() const override { return mpWindow != nullptr; }
    bool IsVisible() const override { return mpWindow && mbShown; }
    bool IsActive() const override;
    void Raise() override;

    void GetClientSize(int32_t& width, int32_t& height) const override;
    bool SetClientSize(int32_t width, int32_t height) override;
    WindowRect GetWindowRect() const override;
    bool SetPosition(int32_t x, int32_t y) override;
    void SetTitle(const std::string& title) override;
    std::string GetTitle() const override;

    bool SetFullscreen(bool fullscreen, int32_t width, int32_t height) override;
    bool IsFullscreen() const override;
    std::vector<WindowDisplayMode> GetDisplayModes() const override;
    std::vector<WindowRect> GetDisplayBounds() const override;

    void SetSystemCursorVisible(bool visible) override;
    bool IsSystemCursorVisible() const override { return mbSystemCursorVisible; }
    bool GetCursorPosition(int32_t& x, int32_t& y) const override;
    void SetCursorPosition(int32_t x, int32_t y) override;
    void ClipCursor(const WindowRect* rect) override;
    void SetCapture(bool capture) override;

    void PresentClear(float red, float green, float blue) override;

    bool PollEvent(WindowEvent& event) override;
    void WaitEvent() override;

    // For the graphics layer: the SDL window, and whether it was made for OpenGL.
    SDL_Window* GetSdlWindow() const { return mpWindow; }
    bool IsOpenGL() const { return mbOpenGL; }

private:
    SdlWindow() = default;
    // Moves what SDL has queued into the window's own queue, and the end of a move or resize when due.
    void Pump();
    void Translate(const SDL_Event& event);
    void QueueMoveSizeEndIfDue();
    void Queue(WindowEvent event);
    // The program changes the window: what the desktop reports of it for a moment is not the user's.
    void NoteProgramChange();
    void NoteMoveOrSize();
    uint32_t RefreshPeriodUs() const;

    SDL_Window* mpWindow = nullptr;
    bool mbOpenGL = false;
    uint32_t mWindowId = 0;
    std::deque<WindowEvent> mQueue;
    bool mbShown = false;
    bool mbSystemCursorVisible = true;
    // A move or resize happened and its end is not told yet; the time of the last one.
    bool mbMoveSizePending = false;
    uint64_t mLastMoveSizeMs = 0;
    uint64_t mProgramChangeMs = 0;
    uint64_t mLastPresentUs = 0;
};
