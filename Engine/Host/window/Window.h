#pragma once

#include "Host/window/WindowEvent.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A rectangle of desktop or client pixels: left and top inside, right and bottom just outside.
struct WindowRect {
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mRight = 0;
    int32_t mBottom = 0;

    int32_t Width() const { return mRight - mLeft; }
    int32_t Height() const { return mBottom - mTop; }
    bool operator==(const WindowRect&) const = default;
};

// One size the display can be switched to for full screen.
struct WindowDisplayMode {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool operator==(const WindowDisplayMode&) const = default;
};

// The program's window as the engine sees it: made, shown, hidden, destroyed; its client size, outer
// rectangle and place on the desktop; windowed or full screen in one of the display's modes; its title,
// active and visible flags; the system pointer over it (shown or hidden, moved, confined, captured); the
// keys and buttons it has seen go down; and its queue of events (input, size, activation, close requests,
// the end of a user's move or resize), read without blocking or waited for. Presenting shows one frame
// cleared to a colour (there is no drawing yet).
//
// The object outlives its native window: Destroy takes the window off the screen and empties the queue,
// after which Exists answers false and nothing is queued any more.
//
// Main thread only.
class Window {
public:
    enum eBackend : int32_t {
        eBackend_Headless = 0, // no screen: always visible and active, events come from the program
        eBackend_Sdl = 1,      // a real window on the desktop's display, through SDL
    };

    // Where a new window goes when the settings name no place.
    static constexpr int32_t kPositionDefault = INT32_MIN;

    struct Settings {
        std::string mTitle = "Game Window";
        // The outer rectangle's top-left corner on the desktop (kPositionDefault: the desktop chooses).
        int32_t mX = kPositionDefault;
        int32_t mY = kPositionDefault;
        int32_t mWidth = 800;
        int32_t mHeight = 450;
        // Headless only: after this many passes over an empty queue the window asks to be closed, as a
        // user closing it would (0: never).
        uint32_t mCloseAfterFrames = 0;
        // Real windows: made for OpenGL drawing (the graphics layer then presents to it; PresentClear is
        // not used).
        bool mbOpenGL = false;
    };

    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Whether the environment names a display to open windows on (DISPLAY or WAYLAND_DISPLAY not empty).
    static bool IsDisplayPresent();
    // The one place where a backend is chosen: the real one when a display is present and it was not
    // asked for no screen, else the headless one.
    static eBackend ChooseBackend(bool headlessRequested);
    // True when the backend can make windows here (for the real one: it was built in and a display is named).
    static bool IsBackendAvailable(eBackend backend);
    // A window with its native window made and not shown; null when the backend cannot make one (error then
    // says why, when given).
    static std::unique_ptr<Window> Create(eBackend backend, const Settings& settings, std::string* error = nullptr);

    virtual eBackend GetBackend() const = 0;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Destroy() = 0;
    // The native window exists (made and not destroyed).
    virtual bool Exists() const = 0;
    virtual bool IsVisible() const = 0;
    // The window has the keyboard focus of the desktop.
    virtual bool IsActive() const = 0;
    // Raises the window above the others and gives it the keyboard focus, as far as the desktop lets it.
    virtual void Raise() = 0;

    virtual void GetClientSize(int32_t& width, int32_t& height) const = 0;
    // False when the window does not exist or the size is not positive.
    virtual bool SetClientSize(int32_t width, int32_t height) = 0;
    // The outer rectangle (frame included) in desktop pixels.
    virtual WindowRect GetWindowRect() const = 0;
    // Moves the outer rectangle's top-left corner; false when the window does not exist.
    virtual bool SetPosition(int32_t x, int32_t y) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual std::string GetTitle() const = 0;

    // Full screen in the display mode of the given size (the display's nearest when it has no such mode), or
    // back to a window; false when the window does not exist or the desktop refused.
    virtual bool SetFullscreen(bool fullscreen, int32_t width, int32_t height) = 0;
    virtual bool IsFullscreen() const = 0;
    // The sizes the window's display can be switched to, each once, largest first.
    virtual std::vector<WindowDisplayMode> GetDisplayModes() const = 0;
    // The desktop area of every display.
    virtual std::vector<WindowRect> GetDisplayBounds() const = 0;

    // Shows or hides the system's mouse pointer while it is over the window.
    virtual void SetSystemCursorVisible(bool visible) = 0;
    virtual bool IsSystemCursorVisible() const = 0;
    // The pointer in client pixels (outside the client area it may be negative or past the size); false
    // when it is not known.
    virtual bool GetCursorPosition(int32_t& x, int32_t& y) const = 0;
    // Moves the pointer to a client pixel.
    virtual void SetCursorPosition(int32_t x, int32_t y) = 0;
    // Keeps the pointer inside a rectangle of client pixels; null frees it.
    virtual void ClipCursor(const WindowRect* rect) = 0;
    // While captured, the window keeps getting the pointer's events when it leaves the client area.
    virtual void SetCapture(bool capture) = 0;

    // Shows one frame cleared to the colour (components 0..1). A real window waits for the display's next
    // refresh first, as a synchronised swap would, so that a game loop does not outrun the display.
    virtual void PresentClear(float red, float green, float blue) = 0;
    uint32_t GetPresentCount() const { return mPresents.load(std::memory_order_acquire); }

    // Takes the oldest queued event; false (and the event untouched) when there is none. Never blocks.
    virtual bool PollEvent(WindowEvent& event) = 0;
    // Blocks until an event is queued (answers at once when one is).
    virtual void WaitEvent() = 0;

    // Whether a key (virtual-key number) or mouse button (virtual keys 1 left, 2 right, 4 middle, 5 and 6
    // the side buttons) is down, as the events taken so far tell: losing the activation lets everything up.
    bool IsVirtualKeyDown(int32_t virtualKey) const {
        return virtualKey > 0 && virtualKey < int32_t(kVirtualKeyCount) && mKeysDown.test(size_t(virtualKey));
    }

protected:
    Window() = default;
    // Every event handed out goes through here, so that the key state follows what the program saw.
    void NoteDelivered(const WindowEvent& event);
    // Presenting may happen on the thread that draws while the game thread reads the count.
    void CountPresent() { mPresents.fetch_add(1, std::memory_order_acq_rel); }

private:
    static constexpr size_t kVirtualKeyCount = 256;
    std::bitset<kVirtualKeyCount> mKeysDown;
    std::atomic<uint32_t> mPresents{0};
};
