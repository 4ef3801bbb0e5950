// The engine's whole start-up, run and shutdown in this process, over a headless window: frames run,
// restarts, command lines, and what is left once it is down.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/script/ScriptChunkWriter.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/Blowfish.h"
#include "resource/TestFolder.h"

#include <set>

using enginetest::EngineRunTest;
using enginetest::gBoxes;
using enginetest::gLines;

namespace {

// Asks for an engine restart at the end of the given passes of the application loop, and notes the window
// of every pass.
struct RestartAtPasses : IdleHandler {
    // The handler registers its own address, so it must outlive the run it watches. The tests
    // declare it in a block around RunEngine, or ahead of it in the same scope, and the destructor
    // takes it off the list again.
    explicit RestartAtPasses(std::set<int> passes) : mRestartAt(std::move(passes)) { Application::AddIdleHandler(this); }
    ~RestartAtPasses() override { Application::RemoveIdleHandler(this); }
    void OnIdle() override {
        // Counting comes first, so passes are numbered from 1, and the count goes on across
        // restarts because one handler lives through all the runs.
        ++mPass;
        GameWindow* window = GameWindow::Get();
        // A pass without a GameWindow adds nullptr to the set. One window on some passes and none
        // on others would therefore give a size of 2, not 1.
        mWindows.insert(window ? window->GetWindow() : nullptr);
        // This counts a GameWindow object that is still there but has lost its native handle. A
        // missing object is left to mWindows.
        if (window && !window->GetHandle()) ++mPassesWithoutNativeWindow;
        // The table is tested first, so the feature query is skipped when there is no table.
        // Feature 0 stands as the sample for the rest.
        if (!RenderFeatureTable::Get() || !IsRenderFeatureEnabled(0)) ++mPassesWithoutFeatures;
        if (!RenderDevice::IsReady()) ++mPassesWithoutDevice;
        if (mRestartAt.count(mPass)) GameEngine::ResetEngine();
    }

    std::set<int> mRestartAt;
    int mPass = 0;
    int mPassesWithoutNativeWindow = 0;
    int mPassesWithoutFeatures = 0;
    int mPassesWithoutDevice = 0;
    std::set<Window*> mWindows;
};

// The checks are EXPECTs rather than ASSERTs, so one run reports each subsystem that was left
// behind instead of stopping at the first. Every accessor used here has to be callable with no
// engine running.
void ExpectEverythingDown() {
    EXPECT_FALSE(GameEngine::IsInitialized());
    EXPECT_EQ(GameWindow::Get(), nullptr);
    EXPECT_EQ(GameEngine::GetConsole(), nullptr);
    EXPECT_EQ(ConsoleBase::Instance(), nullptr);
    EXPECT_EQ(ObjectCache::Get(), nullptr);
    EXPECT_EQ(AsyncLoadManager::Get(), nullptr);
    EXPECT_EQ(GetAsyncStreamManager(), nullptr);
    EXPECT_FALSE(HandleObjectInfoTable::Exists());
    EXPECT_FALSE(ResourceSystem::IsInitialized());
    EXPECT_FALSE(LockedHeap::Exists());
    for (int32_t i = 0; i < ThreadPool::kPoolCount; ++i) EXPECT_EQ(ThreadPool::Get(i), nullptr) << i;
    // The preferences handle itself outlives the engine and is still dereferenced here; what
    // shutdown must do is leave it empty.
    EXPECT_TRUE(GameEngine::GetPreferences()->IsEmpty());
    EXPECT_EQ(ShellServices::Get().FrameCount(), 0) << "the headless shell services are back";
    EXPECT_FALSE(Application::IsInitialized());
    EXPECT_FALSE(RenderDevice::Exists());
    EXPECT_FALSE(RenderResourceRegistry::Exists());
    EXPECT_EQ(RenderFeatureTable::Get(), nullptr);
    EXPECT_FALSE(DialogUI::Exists());
    EXPECT_EQ(Subtitle::spSetTextController, nullptr);
}

// What the older dialogs and the subtitles find while the engine runs: the dialog UI, the default sets of the
// dialog elements and the subtitles' way to the text objects.
struct DialogWiringProbe : IdleHandler {
    DialogWiringProbe() { Application::AddIdleHandler(this); }
    ~DialogWiringProbe() override { Application::RemoveIdleHandler(this); }
    // The probe counts instead of asserting. A test then compares each count with the number of
    // passes, which shows that the wiring was there on every pass and not just on the last.
    void OnIdle() override {
        ++mPasses;
        if (DialogUI::Exists()) ++mWithDialogUI;
        if (Subtitle::spSetTextController) ++mWithSubtitleBinding;
        // The set is looked up by name on each pass, so no pointer is carried over a restart.
        PropertySet* item = Handle<PropertySet>(String(kDialogDefaultItemProps)).GetObject();
        bool visible = false;
        // Since visible starts as false, a missing set, a missing key and a stored false all leave
        // the count alone.
        if (item && item->GetKeyValue(Symbol(kDialogVisibleKey), visible, PropertySet::eOwnKeysOnly) && visible)
            ++mWithItemDefaults;
    }
    int mPasses = 0;
    int mWithDialogUI = 0;
    int mWithSubtitleBinding = 0;
    int mWithItemDefaults = 0;
};

} // namespace

