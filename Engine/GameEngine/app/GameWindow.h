#pragma once

#include "Host/window/Window.h"

#include <cstdint>
#include <memory>

// The game's one window, over the host's window layer. This is the part the engine shell needs: making
// it, showing and destroying it, its active and visible state, the show-system-cursor flag that the
// application loop follows, and the window's own handling of the events the message pump hands it (close
// requests, activation, size). Input events go on to the current message mode, of which there is none yet,
// so they stop here.
//
// Lifecycle: made by graphics start-up (GameEngine::InitGraphics), kept across an engine restart, its
// native window destroyed when the game ends (GameEngine::Run), the object deleted by engine shutdown.
// While it lives, Get answers it.
//
// Main thread only.
class GameWindow {
public:
    explicit GameWindow(std::unique_ptr<Window> window);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // The game window, or null.
    static GameWindow* Get() { return spInstance; }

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

    // The client size as last reported by the window (made, resized).
    void GetClientSize(int32_t& width, int32_t& height) const {
        width = mClientWidth;
        height = mClientHeight;
    }

    bool GetShowSystemCursor() const { return mbShowSystemCursor; }
    void SetShowSystemCursor(bool show) { mbShowSystemCursor = show; }

    // What the window does with an event taken from its queue.
    void ProcessEvent(const WindowEvent& event);

private:
    static inline GameWindow* spInstance = nullptr;

    std::unique_ptr<Window> mpWindow;
    int32_t mClientWidth = 0;
    int32_t mClientHeight = 0;
    bool mbShowSystemCursor = true;
};
