#pragma once

#include "GameEngine/platform/OxPlatform.h"
#include "Host/os/OsSettingsStore.h"

#include <chrono>

// The platform of the desktop build. It answers from the host system: device and machine identity, the
// user's language from the locale, settings from a small settings store in the user's config folder
// (in place of a registry: one file per section below "Oakhollow Games"), the user's folder below the
// documents folder, fatal errors on standard error, web addresses through the desktop's opener. Statistics,
// achievements and presence go to the store client (Steam.h) and answer as "not running" while it is off;
// there is no store overlay.
class Platform_PC final : public OxPlatform {
public:
    static constexpr const char* kCompanyName = "Oakhollow Games";
    static constexpr const char* kFallbackHostName = "example.com";
    // The device name is cut to this many bytes (between characters).
    static constexpr int kHostNameSize = 1024;

    // Makes the one instance when there is none.
    static void Create();

    Platform_PC();
    ~Platform_PC() override;

    // ---- What the platform asks of the layers above it -----------------------------------------------------
    // The window's key state and the input devices' joystick flag: the program installs the first with its
    // window and the joystick code the second; while either is away no key is down and there is no joystick.
    static inline bool (*sIsVirtualKeyDown)(int32_t virtualKey) = nullptr;
    static inline bool (*sIsJoystickPresent)() = nullptr;

    // The host name whose lookup tells that name resolution works, when the preferences name no service
    // ("Oakhollow API URL"). An answer is kept kConnectivityKeep for the same host.
    static void SetConnectivityHost(const String& host);
    static constexpr std::chrono::seconds kConnectivityKeep{30};
    // The host of a web address (without user info, port or brackets); empty when it names none.
    static String HostOfURL(const String& url);
    // What an event log may keep of an address: no query, fragment or user info (they may carry what is
    // nobody else's); a mail address keeps its scheme alone.
    static String RecordableURL(const String& url);

    // The program file's name: the text after the last '!', '\' or '/' of the program path. It names the
    // settings section of "Language" and "SaveGameFolderName".
    static String GetProgramFileName();
    // A web address the desktop may be asked to open: http, https or mailto, without control characters.
    static bool IsOpenableURL(const String& url);
    // The process id of the last opener started by OpenURL (-1 when none), for those who wait for it.
    int GetLastOpenerProcess() const { return mLastOpenerProcess; }

    const OsSettingsStore& GetSettingsStore() const { return mSettings; }
    // The user location made last, while the resource system still has it; null otherwise.
    Ptr<ResourceConcreteLocation> GetUserLocation() const;

    void GetDeviceInfo(DeviceInfo& info) override;
    bool IsConnectedToInternet() override;
    // Only http, https and mailto addresses, handed to the opener as one argument, never through a shell.
    void OpenURL(const String& url) override;
    void RequestRestart() override;
    // The CRC-32 of the board's and the system's serial numbers as UTF-16 text; "0" when neither is known.
    String GetMachineID() override;
    String GetPlatformName() override;
    // The territory of the message locale ("DE"); empty without one.
    String GetRegion() override;
    // The settings value "login" of the section "Launcher"; empty when absent.
    String GetUserID() override;
    String GetApplicationVersion() override;
    // Writes the error's two messages to standard error and the console, then ends the program with 1.
    [[noreturn]] void ShowFatalError(int32_t code) override;
    String GetOSString() override;
    String GetCPUString() override;
    String GetGPUString() override;
    // German 3, Spanish 4, French 1, Italian 2 by the message locale; anything else 0.
    int32_t GetSystemLanguageIndex() override;
    // The language of the index, or the settings value "Language" of the program's section when present.
    String GetSystemLanguage() override;
    bool VerifyParentalAccess() override;
    bool IsRunningFromPack() override;
    bool IsDebuggerAttached() override;
    bool HasJoystick() override;
    bool IsKeyDown(int32_t engineKey) override;
    bool SetRegistryValueInt(const String& section, const String& name, int32_t value) override;
    bool SetRegistryValue(const String& section, const String& name, const String& text) override;
    bool GetRegistryValue(const String& section, const String& name, String& text) override;
    void UnlockAchievement(const String& name) override;
    void SetStatInt(const String& name, int32_t value) override;
    void SetStatFloat(const String& name, float value) override;
    bool GetStatInt(const String& name, int32_t* value) override;
    bool GetStatFloat(const String& name, float* value) override;
    void ResetStatsAndAchievements(bool includeAchievements) override;
    void GetAchievements(ScriptObject* callback, DCArray<String>* names) override;
    void StartExternalPlatforms() override;
    void OpenAchievementUI() override;
    void SetRichPresence(const String& key, const String& value) override;
    // Removes the stale temporary files of the settings folder; registers the game's data folder (the
    // engine's host options) and every folder below it, at any depth, with the resource framer.
    void OnEngineStartup() override;
    // The user's folder as a location; the stale temporary files in it and below it are removed.
    Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name, const String& profile) override;
    // The documents folder, "Oakhollow Games/", then the name of the folder that holds the program (or the
    // profile when the program path names none, or the "SaveGameFolderName" setting when it is a plain
    // folder name) and "/". Empty when there is no documents folder.
    String GetUserFolder(const String& profile) override;
    Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name, const String& profile) override;

private:
    // The user's folder holds saves and the engine's own folders below it ("Temp/", "Crashes/", ...).
    static constexpr uint32_t kUserFolderCleanDepth = 3;
    // What writers killed in an earlier run left behind (OsReplacementFile::RemoveStale).
    static void RemoveStaleTemporaryFiles(const std::string& folder, uint32_t depth);

    static bool ResolvesHost(const String& host);

    OsSettingsStore mSettings;
    bool mbConnectivityKnown = false;
    bool mbConnected = false;
    String mConnectivityHost;
    std::chrono::steady_clock::time_point mConnectivityTime;
    // By name, not by a counted pointer: the platform outlives the resource system's locations, and a
    // location is asked for only while the registry still has it.
    Symbol mUserLocationName;
    String mUserFolder;
    bool mbRunningFromPack = false;
    int mLastOpenerProcess = -1;
};
