// One engine frame at a time, on an engine started in this process with a stepped clock.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameWindow.h"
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
    void Update() override {
        ++mUpdates;
        if (mAction) mAction();
    }
    int mUpdates = 0;
    std::function<void()> mAction;
};

struct KeyWatcher {
    void OnChange(int32_t value) { mValues.push_back(value); }
    std::vector<int32_t> mValues;
};

class FrameStepTest : public enginetest::EngineRunTest {
protected:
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
    void TearDown() override {
        GameEngine::SetTimeScale(1.0f);
        GameEngine::SetSuspended(false);
        GameEngine::Shutdown();
        EngineRunTest::TearDown();
    }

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
    for (const Step& step : steps) {
        GameEngine::SetTimeScale(step.timeScale);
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
    GameEngine::Loop();
    watcher.mValues.clear();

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
    EXPECT_FALSE(GameEngine::Loop());
    window->Show(1);
    EXPECT_TRUE(GameEngine::Loop());
    window->Destroy();
    EXPECT_FALSE(GameEngine::Loop());
}

TEST_F(FrameStepTest, APreferencesSetLivesInMemoryAndIsNeverUnloaded) {
    Handle<PropertySet>* preferences = GameEngine::GetPreferences();
    ASSERT_NE(preferences->GetObject(), nullptr);
    HandleObjectInfo* record = preferences->GetHandleObjectInfo();
    EXPECT_TRUE(record->HasAnyFlag(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(record->GetObjectName(), Symbol("prefs.prop"));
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
    gStallMs = 6000;
    GameEngine::Loop();
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 0) << "a frame without time draws nothing";
    GameEngine::Loop();
    // No dialog can be opened here: it ends without confirmation rather than keeping the script waiting.
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 2);
    EXPECT_EQ(text, "unchanged");
}

TEST_F(FrameStepTest, ResumingShowsIdleFramesFirstAndSuspendingTwiceIsOnce) {
    GameEngine::SetRenderSkipCount(0);
    GameEngine::SetSuspended(false);
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 0) << "not suspended: nothing to resume";
    GameEngine::SetSuspended(true);
    GameEngine::SetSuspended(true);
    EXPECT_TRUE(GameEngine::IsSuspended());
    GameEngine::SetSuspended(false);
    EXPECT_FALSE(GameEngine::IsSuspended());
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 4);
    GameEngine::SetRenderSkipCount(7);
    GameEngine::SetSuspended(true);
    GameEngine::SetSuspended(false);
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 7) << "a larger count is kept";
}

TEST_F(FrameStepTest, TheWindowLosingTheDesktopSuspendsTheGameUntilItComesBack) {
    WindowEvent event;
    event.mKind = WindowEvent::eActivate;
    event.mbActive = false;
    ASSERT_TRUE(Window()->PushEvent(event));
    Application::PumpMessages();
    EXPECT_TRUE(GameEngine::IsSuspended());
    EXPECT_FALSE(Application::IsApplicationActive());
    event.mbActive = true;
    ASSERT_TRUE(Window()->PushEvent(event));
    Application::PumpMessages();
    EXPECT_FALSE(GameEngine::IsSuspended());
    EXPECT_TRUE(Application::IsApplicationActive());
}
