/*
 * Reads one game controller through SDL and translates it into the engine's GamepadState. Create
 * starts SDL's controller subsystem and the destructor stops it, so the object's lifetime brackets
 * each SDL call made here. Open stores the handle and the device's GUID; Poll refreshes a cached
 * state that ReadState copies out; after Poll answers eLost, Acquire uses the GUID to find the
 * device again.
 */
#include "Host/input/SdlGamepads.h"

#include <SDL.h>

#include <cstring>
#include <iterator>

namespace {

std::string GuidOfIndex(int index) {
    char text[64] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
    return text;
}

// Shifts the signed range up to start at zero: -32768 gives 0, 0 gives 32768 and 32767 gives
// 65535.
int32_t AxisToUnsigned(Sint16 value) { return int32_t(value) + 32768 > 65535 ? 65535 : int32_t(value) + 32768; }

} // namespace

std::unique_ptr<Gamepads> SdlGamepads::Create(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (error) *error = std::string("the game controllers cannot be used: ") + SDL_GetError();
        // No object exists yet, so the destructor's matching SDL_QuitSubSystem does not run for a
        // failed start.
        return nullptr;
    }
    return std::unique_ptr<Gamepads>(new SdlGamepads());
}

SdlGamepads::~SdlGamepads() {
    // The controller has to be closed while its subsystem is still running.
    if (mpController) SDL_GameControllerClose(mpController);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::vector<GamepadInfo> SdlGamepads::ListDevices() {
    std::vector<GamepadInfo> devices;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        GamepadInfo info;
        info.mbIsGamepad = SDL_IsGameController(i) == SDL_TRUE;
        const char* name = info.mbIsGamepad ? SDL_GameControllerNameForIndex(i) : SDL_JoystickNameForIndex(i);
        info.mName = name ? name : "";
        // Devices that are not gamepads are listed too, which keeps each position equal to the SDL
        // device index that Open expects.
        devices.push_back(info);
    }
    return devices;
}

bool SdlGamepads::Open(int32_t index) {
    // One object holds one controller for good: a second Open fails even after the device is lost,
    // and only Acquire replaces the handle.
    if (mpController || index < 0 || index >= SDL_NumJoysticks() || !SDL_IsGameController(index)) return false;
    mpController = SDL_GameControllerOpen(index);
    if (!mpController) return false;
    mGuid = GuidOfIndex(index);
    return true;
}

Gamepads::eResult SdlGamepads::Poll() {
    if (!mpController) return eFailed;
    SDL_GameControllerUpdate();
    // Returning before the cache is touched means ReadState still gives the last good reading
    // while the device is away.
    if (!SDL_GameControllerGetAttached(mpController)) return eLost;

    GamepadState state;
    SDL_GameController* pad = mpController;
    state.mAxes[GamepadState::eAxisX] = AxisToUnsigned(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX));
    state.mAxes[GamepadState::eAxisY] = AxisToUnsigned(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    state.mAxes[GamepadState::eAxisRx] = AxisToUnsigned(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX));
    state.mAxes[GamepadState::eAxisRy] = AxisToUnsigned(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
    // Triggers read 0..32767; the combined axis rests at the centre, the left trigger raises it.
    const int32_t left = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    const int32_t right = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // Left fully pulled alone gives 32767 + 32767 = 65534, right alone gives 0, and equal pulls
    // cancel out to 32767.
    int32_t z = GamepadState::kAxisCentre + (left - right);
    state.mAxes[GamepadState::eAxisZ] = z < 0 ? 0 : z > 65535 ? 65535 : z;
    state.mAxes[GamepadState::eAxisRz] = GamepadState::kAxisCentre;

    // The position in this table is the button number in the reading, so A is 0 and the right
    // stick is 9; reordering entries would renumber the buttons.
    static constexpr SDL_GameControllerButton kButtons[] = {
        SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    };
    for (size_t i = 0; i < std::size(kButtons); ++i)
        state.mButtons[i] = SDL_GameControllerGetButton(pad, kButtons[i]) ? GamepadState::kPressed : 0;
    constexpr int32_t kHalfTrigger = 16384;
    // The triggers also act as buttons 64 and 65, clear of the table's numbers. A pull of 16384 is
    // still released; 16385 is pressed.
    state.mButtons[64] = left > kHalfTrigger ? GamepadState::kPressed : 0;
    state.mButtons[65] = right > kHalfTrigger ? GamepadState::kPressed : 0;

    const bool up = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool leftPad = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool rightPad = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    const int dx = (rightPad ? 1 : 0) - (leftPad ? 1 : 0);
    const int dy = (down ? 1 : 0) - (up ? 1 : 0);
    // Rows run from up to down and columns from left to right. Down with right gives dy = 1 and dx
    // = 1, so kHat[2][2] = 13500; opposite directions held together cancel out.
    static constexpr uint32_t kHat[3][3] = {
        {31500, 0, 4500},          // up-left, up, up-right
        {27000, GamepadState::kHatCentred, 9000},
        {22500, 18000, 13500},     // down-left, down, down-right
    };
    state.mHat = kHat[dy + 1][dx + 1];

    mState = state;
    mbHaveState = true;
    return eOk;
}

Gamepads::eResult SdlGamepads::Acquire() {
    if (!mpController) return eFailed;
    if (SDL_GameControllerGetAttached(mpController)) return eOk;
    // A pad plugged back in comes with a new device index: find it by its identity.
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i) || GuidOfIndex(i) != mGuid) continue;
        // The new handle is opened before the old one is closed, so a failed open leaves
        // mpController valid and a later Acquire can try again.
        SDL_GameController* reopened = SDL_GameControllerOpen(i);
        if (!reopened) break;
        SDL_GameControllerClose(mpController);
        mpController = reopened;
        return eOk;
    }
    return eLost;
}

// False until the first successful Poll, since opening alone fills no reading.
bool SdlGamepads::ReadState(GamepadState& state) {
    if (!mpController || !mbHaveState) return false;
    state = mState;
    return true;
}
