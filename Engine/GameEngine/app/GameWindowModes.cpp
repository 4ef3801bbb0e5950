/*
 * Turns window events into queued input events, or holds them back, depending on which of two
 * modes is current. The window calls the mode object, which forwards to the mode in its current
 * slot; the boolean result travels back and tells the window whether the event was handled. Play
 * mode translates keys and pointer actions into engine codes and hands them to
 * InputMapper::QueueEvent, where they wait for the next InputMapper::Update. The modes share no
 * data of their own: both switch the input flag of InputMapper, and play mode also switches the
 * system cursor of the window. A mode change must run Exit before the next Enter, since both write
 * that flag and the last write wins.
 */
#include "GameEngine/app/GameWindowModes.h"

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/Joystick.h"
#include "GameEngine/platform/KeyCodes.h"
#include "GameEngine/render/DebugDraw.h"
#include "Host/window/WindowEvent.h"

namespace {

// Cursor 0's positions when a button goes down: the cursor's own when cursors exist, else the system
// pointer's.
void CursorZero(GameWindow& window, Vector2& normalized, WindowPoint& device) {
    Vector2 position;
    // The call fills position before the conditional reads it. The same variable then serves the
    // pixel query below, so the normalized value has to be stored first.
    normalized = CursorGetPos(0, position) ? position : window.GetCursorPositionNormalized(0);
    device = CursorGetDevicePos(0, position) ? WindowPoint{int32_t(position.x), int32_t(position.y)}
                                              : window.GetCursorPosition(0);
}

// A button event at the pointer's place, with the agent under it.
void QueuePointerEvent(GameWindow& window, int32_t code, int32_t type) {
    // The pixel place picks the agent, while the normalized place goes into the event. Both come
    // from the system pointer, unlike the left press, which asks CursorZero.
    const WindowPoint pixel = window.GetCursorPosition(0);
    const Vector2 position = window.GetCursorPositionNormalized(0);
    Agent* agent = GameWindow::AgentAtScreenPos(pixel.x, pixel.y, true, nullptr);
    InputMapper::QueueEvent(code, type, position.x, position.y, agent, -1, nullptr);
}

// A move is cursor 0's new place at once, before any button later in the same pass over the events: the
// frame's input step reads the pointer only once per frame, and a click that follows a move must report
// where it happened. Only while cursor 0 follows the system pointer (the window's own choice of source).
void FollowSystemPointer(int32_t x, int32_t y) {
    if (!JoystickIsEnabled()) return;
    Cursor* cursor = CursorGet(0);
    if (cursor && cursor->IsEnabled()) cursor->TakeDevicePosition(x, y);
}

// Gives 0 for a button without an engine code, and the callers then report the event as unhandled.
// The middle button, for example, gives 770.
int32_t ButtonCode(int32_t button) {
    switch (button) {
    case WindowEvent::eButtonLeft: return GameWindow_PlayMode::kMouseLeftButton;
    case WindowEvent::eButtonRight: return GameWindow_PlayMode::kMouseRightButton;
    case WindowEvent::eButtonMiddle: return GameWindow_PlayMode::kMouseMiddleButton;
    default: return 0;
    }
}

} // namespace

// ---- Play mode ----------------------------------------------------------------------------------------------

void GameWindow_PlayMode::Enter() {
    // QueueEvent drops whatever arrives while input is off, so no key or click counts before this
    // call.
    InputMapper::SetInputEnabled(true);
    if (GameWindow* window = GameWindow::Get()) window->SetShowSystemCursor(false);
}

// The system pointer comes back because the next mode may draw no cursor of its own. Without a
// window only the input flag changes.
void GameWindow_PlayMode::Exit() {
    InputMapper::SetInputEnabled(false);
    if (GameWindow* window = GameWindow::Get()) window->SetShowSystemCursor(true);
}

void GameWindow_PlayMode::Render(void* renderContext) { RenderCursors(renderContext); }

