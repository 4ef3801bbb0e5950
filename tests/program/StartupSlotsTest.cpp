// Every slot a lower group declares for a higher one to fill (an Install function, a services struct of
// function pointers, a static pointer, a preference hook), read while the program runs the sample headless
// as `make run` starts it. An empty slot makes its behaviour silently do nothing, so each one must be filled
// after start-up; a slot deliberately left empty names its reason here, and is checked to be empty, so that
// the reason goes when the slot is filled.
//
// Not slots, and so not listed: the definitions a higher group gives a lower group's declarations at link
// time (ObjOwner's chore instances, scriptapi's function lists: a missing one does not link), and the test
// seams that have a working default of their own (clocks and time sources, RenderFrameGraph's texture
// source, RenderPrefs' scene refresh, ScreenSpaces' source, DialogInstance's update hook, ThreadPool's
// work-item gate, the script functions' resource-set test), and the program's type registration steps,
// which are installed only around type registration.

#include "program/ProgramPaths.h"
#include "resource/TestFolder.h"

#include "GameEngine/animation/AnimationChoreHooks.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/ProgramEntry.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/EventRecorder.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/core/WorkerPool.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveIndicator.h"
#include "GameEngine/props/SaveLoadServices.h"
#include "GameEngine/render/RenderDisplayServices.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/RenderServices.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/SceneRenderHooks.h"
#include "GameEngine/scene/SceneSubsystemHandlers.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/script/ScriptControllerWaits.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/tlsf/TlsfRegion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

struct Slot {
    // Also the key under which SlotReader stores the answer, so it must be unique: two rows of one
    // name would share the answer of the later one.
    const char* mName;
    // A function and not a stored value, because the table exists before the program starts and
    // the slot must be read while it runs. The rows' lambdas capture nothing, which lets them
    // convert to a plain function pointer.
    bool (*mFilled)();
    // Null: the slot must be filled after start-up. Otherwise why it is left empty.
    const char* mEmptyBecause = nullptr;
};

// T is deduced from a raw pointer, to an object or to a function. A getter that returns some other
// type comparable with nullptr does not match, and its row has to write the comparison out.
template <class T>
bool Set(T* pointer) {
    return pointer != nullptr;
}

// Asks the engine again on each call, so a row sees the hooks as they stand when it is read and
// not as they were when the table was built.
const EnginePreferenceHooks& PreferenceHooks() { return GameEngine::GetPreferenceHooks(); }

// The agent module steps: every module class a step names is attached by its subsystem (the dialog set's
// step names none and attaches nothing).
std::vector<std::string> EmptyModuleSteps() {
    // Collects names instead of stopping at the first gap, so the test can report each module by
    // name; an empty list means that no step lacks its attach function.
    std::vector<std::string> empty;
    const AgentModules::Step* steps = AgentModules::GetSteps();
    // A step counts as a gap only when it has no attach function and its module name has a first
    // character. With no function, a step named "" is passed over, while one named "x" is listed.
    for (int32_t i = 0; i < AgentModules::kStepCount; ++i)
        if (!steps[i].mAttach && steps[i].mModule[0] != 0) empty.push_back(steps[i].mModule);
    return empty;
}