TEST_F(EngineRunTest, RunsTheGivenFramesAndTakesEverySubsystemDown) {
    // The frame number is not set back between runs in this process, so the tests compare
    // differences, never absolute numbers.
    const int32_t before = GameEngine::GetFrameClock().GetFrameNumber();
    EXPECT_EQ(RunEngine(3), 0);
    EXPECT_EQ(GameEngine::GetFrameClock().GetFrameNumber() - before, 3);
    EXPECT_EQ(CountLines("GameEngine|Engine " + std::string(GameEngine::GetVersionString().c_str()) +
                         " started (headless)"),
              1);
    EXPECT_EQ(CountLines("GameEngine|Engine shutting down after"), 1);
    EXPECT_TRUE(gBoxes.empty());
    ExpectEverythingDown();
}

TEST_F(EngineRunTest, ARestartRunsShutdownAndStartUpAgainAndKeepsTheWindow) {
    // The reset bits outlive a run, so they are set up here before the restart kind is read from
    // them at the end.
    GameEngine::SetResetBits(0, true);
    GameEngine::SetResetUserBit(3, true);
    const int32_t before = GameEngine::GetFrameClock().GetFrameNumber();
    {
        // A request at the end of a pass ends the loop after the next frame: runs of passes 1-3 and 4-6,
        // then the last run until the window closes on pass 8.
        RestartAtPasses restarts({2, 5});
        // The frame limit covers all the runs together: 3 + 3 + 2 passes make 8, and a restart
        // does not begin a new allowance.
        EXPECT_EQ(RunEngine(8), 0);
        EXPECT_EQ(restarts.mPass, 8);
        EXPECT_EQ(restarts.mWindows.size(), 1u) << "one window object for all three runs";
        // On pass 8 the native window is already closed when the idle handlers run, while the
        // GameWindow object still exists. That one pass is the 1 expected here.
        EXPECT_EQ(restarts.mPassesWithoutNativeWindow, 1) << "the native window goes only at the very end";
        EXPECT_EQ(restarts.mPassesWithoutDevice, 0) << "the device is kept across restarts";
        EXPECT_EQ(restarts.mPassesWithoutFeatures, 0) << "the render features come back with each start";
    }
    EXPECT_EQ(GameEngine::GetFrameClock().GetFrameNumber() - before, 8);
    EXPECT_EQ(CountLines(" started (headless)"), 3);
    // A run that ends in a restart logs a different line from the final shutdown, so the three
    // starts are matched by two restarts and one shutdown.
    EXPECT_EQ(CountLines("GameEngine|Engine restarting after"), 2);
    EXPECT_EQ(CountLines("GameEngine|Engine shutting down after"), 1);
    // The restart kind sits in bits 4 to 6. For example, a value of 0x20 shifted right by 4 gives
    // 2, and the mask with 7 drops anything above.
    EXPECT_EQ((GameEngine::GetResetBits() >> 4) & 7u, 2u) << "restart kind";
    EXPECT_TRUE(GameEngine::GetResetUserBit(3)) << "user bits survive a restart";
    ExpectEverythingDown();
    // The user bit survives shutdown as well as restarts, so it is cleared here for the tests that
    // follow in this process.
    GameEngine::SetResetUserBit(3, false);
}

TEST_F(EngineRunTest, RestartsGiveBackEverythingTheyTake) {
    // The first run grows the pools and tables that live as long as the process.
    ASSERT_EQ(RunEngine(2), 0);
    const int64_t afterOneRun = EngineHeap::BytesInUse();
    {
        // Requests on passes 1, 3 and 5 split the 8 frames into the runs 1-2, 3-4, 5-6 and 7-8, so
        // start-up and shutdown happen four times between the two heap readings. The block ends
        // the handler's life before the second reading, so nothing it holds can be counted.
        RestartAtPasses restarts({1, 3, 5});
        ASSERT_EQ(RunEngine(8), 0);
    }
    // The comparison is exact: even one small block kept per restart makes it fail.
    EXPECT_EQ(EngineHeap::BytesInUse(), afterOneRun);
}

TEST_F(EngineRunTest, TheOlderDialogsAndSubtitlesAreWiredInEveryRunAndUnwiredAfter) {
    {
        DialogWiringProbe probe;
        // The restart asked for on pass 2 takes effect after pass 3, so pass 4 is the only one in
        // the second run. A count of 4 therefore needs the wiring to be made again there, and a
        // count of 3 would mean it was lost.
        RestartAtPasses restarts({2});
        ASSERT_EQ(RunEngine(4), 0);
        EXPECT_EQ(probe.mPasses, 4);
        EXPECT_EQ(probe.mWithDialogUI, 4);
        EXPECT_EQ(probe.mWithSubtitleBinding, 4);
        EXPECT_EQ(probe.mWithItemDefaults, 4) << "\"dlg visible\" true in the item defaults, before and after the restart";
    }
    ExpectEverythingDown();
}