// True means the window need do nothing more with the event. It does not mean that something was
// queued: key repeats and, with several cursors, pointer events are consumed silently.
bool GameWindow_PlayMode::ProcessWindowMessage(GameWindow& window, const WindowEvent& event) {
    // With several cursors the raw mice queue the pointer's events themselves.
    const bool multiple = CursorIsMultipleEnabled();
    switch (event.mKind) {
    case WindowEvent::eActivate:
        // Only gaining activation hides the pointer; losing it is reported as handled and changes
        // nothing here.
        if (event.mbActive) window.SetShowSystemCursor(false);
        return true;
    case WindowEvent::eKeyDown:
        // A held key repeats its down event. Swallowing the repeats leaves one Begin for each
        // press, matched by one End at the release.
        if (event.mbRepeat) return true;
        // Keys carry no place, agent or controller: position 0,0, a null agent and controller -1.
        // The null target lets every active mapper see the event.
        InputMapper::QueueEvent(VirtualKeyToEngineKey(event.mKey), InputMapper::eEventType_Begin, 0.0f, 0.0f, nullptr,
                                -1, nullptr);
        return true;
    case WindowEvent::eKeyUp:
        // The release of a key the desktop keeps for itself is not the game's.
        if (event.mbSystemKey) return false;
        InputMapper::QueueEvent(VirtualKeyToEngineKey(event.mKey), InputMapper::eEventType_End, 0.0f, 0.0f, nullptr, -1,
                                nullptr);
        return true;
    case WindowEvent::eMouseMove:
        if (multiple) return true;
        FollowSystemPointer(event.mX, event.mY);
        // The cursor has already been moved at this point, so it keeps following the pointer in an
        // inactive window, but no move event is queued there.
        if (!window.IsActive()) return true;
        {
            // The place comes from the event itself, not from a fresh query, so several moves in
            // one pass each keep their own position.
            const Vector2 position = GameWindow::PointToNormalized(event.mX, event.mY);
            InputMapper::QueueEvent(kMouseMove, InputMapper::eEventType_Begin, position.x, position.y, nullptr, -1,
                                    nullptr);
        }
        // Undoes the showing of the pointer done when it left the window.
        window.SetShowSystemCursor(false);
        return true;
    case WindowEvent::eMouseButtonDown: {
        const int32_t code = ButtonCode(event.mButton);
        // Tested before the several-cursors case, so a button without a code is unhandled in both
        // setups.
        if (code == 0) return false;
        if (multiple) return true;
        if (event.mButton == WindowEvent::eButtonLeft) {
            // The capture is held until the left release below gives it back. A double click takes
            // it as well, and the same release case ends it.
            window.SetCapture(true);
            Vector2 normalized;
            WindowPoint device;
            CursorZero(window, normalized, device);
            Agent* agent = GameWindow::AgentAtScreenPos(device.x, device.y, true, nullptr);
            InputMapper::QueueEvent(code, InputMapper::eEventType_Begin, normalized.x, normalized.y, agent, -1,
                                    nullptr);
            return true;
        }
        QueuePointerEvent(window, code, InputMapper::eEventType_Begin);
        return true;
    }
    case WindowEvent::eMouseButtonUp: {
        const int32_t code = ButtonCode(event.mButton);
        if (code == 0) return false;
        if (multiple) return true;
        if (event.mButton == WindowEvent::eButtonLeft) window.SetCapture(false);
        QueuePointerEvent(window, code, InputMapper::eEventType_End);
        return true;
    }
    case WindowEvent::eMouseDoubleClick:
        if (event.mButton != WindowEvent::eButtonLeft) return false;
        if (multiple) return true;
        window.SetCapture(true);
        // The double click is queued as an End with no Begin before it. Mappers compare the type
        // exactly, so a mapping for it must ask for End.
        QueuePointerEvent(window, kMouseDoubleLeftButton, InputMapper::eEventType_End);
        return true;
    case WindowEvent::eMouseWheel:
        if (multiple) return true;
        // A wheel step is a single End event too. The sign alone decides the code: 1 gives 801 and
        // -1 gives 802, and the size of the step is not passed on.
        QueuePointerEvent(window, event.mWheel > 0 ? kMouseWheelUp : kMouseWheelDown, InputMapper::eEventType_End);
        return true;
    case WindowEvent::eMouseLeave:
        if (multiple) return true;
        // Closes the Begin that moves queue. The position is a plain 0,0, not the place where the
        // pointer left.
        InputMapper::QueueEvent(kMouseMove, InputMapper::eEventType_End, 0.0f, 0.0f, nullptr, -1, nullptr);
        window.SetShowSystemCursor(true);
        return true;
    default:
        return false;
    }
}

// ---- System-message mode ------------------------------------------------------------------------------------

void GameWindow_SystemMessageMode::Enter() { InputMapper::SetInputEnabled(false); }

// Input goes back on before the next mode enters. When that is play mode, its Enter sets the flag
// again and hides the pointer.
void GameWindow_SystemMessageMode::Exit() { InputMapper::SetInputEnabled(true); }

// Every event other than a key release returns false, which leaves it to the window.
bool GameWindow_SystemMessageMode::ProcessWindowMessage(GameWindow&, const WindowEvent& event) {
    return event.mKind == WindowEvent::eKeyUp;
}

// ---- The mode object ----------------------------------------------------------------------------------------

GameWindow_GameMode::GameWindow_GameMode() {
    // Slot 0 keeps its null pointer. Play mode is current from the start, but its Enter is not run
    // here; that takes a call to Enter on this object.
    mModes[eMode_Play] = std::make_unique<GameWindow_PlayMode>();
    mModes[eMode_SystemMessage] = std::make_unique<GameWindow_SystemMessageMode>();
}

GameWindow_GameMode::~GameWindow_GameMode() = default;

// Null stands for the empty slot 0, so each caller tests the result before using it.
CGameWinMessageMap* GameWindow_GameMode::GetCurrentMode() const {
    return mCurrent >= 0 && mCurrent < eMode_Count ? mModes[mCurrent].get() : nullptr;
}

void GameWindow_GameMode::SetMode(int32_t index) {
    // Index 0 passes this test: the current mode exits, nothing enters, and later events come back
    // unhandled. Indices -1 and 3 are refused and leave the current mode running.
    if (index == mCurrent || index < 0 || index >= eMode_Count) return;
    if (CGameWinMessageMap* mode = GetCurrentMode()) mode->Exit();
    // Set between the two calls, so that GetCurrentMode gives the old mode for Exit and the new
    // one for Enter.
    mCurrent = index;
    if (CGameWinMessageMap* mode = GetCurrentMode()) mode->Enter();
}

void GameWindow_GameMode::Enter() {
    if (CGameWinMessageMap* mode = GetCurrentMode()) mode->Enter();
}

void GameWindow_GameMode::Exit() {
    if (CGameWinMessageMap* mode = GetCurrentMode()) mode->Exit();
}

void GameWindow_GameMode::Render(void* renderContext) {
    if (CGameWinMessageMap* mode = GetCurrentMode()) mode->Render(renderContext);
}

bool GameWindow_GameMode::ProcessWindowMessage(GameWindow& window, const WindowEvent& event) {
    CGameWinMessageMap* mode = GetCurrentMode();
    return mode && mode->ProcessWindowMessage(window, event);
}
