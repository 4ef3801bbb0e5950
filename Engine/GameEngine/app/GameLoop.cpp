// One engine frame, its "Rendering" step, suspend and resume, and the text-box requests that the
// "Rendering" step serves.

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/app/Application.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/GenericDlg.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/PerfCounter.h"
#include "GameEngine/app/SystemMessages.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogFileBudget.h"
#include "GameEngine/online/EventLogStores.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"
#include "GameEngine/online/NetworkCredentialStore.h"
#include "GameEngine/online/SyncFsManager.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/Steam.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Periodic.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "Host/os/OsTime.h"

#include <algorithm>

namespace {

// Resuming shows this many idle frames before the first rendered one.
constexpr int32_t kResumeSkipFrames = 4;
// Frames slower than this are recorded in the event log.
constexpr float kSlowFrameSeconds = 0.5f;
// Every animation manager but the first class.
constexpr uint32_t kAnimationUpdateMask = 0xFFFFFFFE;
// A held frame looks at the online work this often, and gives up on work that never ends after this long.
constexpr uint32_t kOnlineHoldPollMs = 1;
constexpr uint64_t kOnlineHoldLimitMs = 120000;

// Work of the online services still running on other threads, whose result no step has been handed yet:
// requests in flight (script requests, documents, credentials, cloud answers), the user space's file transfer
// and the SyncFs refresh.
bool OnlineWorkRunning() {
    if (HttpClient::ActiveRequests() != 0 || UserSpaceLocations::IsTransferRunning()) return true;
    SyncFs::Manager* syncFs = SyncFs::Manager::GetInitialized();
    return syncFs && syncFs->IsJobRunning();
}

} // namespace

void GameEngine::HoldForOnlineWork() {
    // A stepped run without a screen plays the same on every machine: the frame waits for the online work
    // begun so far before the next frame's time and before the services look for answers, so every answer
    // reaches the same step of the same frame however fast the machine or the server.
    if (!sHostOptions.mbHeadless || sHostOptions.mFrameStep <= 0.0f || !OnlineWorkRunning()) return;
    const uint64_t start = OsMonotonicMs();
    while (OnlineWorkRunning()) {
        if (OsMonotonicMs() - start > kOnlineHoldLimitMs) {
            ConsoleMessage(0, "GameEngine", "Frame %d: online work still runs after %u s; the frame goes on without it",
                           GetFrameClock().GetFrameNumber(), unsigned(kOnlineHoldLimitMs / 1000));
            return;
        }
        OsSleepMs(kOnlineHoldPollMs);
    }
}

void GameEngine::UpdateFrameTime() {
    HoldForOnlineWork();
    OxPlatform* platform = OxPlatform::Get();
    GetFrameClock().UpdateFrameTime(platform && platform->IsSystemPaused());
}

namespace {

inline void StepDone(const char* step) {
    if (GameEngine::spFrameStepObserver) GameEngine::spFrameStepObserver(step);
}

} // namespace

