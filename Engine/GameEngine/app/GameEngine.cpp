#include "GameEngine/app/GameEngine.h"

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/app/Application.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngineCommand.h"
#include "GameEngine/app/GameLoadServices.h"
#include "GameEngine/app/GameSaveLoadServices.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/GenericDlg.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/PlatformInputMapper.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/app/SceneSubsystems.h"
#include "GameEngine/app/RawInput.h"
#include "GameEngine/chore/ActingPaletteClass.h"
#include "GameEngine/chore/ActingRuntime.h"
#include "GameEngine/chore/IdleSlots.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LocalizeInfo.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogStores.h"
#include "GameEngine/online/FeatureLevel.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/HttpTransferBackend.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"
#include "GameEngine/online/NetworkCredentialStore.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/online/NetworkStores.h"
#include "GameEngine/online/SyncFsManager.h"
#include "GameEngine/platform/CrashHandler.h"
#include "GameEngine/platform/OHXMail.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectPreloadManager.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/SaveIndicatorDraw.h"
#include "GameEngine/render/SharedParameterBlocks.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "Host/gfx/GfxDevice.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/AgentScriptLink.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "GameEngine/text/RenderObject_Text.h"
#include "Host/os/OsMessageBox.h"
#include "Host/os/OsTime.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#ifndef ENGINE_VERSION_TEXT
#define ENGINE_VERSION_TEXT "1.0.0.3"
#endif

namespace {

constexpr const char* kChannel = "GameEngine";

// Before the state is rebuilt for a pending script, the render thread is idle and the event logs go to
// their upload.
const ScriptManager::PendingScriptHooks kPendingScriptHooks = {
    &RenderThreadWaitIdle,
    [] { ProcessEventLogsForUpload(false); },
};

// What the resource code asks of the shell, answered from the engine's frame clock.
class EngineShellServices final : public ShellServices {
public:
    uint64_t Ticks() const override { return OsMonotonicNs(); }
    uint64_t TicksPerSecond() const override { return 1000000000; }
    float FrameDeltaTime() const override { return GameEngine::GetFrameClock().GetRealFrameTime(); }
    float GameTime() const override { return GameEngine::GetFrameClock().GetGameTime(); }
    float TimeScale() const override { return GameEngine::GetFrameClock().GetTimeScale(); }
    int32_t FrameCount() const override { return GameEngine::GetFrameClock().GetFrameNumber(); }
    int32_t IdleFrameCount() const override { return GameEngine::GetRenderSkipCount(); }
    void SetIdleFrameCount(int32_t count) override { GameEngine::SetRenderSkipCount(count); }
    void LoadingPump() override {
        if (OxPlatform* platform = OxPlatform::Get()) platform->OnLoadingTick();
    }
    bool HasCommandLine() const override { return GameEngine::HasCommandLine(); }
};

EngineShellServices gShellServices;

class EngineProgramServices final : public ProgramServices {
public:
    String GetVersionString() const override { return GameEngine::GetVersionString(); }
    String GetBuildName() const override { return GameEngine::GetBuildName(); }
    const char* GetExecutablePath() const override { return GameEngine::GetExecutablePath(); }
    String GetDataFolder() const override { return GameEngine::GetHostOptions().mDataFolder; }
    int64_t GetStartTime() const override { return GameEngine::GetStartTime(); }
    void RequestRestart() override { GameEngine::RequestRestart(); }
    bool IsRestartRequested() const override { return GameEngine::IsRestartRequested(); }
};

EngineProgramServices gProgramServices;

// Read by the stream workers: the frame clock keeps the game time in an atomic.
float StreamGameTime() { return GameEngine::GetFrameClock().GetGameTime(); }

// While the main thread waits for a stream request, the game window's events keep flowing. A headless
// window has no desktop to answer, and each pump of it counts as a frame of a run limited by frames: a slow
// wait would end such a run early.
void PumpWhileWaiting() {
    GameWindow* gameWindow = GameWindow::Get();
    const Window* window = gameWindow ? gameWindow->GetHandle() : nullptr;
    if (window && window->GetBackend() == Window::eBackend_Headless) return;
    Application::PumpMessages();
}

GameEngine::ConsoleLineSink gLineSink = nullptr;

void OnConsoleLine(const ConsoleLineBuffer::Line& line) {
    if (gLineSink) gLineSink(line);
}

// Synchronised file systems start with the engine when the project asks (their active folders are then mounted),
// else at the first SyncFs script call.
void StartSyncFsOnBoot() {
    PropertySet* preferences = PropertySet::LoadedSet(*GameEngine::GetPreferences());
    bool onBoot = false;
    if (preferences)
        preferences->GetKeyValue<bool>(Symbol("SynchFs Manager - Load on Boot"), onBoot, PropertySet::eWithParents);
    if (onBoot && SyncFs::Manager::Get()->Initialize()) ResourceFramer::InjectLocation();
}

} // namespace

