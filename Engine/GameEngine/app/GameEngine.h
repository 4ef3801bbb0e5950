#pragma once

#include "GameEngine/core/ConsoleLineBuffer.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/String.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/script/LuaFunction.h"

#include <cstdint>
#include <string>

class ConsoleBase;
class GameWindow;
class ResourceConcreteLocation;
class ObjectCache;
class ProgramServices;

// How the program runs the engine: where the game's data is and whether there is a screen. Set by the
// program entry before the engine starts.
struct EngineHostOptions {
    // The frames a run without a screen shows when nothing else says.
    static constexpr uint32_t kDefaultHeadlessFrames = 60;

    // The game's data folder, with a trailing '/'.
    String mDataFolder = "./";
    // Run without a screen: the game window is a headless one. Otherwise the window is a real one on the
    // display, or a headless one when the display cannot be used.
    bool mbHeadless = true;
    // Without a screen, the game window asks to be closed after this many frames (0: never).
    uint32_t mFrameLimit = 0;
    // Seconds every frame holds, whatever it took (0: measured).
    float mFrameStep = 0.0f;
    // The graphics backend (eGfxBackend): OpenGL for the program, the recording device for tests. OpenGL
    // draws in the game window, or without a screen through EGL; when it cannot start, frames are recorded.
    int32_t mGfxBackend = 0;
    // A PNG of the picture of frame mScreenshotFrame (from 1, counted as the frame clock counts frames), or of
    // the last picture presented when 0. Empty: none. A picture asked for and not written fails the run.
    std::string mScreenshotPath;
    uint32_t mScreenshotFrame = 0;
    // The run stops, with exit code 1, when the script that starts the game (the boot script, or the one a
    // command names) is not there or does not load: a folder that is no game would otherwise show a window
    // that nothing closes. The program asks for it; tests that run the engine without a game leave it off.
    bool mbRequireStartScript = false;
    // Start the sound system (an audio thread over OpenAL Soft: the device with a screen, else its loopback
    // device). The program asks for it; tests that run the engine without sound leave it off.
    bool mbSound = false;
    // The loopback device's mix also goes to this WAV file. Empty: none.
    std::string mAudioWavPath;
    // Frames are drawn on "RenderThread" while the game builds the next; off: each is drawn on the game
    // thread as it is submitted. The program asks for the thread; tests that step the engine frame by frame
    // leave it off.
    bool mbRenderThread = false;
};

// The engine values kept in step with preference keys by their change callbacks.
struct EnginePreferenceMirrors {
    float mVolumeMaster = 1.0f;
    float mVolumeVoice = 1.0f;
    float mVolumeSound = 1.0f;
    float mVolumeMusic = 1.0f;
    float mVolumeAmbient = 1.0f;
    bool mbMuteVoices = false;
    float mMixMaster = 1.0f;
    float mMixVoice = 1.0f;
    float mMixSound = 1.0f;
    float mMixMusic = 1.0f;
    float mMixAmbient = 1.0f;
    bool mbChoreAgentGroupFilterIncludesNonskeleton = false;
    bool mbUseAgentMetatables = false;
    bool mbEnableSubtitles = true;
    bool mbLangRespectVolumeContribution = false;
    bool mbFixRecursiveAnimationContribution = true;
};
// What the language and dialog preferences call in the groups above the preferences; engine start-up fills
// every one (an empty hook leaves its preference only kept).
struct EnginePreferenceHooks {
    void (*mOnGameLanguageDatabaseChanged)(const String& database) = nullptr;
    void (*mSetGameLanguage)(const String& language) = nullptr;
    void (*mOnDlgGameLanguageChanged)(const String& language) = nullptr;
    void (*mOnDialogSystemEnableChanged)(bool enabled) = nullptr;
    void (*mOnDialogDebuggingModeChanged)(bool enabled) = nullptr;
    void (*mOnChoicePresentationPropertiesChanged)(const Handle<PropertySet>& properties) = nullptr;
};

