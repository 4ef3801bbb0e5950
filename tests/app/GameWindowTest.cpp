// The game window over a headless window, in an engine started in this process: the events it handles
// itself, the desktop's keys, the end of a move or resize, its preferences, its cursor and coordinates; and
// the message modes that turn the rest into input events.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/GameWindowModes.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "Host/window/HeadlessWindow.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gamewindowtest {

// Leaves the other fields at their defaults; the helpers below build on it and fill in what their
// kind needs.
WindowEvent Event(WindowEvent::eKind kind) {
    WindowEvent event;
    event.mKind = kind;
    return event;
}

// The system flag marks a key that belongs to the desktop, such as Enter or F4 pressed with Alt.
WindowEvent Key(WindowEvent::eKind kind, int32_t key, bool system = false) {
    WindowEvent event = Event(kind);
    event.mKey = key;
    event.mbSystemKey = system;
    return event;
}

WindowEvent Pointer(WindowEvent::eKind kind, int32_t x, int32_t y, int32_t button = WindowEvent::eButtonLeft) {
    WindowEvent event = Event(kind);
    event.mX = x;
    event.mY = y;
    event.mButton = button;
    return event;
}

// The sign of the notches gives the direction of the turn.
WindowEvent Wheel(int32_t notches, int32_t x, int32_t y) {
    WindowEvent event = Pointer(WindowEvent::eMouseWheel, x, y);
    event.mWheel = notches;
    return event;
}

WindowEvent Activation(bool active) {
    WindowEvent event = Event(WindowEvent::eActivate);
    event.mbActive = active;
    return event;
}

// A queued input event, as "code:type@x,y#controller".
std::string Describe(const InputMapper::RawEvent& event) {
    char text[96];
    std::snprintf(text, sizeof text, "%d:%d@%.4g,%.4g#%d", event.mKey, event.mType, double(event.mX), double(event.mY),
                  event.mController);
    return text;
}

// Starts a headless engine for each test and brings the window, preferences and input queue to a
// known state. Tests push window events and compare the input events that come out as text.
class GameWindowTest : public enginetest::EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        EngineHostOptions options;
        options.mbHeadless = true;
        // The host options have to be in place before Initialize, which brings up the engine with
        // its window.
        GameEngine::SetHostOptions(options);
        ASSERT_TRUE(GameEngine::Initialize(nullptr));
        ASSERT_TRUE(Application::Initialize());
        // Stored sizes and positions are removed before the forced device reset, so the window
        // comes up at the default 800 by 450 that the coordinate checks count on.
        ForgetWindowPreferences();
        DisplayState::Get().mbDeviceResetPending = true;
        RenderDevice::ResetIfRequested();
        mpGameWindow = GameEngine::GetGameWindow();
        mpGameWindow->Show(1);
        Application::PumpMessages();
        Application::ClearQuit();
        // Showing the window may queue events of its own; they are thrown away so that the first
        // Pump of a test answers only what it pushed.
        Drain();
    }
    void TearDown() override {
        // A test may end in a mode that has input switched off, and going back to play switches it
        // on again. The check is needed because closing the window lets the modes go.
        if (mpGameWindow->GetGameMode()) mpGameWindow->GetGameMode()->SetMode(GameWindow_GameMode::eMode_Play);
        ForgetWindowPreferences();
        Application::ClearQuit();
        // Undoes the suspension left by a test that deactivated the window, before the engine
        // shuts down.
        GameEngine::SetSuspended(false);
        GameEngine::Shutdown();
        EngineRunTest::TearDown();
    }

    void ForgetWindowPreferences() {
        for (const char* key : {"Windowed", "Window Size", "Fullscreen Size", "Game Window Position", "Game Window Name"})
            if (Preferences().ExistKey(Symbol(key), false)) Preferences().RemoveKey(Symbol(key));
        // Runs the handlers of the removed keys now, so they do not fire in the middle of a later
        // step.
        PropertySet::FlushPendingCallbacks();
    }

    // The cast holds only because SetUp asked for a headless host. It is of no use after a close
    // event, when the window is gone.
    HeadlessWindow* Window() { return static_cast<HeadlessWindow*>(mpGameWindow->GetWindow()); }
    PropertySet& Preferences() { return *GameEngine::GetPreferences()->GetObject(); }

    // Hands the events to the window through the message pump; answers the input events they queued.
    std::vector<std::string> Pump(const std::vector<WindowEvent>& events) {
        // Pushing only queues an event; the pump delivers them in order, so all events of one call
        // fall into the same frame.
        for (const WindowEvent& event : events) Window()->PushEvent(event);
        Application::PumpMessages();
        return Drain();
    }
    std::vector<std::string> Drain() {
        std::vector<std::string> queued;
        // The events are copied out as text before Update, which ends the frame and empties the
        // queue. Without that step the next call would answer them again.
        for (int32_t i = 0; i < InputMapper::GetQueuedEventCount(); ++i)
            queued.push_back(Describe(*InputMapper::GetQueuedEvent(i)));
        InputMapper::Update();
        return queued;
    }

    // Belongs to the engine, which keeps it until Shutdown; fetched anew for each test.
    GameWindow* mpGameWindow = nullptr;
};