// ---- Outer loop -------------------------------------------------------------------------------------------

int32_t GameEngine::RunLoop(const char* commandLine) {
    int32_t exitCode = 0;
    sbStartScriptFailed = false;
    sbScreenshotMissing = false;
    sScreenshotFrameSkip = nullptr;
    for (;;) {
        // Sets the context table up for this thread, which becomes the main thread.
        ThreadContext::Current();
        if (!sbInitialized) sbInitialized = Initialize(commandLine);
        // A request made while the engine started is not a request to start again.
        sbRestartRequested = false;
        if (sbInitialized) {
            ScriptManager::SetPendingScript(kBootScript, false);
            exitCode = Run();
        }
        if (!sbInitialized || !sbRestartRequested) {
            EventLog::BeginFrame("GameEngine", 2978);
            EventLog::AddEventValue64(Symbol("Engine Shutdown"),
                                      static_cast<int64_t>(GetFrameClock().GetGameTime()), 10, 2);
            EventLog::EndFrame();
        }
        Shutdown();
        if (!sbRestartRequested) return exitCode == 0 && sbScreenshotMissing ? 1 : exitCode;
        Application::ClearQuit();
    }
}

// ---- Start-up ---------------------------------------------------------------------------------------------

bool GameEngine::Initialize(const char* commandLine) {
    sCommandLine = commandLine ? commandLine : "";
    if (sStartTime == 0) sStartTime = GetSystemTime();
    ProgramServices::Install(&gProgramServices);

    // Every start begins with a fresh table of thread contexts.
    ThreadContext::ShutdownTable();
    ThreadContext::InitTable();
    ScratchStack::InitDefault();
    ResourceAddress::InitializeInternedSet();
    EventLog::CreateRegistry();
    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();
    StampFrameClock();
    ShellServices::Install(&gShellServices);
    CreateConsole();

    // The handle table with the shared empty record, the root location "<>" and the resource defaults.
    if (!ResourceSystem::Initialize()) FatalError(2);
    spObjectCache = new ObjectCache();
    if (!spObjectCache) FatalError(2);

    Platform_PC::Create();
    ThreadPool::CreatePools();
    LockedHeap::Create();

    // The paged container streams own their decode jobs through job groups: no decode owner to make.
    CrashHandlerInstall();
    CreateContainerPageCache();
    ResourceFramer::SetScriptHost(&ScriptManager::GetResourceScriptHost());
    ResourceFramer::Create();
    AsyncStreamManager::Create();
    AsyncStreamManager::SetGameTimeSource(&StreamGameTime);
    AsyncStreamManager::SetWaitKeepAlive(&PumpWhileWaiting);
    Http_Curl::Create();
    HttpClient::Start();
    SetDefaultBlowfishKey();

    CreatePreferences();
    InitGraphics();

    SetFeatureLevel();
    if (OxPlatform* platform = OxPlatform::Get()) platform->OnEngineStartup();
    UserSpaceLocations::Create();
    UserSpaceLocations::SetTransferBackend(HttpTransferBackend::Get());
    NetworkCloudSyncFileManager::Initialize();
    ResourceFramer::InjectLocation();
    // Data folders without configuration scripts keep working: they are mounted as the project's folders.
    if (ResourceFramer::GetMountCounter() == 0) ResourceFramer::MountUndescribedFolders();
    if (OxPlatform* platform = OxPlatform::Get()) platform->LoadPlatformProperties();

    SetupUserLocation();
    // A user folder the platform made only now still gets its cloud locations, mounted at once.
    if (!NetworkCloudSyncFileManager::Get() && NetworkCloudSyncFileManager::Initialize()) ResourceFramer::InjectLocation();
    SetupTempLocations();
    LoadPreferenceFiles();
    LoadProjectFiles();
    // The web services' address, versions and trusted authority, read once the preferences are complete.
    NetworkReadPreferences(PropertySet::LoadedSet(*GetPreferences()));
    if (PropertySet* preferences = shPreferences.GetObject()) PropertySet::BindUnchangedKeySetsPreference(*preferences);

    NetworkCredentialStore::Initialize();
    NetworkResourceManagerStartup();
    StartSyncFsOnBoot();
    AsyncLoadManager::Create();
    InstallGameLoadServices();
    InstallPreferenceRecordHooks();
    CreateEventLogServices();
    EventLogStoreRegistry::CreateRegistry();
    StartSessionEventLog();

    SoundSystem::CreateBusDescriptions();
    if (sHostOptions.mbSound) {
        SoundStartSettings sound;
        sound.mbHeadless = sHostOptions.mbHeadless;
        sound.mWavPath = sHostOptions.mAudioWavPath;
        // A stepped run without a screen mixes on the loopback device at the pace of its frames, as its game
        // plays: the same sound on every run, however fast the machine runs the game or the mix.
        if (sound.mbHeadless && sHostOptions.mFrameStep > 0.0f) {
            sound.mClock = [] { return 1.0 + GetFrameClock().GetSteppedTime(); };
            sound.mbPacedByFrames = true;
        }
        SoundSystem::SetStartSettings(sound);
        SoundSystem::Initialize();
        if (SoundSystem* system = GetSoundSystem(); system && !system->IsDisabled()) {
            ConsoleMessage(1, nullptr, "Sound: %s", system->DescribeOutput().c_str());
            ConsoleMessage(1, nullptr, "Sound: buses %s (%s)", system->GetBuses().DescribeNames().c_str(),
                           system->AreBusesFromHolderFile() ? "master.audiobus" : "defaults");
        }
    }

    RawInputRegister();
    DirectInputCreate();
    PlatformInputMapper::BuildCodeTable();

    InstallSceneSubsystems();
    InstallSaveIndicatorDraw();
    AgentModules::LoadModuleSets();
    AnimationDefaultWeightsInit();
    CursorEnsureOne();

    GameEngineCommand::RegisterBuilders();

    GameLogic::Initialize(shPreferences.GetObject());
    // The older dialogs: their elements' default sets, and the UI that outlives every timed text.
    RegisterDialogElementDefaults();
    DialogUI::Create();
    InstallGameSaveLoadServices();
    SaveLoadManager::Create();

    sPreferenceHooks.mSetGameLanguage = &SetGameLanguage;
    sPreferenceHooks.mOnGameLanguageDatabaseChanged = &LanguageDatabase::SetCurrent;
    sPreferenceHooks.mOnDlgGameLanguageChanged = &Dlg::OnGameLanguageChanged;
    sPreferenceHooks.mOnDialogSystemEnableChanged = &DlgEnable20System;
    sPreferenceHooks.mOnDialogDebuggingModeChanged = &SetDlgDebuggingMode;
    sPreferenceHooks.mOnChoicePresentationPropertiesChanged = &OnChoicePresentationPropertiesChanged;
    SetupPrefsCallbacks();
    ApplyWindowPreferences();

    ScriptManager::SetPreferencesSource([]() -> PropertySet* { return shPreferences.GetObject(); });
    ScriptManager::SetPendingScriptHooks(&kPendingScriptHooks);
    // Every script state's end stops the subtitles and lets go of the subtitles' and the older dialogs' Lua
    // callbacks, whether or not a script set one.
    ScriptManager::AddReleaseHook(&Subtitle::ReleaseScriptCallbacks);
    ScriptManager::AddReleaseHook(&DialogUI::ReleaseScriptCallbacks);
    InstallAgentScriptLink();
    ActingRuntime::Install(&GameEngine::GetGameName);
    IdleManager::Create();
    InstallLipSync2();
    RenderObject_Text::InstallSubtitleBinding();
    ScriptManager::Initialize(false, true);
    ScriptManager::RunFile(kProjectScript);
    if (IsDlg20SystemEnabled()) InitDlgSystem();

    GetFrameClock().SetFixedStep(sHostOptions.mFrameStep);
    ConsoleMessage(0, kChannel, "Engine %s started (%s); game data in \"%s\"", GetVersionString().c_str(),
                   sHostOptions.mbHeadless ? "headless" : "windowed", sHostOptions.mDataFolder.c_str());
    sbInitialized = true;
    return true;
}

