/*
 * Polls one game controller and turns changes in its state into queued input events.
 * DirectInputCreate chooses and opens a device; JoystickPoll first acquires it, then compares each
 * reading with the stored one and queues only the differences. Buttons and the hat go out as
 * platform codes through PlatformInputMapper, while sticks, trigger, the stick-driven cursor and
 * the double press go straight to InputMapper. Everything lives in one shared state without
 * locking, which installing a source, creating and shutting down replace whole, settings included.
 * A source to be used instead of the default backend must be installed before DirectInputCreate.
 */
#include "GameEngine/app/Joystick.h"

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/PlatformInputMapper.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/platform/Platform_PC.h"
#include "Host/input/Gamepads.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Platform codes of the standard gamepad's buttons.
enum : int32_t {
    eXboxA = 0x1100,
    eXboxB = 0x1101,
    eXboxX = 0x1102,
    eXboxY = 0x1103,
    eXboxL = 0x1104,
    eXboxR = 0x1105,
    eXboxLeftTrigger = 0x1106,
    eXboxRightTrigger = 0x1107,
    eXboxStart = 0x1108,
    eXboxBack = 0x1109,
    eXboxLeftStick = 0x110A,
    eXboxRightStick = 0x110B,
    eXboxLeft = 0x110C,
    eXboxRight = 0x110D,
    eXboxUp = 0x110E,
    eXboxDown = 0x110F,
};

// Pairs an index into GamepadState::mButtons with the platform code queued for it.
struct ButtonBinding {
    int32_t mButton;
    int32_t mCode;
};
// The triggers are read as button entries 64 and 65, so the button array must reach at least that
// far.
constexpr ButtonBinding kGamepadButtons[] = {
    {0, eXboxA},     {1, eXboxB},     {2, eXboxX},         {3, eXboxY},          {4, eXboxL},            {5, eXboxR},
    {6, eXboxBack},  {7, eXboxStart}, {8, eXboxLeftStick}, {9, eXboxRightStick}, {64, eXboxLeftTrigger}, {65, eXboxRightTrigger},
};
// Layout for devices not reported as gamepads. The numbering differs: button 0 is X here but A
// above, and the triggers are ordinary buttons 6 and 7.
constexpr ButtonBinding kGenericButtons[] = {
    {0, eXboxX},    {1, eXboxA},     {2, eXboxB},     {3, eXboxY},         {4, eXboxL},          {5, eXboxR},
    {6, eXboxLeftTrigger}, {7, eXboxRightTrigger}, {8, eXboxBack}, {9, eXboxStart}, {10, eXboxLeftStick}, {11, eXboxRightStick},
};

struct JoystickState {
    std::unique_ptr<Gamepads> mpSource;
    bool mbInstalled = false; // the source came from JoystickInstallSource
    bool mbPresent = false;
    bool mbXbox = false;
    bool mbGenericLayout = false;
    bool mbAcquired = false; // the first poll takes the device
    // Buttons and hat as last handled; the next reading is compared with it.
    GamepadState mPrevious{};
    // Values last queued, after the dead zone where one applies.
    float mLeftX = 0, mLeftY = 0, mRightX = 0, mRightY = 0, mTrigger = 0;
    // Starts at 0, 0 while the cursor starts at 640, 480, so with the default limits the first
    // poll in cursor mode queues a move even when the stick is at rest.
    float mCursorReportedX = 0, mCursorReportedY = 0;
    float mLeftDeadZone = JoystickSettings::kDeadZone;
    float mRightDeadZone = JoystickSettings::kDeadZone;
    // True: the sticks queue stick events. False: the left stick moves the cursor instead.
    bool mbEnabled = true;
    float mCursorX = 640, mCursorY = 480;
    float mLimitLeft = 0, mLimitTop = 0, mLimitRight = 1280, mLimitBottom = 960;
    // Game time of an A press that may still become a double press; negative when there is none.
    float mLastAPress = -1.0f;
};

// The state is deliberately left allocated until the process ends, so no static destructor runs
// for it. Its source is released when the state is overwritten, as in JoystickShutdown.
JoystickState& SharedJoystickState() {
    static JoystickState* const sState = new JoystickState();
    return *sState;
}

