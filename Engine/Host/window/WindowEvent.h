#pragma once

#include <cstdint>

class Window;

// One event of a window's queue: what the window system tells the program about input and about the
// window itself. Positions are client pixels; keys are the virtual-key numbers that the engine's key codes
// are made from (the backend translates its own).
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
        // The left button went down again within the desktop's double-click time and distance: it comes in
        // place of that second button-down, so a double click is down, up, double click, up.
        eMouseDoubleClick,
        eMouseLeave,  // the pointer left the client area
        eMoveSizeEnd, // the user has finished moving or resizing the window
    };

    // Mouse buttons (mButton).
    enum eButton : int32_t {
        eButtonLeft = 0,
        eButtonRight = 1,
        eButtonMiddle = 2,
        eButtonX1 = 3,
        eButtonX2 = 4,
    };

    eKind mKind = eNone;
    Window* mpWindow = nullptr;
    int32_t mKey = 0;
    // A key-down sent again because the key is held (the key was already down).
    bool mbRepeat = false;
    // A key that went down or up while Alt was held, Alt itself, or F10: the keys the desktop keeps for its
    // own shortcuts (the system menu).
    bool mbSystemKey = false;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mButton = eButtonLeft;
    int32_t mWheel = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mbActive = false;
};
