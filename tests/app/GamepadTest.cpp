// The game controller in an engine started headless with scripted controllers: which device is taken,
// the platform code table and its names, and the events a frame's poll queues for buttons, the hat, the
// sticks, the trigger and the stick-driven cursor, including a device that is lost.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/Joystick.h"
#include "GameEngine/app/PlatformInputMapper.h"
#include "Host/input/Gamepads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gamepadtest {

// Events become text so that a whole frame can be compared at once, in the form
// key:type@x,y#controller. A cursor move to (648, 472) reads "784:0@648,472#-1". %.4g keeps the
// sign of a zero, so a negated zero prints as -0 and the expected strings have to say so.
std::string Describe(const InputMapper::RawEvent& event) {
    char text[96];
    std::snprintf(text, sizeof text, "%d:%d@%.4g,%.4g#%d", event.mKey, event.mType, double(event.mX), double(event.mY),
                  event.mController);
    return text;
}

class GamepadTest : public enginetest::EngineRunTest {
protected:
    void SetUp() override { EngineRunTest::SetUp(); }
    // Shutdown runs only for an engine that is up. A test that has shut it down itself must clear
    // mbStarted first, or it would be shut down twice.
    void TearDown() override {
        if (mbStarted) GameEngine::Shutdown();
        EngineRunTest::TearDown();
    }

    // Starts the engine with these controllers attached.
    void Start(const std::vector<GamepadInfo>& devices) {
        auto pads = std::make_unique<ScriptedGamepads>();
        for (const GamepadInfo& device : devices) pads->AddDevice(device.mName, device.mbIsGamepad);
        // The raw pointer is taken before the move, since pads is empty afterwards. The installed
        // source owns the object; the tests only steer it through mpPads.
        mpPads = pads.get();
        JoystickInstallSource(std::move(pads));
        EngineHostOptions options;
        options.mbHeadless = true;
        GameEngine::SetHostOptions(options);
        // A failed ASSERT returns from Start alone and leaves mbStarted false, so TearDown does
        // not shut down an engine that never came up. The test body itself still goes on.
        ASSERT_TRUE(GameEngine::Initialize(nullptr));
        mbStarted = true;
        Frame(); // the first poll takes the device and primes the comparison
        Frame(); // a combined trigger at rest reads a hair off its centre, reported once
    }

    // One poll; answers the events it queued. The queue is left to grow: the input step would poll again.
    std::vector<std::string> Frame() {
        GameEngine::GetFrameClock().UpdateFrameTime(false);
        // The count before the poll marks where this frame's events begin. Nothing drains the
        // queue between polls, so older events stay below that index and are not described again.
        const int32_t before = InputMapper::GetQueuedEventCount();
        JoystickPoll();
        std::vector<std::string> queued;
        for (int32_t i = before; i < InputMapper::GetQueuedEventCount(); ++i)
            queued.push_back(Describe(*InputMapper::GetQueuedEvent(i)));
        return queued;
    }

    // Changes only the scripted state; the change shows up in the next Frame. The number is the
    // device's raw button, so its meaning depends on the layout: button 1 gives 513 on an Xbox pad
    // and 512 with the generic layout.
    void Press(int32_t button, bool down) {
        mpPads->State().mButtons[size_t(button)] = down ? GamepadState::kPressed : 0;
    }

    // Not owned, and replaced by each Start. References into State(), such as the axes the tests
    // hold, must therefore be taken after Start.
    ScriptedGamepads* mpPads = nullptr;
    bool mbStarted = false;
};

using Strings = std::vector<std::string>;


// Each case runs a whole engine of its own. The opened index counts rejected devices too: with a
// wheel at 0 and an acceptable joystick at 1, the answer is 1, and -1 means that none was opened.
// In the last case an XUSB pad follows, yet the Xbox flag stays false because the search ended at
// "Pad One".
TEST_F(GamepadTest, TheFirstAcceptableDeviceIsTakenWithItsLayout) {
    struct Case {
        const char* what;
        std::vector<GamepadInfo> devices;
        bool present, xbox, generic;
        int32_t opened;
    } cases[] = {
        {"nothing attached", {}, false, false, false, -1},
        {"a wheel", {{"Racing Wheel", false}}, false, false, false, -1},
        {"a pad of the Xbox kind", {{"Controller (XBOX 360 For Windows)", true}}, true, true, false, 0},
        {"its name in any case", {{"xusb gamepad", true}}, true, true, false, 0},
        {"another pad", {{"Generic USB Pad", true}}, true, false, false, 0},
        {"a joystick of the maker with the generic layout", {{"Wheel", false}, {"LOGITECH Attack 3", false}},
         true, false, true, 1},
        {"only the first acceptable one", {{"Pad One", true}, {"XUSB Gamepad", true}}, true, false, false, 0},
    };
    for (const Case& c : cases) {
        Start(c.devices);
        EXPECT_EQ(JoystickIsPresent(), c.present) << c.what;
        EXPECT_EQ(JoystickIsXbox(), c.xbox) << c.what;
        EXPECT_EQ(JoystickUsesGenericLayout(), c.generic) << c.what;
        EXPECT_EQ(mpPads->GetOpenedIndex(), c.opened) << c.what;
        EXPECT_TRUE(Frame().empty()) << c.what << ": a resting device reports nothing";
        // The engine has to go down before the next case installs its own source. Clearing the
        // flag keeps TearDown from repeating the shutdown after the last case.
        GameEngine::Shutdown();
        mbStarted = false;
    }
}

