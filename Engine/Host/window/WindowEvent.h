#pragma once

#include <cstdint>

class Window;

// One event of a window's queue: what the window system tells the program about input and about the
// window itself. Positions are client pixels; key codes are the engine's key codes (the backend
// translates its own).
struct WindowEvent {
    enum eKind : int32_t {
        eNone = 0,
        eKeyDown,
        eKeyUp,
        eChar,        // mKey holds the character (a Unicode code point)
        eMouseMove,
        eMouseButtonDown,
        eMouseButtonUp,
        eMouseWheel,  // mWheel: notches, positive away from the user
        eSize,        // the client area is now mWidth x mHeight
        eActivate,    // the window became active (mbActive) or lost activation
        eClose,       // the user asked to close the window; nothing is closed yet
    };

    eKind mKind = eNone;
    Window* mpWindow = nullptr;
    int32_t mKey = 0;
    // A key-down sent again because the key is held (the key was already down).
    bool mbRepeat = false;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mButton = 0; // 0 left, 1 right, 2 middle
    int32_t mWheel = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mbActive = false;
};