// The engine: its process-wide state and its lifecycle.
//
// Lifecycle, all on the main thread:
//   RunLoop          the outer loop: Initialize, Run, Shutdown, and again from Initialize when a restart was
//                    asked for; answers the exit code of the last run;
//   Initialize       brings every subsystem up in a fixed order (below); always succeeds, since a step that
//                    cannot go on ends the process itself;
//   Run              the application: the command line or the game window, then the application loop, in
//                    which Loop runs one frame per pass; then the scripts and scenes go;
//   Shutdown         takes every subsystem down in a fixed order; a restart keeps the game window, the render
//                    device, the start time, the reset code and the program path.
//
// Start-up order: start time; thread contexts and the main scratch stack; the resource-address lock; the
// event-log registry; every type description; the frame clock's first stamp; the console; the resource
// system (handle table, root location) and the object cache; the platform object, the thread pools and the
// locked heap; the stream services (page cache, framer, stream manager, HTTP client, default cipher key);
// the preferences "oxcache:prefs.prop"; graphics and the game window; the feature level, the platform's
// start-up hook, the cloud and user-space locations; platform, user and project property files; the online
// and event-log stores and the load queue; sound buses; input; agent modules, animation defaults, cursor;
// command builders; game logic and the save/load manager; preference callbacks; the script manager and
// "_project.lua"; the dialog-tree manager. Shutdown runs in the reverse spirit (GameEngine.cpp has both in
// full).
//
// The frame (Loop) and its clock are in GameLoop.cpp and FrameClock.h.
class GameEngine {
public:
    static constexpr uint32_t kInitialResetCode = 0x10;
    static constexpr uint32_t kResetKindMask = 0x70;
    static constexpr uint32_t kResetKindRestart = 0x20;
    static constexpr const char* kDefaultVersion = "1.0.0.3";
    static constexpr const char* kBootScript = "_boot.lua";
    static constexpr const char* kProjectScript = "_project.lua";
    static constexpr const char* kPreferencesAddress = "oxcache:prefs.prop";
    static constexpr const char* kPostUpdateFunctionName = "EnginePostUpdate";
    static constexpr const char* kCompanyName = "Oakhollow Games";
    // How long shutdown waits for queued pool work before it drops what is left.
    static constexpr uint32_t kPoolDrainLimitMs = 10000;

    // ---- Program and lifecycle ----------------------------------------------------------------------------

    static void SetHostOptions(const EngineHostOptions& options) { sHostOptions = options; }
    static const EngineHostOptions& GetHostOptions() { return sHostOptions; }

    // Null or empty: no command line.
    static int32_t RunLoop(const char* commandLine);
    static bool Initialize(const char* commandLine);
    static void Shutdown();
    static int32_t Run();
    static int32_t RunWithCommandLine(const char* line);
    static void InitGraphics();
    // The frame manager and its thread, after the device and the shared blocks.
    static void StartRenderFrames();
    // Once the preferences and the project's files are read: the window's title and its windowed or
    // full-screen mode from them, applied before the window is first shown.
    static void ApplyWindowPreferences();

    // What the code below the program reads of it (version, build name, program path, data folder, start
    // time, restart); Initialize installs it and it stays installed after Shutdown.
    static ProgramServices& GetProgramServices();

    static bool IsInitialized() { return sbInitialized; }
    static void RequestRestart() { sbRestartRequested = true; }
    static bool IsRestartRequested() { return sbRestartRequested; }
    // Drops a restart asked for outside a run (a run drops it itself when it starts over).
    static void CancelRestart() { sbRestartRequested = false; }
    // What the script function that resets the engine does: restart kind 2 in the reset code, then a restart.
    static void ResetEngine();
    // Fatal start-up failure: the platform's fatal box, and the process ends with code 1.
    [[noreturn]] static void FatalError(int32_t code);

    // ---- Engine-wide values -------------------------------------------------------------------------------

