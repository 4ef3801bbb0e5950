#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"

#include <atomic>
#include <cstdint>

class PropertySet;
class Window;

// What the render device asks of the program shell above it: the preferences, the game window, the
// display state (windowed, the window and full-screen sizes, the reset request), the back-buffer size with
// the letterboxed render area derived from it, the closest display mode, the window's place, and the
// callbacks of the display preferences that belong to the window. The shell installs its implementation at
// graphics start-up and takes it away at shutdown; until then the null one answers: no preferences, no
// window, a display state of its own with the defaults (full screen, 800 x 450 windowed, 1024 x 768 full
// screen), the render area the whole back buffer.
//
// Main thread only.
class RenderDisplayServices {
public:
    virtual ~RenderDisplayServices() = default;

    virtual PropertySet* GetPreferences() = 0;
    virtual Window* GetGameWindow() = 0;

    virtual bool IsWindowed() const = 0;
    virtual Vector2 GetWindowSize() const = 0;
    virtual Vector2 GetFullscreenSize() const = 0;
    virtual void SetDisplay(bool windowed, const Vector2& windowSize, const Vector2& fullscreenSize) = 0;
    virtual bool IsResetRequested() const = 0;
    virtual void SetResetRequested(bool requested) = 0;

    // Stores the back-buffer size and derives the render area from it.
    virtual void SetBackBufferSize(int32_t width, int32_t height) = 0;
    // The render area inside the back buffer: its offset and size.
    virtual void GetRenderArea(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const = 0;
    // Replaces the size by the closest of the display's modes.
    virtual void ChooseClosestDisplayMode(float& width, float& height) = 0;
    // Keeps a windowed client size within the displays that exist.
    virtual void ClampWindowSize(int32_t& width, int32_t& height) = 0;
    // Windowed: the window goes back to its place from the preferences and takes the client size.
    virtual void RestoreWindow(int32_t width, int32_t height) = 0;

    // The device's preference callbacks that the window answers.
    virtual void OnBackgroundColor(const Color& color) = 0;
    virtual void OnWindowedPreference(bool windowed) = 0;
    virtual void OnFullscreenSizePreference(const Vector2& size) = 0;
    // The cursors drop their textures (device shutdown).
    virtual void ReleaseCursorTextures() = 0;

    // The installed implementation, or the null one.
    static RenderDisplayServices& Get();
    // Null puts the null one back.
    static void Install(RenderDisplayServices* services);
};

// No window layer (tools, tests): the display is a remembered size, and every window request and preference
// change has no window to act on.
class NullRenderDisplayServices : public RenderDisplayServices {
public:
    PropertySet* GetPreferences() override { return nullptr; }
    Window* GetGameWindow() override { return nullptr; }
    bool IsWindowed() const override { return mbWindowed; }
    Vector2 GetWindowSize() const override { return mWindowSize; }
    Vector2 GetFullscreenSize() const override { return mFullscreenSize; }
    void SetDisplay(bool windowed, const Vector2& windowSize, const Vector2& fullscreenSize) override {
        mbWindowed = windowed;
        mWindowSize = windowSize;
        mFullscreenSize = fullscreenSize;
    }
    bool IsResetRequested() const override { return mbResetRequested; }
    void SetResetRequested(bool requested) override { mbResetRequested = requested; }
    void SetBackBufferSize(int32_t width, int32_t height) override {
        mBackBufferWidth = width;
        mBackBufferHeight = height;
    }
    void GetRenderArea(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override {
        x = y = 0;
        width = mBackBufferWidth;
        height = mBackBufferHeight;
    }
    void ChooseClosestDisplayMode(float&, float&) override {}
    void ClampWindowSize(int32_t&, int32_t&) override {}
    void RestoreWindow(int32_t, int32_t) override {}
    void OnBackgroundColor(const Color&) override {}
    void OnWindowedPreference(bool) override {}
    void OnFullscreenSizePreference(const Vector2&) override {}
    void ReleaseCursorTextures() override {}

protected:
    bool mbWindowed = false;
    Vector2 mWindowSize{800.0f, 450.0f};
    Vector2 mFullscreenSize{1024.0f, 768.0f};
    // Raised by the thread that presents when a lost device can be reset.
    std::atomic<bool> mbResetRequested{false};
    int32_t mBackBufferWidth = 0;
    int32_t mBackBufferHeight = 0;
};
