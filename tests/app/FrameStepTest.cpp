// One engine frame at a time, on an engine started in this process with a stepped clock.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/platform/KeyCodes.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/scene/Periodic.h"
#include "Host/window/HeadlessWindow.h"

#include <functional>

using enginetest::gStallMs;

namespace {

// A periodic object that counts its updates and runs an action in each.
struct CountingPeriodic : Periodic {
    // The tests never register the object: constructing it is enough for GameEngine::Loop to
    // update it.
    void Update() override {
        // The count goes up before the action runs, so an action that reads mUpdates sees the
        // number of the current update, starting at 1.
        ++mUpdates;
        if (mAction) mAction();
    }
    int mUpdates = 0;
    std::function<void()> mAction;
};

// The mapper callback is a plain function with no object behind it, so the keys go to a global,
// which the test using it empties before and after.
std::vector<int32_t> gMappedKeys;
void RecordMappedKey(const InputMapper::RawEvent& event) { gMappedKeys.push_back(event.mKey); }

struct KeyWatcher {
    void OnChange(int32_t value) { mValues.push_back(value); }
    std::vector<int32_t> mValues;
};

class FrameStepTest : public enginetest::EngineRunTest {
protected:
    // The base class goes first, so the stepped clock and the sinks are in place while the engine
    // starts. The window must be shown because Loop returns false for a hidden one, and the pump
    // handles waiting messages before a test steps its first frame. If an ASSERT fails here, gtest
    // skips the test body but still calls TearDown.
    void SetUp() override {
        EngineRunTest::SetUp();
        EngineHostOptions options;
        options.mbHeadless = true;
        GameEngine::SetHostOptions(options);
        ASSERT_TRUE(GameEngine::Initialize(nullptr));
        ASSERT_TRUE(Application::Initialize());
        GameEngine::GetGameWindow()->Show(1);
        Application::PumpMessages();
    }
    // Time scale and suspension are put back so that a test which changed them does not affect the
    // next. The engine shuts down before the base class removes the clock and the sinks, so
    // shutdown still runs with both.
    void TearDown() override {
        GameEngine::SetTimeScale(1.0f);
        GameEngine::SetSuspended(false);
        GameEngine::Shutdown();
        EngineRunTest::TearDown();
    }

    // The cast relies on SetUp having asked for a headless engine, whose native window is a
    // HeadlessWindow.
    HeadlessWindow* Window() { return static_cast<HeadlessWindow*>(GameEngine::GetGameWindow()->GetWindow()); }
};

} // namespace

TEST_F(FrameStepTest, GameLogicRunsOnlyInFramesWithTime) {
    CountingPeriodic periodic;
    struct Step {
        uint32_t stallMs;
        float timeScale;
        bool runs;
    } steps[] = {
        {0, 1.0f, true},
        {6000, 1.0f, false}, // a stall
        {0, 1.0f, true},
        {0, 0.0f, false},    // the game is stopped
        {0, 20.0f, true},
    };
    // The clock moves 16 ms per reading, so the stalled step sees a jump of 6016 ms. At scale 20
    // the same 16 ms become 320 ms of game time, which still gives one update, not several.
    for (const Step& step : steps) {
        GameEngine::SetTimeScale(step.timeScale);
        // A clock reading uses up the stall, so it is set again for each step and cannot leak into
        // the next.
        gStallMs = step.stallMs;
        const int before = periodic.mUpdates;
        const uint32_t resourceFrame = GameEngine::GetResourceFrame();
        const int32_t counterFrame = EngineCounters::FrameCounter();
        EXPECT_TRUE(GameEngine::Loop());
        EXPECT_EQ(periodic.mUpdates - before, step.runs ? 1 : 0) << step.stallMs << " " << step.timeScale;
        // Every frame counts, with time or without.
        EXPECT_EQ(GameEngine::GetResourceFrame(), resourceFrame + 1);
        EXPECT_EQ(EngineCounters::FrameCounter(), counterFrame + 1);
    }
}