TEST_F(EngineRunTest, ARestartAskedForWhileTheEngineStartsIsDropped) {
    // The request is made before the engine exists. Start-up has to discard it, or the first run
    // would end early in a restart.
    GameEngine::RequestRestart();
    EXPECT_EQ(RunEngine(2), 0);
    EXPECT_EQ(CountLines(" started (headless)"), 1);
    EXPECT_EQ(CountLines("Engine restarting"), 0);
    // The request must not stay pending either, since it would then reach a later run.
    EXPECT_FALSE(GameEngine::IsRestartRequested());
}

TEST_F(EngineRunTest, ACommandLineRunsInsteadOfShowingTheGame) {
    // The number of frames tells the outcomes apart. The exact text matters: "Run " with one
    // trailing blank shows the game for 3 frames, while "Run" and "  Run  " run the command and
    // take 4.
    enum Outcome { eGameShown, eCommandRunsTheGame, eLineRefused };
    struct Case {
        const char* line;
        Outcome outcome;
    } cases[] = {
        {nullptr, eGameShown},
        {"", eGameShown},
        {"R", eGameShown},
        {"Run ", eGameShown},
        {"Run", eCommandRunsTheGame},
        {"  Run  ", eCommandRunsTheGame},
        {"LoadScript start.lua", eCommandRunsTheGame},
        // Command words are case-sensitive: a word that names no command refuses the line.
        {"run", eLineRefused},
        {"Bogus words", eLineRefused},
        {"LoadScript", eLineRefused},
        {"SetLanguageDatabase", eLineRefused},
    };
    for (const Case& c : cases) {
        // Boxes are counted per case, so those of the previous line must go. gLines is left to
        // grow because no check in this loop reads it.
        gBoxes.clear();
        const int32_t before = GameEngine::GetFrameClock().GetFrameNumber();
        // A refused line ran nothing that was asked for.
        EXPECT_EQ(RunEngine(3, c.line), c.outcome == eLineRefused ? 1 : 0) << c.line;
        const int32_t frames = GameEngine::GetFrameClock().GetFrameNumber() - before;
        switch (c.outcome) {
        case eGameShown:
            EXPECT_EQ(frames, 3) << c.line;
            EXPECT_TRUE(gBoxes.empty()) << c.line;
            break;
        case eCommandRunsTheGame:
            // The command's run ends with the window; the application loop after it sees no window and ends
            // after one more frame.
            EXPECT_EQ(frames, 4) << c.line;
            EXPECT_TRUE(gBoxes.empty()) << c.line;
            break;
        case eLineRefused:
            // No game window is shown for a command line: the first frame ends the run.
            EXPECT_EQ(frames, 1) << c.line;
            // This has to be an ASSERT because the next checks index gBoxes[0]. A failure here
            // ends the whole test, including the cases still to come.
            ASSERT_EQ(gBoxes.size(), 1u) << c.line;
            EXPECT_EQ(gBoxes[0].mTitle, "Command Line Error");
            EXPECT_EQ(gBoxes[0].mText, c.line);
            EXPECT_EQ(gBoxes[0].mIcon, eOsMessageBox_Warning);
            EXPECT_EQ(GameEngine::GetCommandLine(), c.line);
            break;
        }
        ExpectEverythingDown();
    }
}

TEST_F(EngineRunTest, EveryStartRunsTheBootScriptInAFreshScriptState) {
    TestFolder data;
    ASSERT_TRUE(data.Ok());
    // The script tells a fresh state from a kept one: the first run in a state prints "boot nil"
    // and sets counter to 1, so a second run in the same state would print "boot 1".
    const std::string source = "Print('boot ' .. tostring(counter)); counter = (counter or 0) + 1";
    std::vector<uint8_t> chunk;
    String error;
    ASSERT_TRUE(ScriptChunkWriter::Compile(source.data(), source.size(), "@_boot.lua", chunk, error)) << error.c_str();
    data.Write("_boot.lua", std::string(chunk.begin(), chunk.end()));
    // The default key used while compiling is released before the engine starts, so start-up sets
    // up its own.
    ReleaseDefaultBlowfish();

    // RunEngine always uses "./" as the data folder, so the options are filled in by hand to point
    // at the folder that holds the script.
    EngineHostOptions options;
    options.mDataFolder = data.Path();
    options.mbHeadless = true;
    options.mFrameLimit = 6;
    GameEngine::SetHostOptions(options);
    {
        // With a limit of 6, the request on pass 2 gives the runs 1-3 and 4-6, hence two starts
        // and two "boot nil" lines.
        RestartAtPasses restarts({2});
        EXPECT_EQ(GameEngine::RunLoop(nullptr), 0);
    }
    EXPECT_EQ(CountLines("-|boot nil"), 2) << "once per start, each time in a new state";
    EXPECT_EQ(CountLines("-|boot 1"), 0);
    EXPECT_FALSE(ScriptManager::IsRunning());
    ExpectEverythingDown();
}