const Slot kSlots[] = {
    // host layers
    {"TlsfRegion::SetReporter", [] { return TlsfRegion::GetReporter() != nullptr; }},
    // core
    {"ShellServices", [] { return !dynamic_cast<NullShellServices*>(&ShellServices::Get()); }},
    {"ScriptServices", [] { return !dynamic_cast<NullScriptServices*>(&ScriptServices::Get()); }},
    {"EventRecorder", [] { return !dynamic_cast<NullEventRecorder*>(&EventRecorder::Get()); }},
    {"InstallCallbackKeyValue", [] { return InstalledCallbackKeyValue() != nullptr; }},
    {"WorkerPool \"CPU\"", [] { return Set(WorkerPool::Get(0)); }},
    {"WorkerPool \"Load\"", [] { return Set(WorkerPool::Get(1)); }},
    {"WorkerPool \"IO\"", [] { return Set(WorkerPool::Get(2)); }},
    {"WorkerPool \"HTTP\"", [] { return Set(WorkerPool::Get(3)); }},
    // stream
    {"AsyncStreamManager::SetGameTimeSource", [] { return AsyncStreamManager::GetGameTimeSource() != nullptr; }},
    {"AsyncStreamManager::SetWaitKeepAlive", [] { return AsyncStreamManager::GetWaitKeepAlive() != nullptr; }},
    {"ResourceAddress::SetLocationLookup", [] { return Set(ResourceAddress::GetLocationLookup()); }},
    // meta
    {"MetaInstallLocationOpener", [] { return MetaInstalledLocationOpener() != nullptr; }},
    {"SerializedVersionInfoInstallLocationStore", [] { return Set(SerializedVersionInfoInstalledLocationStore()); }},
    {"MetaInstallContainerConvert", [] { return MetaInstalledContainerConvert() != nullptr; }},
    // resource
    {"HandleLocationServices", [] { return Set(HandleLocationServices::Get()); }},
    {"HandleRecordHooks::mpCheckMemoryPressure", [] { return HandleRecordHooks::Get().mpCheckMemoryPressure != nullptr; }},
    {"HandleRecordHooks::mpLoadThrottle", [] { return HandleRecordHooks::Get().mpLoadThrottle != nullptr; }},
    {"HandleRecordHooks::mpFinishPendingLoad", [] { return HandleRecordHooks::Get().mpFinishPendingLoad != nullptr; }},
    {"HandleRecordHooks::mpQueueFromStream", [] { return HandleRecordHooks::Get().mpQueueFromStream != nullptr; }},
    {"HandleRecordHooks::mpIsPreferencesRecord", [] { return HandleRecordHooks::Get().mpIsPreferencesRecord != nullptr; }},
    {"HandleRecordHooks::mpSavePreferences", [] { return HandleRecordHooks::Get().mpSavePreferences != nullptr; }},
    {"ScriptAgentLink", [] { return Set(ScriptAgentLink::Get()); }},
    {"AsyncLoadServices::mpGameTime", [] { return AsyncLoadServices::Get().mpGameTime != nullptr; },
     "the queue's default is the shell's game time, which the program installs"},
    {"AsyncLoadServices::mpCachePreloadTimer", [] { return AsyncLoadServices::Get().mpCachePreloadTimer != nullptr; },
     "the default is the object cache's own timer"},
    {"AsyncLoadServices::mpBottomScenePreloadTimer",
     [] { return AsyncLoadServices::Get().mpBottomScenePreloadTimer != nullptr; }},
    {"AsyncLoadServices::mpTimerTime", [] { return AsyncLoadServices::Get().mpTimerTime != nullptr; },
     "the default reads the timer's own clock"},
    {"AsyncLoadServices::mpQueueSoundDataPreload",
     [] { return AsyncLoadServices::Get().mpQueueSoundDataPreload != nullptr; }},
    {"AsyncLoadServices::mpPreloadSoundEvent", [] { return AsyncLoadServices::Get().mpPreloadSoundEvent != nullptr; }},
    {"AsyncLoadServices::mpCompleteTextureMips", [] { return AsyncLoadServices::Get().mpCompleteTextureMips != nullptr; }},
    {"AsyncLoadServices::mpOpenStream", [] { return AsyncLoadServices::Get().mpOpenStream != nullptr; },
     "the default opens the resource in its location as a binary meta stream"},
    {"AsyncLoadServices::mpCloseStream", [] { return AsyncLoadServices::Get().mpCloseStream != nullptr; },
     "pairs with mpOpenStream: the default reader closes its own streams"},
    {"RenderServices", [] { return !dynamic_cast<NullRenderServices*>(&RenderServices::Get()); }},
    {"InstallPatchSetPreferenceStore", [] { return InstalledPatchSetPreferenceStore() != nullptr; }},
    {"ResourceBundle::SetKeptSource", [] { return ResourceBundle::GetKeptSource() != nullptr; }},
    {"ResourcePatchSet::SetLocationsChangedHook", [] { return ResourcePatchSet::GetLocationsChangedHook() != nullptr; }},
    {"UserSpaceLocations::SetTransferBackend", [] { return Set(UserSpaceLocations::GetTransferBackend()); }},
    {"ResourceFramer::SetScriptHost", [] { return Set(ResourceFramer::GetScriptHost()); }},
    // props
    {"SaveLoadServices", [] {
         // Applied to a reference to a polymorphic class, typeid gives the type of the object
         // behind it, so a derived service is told apart from the base class.
         SaveLoadServices& services = SaveLoadServices::Get();
         // The base class itself is the default here, with no Null class to cast to. A
         // dynamic_cast to SaveLoadServices would succeed for derived services too and tell
         // nothing, so the exact types are compared.
         return typeid(services) != typeid(SaveLoadServices);
     }},
    {"SaveIndicator::InstallQuadSink", [] { return SaveIndicator::InstalledQuadSink() != nullptr; }},
    {"PropertySet::sDetachScriptCallbacks", [] { return PropertySet::sDetachScriptCallbacks != nullptr; }},
    // platform
    {"ProgramServices", [] { return ProgramServices::IsInstalled(); }},
    {"OxPlatform::sReleaseScriptObject", [] { return OxPlatform::sReleaseScriptObject != nullptr; }},
    {"OxPlatform::sPushNilResult", [] { return OxPlatform::sPushNilResult != nullptr; }},
    {"Platform_PC::sIsVirtualKeyDown", [] { return Platform_PC::sIsVirtualKeyDown != nullptr; }},
    {"Platform_PC::sIsJoystickPresent", [] { return Platform_PC::sIsJoystickPresent != nullptr; }},
    // script
    {"ScriptControllerWaits", [] { return Set(ScriptControllerWaits::Get()); }},
    {"ScriptManager::SetPreferencesSource", [] { return ScriptManager::GetPreferencesSource() != nullptr; }},
    {"ScriptManager::SetPendingScriptHooks", [] { return Set(ScriptManager::GetPendingScriptHooks()); }},
    {"ScriptManager::SetDlgInstanceEndCallbacksSource",
     [] { return ScriptManager::GetDlgInstanceEndCallbacksSource() != nullptr; }},
    // scene
    {"AgentModules::InstallAttach (every step)", [] { return EmptyModuleSteps().empty(); }},
    {"AgentModules::spAttachStyle", [] { return AgentModules::spAttachStyle != nullptr; }},
    {"AgentModules::spAttachLipSync2", [] { return AgentModules::spAttachLipSync2 != nullptr; }},
    {"SceneSubsystemHandlers::spAddRenderChangeFlags", [] { return SceneSubsystemHandlers::spAddRenderChangeFlags != nullptr; }},
    {"SceneSubsystemHandlers::spMarkLightsChanged", [] { return SceneSubsystemHandlers::spMarkLightsChanged != nullptr; }},
    {"SceneSubsystemHandlers::spIsRenderFeatureEnabled",
     [] { return SceneSubsystemHandlers::spIsRenderFeatureEnabled != nullptr; }},
    {"SceneSubsystemHandlers::spSceneAgentsGone", [] { return SceneSubsystemHandlers::spSceneAgentsGone != nullptr; }},
    {"SceneSubsystemHandlers::spEventBanksChanged", [] { return SceneSubsystemHandlers::spEventBanksChanged != nullptr; }},
    {"SceneSubsystemHandlers::spSceneClosing", [] { return SceneSubsystemHandlers::spSceneClosing != nullptr; }},
    {"SceneSubsystemHandlers::spBeforeScenesReplaced",
     [] { return SceneSubsystemHandlers::spBeforeScenesReplaced != nullptr; }},
    {"SceneSubsystemHandlers::spSceneOpening", [] { return SceneSubsystemHandlers::spSceneOpening != nullptr; }},
    {"SceneSubsystemHandlers::spReverbModuleEventName",
     [] { return SceneSubsystemHandlers::spReverbModuleEventName != nullptr; }},
    {"SceneRenderHooks", [] { return Set(SceneRenderHooks::Get()); }},
    {"SubtitleLineReads", [] { return Set(SubtitleLineReads::Get()); }},
    {"Subtitle::spSetTextController", [] { return Subtitle::spSetTextController != nullptr; }},
    {"Subtitle::spIsDialogItemUnspoken", [] { return Subtitle::spIsDialogItemUnspoken != nullptr; }},
    // animation
    {"AnimationChoreHooks", [] { return Set(AnimationChoreHooks::Get()); }},
    {"PhonemeTable::spPlayChoreShape", [] { return PhonemeTable::spPlayChoreShape != nullptr; }},
    {"AnimationManager::spMovieKeyRoute", [] { return AnimationManager::spMovieKeyRoute != nullptr; }},
    {"AnimationManager::SetMeshRoute", [] { return Set(AnimationManager::GetMeshRoute()); }},
    // render
    {"RenderDisplayServices", [] { return !dynamic_cast<NullRenderDisplayServices*>(&RenderDisplayServices::Get()); }},
    // app
    {"mOnGameLanguageDatabaseChanged", [] { return PreferenceHooks().mOnGameLanguageDatabaseChanged != nullptr; }},
    {"mSetGameLanguage", [] { return PreferenceHooks().mSetGameLanguage != nullptr; }},
    {"mOnDlgGameLanguageChanged", [] { return PreferenceHooks().mOnDlgGameLanguageChanged != nullptr; }},
    {"mOnDialogSystemEnableChanged", [] { return PreferenceHooks().mOnDialogSystemEnableChanged != nullptr; }},
    {"mOnDialogDebuggingModeChanged", [] { return PreferenceHooks().mOnDialogDebuggingModeChanged != nullptr; }},
    {"mOnChoicePresentationPropertiesChanged",
     [] { return PreferenceHooks().mOnChoicePresentationPropertiesChanged != nullptr; }},
};

