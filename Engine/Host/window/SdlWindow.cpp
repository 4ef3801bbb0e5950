/*
 * Drives one desktop window through SDL2. Program calls go straight to SDL; input comes back
 * through PollEvent, which reads SDL's queue only when the window's own is empty and translates
 * each SDL event into none, one or several WindowEvents. The end of a drag is worked out by time:
 * moves and sizes start a settle timer that queues eMoveSizeEnd when it runs out, unless the
 * program itself changed the window just before. PresentClear also paces its caller to the
 * display's refresh. Destroy nulls the window pointer, which methods test before using the window.
 */
#include "Host/window/SdlWindow.h"

#include "Host/window/SdlKeys.h"
#include "Host/window/WindowDisplayModes.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

// Translate marks Alt and F10 as system keys even when no Alt modifier is set.
constexpr int32_t kVirtualKeyAlt = 18;
constexpr int32_t kVirtualKeyF10 = 121;
constexpr uint32_t kDefaultRefreshHz = 60;

// A steady clock, so that setting the system time cannot stretch or skip the wait in PresentClear.
uint64_t NowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// -1 marks a button without a counterpart; Translate drops its events.
int32_t ButtonOf(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return WindowEvent::eButtonLeft;
    case SDL_BUTTON_RIGHT: return WindowEvent::eButtonRight;
    case SDL_BUTTON_MIDDLE: return WindowEvent::eButtonMiddle;
    case SDL_BUTTON_X1: return WindowEvent::eButtonX1;
    case SDL_BUTTON_X2: return WindowEvent::eButtonX2;
    default: return -1;
    }
}

// The code points of a UTF-8 text; a byte that starts no valid sequence stands for itself.
template <class Fn>
void ForEachCodePoint(const char* text, Fn&& fn) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        // The lead byte tells how many continuation bytes should follow, and the shifted mask
        // keeps its payload bits: 0xe2 gives 2 extra bytes and the mask 0x0f, which leaves 2.
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        if (extra) c &= 0x3f >> extra;
        ++p;
        // Stops at the first byte that is no continuation, the closing zero included, so a
        // sequence cut short does not run past the end of the text. The bytes e2 82 ac build 2,
        // then 0x82, then 0x20ac.
        for (; extra > 0 && (*p & 0xc0) == 0x80; --extra, ++p) c = (c << 6) | (*p & 0x3f);
        fn(c);
    }
}

// The displays the environment names, as the user would write them: DISPLAY=":0", WAYLAND_DISPLAY="wayland-0".
std::string NamedDisplays() {
    std::string names;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        if (!names.empty()) names += " or ";
        names += std::string(variable) + "=\"" + value + "\"";
    }
    return names.empty() ? std::string("(none named)") : names;
}

// Clamped before scaling so that the byte cannot wrap: 1.5 gives 255, and 0.5 gives 127.5, which
// rounds to 128.
uint8_t Channel(float value) { return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

} // namespace

std::unique_ptr<SdlWindow> SdlWindow::Create(const Settings& settings, std::string* error) {
    // A game that loses the focus in full screen stays where it is; the desktop decides nothing for it.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The click that gives the window the focus also reaches the game as a button event.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Only a desktop's own window system shows a window to a player. Left to itself, SDL falls back to a
    // window in memory when the named display does not answer, and the game would wait for a focus that
    // never comes. A driver the user names in SDL_VIDEODRIVER still wins over this default.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = NamedDisplays() + " does not answer (" + SDL_GetError() + ")";
        return nullptr;
    }
    // A null return further down deletes this object; Destroy then finds no SDL window and does
    // nothing.
    std::unique_ptr<SdlWindow> window(new SdlWindow());
    const int x = settings.mX == kPositionDefault ? int(SDL_WINDOWPOS_UNDEFINED) : settings.mX;
    const int y = settings.mY == kPositionDefault ? int(SDL_WINDOWPOS_UNDEFINED) : settings.mY;
    // The window stays hidden until Show.
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (settings.mbOpenGL) {
        // The graphics layer draws with OpenGL 3.3 core into framebuffers of its own: the window needs no
        // depth of its own.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        // SDL uses these attributes when it creates the window and its context, so they must be
        // set before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        flags |= SDL_WINDOW_OPENGL;
    }
    window->mpWindow = SDL_CreateWindow(settings.mTitle.c_str(), x, y, std::max(settings.mWidth, 1),
                                        std::max(settings.mHeight, 1), flags);
    window->mbOpenGL = settings.mbOpenGL;
    if (!window->mpWindow) {
        if (error) *error = std::string("no window could be made: ") + SDL_GetError();
        return nullptr;
    }
    // SDL has one event queue for all windows; Translate compares this number with the one in an
    // event to drop those meant for another window.
    window->mWindowId = SDL_GetWindowID(window->mpWindow);
    return window;
}

