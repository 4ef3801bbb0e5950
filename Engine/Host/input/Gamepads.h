#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// One reading of a game controller, laid out the way the engine's joystick code compares readings: six
// axes from 0 to 65535 (left stick x and y, z, right stick x and y, rotation z; y grows downwards), one hat
// in hundredths of a degree clockwise from up (kHatCentred when released), and 128 button bytes (bit 7 set
// while pressed).
struct GamepadState {
    static constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
    static constexpr int32_t kButtonCount = 128;
    static constexpr int32_t kAxisCentre = 32767;
    static constexpr uint8_t kPressed = 0x80;

    enum eAxis : int32_t { eAxisX = 0, eAxisY, eAxisZ, eAxisRx, eAxisRy, eAxisRz, eAxisCount };

    std::array<int32_t, eAxisCount> mAxes{};
    uint32_t mHat = 0;
    std::array<uint8_t, kButtonCount> mButtons{};
};

// A controller the source offers: its product name, and whether it is a gamepad (rather than a joystick,
// wheel or other game device).
struct GamepadInfo {
    std::string mName;
    bool mbIsGamepad = false;
};

// The game controllers attached to the machine, as the engine's joystick code uses them: listed once at
// start-up, one of them opened, then polled and read once a frame. A device that goes away answers eLost
// until it is acquired again.
//
// Main thread only.
class Gamepads {
public:
    enum eBackend : int32_t {
        eBackend_Scripted = 0, // no devices unless a test adds them; readings come from the test
        eBackend_Sdl = 1,      // the machine's controllers through SDL's game-controller interface
    };
    enum eResult : int32_t { eOk = 0, eLost, eNotAcquired, eFailed };

    virtual ~Gamepads() = default;
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // The one place a backend is chosen: none of the machine's controllers in a run without a screen, so
    // that such runs do the same thing everywhere.
    static eBackend ChooseBackend(bool headless);
    // Null when the backend cannot be started here (error then says why, when given).
    static std::unique_ptr<Gamepads> Create(eBackend backend, std::string* error = nullptr);

    virtual eBackend GetBackend() const = 0;
    // The attached controllers, in the order the system lists them.
    virtual std::vector<GamepadInfo> ListDevices() = 0;
    // Opens the listed device; false when it cannot be opened.
    virtual bool Open(int32_t index) = 0;
    virtual bool IsOpen() const = 0;
    // Refreshes the open device's reading.
    virtual eResult Poll() = 0;
    // Takes the device back after it was lost.
    virtual eResult Acquire() = 0;
    // The last reading; false when there is none.
    virtual bool ReadState(GamepadState& state) = 0;

protected:
    Gamepads() = default;
};

// Controllers a test describes: the listed devices, and for each poll the answer and the reading to give.
// Acquire answers from its own queue (eOk when empty). Readings stay as they are until the next one is
// queued.
class ScriptedGamepads final : public Gamepads {
public:
    ScriptedGamepads() = default;

    void AddDevice(const std::string& name, bool isGamepad) { mDevices.push_back({name, isGamepad}); }
    // The reading the following polls give.
    void SetState(const GamepadState& state) { mState = state; }
    GamepadState& State() { return mState; }
    // The answers the next polls give, in order (eOk once they are used up).
    void QueuePollResult(eResult result) { mPollResults.push_back(result); }
    void QueueAcquireResult(eResult result) { mAcquireResults.push_back(result); }
    void SetReadFails(bool fails) { mbReadFails = fails; }
    int32_t GetOpenedIndex() const { return mOpened; }
    int32_t GetAcquireCount() const { return mAcquires; }
    int32_t GetPollCount() const { return mPolls; }

    eBackend GetBackend() const override { return eBackend_Scripted; }
    std::vector<GamepadInfo> ListDevices() override { return mDevices; }
    bool Open(int32_t index) override;
    bool IsOpen() const override { return mOpened >= 0; }
    eResult Poll() override;
    eResult Acquire() override;
    bool ReadState(GamepadState& state) override;

private:
    std::vector<GamepadInfo> mDevices;
    std::deque<eResult> mPollResults;
    std::deque<eResult> mAcquireResults;
    GamepadState mState = [] {
        GamepadState s;
        s.mAxes.fill(GamepadState::kAxisCentre);
        s.mHat = GamepadState::kHatCentred;
        return s;
    }();
    int32_t mOpened = -1;
    int32_t mAcquires = 0;
    int32_t mPolls = 0;
    bool mbReadFails = false;
};
