#pragma once

#include "Host/input/Gamepads.h"

#include <string>

struct _SDL_GameController;

// The machine's controllers through SDL's game-controller interface. SDL's mapping gives every known pad
// one layout, which is reported as the standard gamepad reading: sticks on x/y and rx/ry, both triggers on
// z (left raises it, right lowers it, as a combined trigger axis does) and as buttons 64 and 65; A, B, X, Y,
// the shoulders, back, start and the stick presses as buttons 0 to 9; the directional pad as the hat.
// Devices SDL has no mapping for are listed as joysticks that are not gamepads, and are not opened.
class SdlGamepads final : public Gamepads {
public:
    static std::unique_ptr<Gamepads> Create(std::string* error);
    ~SdlGamepads() override;

    eBackend GetBackend() const override { return eBackend_Sdl; }
    std::vector<GamepadInfo> ListDevices() override;
    bool Open(int32_t index) override;
    bool IsOpen() const override { return mpController != nullptr; }
    eResult Poll() override;
    eResult Acquire() override;
    bool ReadState(GamepadState& state) override;

private:
    SdlGamepads() = default;

    _SDL_GameController* mpController = nullptr;
    std::string mGuid;
    GamepadState mState;
    bool mbHaveState = false;
};