TEST_F(GamepadTest, TheCodeTableTranslatesEveryControllerToTheEngineCodes) {
    // No controller is attached: the code table does not depend on one.
    Start({});
    const PlatformInputMapper* mapper = PlatformInputMapper::Get();
    ASSERT_NE(mapper, nullptr);
    ASSERT_EQ(mapper->GetMappings().GetSize(), 129);
    EXPECT_EQ(mapper->GetMappings()[0].mPlatformInputCode, 0x1100);
    EXPECT_EQ(mapper->GetMappings()[128].mInputCode, 0x20D);

    // Filled beforehand to show that the lookup replaces the contents instead of appending. The
    // list comes back with only the seven codes for 0x200, and code 65, which no controller has,
    // leaves it empty.
    std::vector<int32_t> codes{1, 2, 3};
    PlatformInputMapper::GetPlatformCodes(0x200, codes);
    EXPECT_EQ(codes, (std::vector<int32_t>{0x1100, 0x1303, 0x1503, 0x1703, 0x1600, 0x1680, 0x1800}));
    PlatformInputMapper::GetPlatformCodes(0x304, codes);
    EXPECT_EQ(codes, (std::vector<int32_t>{0x1400}));
    PlatformInputMapper::GetPlatformCodes(65, codes);
    EXPECT_TRUE(codes.empty());

    // A code can translate and still have no name: 0x1680 is among the codes for 0x200 above but
    // is named as unknown here. Such codes keep their place in the list that GetInputCodeName puts
    // in parentheses.
    const std::pair<int32_t, const char*> names[] = {
        {0x1100, "Xbox A"}, {0x110F, "Xbox Down"}, {0x1204, "Wii +"}, {0x1400, "IPhone Double Tap"},
        {0x1506, " - UNKNOWN - "}, {0x1509, " - UNKNOWN - "}, {0x1680, " - UNKNOWN - "}, {0x170B, "PS4 Touchpad Button"},
        {0x1809, "Xbox One Menu"}, {0x1000, " - UNKNOWN - "},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(PlatformInputMapper::GetPlatformCodeName(code), name) << code;
    EXPECT_EQ(InputMapper::GetInputCodeName(0x300),
              "Mouse Left Button (Xbox A, Wii A, PS3 Cross, Vita Cross, PS4 Cross, Apple Gamepad A,  - UNKNOWN - , "
              "Xbox One A)");
    EXPECT_EQ(InputMapper::GetInputCodeName(65), "A") << "a key has no controller names";

    // With the table gone, 0x1100 has no engine code to become, so QueueEvent must leave the count
    // as it was. The table is built again at the end so that the engine shuts down with one in
    // place.
    PlatformInputMapper::DestroyCodeTable();
    EXPECT_EQ(PlatformInputMapper::Get(), nullptr);
    const int32_t queued = InputMapper::GetQueuedEventCount();
    PlatformInputMapper::QueueEvent(0x1100, 0, 0, 0, nullptr, -1);
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), queued) << "nothing translates without the table";
    PlatformInputMapper::BuildCodeTable();
}

