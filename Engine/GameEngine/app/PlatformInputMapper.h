#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>
#include <vector>

// Game controllers and the table that translates platform input codes into engine input codes.
//
// Not built yet: no controller is opened or polled and no table is built, so no platform code translates
// to an engine code.
inline void DirectInputCreate() {}

class PlatformInputMapper {
public:
    static void BuildCodeTable() {}
    static void DeleteCodeTable() {}
    // Whether the table exists.
    static bool Exists() { return false; }
    // The platform codes that translate to the engine code, in the table's order.
    static void GetPlatformCodesFor(int32_t, std::vector<int32_t>& codes) { codes.clear(); }
    static String GetPlatformCodeName(int32_t) { return String(" - UNKNOWN - "); }
    // The input step's poll of the gamepad.
    static void PollGamepad() {}
    // Whether the joystick found was recognised as an Xbox controller.
    static bool IsJoystickXbox() { return false; }
};