// SDL's video layer stays up for the rest of the process once started: taking it down unloads the desktop
// libraries it loaded while their own data still points into them, and the next window (an engine restart,
// a test) uses it again.
SdlWindow::~SdlWindow() { Destroy(); }

void SdlWindow::Show() {
    if (!mpWindow || mbShown) return;
    mbShown = true;
    SDL_ShowWindow(mpWindow);
}

void SdlWindow::Hide() {
    if (!mpWindow || !mbShown) return;
    mbShown = false;
    SDL_HideWindow(mpWindow);
}

void SdlWindow::Destroy() {
    if (!mpWindow) return;
    // The mouse rectangle belongs to the SDL window, so it is lifted while the pointer is still
    // good.
    SDL_SetWindowMouseRect(mpWindow, nullptr);
    SDL_CaptureMouse(SDL_FALSE);
    SDL_DestroyWindow(mpWindow);
    // The null pointer makes a second call, such as the destructor's after an explicit Destroy,
    // return at once.
    mpWindow = nullptr;
    mbShown = false;
    mbMoveSizePending = false;
    // Events not yet polled are dropped, and since Pump does nothing without a window, PollEvent
    // answers false from here on.
    mQueue.clear();
}

bool SdlWindow::IsActive() const {
    // Asked of SDL afresh, so the answer can be ahead of the last eActivate the program has
    // polled.
    return mpWindow && mbShown && (SDL_GetWindowFlags(mpWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void SdlWindow::Raise() {
    if (mpWindow) SDL_RaiseWindow(mpWindow);
}

void SdlWindow::GetClientSize(int32_t& width, int32_t& height) const {
    int w = 0, h = 0;
    if (mpWindow) SDL_GetWindowSize(mpWindow, &w, &h);
    width = w;
    height = h;
}

// Called before a move, resize or full-screen switch made by the program, so that the SDL events
// it causes are not taken for the user's drag. A settle timer already running is dropped too.
void SdlWindow::NoteProgramChange() {
    mProgramChangeMs = SDL_GetTicks64();
    mbMoveSizePending = false;
}

void SdlWindow::NoteMoveOrSize() {
    const uint64_t now = SDL_GetTicks64();
    // A move or size this soon after a program change counts as its echo. A time of 0 stands for
    // no program change so far.
    if (mProgramChangeMs != 0 && now - mProgramChangeMs < kProgramChangeMs) return;
    mbMoveSizePending = true;
    // Each further step restarts the settle time, so a steady drag gives one end rather than one
    // per step.
    mLastMoveSizeMs = now;
}

bool SdlWindow::SetClientSize(int32_t width, int32_t height) {
    if (!mpWindow || width <= 0 || height <= 0) return false;
    NoteProgramChange();
    SDL_SetWindowSize(mpWindow, width, height);
    // True says only that the request was passed on: SDL_SetWindowSize reports no result, and the
    // size that comes about arrives as an eSize event.
    return true;
}

WindowRect SdlWindow::GetWindowRect() const {
    if (!mpWindow) return {};
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(mpWindow, &x, &y);
    SDL_GetWindowSize(mpWindow, &w, &h);
    // Without a window manager there is no frame, and the question fails: no frame it is.
    if (SDL_GetWindowBordersSize(mpWindow, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    // SDL's position and size describe the client area, so the frame is added around it. A client
    // area of 800 x 600 at (100, 130) with borders of 4 and a top of 30 gives left 96, top 100,
    // right 904 and bottom 734.
    return {x - left, y - top, x + w + right, y + h + bottom};
}

bool SdlWindow::SetPosition(int32_t x, int32_t y) {
    if (!mpWindow) return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(mpWindow, &top, &left, &bottom, &right) != 0) top = left = 0;
    NoteProgramChange();
    // The reverse of GetWindowRect: the caller names the frame's corner and SDL wants the client
    // area's. With a left border of 4 and a top of 30, (96, 100) goes to SDL as (100, 130).
    SDL_SetWindowPosition(mpWindow, x + left, y + top);
    return true;
}

void SdlWindow::SetTitle(const std::string& title) {
    if (mpWindow) SDL_SetWindowTitle(mpWindow, title.c_str());
}

std::string SdlWindow::GetTitle() const { return mpWindow ? std::string(SDL_GetWindowTitle(mpWindow)) : std::string(); }

bool SdlWindow::SetFullscreen(bool fullscreen, int32_t width, int32_t height) {
    if (!mpWindow) return false;
    NoteProgramChange();
    if (!fullscreen) return SDL_SetWindowFullscreen(mpWindow, 0) == 0;
    // The index is negative when SDL cannot tell the display; the first one is used then.
    const int display = std::max(SDL_GetWindowDisplayIndex(mpWindow), 0);
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    SDL_DisplayMode closest{};
    // The zeroed format and refresh rate leave those to SDL. It answers null when every mode is
    // smaller than the wanted size, and the window then keeps the display mode it had. The mode
    // has to be set before the switch below, which uses it.
    if (SDL_GetClosestDisplayMode(display, &wanted, &closest)) SDL_SetWindowDisplayMode(mpWindow, &closest);
    return SDL_SetWindowFullscreen(mpWindow, SDL_WINDOW_FULLSCREEN) == 0;
}

bool SdlWindow::IsFullscreen() const {
    return mpWindow && (SDL_GetWindowFlags(mpWindow) & SDL_WINDOW_FULLSCREEN) != 0;
}

std::vector<WindowDisplayMode> SdlWindow::GetDisplayModes() const {
    std::vector<WindowDisplayMode> modes;
    const int display = mpWindow ? std::max(SDL_GetWindowDisplayIndex(mpWindow), 0) : 0;
    // A failed count is negative, so the loop does not run and the list stays empty.
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) == 0) modes.push_back({mode.w, mode.h});
    }
    // SDL lists a size again for each refresh rate and pixel format; with only width and height
    // kept, those entries become duplicates.
    return UniqueDisplayModes(std::move(modes));
}

std::vector<WindowRect> SdlWindow::GetDisplayBounds() const {
    std::vector<WindowRect> displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0)
            displays.push_back({bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h});
    }
    return displays;
}