// Losing activation marks the application inactive and suspends the engine; regaining it undoes
// both. A size event updates the client rectangle at once but not the render resolution.
TEST_F(GameWindowTest, ActivationSuspendsAndResumesTheEngineAndSizesRefreshTheClientArea) {
    Pump({Activation(false)});
    EXPECT_FALSE(Application::IsApplicationActive());
    EXPECT_TRUE(GameEngine::IsSuspended());
    Pump({Activation(true)});
    EXPECT_TRUE(Application::IsApplicationActive());
    EXPECT_FALSE(GameEngine::IsSuspended());
    EXPECT_FALSE(mpGameWindow->GetShowSystemCursor()) << "the play mode hides the pointer of an active window";

    WindowEvent size = Event(WindowEvent::eSize);
    size.mWidth = 1000;
    size.mHeight = 500;
    Pump({size});
    EXPECT_EQ(mpGameWindow->GetClientRect(), (WindowRect{0, 0, 1000, 500}));
    // The render resolution waits for the device's reset.
    int32_t width = 0, height = 0;
    // Still the 800 by 450 from SetUp, although the client area is already 1000 by 500.
    WindowResolutionGet(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 450);
}

// A close event sets the quit flag, drops the native handle and the message map, and makes the
// next Loop answer false. The GameWindow object itself remains, so its static queries must cope
// with a window without modes: the agent lookup answers null.
TEST_F(GameWindowTest, ClosingTheWindowEndsTheGameAndLetsTheModesGo) {
    Pump({Event(WindowEvent::eClose)});
    EXPECT_TRUE(Application::IsQuit());
    EXPECT_EQ(mpGameWindow->GetHandle(), nullptr);
    EXPECT_EQ(mpGameWindow->GetMessageMap(), nullptr);
    EXPECT_EQ(GameWindow::Get(), mpGameWindow) << "the engine keeps its window object until shutdown";
    EXPECT_FALSE(GameEngine::Loop());
    EXPECT_EQ(GameWindow::AgentAtScreenPos(1, 1, true, nullptr), nullptr);
}

TEST_F(GameWindowTest, TheDesktopsKeysStayWithTheWindowAndOnlyAltEnterAndAltF4DoAnything) {
    // Key 13 is Enter and 115 is F4. The other keys show that a system key without a meaning here
    // is still kept from the game and changes nothing.
    struct Case {
        int32_t key;
        bool toggles;
        bool quits;
    } cases[] = {{13, true, false}, {115, false, true}, {65, false, false}, {18, false, false}, {121, false, false}};
    for (const Case& c : cases) {
        // Enter leaves the window in the other mode for the cases after it, so each case compares
        // with the mode it started in. The quit flag is cleared for the same reason.
        const bool windowed = IsWindowed();
        Application::ClearQuit();
        const std::vector<std::string> queued =
            Pump({Key(WindowEvent::eKeyDown, c.key, true), Key(WindowEvent::eKeyUp, c.key, true)});
        EXPECT_TRUE(queued.empty()) << c.key << " reached the game";
        EXPECT_EQ(IsWindowed() != windowed, c.toggles) << c.key;
        EXPECT_EQ(Application::IsQuit(), c.quits) << c.key;
        if (c.toggles) {
            // Starts as the opposite of the expected value, so the check passes only if the
            // preference was really read.
            bool stored = !IsWindowed();
            EXPECT_TRUE(Preferences().GetKeyValue<bool>(Symbol("Windowed"), stored, PropertySet::eWithParents));
            EXPECT_EQ(stored, IsWindowed()) << "Alt+Enter saves the mode";
        }
    }
}

