#pragma once

#include <cstdint>
#include <memory>

class Gamepads;

// The one game controller the engine uses: found at start-up among the attached controllers (the first
// gamepad, or a joystick of a maker whose sticks follow a gamepad's generic layout), polled once a frame by
// the input step. Its buttons and hat become platform input codes (PlatformInputMapper), its sticks and
// trigger engine stick and trigger events; while stick events are off its left stick drives a virtual
// cursor, which stands in for the pointer as cursor 0's device.
//
// Main thread only.
struct JoystickSettings {
    static constexpr float kDeadZone = 9000.0f / 32767.0f;
    static constexpr float kDoublePressSeconds = 0.35f;
    static constexpr float kCursorStep = 8.0f;
    // A lost device is asked back at most this often per frame, so that an unplugged pad never stalls one.
    static constexpr int32_t kMaxAcquireAttempts = 4;
};

// Starts the controller source (the one chosen for the run unless one was installed) and takes the first
// acceptable device. Run by engine start-up.
void DirectInputCreate();
// Lets the device and the source go (engine shutdown); nothing is found again until DirectInputCreate.
void JoystickShutdown();
// Installs the source DirectInputCreate uses (tests); null lets it choose again.
void JoystickInstallSource(std::unique_ptr<Gamepads> source);
// The source in use, or null.
Gamepads* JoystickGetSource();

// The per-frame poll: the input step's first step.
void JoystickPoll();
bool JoystickIsPresent();
bool JoystickIsXbox();
bool JoystickUsesGenericLayout();

void JoystickSetEnabled(bool enabled);
bool JoystickIsEnabled();
void JoystickSetCursorLimits(float left, float top, float right, float bottom);
void JoystickGetCursorLimits(float& left, float& top, float& right, float& bottom);
void JoystickGetCursorPosition(float& x, float& y);
void JoystickSetCursorPosition(float x, float y);