void SdlWindow::SetSystemCursorVisible(bool visible) {
    mbSystemCursorVisible = visible;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool SdlWindow::GetCursorPosition(int32_t& x, int32_t& y) const {
    if (!mpWindow) return false;
    int px = 0, py = 0;
    // Over the window SDL already has client coordinates. Elsewhere the desktop position is made
    // relative to the client corner and may fall outside the client area: (50, 80) with the window
    // at (100, 130) gives (-50, -50).
    if (SDL_GetMouseFocus() == mpWindow) {
        SDL_GetMouseState(&px, &py);
    } else {
        int wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&px, &py);
        SDL_GetWindowPosition(mpWindow, &wx, &wy);
        px -= wx;
        py -= wy;
    }
    x = px;
    y = py;
    return true;
}

void SdlWindow::SetCursorPosition(int32_t x, int32_t y) {
    if (mpWindow) SDL_WarpMouseInWindow(mpWindow, x, y);
}

void SdlWindow::ClipCursor(const WindowRect* rect) {
    if (!mpWindow) return;
    if (!rect) {
        SDL_SetWindowMouseRect(mpWindow, nullptr);
        return;
    }
    // Edges become a corner and a size of at least one pixel each way, so an empty or inverted
    // rectangle holds the cursor at its top left corner.
    const SDL_Rect area{rect->mLeft, rect->mTop, std::max(rect->Width(), 1), std::max(rect->Height(), 1)};
    SDL_SetWindowMouseRect(mpWindow, &area);
}