TEST_F(GameWindowTest, TheEndOfAMoveOrResizeStoresThePlaceAndANewSize) {
    DisplayState& state = DisplayState::Get();
    Window()->SetPosition(150, 90);
    // Cleared first, so that a true flag after the event can only come from handling it.
    state.mbDeviceResetPending = false;
    Pump({Event(WindowEvent::eMoveSizeEnd)});
    Rect place;
    ASSERT_TRUE(Preferences().GetKeyValue<Rect>(Symbol("Game Window Position"), place, PropertySet::eWithParents));
    EXPECT_EQ(place.left, 150);
    EXPECT_EQ(place.top, 90);
    // Only the corner is stored; right and bottom stay zero because the size has its own key.
    EXPECT_EQ(place.right, 0);
    EXPECT_EQ(place.bottom, 0);
    EXPECT_FALSE(state.mbDeviceResetPending) << "a move without a new size resets nothing";

    // A client size that differs from the last one is stored and asks for a device reset. The
    // render resolution becomes 700 by 400 only when the next Loop carries out that reset.
    Window()->SetClientSize(700, 400);
    Pump({Event(WindowEvent::eMoveSizeEnd)});
    Vector2 size;
    ASSERT_TRUE(Preferences().GetKeyValue<Vector2>(Symbol("Window Size"), size, PropertySet::eWithParents));
    EXPECT_EQ(size.x, 700.0f);
    EXPECT_EQ(size.y, 400.0f);
    EXPECT_TRUE(state.mbDeviceResetPending);
    GameEngine::Loop();
    int32_t width = 0, height = 0;
    WindowResolutionGet(width, height);
    EXPECT_EQ(width, 700);
    EXPECT_EQ(height, 400);

    // In full screen the size is the display mode's: never taken as the windowed size.
    ToggleWindowed(true);
    // The loop carries out the switch and the pump delivers the window events that follow from it;
    // only then is the window full screen.
    GameEngine::Loop();
    Application::PumpMessages();
    ASSERT_TRUE(Window()->IsFullscreen());
    state.mbDeviceResetPending = false;
    // The client area is now 1024 by 768, yet the stored width stays 700 and no reset is
    // requested. Otherwise going back to a window would use the display's size.
    Pump({Event(WindowEvent::eMoveSizeEnd)});
    Preferences().GetKeyValue<Vector2>(Symbol("Window Size"), size, PropertySet::eWithParents);
    EXPECT_EQ(size.x, 700.0f);
    EXPECT_FALSE(state.mbDeviceResetPending);
    EXPECT_EQ(mpGameWindow->GetClientRect(), (WindowRect{0, 0, 1024, 768}));
}

// SetUp removed the name key, so the first title is the built-in default. A name stored later is
// on the window once ApplyWindowPreferences has run.
TEST_F(GameWindowTest, TheTitleComesFromThePreferences) {
    EXPECT_EQ(Window()->GetTitle(), "Oakhollow Games");
    EXPECT_EQ(GameWindow::GetWindowName(), "Oakhollow Games");
    Preferences().SetKeyValue<String>(Symbol("Game Window Name"), String("Lantern Hill"), true);
    GameEngine::ApplyWindowPreferences();
    EXPECT_EQ(Window()->GetTitle(), "Lantern Hill");
}