    // replace: the bits are or-ed into the code with its reset kind (bits 4-6) cleared; else or-ed in.
    static void SetResetBits(uint32_t bits, bool replace) { sResetCode = CombineResetBits(sResetCode, bits, replace); }
    static uint32_t CombineResetBits(uint32_t code, uint32_t bits, bool replace) {
        return replace ? (bits | (code & ~kResetKindMask)) : (code | bits);
    }
    static uint32_t GetResetBits() { return sResetCode; }
    // User bit i is bit i + 8; an index above 7 is ignored (set) or answers false (get).
    static void SetResetUserBit(uint32_t index, bool on);
    static bool GetResetUserBit(uint32_t index);
    static bool NeedsReset() { return false; }

    static bool HasCommandLine() { return !sCommandLine.empty(); }
    static const String& GetCommandLine() { return sCommandLine; }
    static const DCArray<String>& GetCommandResults() { return sCommandResults; }
    // The exit code after a command line ran: its first result "true" gives 0, "false" gives 1, anything else
    // (or no result) keeps the code.
    static int32_t ExitCodeFromCommandResults(const DCArray<String>& results, int32_t exitCode);

    static void SetGameName(const String& name) { sGameName = name; }
    static const String& GetGameName() { return sGameName; }
    static void SetExecutablePath(const String& path) { sExecutablePath = path; }
    static const char* GetExecutablePath() { return sExecutablePath.c_str(); }
    static bool IsSafeMode() { return sbSafeMode; }
    static int64_t GetStartTime() { return sStartTime; }
    // Seconds since 1970.
    static int64_t GetSystemTime();

    // The four numbers of the build's version text; "1.0.0.3" when the text is not four numbers of 0..65535.
    static String GetVersionString();
    static String VersionTextFrom(const char* text);
    static String GetBuildName();

    static Handle<PropertySet>* GetPreferences() { return &shPreferences; }
    static ConsoleBase* GetConsole() { return spConsole; }
    static ObjectCache* GetObjectCache() { return spObjectCache; }
    static GameWindow* GetGameWindow();

    // The program's reader of console lines: every line the engine console completes is handed to it (the
    // engine console is made anew at each start).
    using ConsoleLineSink = void (*)(const ConsoleLineBuffer::Line& line);
    static void SetConsoleLineSink(ConsoleLineSink sink) { sConsoleLineSink = sink; }

    // Usage values written into the preferences when the game quits (not on a restart).
    static void RecordUsage(PropertySet& preferences, float gameTime);

    // Script callbacks: a function called early in shutdown, and one called on suspend and resume.
    static void SetShutdownCallback(const String& functionName) { sShutdownCallback.Bind(functionName); }
    // The callback replaced is released with the assignment.
    static void SetSuspendCallback(const LuaFunctionRef& callback) { sSuspendCallback = callback; }
    static const LuaFunctionRef& GetSuspendCallback() { return sSuspendCallback; }

    // ---- Preferences and project files (GameEnginePreferences.cpp) ----------------------------------------
    //
    // The preferences are one in-memory set ("oxcache:prefs.prop") that every subsystem reads; start-up fills
    // it from the user's "prefs.prop", layers the project's "project.prop" and "project_*.prop" under it,
    // mirrors some keys into engine values through change callbacks and counts the launch; shutdown writes it
    // back to "prefs.prop" through a temporary file that replaces the old one. Database connection secrets
    // ("SQL Password", "SSH Tunnel Password") never live in the preferences: they stay readable through the
    // project's files, which the preferences inherit, and are never written to the user's file.

    using PreferenceMirrors = EnginePreferenceMirrors;
    using PreferenceHooks = EnginePreferenceHooks;
    static constexpr int kProjectNameBufferSize = 256;