void SdlWindow::SetCapture(bool capture) {
    // Only the window with the focus may capture; a refusal leaves things as they were.
    if (mpWindow) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

uint32_t SdlWindow::RefreshPeriodUs() const {
    SDL_DisplayMode mode{};
    uint32_t hz = kDefaultRefreshHz;
    // A refresh rate of 0 means that the display does not tell it; the default stays then.
    if (mpWindow && SDL_GetWindowDisplayMode(mpWindow, &mode) == 0 && mode.refresh_rate > 0)
        hz = uint32_t(mode.refresh_rate);
    // The bounds keep an odd rate from making the sleep very long or very short: 60 Hz gives 16666
    // microseconds, and the limits give 41666 and 2000.
    return 1000000u / std::clamp(hz, 24u, 500u);
}

void SdlWindow::PresentClear(float red, float green, float blue) {
    if (!mpWindow || !mbShown) return;
    // A window made for OpenGL shows what the graphics layer swaps in; its surface is not ours to fill.
    if (SDL_Surface* surface = mbOpenGL ? nullptr : SDL_GetWindowSurface(mpWindow)) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, Channel(red), Channel(green), Channel(blue)));
        SDL_UpdateWindowSurface(mpWindow);
    }
    CountPresent();
    // One frame per refresh, as a synchronised swap would give.
    const uint64_t period = RefreshPeriodUs();
    const uint64_t now = NowUs();
    // Frames are timed from the moment they were due, not from waking, so late wake-ups do not add
    // up. With a period of 16666 and the last frame at 100000, a call at 110000 sleeps 6666 and
    // records 116666. A late frame starts the count again from now, so no burst of frames follows
    // to catch up.
    const uint64_t due = mLastPresentUs + period;
    if (mLastPresentUs != 0 && now < due) {
        std::this_thread::sleep_for(std::chrono::microseconds(due - now));
        mLastPresentUs = due;
    } else {
        mLastPresentUs = now;
    }
}

// Fills in mpWindow for every event queued here, which is why Translate leaves it unset.
void SdlWindow::Queue(WindowEvent event) {
    event.mpWindow = this;
    mQueue.push_back(event);
}

void SdlWindow::QueueMoveSizeEndIfDue() {
    // Due only after kMoveSizeSettleMs without another move or size; clearing the flag then makes
    // it one event per settle.
    if (!mbMoveSizePending || SDL_GetTicks64() - mLastMoveSizeMs < kMoveSizeSettleMs) return;
    mbMoveSizePending = false;
    WindowEvent event;
    event.mKind = WindowEvent::eMoveSizeEnd;
    Queue(event);
}