bool ContainsNoCase(const std::string& text, const char* part) {
    const auto found = std::search(text.begin(), text.end(), part, part + std::char_traits<char>::length(part),
                                   [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
    return found != text.end();
}

// An axis reading (0..65535) as the engine scales it: its top 8 bits, from -1 to 1.
float Scaled(int32_t axis) { return (float(axis >> 8) * 0.003921569f - 0.5f) * 2.0f; }

// Rescales what lies outside the dead zone so the output starts at 0 at its edge and still reaches
// 1. With d = 0.25, 0.5 gives 0.25 / 0.75, about 0.33, and -1 gives -1. d must stay below 1, where
// the divisor becomes zero.
float DeadZone(float v, float d) {
    if (v > d) return (v - d) / (1.0f - d);
    if (v < -d) return (v + d) / (1.0f - d);
    return 0.0f;
}

void CursorZero(Vector2& position, Agent*& agent) {
    CursorGetPos(0, position);
    agent = GameWindow::AgentAtCursor(0, true);
}

// Queues an event when the button's byte differs from the stored one; whether it is a press or a
// release depends on the kPressed bit alone.
void UpdateButton(JoystickState& s, const GamepadState& current, int32_t code, int32_t button) {
    const uint8_t now = current.mButtons[size_t(button)];
    if (now == s.mPrevious.mButtons[size_t(button)]) return;
    const bool pressed = (now & GamepadState::kPressed) != 0;
    const int32_t type = pressed ? 0 : 1;
    Vector2 position;
    Agent* agent = nullptr;
    CursorZero(position, agent);
    bool ordinary = true;
    // A second press of A in time is queued as a double click in place of the ordinary press, and
    // clearing the time makes a third press start a new pair. A press that comes too late becomes
    // the first of a new pair. Releases take the ordinary path.
    if (code == eXboxA && pressed) {
        const float now = GameEngine::GetFrameClock().GetGameTime();
        if (s.mLastAPress >= 0.0f && now - s.mLastAPress <= JoystickSettings::kDoublePressSeconds) {
            InputMapper::QueueEvent(InputMapper::eInputCode_MouseDoubleLeftButton, 1, position.x, position.y, agent, -1,
                                    nullptr);
            s.mLastAPress = -1.0f;
            ordinary = false;
        } else {
            s.mLastAPress = now;
        }
    }
    if (ordinary) PlatformInputMapper::QueueEvent(code, type, position.x, position.y, agent, -1);
    // Reached on the double-press path too; without it the same change would be queued again at
    // each poll.
    s.mPrevious.mButtons[size_t(button)] = now;
}

// Hat angles are hundredths of a degree clockwise from up. A diagonal passes two tests, 4500 being
// both up and right; a value not listed, such as the centred one, passes none.
bool HatUp(uint32_t v) { return v == 0 || v == 4500 || v == 31500; }
bool HatDown(uint32_t v) { return v == 13500 || v == 18000 || v == 22500; }
bool HatRight(uint32_t v) { return v == 4500 || v == 9000 || v == 13500; }
bool HatLeft(uint32_t v) { return v == 22500 || v == 27000 || v == 31500; }

void UpdateHat(JoystickState& s, uint32_t hat) {
    const uint32_t old = s.mPrevious.mHat;
    if (hat == old) return;
    struct Direction {
        bool (*mTest)(uint32_t);
        int32_t mCode;
    };
    static constexpr Direction kDirections[] = {
        {&HatUp, eXboxUp}, {&HatDown, eXboxDown}, {&HatRight, eXboxRight}, {&HatLeft, eXboxLeft}};
    // Each direction is compared separately. Going from 0 to 4500 only begins right, as up holds
    // in both; going on to 9000 only ends up.
    for (const Direction& d : kDirections) {
        const bool was = d.mTest(old);
        const bool is = d.mTest(hat);
        if (was == is) continue;
        Vector2 position;
        Agent* agent = nullptr;
        CursorZero(position, agent);
        PlatformInputMapper::QueueEvent(d.mCode, is ? 0 : 1, position.x, position.y, agent, -1);
    }
    s.mPrevious.mHat = hat;
}

// The state read after a failed poll only primes the comparison: nothing is reported for it.
bool Reacquire(JoystickState& s, Gamepads::eResult failure) {
    // The first acquisition passes eOk, so it prints nothing.
    if (failure == Gamepads::eLost || failure == Gamepads::eNotAcquired)
        ConsoleMessage(2, nullptr, "The game controller was lost; taking it back");
    Gamepads::eResult result = Gamepads::eLost;
    // Only eLost is worth another try; a different answer ends the loop at once.
    for (int32_t i = 0; i < JoystickSettings::kMaxAcquireAttempts && result == Gamepads::eLost; ++i)
        result = s.mpSource->Acquire();
    if (result != Gamepads::eOk) return false;
    GamepadState primed;
    // Primes buttons and hat only. If this read fails the old state stays, and the device still
    // counts as acquired.
    if (s.mpSource->Poll() == Gamepads::eOk && s.mpSource->ReadState(primed)) s.mPrevious = primed;
    return true;
}

} // namespace

// Takes ownership and drops the previous source with all settings. After a null source,
// DirectInputCreate makes its own.
void JoystickInstallSource(std::unique_ptr<Gamepads> source) {
    JoystickState& s = SharedJoystickState();
    s = JoystickState();
    s.mbInstalled = source != nullptr;
    s.mpSource = std::move(source);
}

Gamepads* JoystickGetSource() { return SharedJoystickState().mpSource.get(); }

void DirectInputCreate() {
    JoystickState& s = SharedJoystickState();
    const bool installed = s.mbInstalled;
    // Moved out first, because the reset below would destroy it. A source from an earlier call is
    // kept in the same way.
    std::unique_ptr<Gamepads> source = std::move(s.mpSource);
    s = JoystickState();
    s.mbInstalled = installed;
    if (!source) {
        std::string error;
        source = Gamepads::Create(Gamepads::ChooseBackend(GameEngine::GetHostOptions().mbHeadless), &error);
        if (!source) {
            ConsoleMessage(2, nullptr, "No game controller: %s", error.c_str());
            return;
        }
    }
    s.mpSource = std::move(source);
    // Set even when no device opens below; the function then answers false.
    Platform_PC::sIsJoystickPresent = &JoystickIsPresent;

    const std::vector<GamepadInfo> devices = s.mpSource->ListDevices();
    for (size_t i = 0; i < devices.size(); ++i) {
        const GamepadInfo& device = devices[i];
        bool generic = false;
        if (!device.mbIsGamepad) {
            // A device not reported as a gamepad is accepted only by its name, and then uses the
            // generic button and axis layout.
            if (!ContainsNoCase(device.mName, "Logitech")) continue;
            generic = true;
        }
        // A device that does not open is skipped; the first one that opens ends the search.
        if (!s.mpSource->Open(int32_t(i))) continue;
        s.mbXbox = ContainsNoCase(device.mName, "XBOX 360 For Windows") || ContainsNoCase(device.mName, "XUSB Gamepad");
        s.mbPresent = true;
        s.mbGenericLayout = generic;
        ConsoleMessage(2, nullptr, "Game controller: %s", device.mName.c_str());
        break;
    }
}

void JoystickShutdown() {
    JoystickState& s = SharedJoystickState();
    s = JoystickState();
    // Cleared only while it still points here, so a function set by other code is kept.
    if (Platform_PC::sIsJoystickPresent == &JoystickIsPresent) Platform_PC::sIsJoystickPresent = nullptr;
}

void JoystickPoll() {
    JoystickState& s = SharedJoystickState();
    if (!s.mbPresent || !s.mpSource) return;
    // Until an acquisition succeeds, each poll only tries again and queues nothing.
    if (!s.mbAcquired) {
        s.mbAcquired = Reacquire(s, Gamepads::eOk);
        return;
    }
    const Gamepads::eResult polled = s.mpSource->Poll();
    if (polled != Gamepads::eOk) {
        // This poll's input is given up. The result can be ignored: if the device is still gone,
        // the next poll fails and comes back here.
        Reacquire(s, polled);
        return;
    }
    GamepadState current;
    if (!s.mpSource->ReadState(current)) return;

    // A centred axis at 32768 scales to about 0.004, not 0. A larger dead zone turns it into
    // exactly 0, so a resting stick compares equal from poll to poll.
    const float leftX = DeadZone(Scaled(current.mAxes[GamepadState::eAxisX]), s.mLeftDeadZone);
    const float leftY = DeadZone(Scaled(current.mAxes[GamepadState::eAxisY]), s.mLeftDeadZone);
    float rightX = 0, rightY = 0, trigger = 0;
    if (!s.mbGenericLayout) {
        // Scaled with the sign reversed and no dead zone: 0 gives 1 and 65535 about -1. The
        // generic layout uses this axis for the right stick, and its trigger value stays 0.
        rightX = Scaled(current.mAxes[GamepadState::eAxisRx]);
        rightY = Scaled(current.mAxes[GamepadState::eAxisRy]);
        trigger = (float(current.mAxes[GamepadState::eAxisZ] >> 8) * 0.003921569f - 0.5f) * -2.0f;
    } else {
        rightX = Scaled(current.mAxes[GamepadState::eAxisZ]);
        rightY = Scaled(current.mAxes[GamepadState::eAxisRz]);
    }
    rightX = DeadZone(rightX, s.mRightDeadZone);
    rightY = DeadZone(rightY, s.mRightDeadZone);

    if (trigger != s.mTrigger) {
        InputMapper::QueueEvent(InputMapper::eInputCode_TriggerMove, 0, trigger, 0.0f, nullptr, -1, nullptr);
        s.mTrigger = trigger;
    }
    if (s.mbEnabled) {
        if (leftX != s.mLeftX || leftY != s.mLeftY) {
            // Y is negated for the event, but stored as read so that the next comparison matches.
            InputMapper::QueueEvent(InputMapper::eInputCode_LeftStickMove, 0, leftX, -leftY, nullptr, -1, nullptr);
            s.mLeftX = leftX;
            s.mLeftY = leftY;
        }
        if (rightX != s.mRightX || rightY != s.mRightY) {
            InputMapper::QueueEvent(InputMapper::eInputCode_RightStickMove, 0, rightX, -rightY, nullptr, -1, nullptr);
            s.mRightX = rightX;
            s.mRightY = rightY;
        }
    } else {
        // A fixed step per poll, not scaled by time, so the cursor's speed follows the polling
        // rate.
        s.mCursorX += leftX * JoystickSettings::kCursorStep;
        s.mCursorY += leftY * JoystickSettings::kCursorStep;
        // Should the limits be reversed, the right and bottom ones win.
        s.mCursorX = std::min(std::max(s.mCursorX, s.mLimitLeft), s.mLimitRight);
        s.mCursorY = std::min(std::max(s.mCursorY, s.mLimitTop), s.mLimitBottom);
        if (s.mCursorX != s.mCursorReportedX || s.mCursorY != s.mCursorReportedY) {
            s.mCursorReportedX = s.mCursorX;
            s.mCursorReportedY = s.mCursorY;
            InputMapper::QueueEvent(InputMapper::eInputCode_MouseMove, 0, s.mCursorX, s.mCursorY, nullptr, -1, nullptr);
        }
    }

    // Runs after the movement, so a move found in this poll is queued ahead of its button events.
    if (s.mbGenericLayout)
        for (const ButtonBinding& b : kGenericButtons) UpdateButton(s, current, b.mCode, b.mButton);
    else
        for (const ButtonBinding& b : kGamepadButtons) UpdateButton(s, current, b.mCode, b.mButton);
    UpdateHat(s, current.mHat);
}

// True once a device was opened, and still true while it is lost and being taken back.
bool JoystickIsPresent() { return SharedJoystickState().mbPresent; }
bool JoystickIsXbox() { return SharedJoystickState().mbPresent && SharedJoystickState().mbXbox; }
bool JoystickUsesGenericLayout() { return SharedJoystickState().mbGenericLayout; }

// Turning this off does not silence the device: buttons, hat and trigger are still reported, and
// the left stick drives the cursor.
void JoystickSetEnabled(bool enabled) { SharedJoystickState().mbEnabled = enabled; }
bool JoystickIsEnabled() { return SharedJoystickState().mbEnabled; }

// Stored unchecked; the cursor is brought inside them at the next poll in cursor mode.
void JoystickSetCursorLimits(float left, float top, float right, float bottom) {
    JoystickState& s = SharedJoystickState();
    s.mLimitLeft = left;
    s.mLimitTop = top;
    s.mLimitRight = right;
    s.mLimitBottom = bottom;
}

void JoystickGetCursorLimits(float& left, float& top, float& right, float& bottom) {
    const JoystickState& s = SharedJoystickState();
    left = s.mLimitLeft;
    top = s.mLimitTop;
    right = s.mLimitRight;
    bottom = s.mLimitBottom;
}

void JoystickGetCursorPosition(float& x, float& y) {
    x = SharedJoystickState().mCursorX;
    y = SharedJoystickState().mCursorY;
}

// Queues nothing itself. In cursor mode the next poll adds the stick's movement, clamps the
// position and queues a move if it differs from the last one reported.
void JoystickSetCursorPosition(float x, float y) {
    SharedJoystickState().mCursorX = x;
    SharedJoystickState().mCursorY = y;
}
