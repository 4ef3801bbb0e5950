/*
 * Decides which kind of window the program gets, makes it, and keeps the record of held keys and
 * buttons. A named display and the caller's headless wish settle ChooseBackend's answer, and
 * Create turns a backend into a window. Held keys change through NoteDelivered, from which
 * IsVirtualKeyDown in the header gets its answers.
 */
#include "Host/window/Window.h"

#include "Host/window/HeadlessWindow.h"
#include "Host/window/SdlWindow.h"

#include <cstdlib>

namespace {

// A variable set to an empty string counts as not set.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

int32_t ButtonVirtualKey(int32_t button) {
    switch (button) {
    case WindowEvent::eButtonLeft: return 1;
    case WindowEvent::eButtonRight: return 2;
    case WindowEvent::eButtonMiddle: return 4;
    case WindowEvent::eButtonX1: return 5;
    case WindowEvent::eButtonX2: return 6;
    default: return 0;
    }
}

} // namespace

bool Window::IsDisplayPresent() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

Window::eBackend Window::ChooseBackend(bool headlessRequested) {
    // Only the display's name is looked at here, so SdlWindow::Create can still fail afterwards;
    // Create then returns null and does not fall back to headless.
    if (!headlessRequested && IsBackendAvailable(eBackend_Sdl)) return eBackend_Sdl;
    return eBackend_Headless;
}

bool Window::IsBackendAvailable(eBackend backend) {
    switch (backend) {
    case eBackend_Headless: return true;
    case eBackend_Sdl: return IsDisplayPresent();
    }
    return false;
}

std::unique_ptr<Window> Window::Create(eBackend backend, const Settings& settings, std::string* error) {
    switch (backend) {
    case eBackend_Headless:
        return std::make_unique<HeadlessWindow>(settings);
    case eBackend_Sdl: {
        if (!IsDisplayPresent()) {
            if (error) *error = "no display is named (DISPLAY and WAYLAND_DISPLAY are empty)";
            return nullptr;
        }
        return SdlWindow::Create(settings, error);
    }
    }
    if (error) *error = "unknown window backend";
    return nullptr;
}

void Window::NoteDelivered(const WindowEvent& event) {
    int32_t key = 0;
    bool down = false;
    switch (event.mKind) {
    case WindowEvent::eKeyDown:
    case WindowEvent::eKeyUp:
        key = event.mKey;
        down = event.mKind == WindowEvent::eKeyDown;
        break;
    case WindowEvent::eMouseButtonDown:
    // A double click stands in for the second press, so it must set the button down as well.
    case WindowEvent::eMouseDoubleClick:
    case WindowEvent::eMouseButtonUp:
        key = ButtonVirtualKey(event.mButton);
        down = event.mKind != WindowEvent::eMouseButtonUp;
        break;
    case WindowEvent::eActivate:
        // Keys released while another window has the focus never come back up here.
        if (!event.mbActive) mKeysDown.reset();
        return;
    default:
        return;
    }
    // Key 0, which ButtonVirtualKey gives for an unknown button, is dropped here, and so are
    // numbers of 256 and up, on which the bitset's set would throw.
    if (key > 0 && key < int32_t(kVirtualKeyCount)) mKeysDown.set(size_t(key), down);
}
