// The application loop and its message pump over a headless game window, without the rest of the engine.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameWindow.h"
#include "Host/window/HeadlessWindow.h"

#include <memory>
#include <string>
#include <vector>

namespace applicationtest {

// Records what it is asked, and takes the events of one kind (and key) it was told to.
struct RecordingFilter : MessageFilter {
    // Registers itself for as long as it lives. The log is held by reference, so tests declare it
    // before the filter and it outlives the filter. With the default kind the filter is meant to
    // watch without taking events.
    RecordingFilter(std::string name, std::vector<std::string>& log, WindowEvent::eKind takes = WindowEvent::eNone,
                    int32_t key = 0)
        : mName(std::move(name)), mLog(log), mTakes(takes), mKey(key) {
        Application::AddMessageFilter(this);
    }
    ~RecordingFilter() override { Application::RemoveMessageFilter(this); }
    bool PreTranslateMessage(const WindowEvent& event) override {
        // An entry reads name:kind:key, with :repeat added for a repeated key; events without a
        // key log 0.
        mLog.push_back(mName + ":" + std::to_string(event.mKind) + ":" + std::to_string(event.mKey) +
                       (event.mbRepeat ? ":repeat" : ""));
        // Returning true takes the event: filters registered earlier are then not asked about it.
        return event.mKind == mTakes && event.mKey == mKey;
    }
    std::string mName;
    std::vector<std::string>& mLog;
    WindowEvent::eKind mTakes;
    int32_t mKey;
};

// Logs its name once per idle call, and can unregister another handler while the handlers are
// being run.
struct RecordingIdle : IdleHandler {
    RecordingIdle(std::string name, std::vector<std::string>& log) : mName(std::move(name)), mLog(log) {
        Application::AddIdleHandler(this);
    }
    ~RecordingIdle() override { Application::RemoveIdleHandler(this); }
    void OnIdle() override {
        mLog.push_back(mName);
        // The removed handler's destructor asks for its removal again later, so RemoveIdleHandler
        // has to accept a handler that is no longer registered.
        if (mpRemoveOther) Application::RemoveIdleHandler(mpRemoveOther);
    }
    std::string mName;
    std::vector<std::string>& mLog;
    IdleHandler* mpRemoveOther = nullptr;
};

WindowEvent Event(WindowEvent::eKind kind, int32_t key = 0, bool repeat = false) {
    WindowEvent event;
    event.mKind = kind;
    event.mKey = key;
    event.mbRepeat = repeat;
    return event;
}

WindowEvent Activation(bool active) {
    WindowEvent event = Event(WindowEvent::eActivate);
    event.mbActive = active;
    return event;
}

// Puts a headless window under a real GameWindow and starts each test with an initialised, active
// application and no pending quit. The application's state is global, so whatever a test changes
// has to be undone here.
class ApplicationTest : public enginetest::EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        auto window = std::make_unique<HeadlessWindow>(Window::Settings{});
        // Kept before the move, because the GameWindow owns the window from then on while the
        // tests still need to push events into it.
        mpWindow = window.get();
        mpGameWindow = std::make_unique<GameWindow>(std::move(window));
        ASSERT_TRUE(Application::Initialize());
        mpGameWindow->Show(1);
        // The application is expected to be active only once the messages that follow showing the
        // window have been pumped.
        Application::PumpMessages();
        ASSERT_TRUE(Application::IsApplicationActive());
        Application::ClearQuit();
    }
    // Resets the global flags first, then exits the application while its window still exists, and
    // leaves the base fixture until last, in the reverse order of SetUp.
    void TearDown() override {
        GameEngine::SetSuspended(false);
        Application::SetApplicationActive(false);
        Application::ClearQuit();
        Application::Exit();
        mpGameWindow.reset();
        EngineRunTest::TearDown();
    }

    // Not owned; it dangles once mpGameWindow is reset, until SetUp assigns a new window.
    HeadlessWindow* mpWindow = nullptr;
    std::unique_ptr<GameWindow> mpGameWindow;
};