void GameEngine::CreateConsole() {
    void* block = EngineHeap::Alloc(sizeof(ConsoleBase), alignof(ConsoleBase));
    if (!block) FatalError(2);
    spConsole = new (block) ConsoleBase();
    spConsole->mName = "Engine console";
    gLineSink = sConsoleLineSink;
    if (gLineSink) {
        // The program's reader shows every line; the copy on standard error would only repeat it.
        spConsole->mbEchoToStderr = false;
        spConsole->mListeners.Add(NewFunction<const ConsoleLineBuffer::Line&>(&OnConsoleLine));
    }
    ConsoleBase::SetInstance(spConsole);
}

void GameEngine::DestroyConsole() {
    if (!spConsole) return;
    ConsoleBase::SetInstance(nullptr);
    spConsole->~ConsoleBase();
    EngineHeap::Free(spConsole);
    spConsole = nullptr;
    gLineSink = nullptr;
}

void GameEngine::CreatePreferences() {
    PropertySet* preferences = new PropertySet();
    if (!preferences) FatalError(2);
    HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(kPreferencesAddress),
                                                                      preferences, TypeDescriptionOf<PropertySet>());
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || record->GetObject() != preferences) {
        delete preferences;
        FatalError(2);
    }
    // Never unloaded while the engine runs.
    record->SetNonPurgable(true);
    shPreferences = Handle<PropertySet>(handle);
}