TEST_F(FrameStepTest, KeyChangesOfLateStepsAreDeliveredInTheSameFrame) {
    PropertySet set;
    KeyWatcher watcher;
    const Symbol key("Lantern Lit");
    set.SetKeyValue<int32_t>(key, 0, true);
    ASSERT_TRUE(set.AddKeyCallback(key, NewMethod(&watcher, &KeyWatcher::OnChange)));
    // This frame lets anything left over from setting up the key be delivered. Clearing the list
    // afterwards means the watcher holds just what the measured frame sends.
    GameEngine::Loop();
    watcher.mValues.clear();

    // The periodic is created after the settling frame, so the measured frame is its first update.
    // It writes 1 over the stored 0, a real change made while the frame is already running.
    CountingPeriodic periodic;
    periodic.mAction = [&] { set.SetKeyValue<int32_t>(key, periodic.mUpdates, true); };
    EXPECT_TRUE(GameEngine::Loop());
    ASSERT_EQ(watcher.mValues.size(), 1u) << "delivered before the frame ended";
    EXPECT_EQ(watcher.mValues[0], 1);
}

TEST_F(FrameStepTest, AFrameAnswersWhetherTheGameWindowIsStillShown) {
    GameWindow* window = GameEngine::GetGameWindow();
    EXPECT_TRUE(GameEngine::Loop());
    window->Show(0);
    // A false answer does not stop the engine: the test goes on calling Loop, and the answer turns
    // true again once the window is shown.
    EXPECT_FALSE(GameEngine::Loop());
    window->Show(1);
    EXPECT_TRUE(GameEngine::Loop());
    window->Destroy();
    // After Destroy the GameWindow object can still be asked, and the frame answers as it does for
    // a hidden window.
    EXPECT_FALSE(GameEngine::Loop());
}

TEST_F(FrameStepTest, APreferencesSetLivesInMemoryAndIsNeverUnloaded) {
    Handle<PropertySet>* preferences = GameEngine::GetPreferences();
    ASSERT_NE(preferences->GetObject(), nullptr);
    HandleObjectInfo* record = preferences->GetHandleObjectInfo();
    EXPECT_TRUE(record->HasAnyFlag(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(record->GetObjectName(), Symbol("prefs.prop"));
    // The value exists only in memory. If the set were unloaded and made anew, GetObject could
    // still succeed, but the 7 would be gone.
    preferences->GetObject()->SetKeyValue<int32_t>(Symbol("Volume Master"), 7, true);
    for (int i = 0; i < 3; ++i) GameEngine::Loop();
    ObjectCache::UnloadUnused(nullptr);
    ASSERT_NE(preferences->GetObject(), nullptr);
    int32_t volume = 0;
    EXPECT_TRUE(preferences->GetObject()->GetKeyValue<int32_t>(Symbol("Volume Master"), volume, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(volume, 7);
}

TEST_F(FrameStepTest, ATextBoxIsOpenedByTheNextRenderingStep) {
    String text = "unchanged";
    GameEngine::RequestTextBox("Name", "What is your name?");
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 0) << "waiting for the rendering step";
    // The stall applies to one reading, so the first Loop is the frame without time and the second
    // is an ordinary 16 ms frame that reaches the rendering step.
    gStallMs = 6000;
    GameEngine::Loop();
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 0) << "a frame without time draws nothing";
    GameEngine::Loop();
    // No dialog can be opened here: it ends without confirmation rather than keeping the script waiting.
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 2);
    EXPECT_EQ(text, "unchanged");
}

TEST_F(FrameStepTest, ResumingShowsIdleFramesFirstAndSuspendingTwiceIsOnce) {
    // The skip count is shared engine state, so it is set to 0 to make the later values come from
    // this test alone.
    GameEngine::SetRenderSkipCount(0);
    GameEngine::SetSuspended(false);
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 0) << "not suspended: nothing to resume";
    GameEngine::SetSuspended(true);
    // Suspension is a flag and not a nesting count, so the single resume below undoes both calls.
    GameEngine::SetSuspended(true);
    EXPECT_TRUE(GameEngine::IsSuspended());
    GameEngine::SetSuspended(false);
    EXPECT_FALSE(GameEngine::IsSuspended());
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 4);
    GameEngine::SetRenderSkipCount(7);
    GameEngine::SetSuspended(true);
    GameEngine::SetSuspended(false);
    // Resuming raises the count to at least 4: from 0 it becomes 4, while 7 stays 7.
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 7) << "a larger count is kept";
}