TEST_F(GamepadTest, ButtonsGiveTheirEngineCodesAndASecondQuickAPressIsADoubleClick) {
    Start({{"XUSB Gamepad", true}});
    // One button can queue two events, its controller code and a mouse code: B gives 513 (0x201)
    // and 769 (0x301). Type 0 is the press and type 1 the release.
    Press(1, true);
    EXPECT_EQ(Frame(), (Strings{"513:0@0,0#-1", "769:0@0,0#-1"})) << "B";
    Press(1, false);
    EXPECT_EQ(Frame(), (Strings{"513:1@0,0#-1", "769:1@0,0#-1"}));
    Press(64, true);
    EXPECT_EQ(Frame(), (Strings{"520:0@0,0#-1"})) << "the left trigger's button";

    Press(0, true);
    EXPECT_EQ(Frame(), (Strings{"512:0@0,0#-1", "768:0@0,0#-1"})) << "a first A press";
    Press(0, false);
    EXPECT_EQ(Frame(), (Strings{"512:1@0,0#-1", "768:1@0,0#-1"}));
    // The quick second press queues 772 alone, in place of the usual pair, and it also ends the
    // double-click window. That is why the third press below is ordinary although it comes just as
    // soon.
    Press(0, true);
    EXPECT_EQ(Frame(), (Strings{"772:1@0,0#-1"})) << "a second press within 0.35 s";
    Press(0, false);
    EXPECT_EQ(Frame(), (Strings{"512:1@0,0#-1", "768:1@0,0#-1"})) << "its release is ordinary";
    Press(0, true);
    EXPECT_EQ(Frame(), (Strings{"512:0@0,0#-1", "768:0@0,0#-1"})) << "a third press counts as a first";
    Press(0, false);
    Frame();

    // One long step could not pass the 0.35 s window because of that cap. Four frames make 0.4 s,
    // so the window opened by the third press is over before the next one.
    enginetest::gStepMs = 100; // frames are at most 0.1 s long
    for (int32_t i = 0; i < 4; ++i) Frame();
    Press(0, true);
    EXPECT_EQ(Frame(), (Strings{"512:0@0,0#-1", "768:0@0,0#-1"})) << "a press after 0.35 s is not a double";
}

TEST_F(GamepadTest, TheHatReportsOnlyTheDirectionsThatChanged) {
    Start({{"XUSB Gamepad", true}});
    // The rows run in order on one device, so each expected list is the difference from the row
    // before. Angles are in hundredths of a degree: 4500 is 45 degrees, up and right together, and
    // since up is already held only 526 is queued. 12345 matches none of the eight directions and
    // releases both held ones.
    struct Step {
        uint32_t hat;
        Strings queued;
    } steps[] = {
        {0, {"524:0@0,0#-1"}},                         // up
        {4500, {"526:0@0,0#-1"}},                      // up-right: only right begins
        {GamepadState::kHatCentred, {"524:1@0,0#-1", "526:1@0,0#-1"}}, // up ends, then right
        {GamepadState::kHatCentred, {}},
        {22500, {"525:0@0,0#-1", "527:0@0,0#-1"}},     // down-left
        {12345, {"525:1@0,0#-1", "527:1@0,0#-1"}},     // no direction
    };
    for (const Step& step : steps) {
        mpPads->State().mHat = step.hat;
        EXPECT_EQ(Frame(), step.queued) << step.hat;
    }
}

TEST_F(GamepadTest, SticksAndTheTriggerAreReportedWhenTheyChangeBeyondTheDeadZone) {
    Start({{"XUSB Gamepad", true}});
    EXPECT_FLOAT_EQ(JoystickSettings::kDeadZone, 0.27466658f);
    auto& axes = mpPads->State().mAxes;
    // 8000 of 32767 is a deflection of about 0.244, below the dead zone of about 0.275, so nothing
    // is queued.
    axes[GamepadState::eAxisX] = 32767 + 8000; // inside the dead zone
    EXPECT_TRUE(Frame().empty());
    // Raw axes run from 0 to 65535, and raw y grows downwards. Its sign is turned, so raw 0 is
    // reported as +1, while 65535 on the right stick below gives -1.
    axes[GamepadState::eAxisX] = 65535;
    axes[GamepadState::eAxisY] = 0;
    EXPECT_EQ(Frame(), (Strings{"1024:0@1,1#-1"})) << "full deflection; y is reported upwards";
    EXPECT_TRUE(Frame().empty()) << "an unchanged stick is reported once";
    axes[GamepadState::eAxisRy] = 65535;
    EXPECT_EQ(Frame(), (Strings{"1025:0@0,-1#-1"}));
    axes[GamepadState::eAxisZ] = 65535;
    EXPECT_EQ(Frame(), (Strings{"1026:0@-1,0#-1"})) << "the combined trigger, its left side";

    // The left stick is still held fully right and up from above. With stick events off it moves
    // the cursor from (640, 480) by 8 each way, to (648, 472). Raw 0 on the trigger axis is its
    // other side, +1.
    JoystickSetEnabled(false);
    axes[GamepadState::eAxisZ] = 0;
    EXPECT_EQ(Frame(), (Strings{"1026:0@1,0#-1", "784:0@648,472#-1"}))
        << "the trigger is reported with stick events off, and the left stick drives the cursor";
}