TEST_F(ApplicationTest, AHeldKeyReachesTheGameOnce) {
    std::vector<std::string> log;
    RecordingFilter filter("f", log);
    for (const WindowEvent& event : {Event(WindowEvent::eKeyDown, 65), Event(WindowEvent::eKeyDown, 65, true),
                                     Event(WindowEvent::eKeyDown, 65, true), Event(WindowEvent::eKeyUp, 65),
                                     Event(WindowEvent::eKeyDown, 66)})
        mpWindow->PushEvent(event);
    Application::PumpMessages();
    const std::string down = std::to_string(WindowEvent::eKeyDown), up = std::to_string(WindowEvent::eKeyUp);
    // Five events go in and three come out: both repeats of key 65 are dropped before the filters,
    // while its release and the press of another key pass.
    EXPECT_EQ(log, (std::vector<std::string>{"f:" + down + ":65", "f:" + up + ":65", "f:" + down + ":66"}));
}

// Registered as A, B, C and asked as C, B, A. Key 1 stops at C, key 2 gets past C and stops at B,
// and the deactivation passes all three and goes on to the window.
TEST_F(ApplicationTest, FiltersAreAskedNewestFirstAndTheOneThatTakesAnEventEndsIt) {
    std::vector<std::string> log;
    RecordingFilter first("A", log);
    RecordingFilter second("B", log, WindowEvent::eKeyDown, 2);
    RecordingFilter third("C", log, WindowEvent::eKeyDown, 1);
    const std::string down = std::to_string(WindowEvent::eKeyDown);
    const std::string activate = std::to_string(WindowEvent::eActivate);
    struct Case {
        WindowEvent event;
        std::vector<std::string> asked;
        bool reachesWindow;
    } cases[] = {
        {Event(WindowEvent::eKeyDown, 1), {"C:" + down + ":1"}, false},
        {Event(WindowEvent::eKeyDown, 2), {"C:" + down + ":2", "B:" + down + ":2"}, false},
        {Activation(false), {"C:" + activate + ":0", "B:" + activate + ":0", "A:" + activate + ":0"}, true},
    };
    for (const Case& c : cases) {
        log.clear();
        // Start active in each case, so that finding the application inactive afterwards can be
        // put down to the event just pumped.
        Application::SetApplicationActive(true);
        mpWindow->PushEvent(c.event);
        Application::PumpMessages();
        EXPECT_EQ(log, c.asked);
        // The window's own handling of a deactivation shows whether it got the event.
        if (c.reachesWindow) {
            EXPECT_FALSE(Application::IsApplicationActive());
        }
    }
}

TEST_F(ApplicationTest, AQuitRequestIsTakenAfterTheEventsQueuedBeforeIt) {
    std::vector<std::string> log;
    RecordingFilter filter("f", log);
    Application::PostQuitMessage();
    mpWindow->PushEvent(Event(WindowEvent::eKeyDown, 7));
    mpWindow->PushEvent(Event(WindowEvent::eKeyUp, 7));
    // Posting alone does not set the quit flag; it takes a pump, which still delivers both key
    // events although they were pushed after the request.
    EXPECT_FALSE(Application::IsQuit());
    Application::PumpMessages();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(Application::IsQuit());
}

TEST_F(ApplicationTest, ClosingTheWindowEndsTheLoopAfterThatPass) {
    std::vector<std::string> log;
    RecordingIdle idle("idle", log);
    mpWindow->CloseAfterFrames(3);
    // The frame clock may already have advanced, so the test compares a difference and not an
    // absolute number.
    const int32_t before = GameEngine::GetFrameClock().GetFrameNumber();
    Application::Run();
    EXPECT_EQ(log.size(), 3u) << "passes";
    EXPECT_EQ(GameEngine::GetFrameClock().GetFrameNumber() - before, 3) << "one frame per pass";
    EXPECT_FALSE(mpWindow->Exists()) << "a closed window goes";
    EXPECT_EQ(mpGameWindow->GetHandle(), nullptr);
}