TEST_F(FrameStepTest, TheWindowLosingTheDesktopSuspendsTheGameUntilItComesBack) {
    WindowEvent event;
    event.mKind = WindowEvent::eActivate;
    event.mbActive = false;
    ASSERT_TRUE(Window()->PushEvent(event));
    // The pushed event takes effect when messages are pumped; no engine frame is needed for the
    // suspension to change.
    Application::PumpMessages();
    EXPECT_TRUE(GameEngine::IsSuspended());
    EXPECT_FALSE(Application::IsApplicationActive());
    event.mbActive = true;
    ASSERT_TRUE(Window()->PushEvent(event));
    Application::PumpMessages();
    EXPECT_FALSE(GameEngine::IsSuspended());
    EXPECT_TRUE(Application::IsApplicationActive());
}

// Drawing held back (after a load, a camera cut, a resume) must not hold back the game: every frame with time
// still takes the keys pressed since the last one, and counts the delay down; frames without time keep both.
TEST_F(FrameStepTest, KeysPressedWhileDrawingIsHeldBackReachTheInputMappers) {
    InputMapper mapper;
    // Window events carry the virtual key, while the mapper is registered with the engine's own
    // code, so 65 is converted for the mapper but pushed unconverted below.
    const int32_t code = VirtualKeyToEngineKey(65);
    ASSERT_TRUE(mapper.AddEventCallback(code, InputMapper::eEventType_Begin, NewFunction(&RecordMappedKey), -1));
    mapper.SetActive(true);
    GameEngine::Loop();
    gMappedKeys.clear();

    GameEngine::SetRenderSkipCount(3);
    // Each step presses one key and steps one frame. The delay goes from 3 to 2, stays at 2 in the
    // stalled frame, then falls to 1 and 0. The third frame takes two keys, its own and the one
    // that waited, so the total jumps from 1 to 3. The fourth frame brings the delay to 0 but
    // still draws nothing; the fifth is the first to present.
    struct Step {
        uint32_t stallMs;
        int32_t skipAfter;
        size_t keysAfter;
        bool presented;
    } steps[] = {
        {0, 2, 1, false},
        {6000, 2, 1, false}, // no time: the key waits, the delay too
        {0, 1, 3, false},
        {0, 0, 4, false},
        {0, 0, 5, true},
    };
    for (const Step& step : steps) {
        WindowEvent down;
        down.mKind = WindowEvent::eKeyDown;
        down.mKey = 65;
        WindowEvent up = down;
        up.mKind = WindowEvent::eKeyUp;
        ASSERT_TRUE(Window()->PushEvent(down));
        // The callback is registered for the begin event alone, so a press and its release add one
        // entry and not two.
        ASSERT_TRUE(Window()->PushEvent(up));
        Application::PumpMessages();
        gStallMs = step.stallMs;
        // The present count is read after the pump and just before the frame, so an increase
        // belongs to this Loop call.
        const uint32_t presents = Window()->GetPresentCount();
        EXPECT_TRUE(GameEngine::Loop());
        EXPECT_EQ(GameEngine::GetRenderSkipCount(), step.skipAfter) << step.stallMs;
        EXPECT_EQ(gMappedKeys.size(), step.keysAfter) << step.stallMs;
        EXPECT_EQ(Window()->GetPresentCount() > presents, step.presented) << step.stallMs;
    }
    gMappedKeys.clear();
}