// Reads every slot on the first pass of the application loop, after start-up and its first frame.
struct SlotReader : IdleHandler {
    // Registers itself on construction, so the reader must exist before ProgramMain enters its
    // loop or the first pass goes by unseen.
    SlotReader() { Application::AddIdleHandler(this); }
    // The application was given a pointer to this object, so it is withdrawn before the object's
    // storage goes.
    ~SlotReader() override { Application::RemoveIdleHandler(this); }
    void OnIdle() override {
        // The handler may be called on each pass of the loop; the first reading stands and later
        // passes change nothing.
        if (mbRead) return;
        // Set before the rows are called, so a nested call of OnIdle would return at once. The
        // test also uses it to tell a loop that never ran from slots that are empty.
        mbRead = true;
        // The answers are stored as plain values because the test looks at them after ProgramMain
        // has returned, when the slots need no longer hold what they held during the run.
        for (const Slot& slot : kSlots) mFilled[slot.mName] = slot.mFilled();
        // The table's row for the module steps says only whether there is a gap; this keeps the
        // names of the modules concerned.
        mEmptySteps = EmptyModuleSteps();
    }
    bool mbRead = false;
    // Slot name to whether it was filled at the first pass; empty until then.
    std::map<std::string, bool> mFilled;
    std::vector<std::string> mEmptySteps;
};