void SdlWindow::Translate(const SDL_Event& e) {
    WindowEvent event;
    switch (e.type) {
    // SDL_QUIT carries no window number, so it is taken unchecked. SDL by default also sends it
    // after its last window is asked to close, so eClose can come twice for one click.
    case SDL_QUIT:
        event.mKind = WindowEvent::eClose;
        Queue(event);
        return;
    case SDL_WINDOWEVENT:
        if (e.window.windowID != mWindowId) return;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            event.mKind = WindowEvent::eActivate;
            event.mbActive = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            Queue(event);
            return;
        // SDL sends this for sizes set by the program as well as by the user, so both lead to an
        // eSize; NoteMoveOrSize tells them apart for the settle timer.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event.mKind = WindowEvent::eSize;
            event.mWidth = e.window.data1;
            event.mHeight = e.window.data2;
            Queue(event);
            NoteMoveOrSize();
            return;
        // The move itself is not told to the program, only its settled end.
        case SDL_WINDOWEVENT_MOVED:
            NoteMoveOrSize();
            return;
        case SDL_WINDOWEVENT_CLOSE:
            event.mKind = WindowEvent::eClose;
            Queue(event);
            return;
        case SDL_WINDOWEVENT_LEAVE:
            event.mKind = WindowEvent::eMouseLeave;
            Queue(event);
            return;
        default:
            return;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (e.key.windowID != mWindowId) return;
        const int32_t key = SdlKeycodeToVirtualKey(e.key.keysym.sym);
        // A key without a virtual key is dropped here; text it types still arrives through
        // SDL_TEXTINPUT.
        if (key == 0) return;
        event.mKind = e.type == SDL_KEYDOWN ? WindowEvent::eKeyDown : WindowEvent::eKeyUp;
        event.mKey = key;
        event.mbRepeat = e.key.repeat != 0;
        // Alt is also tested by its own key, because the modifier bit may already be gone when Alt
        // is released.
        event.mbSystemKey = (e.key.keysym.mod & KMOD_ALT) != 0 || key == kVirtualKeyAlt || key == kVirtualKeyF10;
        Queue(event);
        return;
    }
    case SDL_TEXTINPUT:
        if (e.text.windowID != mWindowId) return;
        // One SDL text event can hold several characters, as from an input method; each code point
        // becomes an eChar of its own, with its number in mKey.
        ForEachCodePoint(e.text.text, [&](uint32_t c) {
            WindowEvent character;
            character.mKind = WindowEvent::eChar;
            character.mKey = int32_t(c);
            Queue(character);
        });
        return;
    case SDL_MOUSEMOTION:
        if (e.motion.windowID != mWindowId) return;
        event.mKind = WindowEvent::eMouseMove;
        event.mX = e.motion.x;
        event.mY = e.motion.y;
        Queue(event);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.windowID != mWindowId) return;
        const int32_t button = ButtonOf(e.button.button);
        if (button < 0) return;
        event.mButton = button;
        event.mX = e.button.x;
        event.mY = e.button.y;
        // SDL counts clicks that follow quickly: the first is a press, the second a double click,
        // the third a press again, the fourth another double click. The double click takes the
        // place of the press, so handlers get no eMouseButtonDown with it. The other buttons give
        // plain presses whatever the count.
        if (e.type == SDL_MOUSEBUTTONUP)
            event.mKind = WindowEvent::eMouseButtonUp;
        else if (button == WindowEvent::eButtonLeft && e.button.clicks >= 2 && e.button.clicks % 2 == 0)
            event.mKind = WindowEvent::eMouseDoubleClick;
        else
            event.mKind = WindowEvent::eMouseButtonDown;
        Queue(event);
        return;
    }
    case SDL_MOUSEWHEEL: {
        if (e.wheel.windowID != mWindowId) return;
        // With flipped scrolling SDL reports the values negated; turning them back gives both
        // settings the same sign. A purely sideways scroll has y 0 and is dropped.
        const int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches == 0) return;
        event.mKind = WindowEvent::eMouseWheel;
        event.mWheel = notches;
        int x = 0, y = 0;
        // The place is the pointer's as of this translation, so it can be slightly newer than the
        // wheel event.
        SDL_GetMouseState(&x, &y);
        event.mX = x;
        event.mY = y;
        Queue(event);
        return;
    }
    default:
        return;
    }
}

void SdlWindow::Pump() {
    if (!mpWindow) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
    // Tested after draining, so that moves just read restart the timer before it is judged.
    QueueMoveSizeEndIfDue();
}

bool SdlWindow::PollEvent(WindowEvent& event) {
    // Events already translated go out first; reading SDL only when they run out keeps the order.
    if (mQueue.empty()) Pump();
    if (mQueue.empty()) return false;
    event = mQueue.front();
    mQueue.pop_front();
    NoteDelivered(event);
    return true;
}

// Returns once something is queued, or at once when the window is gone. SDL also wakes for events
// that translate to nothing, such as another window's, and the loop then waits again.
void SdlWindow::WaitEvent() {
    if (!mpWindow || !mQueue.empty()) return;
    for (;;) {
        Pump();
        if (!mQueue.empty()) return;
        if (mbMoveSizePending) {
            const uint64_t waited = SDL_GetTicks64() - mLastMoveSizeMs;
            // The wait lasts no longer than the rest of the settle time, or eMoveSizeEnd would be
            // held up until the next desktop event. The times are unsigned, so the expired case is
            // tested before subtracting.
            const int timeout = waited >= kMoveSizeSettleMs ? 0 : int(kMoveSizeSettleMs - waited);
            // With a null argument SDL leaves the event in its queue, and the Pump at the top of
            // the loop reads it.
            SDL_WaitEventTimeout(nullptr, timeout);
        } else {
            SDL_WaitEvent(nullptr);
        }
    }
}