TEST_F(GamepadTest, TheStickDrivenCursorMovesEightUnitsAFrameWithinItsLimits) {
    Start({{"XUSB Gamepad", true}});
    JoystickSetEnabled(false);
    float x = 0, y = 0;
    JoystickGetCursorPosition(x, y);
    EXPECT_EQ(x, 640.0f);
    EXPECT_EQ(y, 480.0f);
    mpPads->State().mAxes[GamepadState::eAxisX] = 65535;
    int32_t moves = 0;
    // At 8 units a frame the limit is reached after 80 frames. The other 20 leave the position
    // unchanged and must queue nothing.
    for (int32_t frame = 0; frame < 100; ++frame) moves += int32_t(Frame().size());
    JoystickGetCursorPosition(x, y);
    EXPECT_EQ(x, 1280.0f) << "stopped at the right limit";
    EXPECT_EQ(moves, 80) << "(1280 - 640) / 8 moves, each reported once";

    // The cursor stands at (1280, 480), outside the new limits. The next frame brings both
    // coordinates to 100 although x is centred, and the frame after it is silent because y is held
    // against the limit.
    JoystickSetCursorLimits(0, 0, 100, 100);
    mpPads->State().mAxes[GamepadState::eAxisX] = GamepadState::kAxisCentre;
    mpPads->State().mAxes[GamepadState::eAxisY] = 65535;
    EXPECT_EQ(Frame(), (Strings{"784:0@100,100#-1"})) << "clamped, lower bound first";
    EXPECT_TRUE(Frame().empty());
}

TEST_F(GamepadTest, TheGenericLayoutHasItsOwnButtonsAndNoTrigger) {
    Start({{"Logitech Extreme 3D", false}});
    auto& axes = mpPads->State().mAxes;
    // The same axis is the trigger on an Xbox pad and would queue 1026 there. The resting y prints
    // as -0 because its sign is turned even when it is zero.
    axes[GamepadState::eAxisZ] = 65535; // the right stick's x in this layout
    EXPECT_EQ(Frame(), (Strings{"1025:0@1,-0#-1"}));
    Press(1, true);
    EXPECT_EQ(Frame(), (Strings{"512:0@0,0#-1", "768:0@0,0#-1"})) << "button 1 is A";
    Press(6, true);
    EXPECT_EQ(Frame(), (Strings{"520:0@0,0#-1"})) << "button 6 is the left trigger";
}

TEST_F(GamepadTest, ALostDeviceIsAskedBackABoundedNumberOfTimesAndOnlyPrimesTheComparison) {
    Start({{"XUSB Gamepad", true}});
    // Emptied so that any line found after the lost frame was written because of the loss.
    enginetest::gLines.clear();
    // Enough failures are queued that the limit on attempts, not a success, ends the retrying
    // within the frame.
    for (int32_t i = 0; i < 10; ++i) mpPads->QueueAcquireResult(Gamepads::eLost);
    mpPads->QueuePollResult(Gamepads::eLost);
    Press(2, true);
    const int32_t acquiresBefore = mpPads->GetAcquireCount();
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(mpPads->GetAcquireCount() - acquiresBefore, JoystickSettings::kMaxAcquireAttempts)
        << "an unplugged pad does not hold the frame";
    ASSERT_FALSE(enginetest::gLines.empty());

    // Back again: the state read while taking it back is compared against, not reported.
    mpPads->QueuePollResult(Gamepads::eNotAcquired);
    while (mpPads->GetAcquireCount() - acquiresBefore < 10) mpPads->Acquire();
    EXPECT_TRUE(Frame().empty()) << "X went down while the device was away";
    EXPECT_TRUE(Frame().empty());
    // The press itself was never reported, only taken as the state to compare with. The release is
    // a change from that state, so it arrives alone.
    Press(2, false);
    EXPECT_EQ(Frame(), (Strings{"514:1@0,0#-1"}));

    // Unlike a loss, a failed read keeps the old state for comparison. The press made meanwhile is
    // thus delayed to the next good read, not swallowed.
    mpPads->SetReadFails(true);
    Press(3, true);
    EXPECT_TRUE(Frame().empty()) << "a failed read skips the frame";
    mpPads->SetReadFails(false);
    EXPECT_EQ(Frame(), (Strings{"515:0@0,0#-1"}));
}

} // namespace gamepadtest