    // The platform's "<User>/" location for the project (or "default"), registered as the user space.
    static void SetupUserLocation();
    // The platform's "<Temp>/" and "<DiskCache>/" locations.
    static void SetupTempLocations();
    // Imports the user's "prefs.prop" into the preferences, or creates an empty one when there is none.
    static void LoadPreferenceFiles();
    // Loads "project.prop" (made in "<Project>/Properties/" when "<Project>" has none), gives it every
    // "project_*.prop" of "<Project>" as parents in the order of their names' 64-bit CRC, imports it into the
    // preferences and hangs it, keyless, as their last parent.
    static void LoadProjectFiles();
    // Registers the mirror callbacks, stores "System Language", pins "tool.prop" and "project.prop", makes the
    // start-up adjustments of the project files and counts the launch.
    static void SetupPrefsCallbacks();
    // Writes the preferences to "prefs.prop" in the background, unless the program file is "autorun.exe".
    // False when nothing was written or the write could not be started.
    static bool SavePreferences();
    // The preferences' record is saved through SavePreferences (a save of the record through its handle):
    // hooked into the resource records on top of the object cache's and the load queue's hooks, and taken
    // off again before those go.
    static void InstallPreferenceRecordHooks();
    static void RemovePreferenceRecordHooks();
    // Writes a copy of the set to the concrete location that holds the resource, in the background, through a
    // temporary file that replaces the old one when complete. False when no location holds the resource or the
    // write could not be started.
    static bool SavePropertySetAsync(const Symbol& name, const Handle<PropertySet>& handle);
    // Blocks until every background preference write has completed.
    static void WaitForPendingSaves();
    // "Project Name" of the preferences (parents searched), else of "project_general.prop".
    static bool GetProjectName(String& name);
    // The project name, copied once into a buffer (cut between characters when too long); empty when none.
    static const char* GetProjectNameCString();
    static float GetTimedTextMinSeconds();
    static float GetTimedTextSecondsPerLetter();
    static bool UseOnlyLocalDatabase();
    static bool GetChoreAgentGroupFilterIncludesNonskeleton() {
        return sPreferenceMirrors.mbChoreAgentGroupFilterIncludesNonskeleton;
    }
    static const PreferenceMirrors& GetPreferenceMirrors() { return sPreferenceMirrors; }
    static PreferenceHooks& GetPreferenceHooks() { return sPreferenceHooks; }
    static bool IsCredentialKey(const Symbol& key);

    // ---- Support functions (EngineSupport.cpp) --------------------------------------------------------------

    // The scene audio volumes: each reader takes the bottom scene's float property ("Scene Audio: Voice",
    // "Scene Audio: SFX", "Scene Audio: Ambient", "Scene Audio: Music") into its cached value when there is
    // one, and answers the cached value (1 until a scene sets it). The scenes' property handlers set the
    // cached values too (SceneAudioState keeps them).
    enum eSceneAudio { eSceneAudio_Voice, eSceneAudio_SFX, eSceneAudio_Ambient, eSceneAudio_Music, eSceneAudio_Count };
    static constexpr const char* kSceneAudioKeys[eSceneAudio_Count] = {
        "Scene Audio: Voice", "Scene Audio: SFX", "Scene Audio: Ambient", "Scene Audio: Music"};
    static float GetSceneAudioVoiceVolume() { return ReadSceneAudioVolume(eSceneAudio_Voice); }
    static float GetSceneAudioSFXVolume() { return ReadSceneAudioVolume(eSceneAudio_SFX); }
    static float GetSceneAudioAmbientVolume() { return ReadSceneAudioVolume(eSceneAudio_Ambient); }
    static float GetSceneAudioMusicVolume() { return ReadSceneAudioVolume(eSceneAudio_Music); }
    static void SetSceneAudioVolume(eSceneAudio kind, float volume);
    // The full path of the loaded module of the name "rx.mll"; this program loads no such module: empty.
    static String GetModulePath();

    // ---- The frame (GameLoop.cpp) -------------------------------------------------------------------------