bool GameEngine::Loop() {
    // Made on first use and kept for the life of the program.
    static PerfCounter* const sLoopCounter = new PerfCounter("GameEngine::Loop");
    (void)sLoopCounter;
    EventLog::BeginFrame("GameLoop", 123);
    UpdateFrameTime();
    EventLog::SetFrameNumber(GetFrameClock().GetFrameNumber());
    ++sResourceFrame;
    EngineCounters::AdvanceFrameCounter();
    StepDone("frame start");

    const float frameTime = GetFrameClock().GetFrameTime();
    const float realFrameTime = GetFrameClock().GetRealFrameTime();

    if (GetFrameClock().GetFrameNumber() == 3) {
        if (PropertySet* preferences = shPreferences.GetObject()) {
            bool windowed = true;
            preferences->GetKeyValue<bool>(Symbol("Windowed"), windowed, PropertySet::eWithParents);
            SetWindowed(windowed);
        }
    }

    PlaybackController::UpdateAll(frameTime, realFrameTime);
    StepDone("controllers");
    const bool screenshotFrame = sHostOptions.mScreenshotFrame != 0 &&
                                 uint32_t(GetFrameClock().GetFrameNumber()) == sHostOptions.mScreenshotFrame;
    if (screenshotFrame) sScreenshotFrameSkip = "its game time was 0: the first frame, a stall, a pause or a time scale of 0";

    // A frame of time 0 (the first, one after a stall, a paused platform, a time scale of 0) runs no game
    // logic and draws nothing.
    if (frameTime > 0.0f) {
        if (SoundSystem* sound = GetSoundSystem()) sound->UpdateMainThread();
        SteamUpdate();
        StepDone("sound");
        // Key callbacks queued by one group of steps are delivered before the next group runs.
        PropertySet::FlushPendingCallbacks();
        InputMapper::Update();
        StepDone("input");
        PropertySet::FlushPendingCallbacks();
        Scene::UpdateScenes();
        Agent::SetupPendingAgents();
        StepDone("scenes");
        SaveLoadManager::Update();
        ScriptManager::Update(frameTime);
        CheckStartScript();
        StepDone("scripts");
        PropertySet::FlushPendingCallbacks();
        DialogManager::Update();
        StepDone("dialogs");
        PropertySet::FlushPendingCallbacks();
        ChoreInst::UpdateAll();
        StepDone("chores");
        AnimationManager::UpdateAll(kAnimationUpdateMask);
        StepDone("animation");
        PropertySet::FlushPendingCallbacks();
        MoviePlayer::UpdateAll(frameTime);
        NavCam::UpdateAll();
        Mover::UpdateAll(frameTime);
        Trigger::UpdateAll();
        Periodic::UpdateAll();
        WalkAnimator::UpdateAll(frameTime);
        StepDone("movers and walkers");
        if (sbDoPostUpdateScriptCall && ScriptManager::HasGlobalFunction(kPostUpdateFunctionName))
            ScriptManager::CallGlobalFunction(kPostUpdateFunctionName);
        StepDone("post-update script");
        PropertySet::FlushPendingCallbacks();
        if (AsyncStreamManager* streams = GetAsyncStreamManager()) streams->Update(0);
        // What the scripts asked for this frame is answered before the services look for answers.
        HoldForOnlineWork();
        UserSpaceLocations::Update();
        if (NetworkCloudSyncFileManager* cloud = NetworkCloudSyncFileManager::Get()) cloud->Update();
        if (EventLogFileBudget* budget = EventLogFileBudget::Get()) budget->Update();
        if (NetworkCredentialStore* credentials = NetworkCredentialStore::Get()) credentials->Update();
        if (SyncFs::Manager* syncFs = SyncFs::Manager::GetInitialized()) syncFs->Update();
        StepDone("streams and online");
        RenderFrame();
        StepDone("render");
        if (screenshotFrame) sScreenshotFrameSkip = LastRenderFrameSkipReason();
        if (AsyncLoadManager* loads = AsyncLoadManager::Get()) loads->Update();
        if (RxEffectPreloadManager* preloads = GetEffectPreloadManager()) preloads->Update();
        StepDone("loads");
    }

    PendingSystemMessages::Get().Update();
    if (ObjectCache* cache = ObjectCache::Get()) {
        cache->EndFrame();
        cache->Update();
    }
    EndFrameCounters();
    StepDone("end of frame");

    if (realFrameTime > kSlowFrameSeconds) EventLog::AddEventNumberValue(Symbol("Frame Time"), realFrameTime, 10, 1);
    EventLog::AddEventValue64(Symbol("Frame"), GetFrameClock().GetFrameNumber(), 0, 1);
    EventLog::EndFrame();

    // A run with a screen and a frame limit asks to quit once it has shown that many frames.
    if (!sHostOptions.mbHeadless && sHostOptions.mFrameLimit != 0 && ++sLimitedFrames == sHostOptions.mFrameLimit)
        Application::PostQuitMessage();

    const GameWindow* window = GameWindow::Get();
    return window && window->GetHandle() && window->IsVisible();
}

bool GameEngine::RenderFrame() {
    static PerfCounter* const sRenderCounter = new PerfCounter("Rendering");
    (void)sRenderCounter;
    // What each cursor is over is settled before the renderer draws it.
    CursorUpdateRollovers();
    const bool submitted = SubmitRenderFrame();
    if (sTextBoxRequest == 2) {
        RenderThreadWaitIdle();
        // A dialog that cannot be opened has ended without confirmation, so that nobody waits for it.
        sbTextBoxFailed = !GenericDlg::Open(sTextBoxTitle, sTextBoxText);
    }
    sTextBoxRequest = 0;
    return submitted;
}

void GameEngine::SetSuspended(bool suspend) {
    if (suspend == sbSuspended) return;
    sbSuspended = suspend;
    SoundSystem* sound = GetSoundSystem();
    if (suspend) {
        if (!sSuspendCallback.IsEmpty() && ScriptManager::IsRunning()) sSuspendCallback.CallWithBool(true);
        if (sound) {
            sound->PostPauseSystem(true);
            sound->PostMuteSystem(true);
        }
        RenderThreadWaitIdle();
        return;
    }
    if (sound) sound->PostPauseSystem(false);
    PlaybackController::MarkRootsResumed();
    if (sound) sound->PostMuteSystem(false);
    // The time spent suspended is not load time.
    ObjectCache::NoteKeepAlive();
    SetRenderSkipCount(std::max(GetRenderSkipCount(), kResumeSkipFrames));
    if (!sSuspendCallback.IsEmpty() && ScriptManager::IsRunning()) sSuspendCallback.CallWithBool(false);
}

void GameEngine::RequestTextBox(const String& title, const String& text) {
    sTextBoxTitle = title;
    sTextBoxText = text;
    sTextBoxRequest = 2;
    sbTextBoxFailed = false;
}

int32_t GameEngine::GetTextBoxResult(String& text) {
    if (sTextBoxRequest != 0) return 0;
    if (sbTextBoxFailed) return 2;
    return GenericDlg::GetResult(text);
}