void GameEngine::InitGraphics() {
    // The render device reaches the display state, the window and the preferences through these.
    InstallRenderDisplayServices();
    RxRenderStateBlock::InitLayout();
    RxSamplerStateBlock::InitLayout();
    RenderResourceRegistry::Create();
    RenderPrefs::Register();

    // A restart keeps the window and the device made by the first start. The feature table went with the
    // shutdown before it and comes back here, or every render feature would stay off.
    // The effect parameter tables, with the static black texture as the textures' default where it exists;
    // the effect manager fills them again when it starts.
    InitEffectParameterTables();
    InitRenderTargetTable(0);
    if (spGameWindow && spGameWindow->GetHandle()) {
        RenderFeatureTable::Create();
        SharedParameterBlocks::Create();
        StartRenderFrames();
        return;
    }
    delete spGameWindow;
    spGameWindow = nullptr;

    const bool openGL = sHostOptions.mGfxBackend == eGfxBackend_OpenGL;
    const Window::eBackend backend = Window::ChooseBackend(sHostOptions.mbHeadless);
    std::string error;
    std::unique_ptr<GameWindow> window =
        GameWindow::Create(backend, sHostOptions.mbHeadless ? sHostOptions.mFrameLimit : 0, &error, openGL);
    if (!window && backend != Window::eBackend_Headless) {
        // A display that is named but cannot be used: the game runs without a screen, and ends.
        sHostOptions.mbHeadless = true;
        if (sHostOptions.mFrameLimit == 0)
            sHostOptions.mFrameLimit = std::max(EngineHostOptions::kDefaultHeadlessFrames, sHostOptions.mScreenshotFrame);
        ConsoleMessage(0, kChannel, "No window can be shown: %s. Running without a screen for %u frames",
                       error.c_str(), unsigned(sHostOptions.mFrameLimit));
        window = GameWindow::Create(Window::eBackend_Headless, sHostOptions.mFrameLimit, &error);
    }
    if (!window) FatalError(1);
    spGameWindow = window.release();
    // The platform's key state is the game window's.
    Platform_PC::sIsVirtualKeyDown = [](int32_t virtualKey) {
        GameWindow* gameWindow = GameWindow::Get();
        Window* native = gameWindow ? gameWindow->GetHandle() : nullptr;
        return native && native->IsVirtualKeyDown(virtualKey);
    };

    RenderThreadStop();
    RenderDevice::SetBackend(sHostOptions.mGfxBackend);
    if (!sHostOptions.mScreenshotPath.empty())
        RenderDevice::SetScreenshot(sHostOptions.mScreenshotPath, sHostOptions.mScreenshotFrame);
    if (!RenderDevice::Initialize(spGameWindow->GetHandle())) FatalError(1);
    RenderFeatureTable::Create();
    CreateStaticRenderResources();
    if (!InitEffectManager()) FatalError(1);
    SharedParameterBlocks::Create();
    StartRenderFrames();
}