    static bool Loop();
    // Told after each step of Loop, with the step's name, so that a frame can be measured step by step (the
    // whole-frame benchmark). Null, the default, tells nothing.
    using FrameStepObserver = void (*)(const char* step);
    static void SetFrameStepObserver(FrameStepObserver observer) { spFrameStepObserver = observer; }
    static inline FrameStepObserver spFrameStepObserver = nullptr;
    // After the frame's script step: a start script that is missing or does not load ends the run when the
    // host asks for one (EngineHostOptions::mbRequireStartScript).
    static void CheckStartScript();
    static bool RenderFrame();
    // In a stepped run without a screen: waits until the online work begun so far has ended (see GameLoop.cpp).
    static void HoldForOnlineWork();
    static void SetSuspended(bool suspend);
    static bool IsSuspended() { return sbSuspended; }
    static void RequestTextBox(const String& title, const String& text);
    // 0 while waiting or running, 1 confirmed (text filled), 2 ended without confirmation.
    static int32_t GetTextBoxResult(String& text);
    static void SetDoPostUpdateScriptCall(bool on) { sbDoPostUpdateScriptCall = on; }
    static uint32_t GetResourceFrame() { return sResourceFrame; }

    // ---- The frame clock ----------------------------------------------------------------------------------

    static FrameClock& GetFrameClock() { return FrameClock::Get(); }
    static void StampFrameClock() { FrameClock::Get().Stamp(); }
    static void UpdateFrameTime();
    static void EndFrameCounters() { FrameClock::Get().EndFrameCounters(); }
    static void SetTimeScale(float scale) { FrameClock::Get().SetTimeScale(scale); }
    // The frames that a run without a screen shows idle instead of rendered; the resource code's load
    // throttle raises it too.
    static int32_t GetRenderSkipCount() { return RenderSkipCountGet(); }
    static void SetRenderSkipCount(int32_t count) { RenderSkipCountSet(count); }

private:
    static float ReadSceneAudioVolume(eSceneAudio kind);
    static void CreateConsole();
    static void DestroyConsole();
    static void CreatePreferences();
    static void ShutdownUsageAndPreferences();
    static void DestroyPoolsBounded();

    static inline EngineHostOptions sHostOptions;
    static inline ConsoleLineSink sConsoleLineSink = nullptr;

    // Engine state.
    static inline bool sbRestartRequested = false;
    static inline bool sbInitialized = false;
    static inline bool sbSuspended = false;
    static inline bool sbStartScriptFailed = false;
    // A picture the host asked for was not written: the run fails.
    static inline bool sbScreenshotMissing = false;
    static inline String sCommandLine;
    static inline DCArray<String> sCommandResults;
    // The preferences live below the program, where every group reads them.
    static inline Handle<PropertySet>& shPreferences = EnginePreferences();
    static inline ConsoleBase* spConsole = nullptr;
    static inline ObjectCache* spObjectCache = nullptr;
    static inline GameWindow* spGameWindow = nullptr;
    static inline int64_t sStartTime = 0;
    static inline uint32_t sResetCode = kInitialResetCode;
    static inline String sExecutablePath;
    static inline LuaFunctionRef sSuspendCallback;
    static inline LUAFunction sShutdownCallback;
    static inline bool sbSafeMode = false;
    static inline String sGameName;
    static inline PreferenceMirrors sPreferenceMirrors;
    static inline PreferenceHooks sPreferenceHooks;
    static inline char sProjectName[kProjectNameBufferSize] = {};
    static inline bool sbProjectNameCopied = false;

    // The frame.
    static inline uint32_t sResourceFrame = 0;
    static inline uint32_t sLimitedFrames = 0;
    // Why the frame the screenshot asks for drew nothing (null: it drew, or it has not run).
    static inline const char* sScreenshotFrameSkip = nullptr;
    static inline bool sbDoPostUpdateScriptCall = false;
    static inline int32_t sTextBoxRequest = 0;
    static inline bool sbTextBoxFailed = false;
    static inline String sTextBoxTitle;
    static inline String sTextBoxText;
};