TEST_F(GameWindowTest, OneCursorFollowsThePointerAndTheCoordinatesScaleByTheWindowResolution) {
    EXPECT_EQ(mpGameWindow->GetCursorCount(), 1);
    EXPECT_EQ(mpGameWindow->GetCursorId(0), 0);
    EXPECT_EQ(mpGameWindow->FindCursorIndex(0), 0);
    // An unknown id has index -1. Reading the position of such a cursor gives 0,0 and setting it
    // changes no cursor.
    EXPECT_EQ(mpGameWindow->FindCursorIndex(1), -1);

    mpGameWindow->SetCursorPosition(0, 200, 90);
    EXPECT_EQ(mpGameWindow->GetCursorPosition(0), (WindowPoint{200, 90}));
    EXPECT_EQ(mpGameWindow->GetCursorPosition(1), (WindowPoint{0, 0}));
    mpGameWindow->SetCursorPosition(7, 1, 1);
    EXPECT_EQ(mpGameWindow->GetCursorPosition(0), (WindowPoint{200, 90})) << "no cursor has id 7";
    const Vector2 normalized = mpGameWindow->GetCursorPositionNormalized(0);
    // With a resolution of 800 by 450, 200 / 800 is 0.25 and 90 / 450 is 0.2.
    EXPECT_FLOAT_EQ(normalized.x, 0.25f);
    EXPECT_FLOAT_EQ(normalized.y, 0.2f);

    // The way back multiplies by the same size: 0.5 gives 400 across and 225 down, and 1.0 gives
    // the full height of 450.
    EXPECT_EQ(GameWindow::NormalizedToWindowPixels(Vector2(0.5f, 0.5f)), (WindowPoint{400, 225}));
    EXPECT_EQ(GameWindow::NormalizedToClientPixels(Vector2(0.5f, 1.0f)), (WindowPoint{400, 450}));
    const Vector2 pixel = GameWindow::PixelToNormalized(Vector2(80.0f, 45.0f));
    EXPECT_FLOAT_EQ(pixel.x, 0.1f);
    EXPECT_FLOAT_EQ(pixel.y, 0.1f);

    // Confined to the render area of a letterboxed window, in client pixels wherever the window stands.
    SetAspectRatioLock(true);
    // At a ratio of 2 the 800 pixel width allows a height of 400. The remaining 50 rows are split
    // into 25 above and 25 below, so the clip runs from 25 to 425.
    SetTargetAspectRatio(2.0f);
    // The new ratio must have gone through a loop before the cursor is clipped, as the clip uses
    // the render area in force.
    GameEngine::Loop();
    mpGameWindow->ClipCursorToRenderArea(true);
    ASSERT_TRUE(Window()->GetCursorClip().has_value());
    EXPECT_EQ(*Window()->GetCursorClip(), (WindowRect{0, 25, 800, 425}));
    mpGameWindow->ClipCursorToRenderArea(false);
    EXPECT_FALSE(Window()->GetCursorClip().has_value());
    // The lock is not part of the window object, so it is released here for the code that runs
    // afterwards.
    SetAspectRatioLock(false);
}