void GameEngine::StartRenderFrames() {
    SetRenderMultithreaded(sHostOptions.mbRenderThread);
    RenderThreadStart();
}

void GameEngine::ApplyWindowPreferences() {
    if (!spGameWindow) return;
    spGameWindow->UpdateTitle();
    // The window shows first in the mode the preferences name, not in the device's first mode.
    if (PropertySet* preferences = shPreferences.GetObject()) {
        bool windowed = true;
        preferences->GetKeyValue<bool>(Symbol("Windowed"), windowed, PropertySet::eWithParents);
        SetWindowed(windowed);
    }
    RenderDevice::ResetIfRequested();
}

// ---- Running the application ------------------------------------------------------------------------------

int32_t GameEngine::Run() {
    if (!Application::Initialize()) {
        OsShowMessageBox(kCompanyName, "The application failed to intialize.", eOsMessageBox_Error);
        return 1;
    }
    int32_t exitCode = 0;
    if (sCommandLine.size() < 2 || sCommandLine == "Run ") {
        if (spGameWindow) spGameWindow->Show(1);
    } else {
        sCommandResults.Clear();
        if (!GameEngineCommand::ParseCommandLine(sCommandLine, sCommandResults)) {
            OsShowMessageBox("Command Line Error", sCommandLine.c_str(), eOsMessageBox_Warning);
            // A refused line ran nothing: the run did not do what was asked.
            exitCode = 1;
        }
        exitCode = ExitCodeFromCommandResults(sCommandResults, exitCode);
    }

    Application::Run();
    if (sbStartScriptFailed) exitCode = 1;

    ScriptManager::Shutdown();
    Scene::RemoveAllScenes();
    // A restart keeps the window on the screen.
    if (!sbRestartRequested && spGameWindow) spGameWindow->Destroy();
    return exitCode;
}

void GameEngine::CheckStartScript() {
    String name;
    const ScriptManager::eRunOutcome outcome = ScriptManager::TakePendingScriptOutcome(name);
    if (!sHostOptions.mbRequireStartScript) return;
    if (outcome == ScriptManager::eRun_Missing) {
        ConsoleMessage(0, kChannel, "Nothing to run: \"%s\" is not in the game's data (\"%s\"), or cannot be read. "
                       "Is this a game's data folder?", name.c_str(), sHostOptions.mDataFolder.c_str());
    } else if (outcome == ScriptManager::eRun_NotLoaded) {
        ConsoleMessage(0, kChannel, "Nothing to run: \"%s\" does not load (the line before says why)", name.c_str());
    } else {
        return;
    }
    sbStartScriptFailed = true;
    Application::PostQuitMessage();
}

int32_t GameEngine::RunWithCommandLine(const char* line) {
    sCommandLine = line ? line : "";
    return Run();
}

int32_t GameEngine::ExitCodeFromCommandResults(const DCArray<String>& results, int32_t exitCode) {
    if (results.GetSize() == 0) return exitCode;
    if (results[0] == "true") return 0;
    if (results[0] == "false") return 1;
    return exitCode;
}

// ---- Shutdown ---------------------------------------------------------------------------------------------

