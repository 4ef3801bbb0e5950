/*
 * Picks and creates the gamepad backend, and plays back the scripted one: Poll and Acquire take
 * their answers from separate queues, while ReadState copies the current state whatever those
 * answers were.
 */
#include "Host/input/Gamepads.h"

#include "Host/input/SdlGamepads.h"

Gamepads::eBackend Gamepads::ChooseBackend(bool headless) { return headless ? eBackend_Scripted : eBackend_Sdl; }

std::unique_ptr<Gamepads> Gamepads::Create(eBackend backend, std::string* error) {
    if (backend == eBackend_Sdl) return SdlGamepads::Create(error);
    return std::make_unique<ScriptedGamepads>();
}

bool ScriptedGamepads::Open(int32_t index) {
    if (index < 0 || size_t(index) >= mDevices.size()) return false;
    mOpened = index;
    return true;
}

// Polls before a successful Open are not counted and use up no queued answer. With only eLost
// queued, the first poll gives eLost and the second eOk.
Gamepads::eResult ScriptedGamepads::Poll() {
    if (mOpened < 0) return eFailed;
    ++mPolls;
    if (mPollResults.empty()) return eOk;
    const eResult result = mPollResults.front();
    mPollResults.pop_front();
    return result;
}

Gamepads::eResult ScriptedGamepads::Acquire() {
    if (mOpened < 0) return eFailed;
    ++mAcquires;
    if (mAcquireResults.empty()) return eOk;
    const eResult result = mAcquireResults.front();
    mAcquireResults.pop_front();
    return result;
}

bool ScriptedGamepads::ReadState(GamepadState& state) {
    if (mOpened < 0 || mbReadFails) return false;
    state = mState;
    return true;
}
