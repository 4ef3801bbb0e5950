#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>

class ResourceConcreteLocation;

// The engine's preferences and the project's property files. The preferences are one in-memory set
// ("oxcache:prefs.prop") that every subsystem reads; start-up fills it from the user's "prefs.prop",
// layers the project's "project.prop" and "project_*.prop" under it, mirrors some keys into engine values
// through change callbacks and records usage facts; shutdown writes it back to "prefs.prop" through a
// temporary file that replaces the old one.
//
// Start-up order (engine initialisation): Bind -> SetupUserLocation -> SetupTempLocations ->
// LoadPreferenceFiles -> LoadProjectFiles -> ... -> SetupPrefsCallbacks. Shutdown: WriteShutdownUsage ->
// WriteTimedTextDefaults -> SavePreferences -> ... -> WaitForPendingSaves -> Unbind.
//
// Database connection secrets ("SQL Password", "SSH Tunnel Password") are never kept in the preferences:
// they stay readable from the project's files, which the preferences inherit, and are never written to the
// user's "prefs.prop".
//
// Main thread only, except the background write of a save.
class EnginePreferences {
public:
    static constexpr const char* kPreferencesName = "prefs.prop";
    static constexpr const char* kProjectName = "project.prop";
    static constexpr int kProjectNameBufferSize = 256;

    // The engine values that change callbacks keep in step with preference keys.
    struct Mirrors {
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

    // The subsystems that react to language and dialog preferences install these when they exist; until
    // then the callbacks only keep the preferences.
    struct Hooks {
        void (*mOnGameLanguageDatabaseChanged)(const String& database) = nullptr;
        void (*mSetGameLanguage)(const String& language) = nullptr;
        void (*mOnDlgGameLanguageChanged)(const String& language) = nullptr;
        void (*mOnDialogSystemEnableChanged)(bool enabled) = nullptr;
        void (*mOnDialogDebuggingModeChanged)(bool enabled) = nullptr;
        void (*mOnChoicePresentationPropertiesChanged)(const Handle<PropertySet>& properties) = nullptr;
    };
    static Hooks& GetHooks();

    // ---- The preferences handle ---------------------------------------------------------------------------

    static void Bind(const Handle<PropertySet>& preferences);
    static void Unbind();
    static const Handle<PropertySet>& GetHandle();
    // The preferences set when it is loaded, else null.
    static PropertySet* Get();

    // ---- Start-up steps -----------------------------------------------------------------------------------

    // The platform's user location "<User>/" for the project (or "default"), registered as the user space.
    static void SetupUserLocation();
    // The platform's "<Temp>/" and "<DiskCache>/" locations.
    static void SetupTempLocations();
    // Imports the user's "prefs.prop" into the preferences, or creates an empty one when there is none.
    static void LoadPreferenceFiles();
    // Loads "project.prop" (creating it in "<Project>/Properties/" when "<Project>" has none), gives it every
    // "project_*.prop" of "<Project>" as parents in the order of their names' 64-bit CRC, imports it into the
    // preferences and hangs it, keyless, as their last parent.
    static void LoadProjectFiles();
    // Registers the mirror callbacks, stores "System Language", pins "tool.prop" and "project.prop", fixes
    // the start-up adjustments of the project files and counts the launch.
    static void SetupPrefsCallbacks();

    // ---- Saving -------------------------------------------------------------------------------------------

    // Writes the preferences to "prefs.prop" in the background, unless the program file is "autorun.exe".
    static void SavePreferences(const char* executablePath);
    // Writes a copy of the set to the concrete location that holds the resource, in the background; the
    // write goes to a temporary file that replaces the old one when complete. False when no location holds
    // the resource or the write could not be started.
    static bool SavePropertySetAsync(const Symbol& name, const Handle<PropertySet>& handle);
    // Blocks until every background preference write has completed.
    static void WaitForPendingSaves();
    // Shutdown's usage keys (unless restarting): "Usage Shutdown Count", "Usage Session Execution Time" and
    // "Usage Total Execution Time".
    static void WriteShutdownUsage(float sessionGameTime);
    static void WriteTimedTextDefaults();

    // ---- Readers ------------------------------------------------------------------------------------------

    // "Project Name" of the preferences (parents searched), else of "project_general.prop"; false when
    // neither has one.
    static bool GetProjectName(String& name);
    // The project name, copied once into a buffer (cut between characters when too long); empty when none.
    static const char* GetProjectNameCString();
    static float GetTimedTextMinSeconds();
    static float GetTimedTextSecondsPerLetter();
    static bool UseOnlyLocalDatabase();
    static bool GetChoreAgentGroupFilterIncludesNonskeleton();
    static const Mirrors& GetMirrors();
    static bool IsCredentialKey(const Symbol& key);
};

// Writes a set as a property file into a location: a resource the location holds already takes the set's
// values (and is reloaded when that changed it); otherwise a new file is written. False when nothing could
// be written.
bool SavePropertySetToLocation(ResourceConcreteLocation* location, const String& fileName, PropertySet& set);