void GameEngine::Shutdown() {
    if (!sbInitialized) return;
    ConsoleMessage(0, kChannel, "Engine %s after %d frames (game time %.2f s)",
                   sbRestartRequested ? "restarting" : "shutting down", GetFrameClock().GetFrameNumber(),
                   double(GetFrameClock().GetGameTime()));

    if (OxPlatform* platform = OxPlatform::Get()) platform->OnShutdown();
    // A recording the scripts left running keeps what it has seen: the empty package written when it began
    // would pass for a finished one at the next start.
    if (RxEffectPreloadManager* preloads = GetEffectPreloadManager()) preloads->EndRecording();
    ShutdownUsageAndPreferences();

    sShutdownCallback.Call();
    LUAFunction::ReleaseAll();
    Scene::RemoveAllScenes();
    EventLogStoreRegistry::DestroyRegistry();
    DestroyEventLogServices();

    HandleBase language = LanguageDatabase::GetGameLangDB();
    if (HandleObjectInfo* record = language.GetHandleObjectInfo()) record->SetNonPurgable(false);
    language.Clear();

    InputMapper::Shutdown();
    PlaybackController::EndAll();
    GameEngineCommand::DeleteBuilders();
    PropertySet::FlushPendingCallbacks();
    if (!IsDlg20SystemEnabled()) DialogManager::DeleteAllInstances();
    PropertySet::FlushPendingCallbacks();

    sSuspendCallback.Release();
    ScriptManager::Shutdown();
    ScriptManager::SetPreferencesSource(nullptr);
    ScriptManager::SetPendingScriptHooks(nullptr);
    RemoveAgentScriptLink();
    LuaFunctionRef::ResetAll();
    // The scripts' small-block region outlives restarts; the process gives it back at its end.
    if (!sbRestartRequested) ScriptManager::FreeSmallBlockRegion();

    ActingPaletteClass::ClearRegistrations();
    ActingRuntime::Uninstall();
    if (!IsDlg20SystemEnabled()) {
        DialogUI::Reset();
        DialogManager::Shutdown();
    }
    DialogManager::DestroyTransientPropertySet();
    DlgManager::Destroy();
    IdleManager::Destroy();
    UninstallLipSync2();
    RenderObject_Text::RemoveSubtitleBinding();
    GameLogic::ClearHandle();
    PlaybackController::UpdateAllNoTime();
    LanguageDatabase::ReleaseCurrent();
    LanguageDB::ReleaseSearchedResources();
    LanguageDatabase::RestoreLocale();

    AgentModules::ClearModuleSets();
    RemoveSceneSubsystems();
    SaveLoadManager::Destroy();
    RemoveGameSaveLoadServices();
    CursorDestroyAll();
    OxPlatform::ClearResetTexture();
    PlatformInputMapper::DestroyCodeTable();
    JoystickShutdown();
    RawInputShutdown();
    GenericDlg::Shutdown();
    PlaybackController::UpdateAllNoTime();

    RenderPrefs::Unregister();
    RenderFeatureTable::Destroy();
    RemovePreferenceRecordHooks();
    AsyncLoadManager::Destroy();

    if (spObjectCache) {
        ObjectCache::ClearNonPurgableFlags();
        spObjectCache->UnloadAll();
    }

    WaitForPendingSaves();
    RenderFrameManager::DeleteResourceList();
    ShutdownEffects();
    DynamicDrawPool::ReleaseAll();
    RenderThreadStop();
    SharedParameterBlocks::Destroy();
    if (!sbRestartRequested) {
        // Every frame handed over has been drawn: the picture asked for is written now, or the run says why not.
        if (!RenderDevice::FinishScreenshot(uint32_t(GetFrameClock().GetFrameNumber()), sScreenshotFrameSkip))
            sbScreenshotMissing = true;
        if (spObjectCache) spObjectCache->UnloadAll();
        DebugDraw::ReleaseResources();
        RenderFrameManager::Reset();
        RenderDevice::Shutdown();
        RenderResourceRegistry::Destroy();
        RemoveRenderDisplayServices();
    } else {
        RenderFrameManager::SubmitDeferredDeletesFrame();
        RenderFrameManager::Reset();
    }

    SoundSystem::Destroy();
    SoundSystem::ReleaseBusDescriptions();
    PlaybackController::UpdateAllNoTime();
    DlgManager::ClearToolNotes();
    ReleaseMailObjects();
    Application::Exit();
    if (!sbRestartRequested) {
        DialogUI::Destroy();
        Platform_PC::sIsVirtualKeyDown = nullptr;
        delete spGameWindow;
        spGameWindow = nullptr;
        DisplayState::Reset();
    }

    // Every script request ends (a stalled one aborts) before the client goes.
    HttpClient::Shutdown();
    SyncFs::Manager::Destroy();
    Http_Curl::Destroy();
    NetworkClearServiceHeaders();
    NetworkCredentialStore::Shutdown();
    NetworkResourceManagerShutdown();
    NetworkCloudSyncFileManager::Shutdown();
    UserSpaceLocations::Destroy();
    UserSpaceLocations::SetTransferBackend(nullptr);
    ReleaseDefaultBlowfish();

    shPreferences.Clear();
    delete spObjectCache;
    spObjectCache = nullptr;

    ResourceSystem::Shutdown();
    ResourceFramer::Destroy();
    ResourceFramer::SetScriptHost(nullptr);
    AsyncStreamManager::Destroy();
    AsyncStreamManager::SetGameTimeSource(nullptr);
    AsyncStreamManager::SetWaitKeepAlive(nullptr);
    DestroyContainerPageCache();
    MemoryStreamPagePool::ReleaseAll();
    DestroyPoolsBounded();
    OxPlatform::Shutdown();
    LockedHeap::Destroy();
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();

    DestroyConsole();
    ShellServices::Install(nullptr);
    RemoveGameLoadServices();
    EventLog::DestroyRegistry();
    ResourceAddress::ShutdownInternedSet();
    ThreadContext::ShutdownTable();
    sbInitialized = false;
}

