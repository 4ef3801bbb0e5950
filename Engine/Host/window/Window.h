#pragma once

#include "Host/window/WindowEvent.h"

#include <cstdint>
#include <memory>
#include <string>

// The program's window as the engine sees it: made, shown, hidden, destroyed; its client size, title and
// active and visible flags; and its queue of events (input, size, activation, close requests), read
// without blocking or waited for.
//
// The object outlives its native window: Destroy takes the window off the screen and empties the queue,
// after which Exists answers false and nothing is queued any more.
//
// Main thread only.
class Window {
public:
    enum eBackend : int32_t {
        eBackend_Headless = 0, // no screen: always visible and active, events come from the program
    };

    struct Settings {
        std::string mTitle = "Game Window";
        int32_t mWidth = 800;
        int32_t mHeight = 450;
        // Headless only: after this many passes over an empty queue the window asks to be closed, as a
        // user closing it would (0: never).
        uint32_t mCloseAfterFrames = 0;
    };

    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The one place where a backend is chosen: true when the backend can make windows here.
    static bool IsBackendAvailable(eBackend backend);
    // A window with its native window made and not shown; null when the backend is not available.
    static std::unique_ptr<Window> Create(eBackend backend, const Settings& settings);

    virtual eBackend GetBackend() const = 0;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Destroy() = 0;
    // The native window exists (made and not destroyed).
    virtual bool Exists() const = 0;
    virtual bool IsVisible() const = 0;
    // The window has the keyboard focus of the desktop.
    virtual bool IsActive() const = 0;

    virtual void GetClientSize(int32_t& width, int32_t& height) const = 0;
    // False when the window does not exist or the size is not positive.
    virtual bool SetClientSize(int32_t width, int32_t height) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual std::string GetTitle() const = 0;
    // Shows or hides the system's mouse pointer while it is over the window.
    virtual void SetSystemCursorVisible(bool visible) = 0;
    virtual bool IsSystemCursorVisible() const = 0;

    // Takes the oldest queued event; false (and the event untouched) when there is none. Never blocks.
    virtual bool PollEvent(WindowEvent& event) = 0;
    // Blocks until an event is queued (answers at once when one is).
    virtual void WaitEvent() = 0;

protected:
    Window() = default;
};