// Writes the defaults into a temporary folder and loads the file again, so both the values and the
// file format are covered.
TEST_F(GameWindowTest, TheDefaultWindowPreferencesAreWrittenAsAProjectFile) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::FindOrCreate(
        Symbol("WindowDefaults"), String(folder.Path().c_str()), false);
    ASSERT_TRUE(location);
    ASSERT_TRUE(GameWindow::WriteDefaultPreferences(location.Get()));
    std::unique_ptr<PropertySet> set(PropertySet::LoadFromFile(String(folder.Join("project_gamewindow.prop").c_str())));
    ASSERT_TRUE(set);
    // Counts the file's own keys; adding or removing a default preference means changing this
    // number.
    EXPECT_EQ(set->GetNumKeys(false), 15);
    Rect place;
    ASSERT_TRUE(set->GetKeyValue<Rect>(Symbol("Game Window Position"), place, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(place.left, 20);
    EXPECT_EQ(place.top, 124);
    // In the default file right and bottom hold the width and height, not the far edges: the place
    // is 20,124 with a size of 800 by 450.
    EXPECT_EQ(place.right, 800);
    EXPECT_EQ(place.bottom, 450);
    // Starts as true because the file is expected to say false.
    bool windowed = true;
    ASSERT_TRUE(set->GetKeyValue<bool>(Symbol("Windowed"), windowed, PropertySet::eOwnKeysOnly));
    EXPECT_FALSE(windowed) << "the safe-mode flag";
    int32_t brushQuality = 0;
    ASSERT_TRUE(set->GetKeyValue<int32_t>(Symbol("FX Brush Quality"), brushQuality, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(brushQuality, 2);
    String name;
    ASSERT_TRUE(set->GetKeyValue<String>(Symbol("Game Window Name"), name, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(name, "Oakhollow Games");
}

TEST_F(GameWindowTest, ThePlayModeTurnsKeysAndThePointerIntoInputEvents) {
    // Expected texts read code:type@x,y#controller. For keys and buttons type 0 is down and 1 is
    // up; 784 is the pointer, with type 1 when it leaves. Buttons are 768 left, 769 right and 770
    // middle, and a double click sends 772 in place of the second press. The wheel sends 801 or
    // 802 by direction, one event however many notches, so two notches still give one 801. A
    // repeated key down, a side button and a character queue nothing, while an unknown key is
    // queued as code 0.
    struct Case {
        const char* what;
        std::vector<WindowEvent> events;
        std::vector<std::string> queued;
    } cases[] = {
        {"a key", {Key(WindowEvent::eKeyDown, 65), Key(WindowEvent::eKeyUp, 65)}, {"65:0@0,0#-1", "65:1@0,0#-1"}},
        {"a held key", {Key(WindowEvent::eKeyDown, 66), [] { auto e = Key(WindowEvent::eKeyDown, 66); e.mbRepeat = true; return e; }(),
          Key(WindowEvent::eKeyUp, 66)}, {"66:0@0,0#-1", "66:1@0,0#-1"}},
        {"a key without an engine code", {Key(WindowEvent::eKeyDown, 7)}, {"0:0@0,0#-1"}},
        {"a move", {Pointer(WindowEvent::eMouseMove, 200, 45)}, {"784:0@0.25,0.1#-1"}},
        // A button goes down at cursor 0's place, which follows the pointer once a frame and with every move.
        {"a move to the middle", {Pointer(WindowEvent::eMouseMove, 400, 225)}, {"784:0@0.5,0.5#-1"}},
        {"a move and a click in one frame",
         {Pointer(WindowEvent::eMouseMove, 80, 90), Pointer(WindowEvent::eMouseButtonDown, 80, 90),
          Pointer(WindowEvent::eMouseButtonUp, 80, 90)},
         {"784:0@0.1,0.2#-1", "768:0@0.1,0.2#-1", "768:1@0.1,0.2#-1"}},
        {"back to the middle", {Pointer(WindowEvent::eMouseMove, 400, 225)}, {"784:0@0.5,0.5#-1"}},
        {"a double click",
         {Pointer(WindowEvent::eMouseButtonDown, 400, 225), Pointer(WindowEvent::eMouseButtonUp, 400, 225),
          Pointer(WindowEvent::eMouseDoubleClick, 400, 225), Pointer(WindowEvent::eMouseButtonUp, 400, 225)},
         {"768:0@0.5,0.5#-1", "768:1@0.5,0.5#-1", "772:1@0.5,0.5#-1", "768:1@0.5,0.5#-1"}},
        {"right and middle",
         {Pointer(WindowEvent::eMouseButtonDown, 80, 45, WindowEvent::eButtonRight),
          Pointer(WindowEvent::eMouseButtonUp, 80, 45, WindowEvent::eButtonRight),
          Pointer(WindowEvent::eMouseButtonDown, 80, 45, WindowEvent::eButtonMiddle),
          Pointer(WindowEvent::eMouseButtonUp, 80, 45, WindowEvent::eButtonMiddle)},
         {"769:0@0.1,0.1#-1", "769:1@0.1,0.1#-1", "770:0@0.1,0.1#-1", "770:1@0.1,0.1#-1"}},
        {"a side button", {Pointer(WindowEvent::eMouseButtonDown, 80, 45, WindowEvent::eButtonX1)}, {}},
        {"the wheel", {Wheel(2, 0, 0), Wheel(-1, 0, 0)}, {"801:1@0,0#-1", "802:1@0,0#-1"}},
        {"leaving", {Event(WindowEvent::eMouseLeave)}, {"784:1@0,0#-1"}},
        {"a character", {[] { auto e = Event(WindowEvent::eChar); e.mKey = 'x'; return e; }()}, {}},
    };
    // The cases share one window and run in order: the double click expects the cursor in the
    // middle, where the move before it left it. Reordering them can change the expected positions.
    for (const Case& c : cases) EXPECT_EQ(Pump(c.events), c.queued) << c.what;

    // The pointer's capture follows the left button; its leaving shows the system pointer again.
    Pump({Pointer(WindowEvent::eMouseButtonDown, 10, 10)});
    // Pressing the left button captures the pointer and releasing it ends the capture.
    EXPECT_TRUE(Window()->IsCaptured());
    Pump({Pointer(WindowEvent::eMouseButtonUp, 10, 10)});
    EXPECT_FALSE(Window()->IsCaptured());
    Pump({Pointer(WindowEvent::eMouseMove, 10, 10)});
    EXPECT_FALSE(mpGameWindow->GetShowSystemCursor());
    Pump({Event(WindowEvent::eMouseLeave)});
    EXPECT_TRUE(mpGameWindow->GetShowSystemCursor());

    // An inactive window's pointer moves are not the game's.
    Pump({Activation(false)});
    // The same kind of move queued an event while the window was active; after deactivation it
    // must queue none.
    EXPECT_TRUE(Pump({Pointer(WindowEvent::eMouseMove, 20, 20)}).empty());
}

TEST_F(GameWindowTest, TheSystemMessageModeSwallowsKeyReleasesAndTakesInputOff) {
    GameWindow_GameMode* modes = mpGameWindow->GetGameMode();
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->GetMode(), GameWindow_GameMode::eMode_Play);
    EXPECT_TRUE(InputMapper::IsInputEnabled());

    modes->SetMode(GameWindow_GameMode::eMode_SystemMessage);
    EXPECT_FALSE(InputMapper::IsInputEnabled());
    // True means the mode has dealt with the message and it goes no further. A key down answers
    // false, so it is passed on, but with input off it still does not reach the queue.
    EXPECT_TRUE(modes->ProcessWindowMessage(*mpGameWindow, Key(WindowEvent::eKeyUp, 65)));
    EXPECT_FALSE(modes->ProcessWindowMessage(*mpGameWindow, Key(WindowEvent::eKeyDown, 65)));
    EXPECT_TRUE(Pump({Key(WindowEvent::eKeyDown, 65), Pointer(WindowEvent::eMouseButtonDown, 5, 5)}).empty());

    // An unknown mode number is ignored and the current mode stays, so input stays off until play
    // is set explicitly.
    modes->SetMode(7);
    EXPECT_EQ(modes->GetMode(), GameWindow_GameMode::eMode_SystemMessage) << "no such mode";
    modes->SetMode(GameWindow_GameMode::eMode_Play);
    EXPECT_TRUE(InputMapper::IsInputEnabled());
    EXPECT_TRUE(mpGameWindow->GetShowSystemCursor() == false);
    // The key went down earlier while input was off; pressing it again in play mode gives a normal
    // down event, which shows that input really is back.
    EXPECT_EQ(Pump({Key(WindowEvent::eKeyDown, 65)}), std::vector<std::string>{"65:0@0,0#-1"});

    // An empty slot handles nothing.
    modes->SetMode(GameWindow_GameMode::eMode_None);
    EXPECT_FALSE(modes->ProcessWindowMessage(*mpGameWindow, Key(WindowEvent::eKeyUp, 65)));
    EXPECT_EQ(modes->GetCurrentMode(), nullptr);
}

// Asks through a script, so the path from window events to the key state and out through the
// script function is covered as a whole.
TEST_F(GameWindowTest, ThePlatformsKeyStateIsTheWindowsAsScriptsAskForIt) {
    auto pressed = [](int32_t virtualKey) {
        const DCArray<String> results =
            ScriptManager::ExecuteString(String(("return InputPCIsVKeyPressed(" + std::to_string(virtualKey) + ")").c_str()));
        // Script results arrive as text. The size check covers a script that returns nothing,
        // which then counts as not pressed.
        return results.GetSize() > 0 && results[0] == "true";
    };
    EXPECT_FALSE(pressed(65));
    Pump({Key(WindowEvent::eKeyDown, 65), Pointer(WindowEvent::eMouseButtonDown, 3, 3, WindowEvent::eButtonRight)});
    EXPECT_TRUE(pressed(65));
    EXPECT_TRUE(pressed(2)) << "the right button";
    EXPECT_FALSE(pressed(66));
    // Releases only key 65, so the right button is still down when the window loses activation.
    Pump({Key(WindowEvent::eKeyUp, 65)});
    EXPECT_FALSE(pressed(65));
    Pump({Activation(false)});
    // No button release was pushed; deactivation alone clears the state, so nothing stays stuck
    // down while the window cannot see the release.
    EXPECT_FALSE(pressed(2)) << "losing the focus lets everything up";
}

} // namespace gamewindowtest