void GameEngine::ShutdownUsageAndPreferences() {
    PropertySet* preferences = shPreferences.GetObject();
    if (preferences) {
        if (!sbRestartRequested) RecordUsage(*preferences, GetFrameClock().GetGameTime());
        PropertySet::UnbindUnchangedKeySetsPreference(*preferences);
        preferences->SetKeyValue<float>(Symbol("Timed Text Seconds Per Letter"), 0.075f, true);
        preferences->SetKeyValue<float>(Symbol("Timed Text Min Seconds"), 1.0f, true);
    }
    SavePreferences();
}

void GameEngine::RecordUsage(PropertySet& preferences, float gameTime) {
    const Symbol shutdownCount("Usage Shutdown Count");
    int32_t count = 0;
    preferences.GetKeyValue<int32_t>(shutdownCount, count, PropertySet::eWithParents);
    preferences.SetKeyValue<int32_t>(shutdownCount, count + 1, true);
    preferences.SetKeyValue<float>(Symbol("Usage Session Execution Time"), gameTime, true);
    const Symbol totalTime("Usage Total Execution Time");
    float total = 0.0f;
    preferences.GetKeyValue<float>(totalTime, total, PropertySet::eWithParents);
    preferences.SetKeyValue<float>(totalTime, total + gameTime, true);
}

void GameEngine::DestroyPoolsBounded() { ThreadPool::DestroyPools(kPoolDrainLimitMs); }

// ---- Engine-wide values -----------------------------------------------------------------------------------

void GameEngine::ResetEngine() {
    SetResetBits(kResetKindRestart, true);
    RequestRestart();
}

void GameEngine::FatalError(int32_t code) {
    if (OxPlatform* platform = OxPlatform::Get()) platform->ShowFatalError(code);
    // Without a platform object, or when its box returned: the process ends here all the same.
    char text[96];
    std::snprintf(text, sizeof text, "The engine cannot go on (error %d).", code);
    OsShowMessageBox(kCompanyName, text, eOsMessageBox_Error);
    std::_Exit(1);
}

void GameEngine::SetResetUserBit(uint32_t index, bool on) {
    if (index > 7) return;
    const uint32_t bit = 1u << (index + 8);
    sResetCode = on ? (sResetCode | bit) : (sResetCode & ~bit);
}

bool GameEngine::GetResetUserBit(uint32_t index) { return index <= 7 && (sResetCode & (1u << (index + 8))) != 0; }

int64_t GameEngine::GetSystemTime() { return static_cast<int64_t>(std::time(nullptr)); }

String GameEngine::GetVersionString() { return VersionTextFrom(ENGINE_VERSION_TEXT); }

String GameEngine::VersionTextFrom(const char* text) {
    if (!text) return kDefaultVersion;
    const char* p = text;
    const char* end = text + std::char_traits<char>::length(text);
    String result;
    for (int32_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return kDefaultVersion;
            ++p;
            result += '.';
        }
        uint32_t value = 0;
        const std::from_chars_result r = std::from_chars(p, end, value);
        if (r.ec != std::errc() || r.ptr == p || value > 0xFFFF) return kDefaultVersion;
        result += String(value);
        p = r.ptr;
    }
    return p == end ? result : String(kDefaultVersion);
}

String GameEngine::GetBuildName() { return String("GameEngine ") + GetVersionString() + " (Linux x86_64)"; }

GameWindow* GameEngine::GetGameWindow() { return GameWindow::Get(); }

ProgramServices& GameEngine::GetProgramServices() { return gProgramServices; }