TEST_F(ApplicationTest, ALoopOfAHiddenWindowEndsAfterItsFirstFrame) {
    std::vector<std::string> log;
    RecordingIdle idle("idle", log);
    mpGameWindow->Show(0);
    // No close is scheduled here, so the loop has to end by itself because the window is hidden.
    Application::Run();
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ApplicationTest, TheLoopWaitsOnlyWhenNeitherTheWindowNorTheApplicationIsActive) {
    struct Case {
        bool windowActive;
        bool applicationActive;
        bool waits;
    } cases[] = {
        {true, true, false},
        {true, false, false},
        {false, true, false},
        {false, false, true},
    };
    for (const Case& c : cases) {
        mpWindow->PushEvent(Activation(c.windowActive));
        Application::PumpMessages();
        // Set after the pump, because handling a window deactivation also makes the application
        // inactive and would overwrite the value this case wants.
        Application::SetApplicationActive(c.applicationActive);
        const uint32_t waits = mpWindow->GetWaitCount();
        mpWindow->CloseAfterFrames(2);
        Application::Run();
        // Two passes run before the close, so a loop that waits does so once in each of them.
        EXPECT_EQ(mpWindow->GetWaitCount() - waits, c.waits ? 2u : 0u) << c.windowActive << c.applicationActive;
        // A new window for the next case.
        TearDown();
        SetUp();
    }
}

TEST_F(ApplicationTest, WhileSuspendedNoFrameRunsButEventsAndIdleHandlersDo) {
    std::vector<std::string> log;
    RecordingIdle idle("idle", log);
    std::vector<std::string> filtered;
    RecordingFilter filter("f", filtered);
    GameEngine::SetSuspended(true);
    mpWindow->PushEvent(Event(WindowEvent::eKeyDown, 9));
    mpWindow->CloseAfterFrames(3);
    const int32_t before = GameEngine::GetFrameClock().GetFrameNumber();
    // Run still returns while suspended because the close request arrives as an event, and events
    // continue to be pumped.
    Application::Run();
    EXPECT_EQ(GameEngine::GetFrameClock().GetFrameNumber(), before);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(filtered.size(), 2u) << "the key and the close request";
}

TEST_F(ApplicationTest, IdleHandlersRunFirstToLastAndOneRemovedByAnEarlierOneIsSkipped) {
    std::vector<std::string> log;
    RecordingIdle first("1", log);
    RecordingIdle second("2", log);
    RecordingIdle third("3", log);
    mpWindow->CloseAfterFrames(1);
    Application::Run();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3"}));

    log.clear();
    // The second handler now removes the third during the pass, before its turn, so the third must
    // not be called from a stale list.
    second.mpRemoveOther = &third;
    // The window closed: the next loop ends after its first frame.
    Application::Run();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2"}));
}

TEST_F(ApplicationTest, TheSystemCursorIsShownWhenNoCursorLiesOverTheWindow) {
    // Hide the cursor first, so that finding it visible after one pass shows that the loop itself
    // turned it back on.
    Application::SetCursorShown(false);
    EXPECT_FALSE(mpWindow->IsSystemCursorVisible());
    mpWindow->CloseAfterFrames(1);
    Application::Run();
    EXPECT_TRUE(Application::IsCursorShown());
    EXPECT_TRUE(mpWindow->IsSystemCursorVisible());
}

TEST_F(ApplicationTest, ExitDoesItsWorkOnce) {
    EXPECT_TRUE(Application::IsInitialized());
    Application::Exit();
    EXPECT_FALSE(Application::IsInitialized());
    Application::Exit();
    EXPECT_FALSE(Application::IsInitialized());
    // Initialising again after an exit must work, and it also leaves the application in the state
    // that TearDown expects to shut down.
    EXPECT_TRUE(Application::Initialize());
    EXPECT_TRUE(Application::IsInitialized());
}

} // namespace applicationtest