// Points the home and XDG folders into the test's own folder, so that what the program looks up or
// saves through them does not touch the user's files. Without the two display variables it has no
// desktop session named to it. The changes apply to the whole process and are not put back, so a
// test added to the same process would inherit them.
void SetHome(const TestFolder& folder) {
    const std::string home = folder.Join("home");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

// Runs the real program entry inside the test process, since function pointers and static objects
// can only be inspected from within. The order matters: folder, environment, reader, then the
// program. On leaving, the reader is destroyed before the folder, having been declared after it.
TEST(StartupSlots, EverySlotIsFilledAfterTheProgramsStartUpOrSaysWhyNot) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    SetHome(folder);
    SlotReader reader;
    std::string sample(SAMPLE_DATA_DIR);
    // Asks for three frames, so the run ends by itself after the loop has given the reader its
    // pass. The strings must stay in place until ProgramMain returns, because argv points into
    // them.
    std::vector<std::string> arguments{"GameEngineApp", "--headless", "--frame-step", "1/30", "--frames", "3",
                                       "--gfx", "recording", sample};
    std::vector<char*> argv;
    // Takes the address of each string's own characters, writable as argv requires. Adding to the
    // arguments after this point could move the strings and leave these pointers dangling.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // Returns only when the run is over; a failed start-up stops the test here, before any slot is
    // blamed for it.
    ASSERT_EQ(ProgramMain(int(argv.size()), argv.data()), 0);
    // Without this check a loop that never ran would look like a program with every slot empty:
    // the rows that give a reason would pass, and the others would fail with a misleading message.
    ASSERT_TRUE(reader.mbRead) << "the application loop ran no pass";

    for (const Slot& slot : kSlots) {
        // The map's index operator would add false for an unknown name, but OnIdle walked this
        // same table, so once mbRead is set each name has its answer.
        const bool filled = reader.mFilled[slot.mName];
        // Both directions are checked with EXPECT, so one run reports every slot that is wrong.
        // For example, mpOpenStream has a reason and must read false, while mpTimerTime's
        // neighbour mpQueueSoundDataPreload has none and must read true.
        if (!slot.mEmptyBecause) {
            EXPECT_TRUE(filled) << slot.mName << " is empty after start-up";
        } else {
            EXPECT_FALSE(filled) << slot.mName << " is filled now: its reason for being empty (\"" << slot.mEmptyBecause
                                 << "\") goes";
        }
    }
    // Adds one failure per module beside the single failure of the table's row: with two gaps, the
    // row fails once and two more messages name the modules.
    for (const std::string& module : reader.mEmptySteps)
        ADD_FAILURE() << "the agent module step of " << module << " attaches nothing";
}

} // namespace
