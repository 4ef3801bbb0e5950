#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <cstdint>

class PropertySet;
class ScriptObject;

// The kinds of platform a game knows by name (the platform kind table).
enum PlatformKind : int32_t {
    ePlatform_None = 0,
    ePlatform_All = 1,
    ePlatform_PC = 2,
    ePlatform_Wii = 3,
    ePlatform_Xbox = 4,
    ePlatform_PS3 = 5,
    ePlatform_Mac = 6,
    ePlatform_iPhone = 7,
    ePlatform_Android = 8,
    ePlatform_Vita = 9,
    ePlatform_Linux = 10,
    ePlatform_PS4 = 11,
    ePlatform_XBOne = 12,
};

// What GetDeviceInfo fills. Callers make it with one processor and empty texts, so a platform that leaves
// it alone reports one processor.
struct DeviceInfo {
    uint32_t mProcessorCount = 1;
    String mDeviceType;
    String mDeviceModel;
    String mDeviceName;
};

// A platform's record of the signed-in cloud user; the cloud user space takes its name from it.
struct OxPlatformCloudUser {
    String mName;
};

// The one object through which the engine asks the host system for what differs between platforms:
// identity, connectivity, folders and storage locations, settings, language, achievements and statistics,
// fatal error boxes and a few lifecycle hooks. Every operation has a default, so a platform overrides only
// what it supports. The class also keeps the platform settings read from "platform.prop".
//
// Lifecycle, all on the main thread: the platform's Create makes the one instance (engine start-up, after
// the type descriptions, before the thread pools) -> OnEngineStartup (before the resource locations are
// assembled) -> LoadPlatformProperties -> running (OnFrame every pass of the application loop,
// OnLoadingTick during long loads) -> OnShutdown (first step of engine shutdown) -> Shutdown (one of the
// last steps: destroys the instance and empties the texts of the settings). A restart runs it all again;
// the settings keep the previous run's values until they are read again.
class OxPlatform {
public:
    static constexpr int32_t kPlatformKindCount = 13;
    static constexpr int32_t kLanguageCount = 10;
    static constexpr int32_t kDefaultSaveGameSize = 3 * 1048576;

    OxPlatform();
    virtual ~OxPlatform();
    OxPlatform(const OxPlatform&) = delete;
    OxPlatform& operator=(const OxPlatform&) = delete;

    static void* operator new(size_t size) noexcept { return EngineOperatorNew(size); }
    static void operator delete(void* block) noexcept { EngineOperatorDelete(block); }

    // ---- The instance and the platform kinds --------------------------------------------------------------

    // The one instance, or null before start-up made it and after Shutdown.
    static OxPlatform* Get() { return spInstance; }
    static PlatformKind GetPlatformKind() { return ePlatform_PC; }
    // "Unknown" for a value outside the table.
    static const char* GetPlatformKindName(int32_t kind);
    // The row whose name's Symbol equals the text's (ASCII case does not matter); None when none does.
    static PlatformKind PlatformKindFromName(const String& name);
    // True for the older console kinds (Wii, Xbox, PS3).
    static bool IsLegacyConsoleKind(int32_t kind);
    // The language name of an index; "english" for an index outside the table.
    static const char* GetLanguageName(int32_t index);

    // ---- Platform settings --------------------------------------------------------------------------------

    // The entry of the instance's system language when it is not empty, else entry 0.
    static const String& GetSaveGameTitle();
    static const String& GetSaveGameSubtitle();
    static const String& GetSaveGameDescription();
    static const String& GetSaveGameFile();
    static const String& GetSaveGameIcon();
    static int32_t GetSaveGameSize();
    static bool GetRequireSignIn();
    static const HandleBase& GetResetTexture();
    static void ClearResetTexture();
    // "platform.prop".
    static const String& GetPlatformPropertiesName();

    // Reads the settings from "platform.prop" (keys missing there keep their values), then hands the
    // file's handle to OnPlatformPropertiesLoaded, found or not.
    void LoadPlatformProperties();
    // Destroys the instance, empties the reset texture, the save-game file prefix and every per-language
    // text. The icon, size and sign-in flag keep their values.
    static void Shutdown();

    // ---- Script references --------------------------------------------------------------------------------

    // The platform is handed counted references to script objects. The script layer installs how one is
    // given back and how a nil result reaches the scripts; without a script layer both do nothing.
    static inline void (*sReleaseScriptObject)(ScriptObject* object) = nullptr;
    static inline void (*sPushNilResult)() = nullptr;
    static void ReleaseScriptObject(ScriptObject* object);

    // ---- Operations, in the order of their slots ----------------------------------------------------------
    // "Reserved" operations keep their places; nothing calls them.

    virtual void GetDeviceInfo(DeviceInfo& info);
    virtual bool IsConnectedToInternet();
    // Answers IsConnectedToInternet; the script object is given back uncalled.
    virtual bool IsConnectedToInternetAsync(ScriptObject* callback);
    virtual void RequestSignIn(ScriptObject* callback);
    virtual bool IsUserSpaceAvailable();
    virtual bool IsUserSignedIn();
    virtual void OpenURL(const String& url);
    virtual void OpenStore(const String& product);
    virtual void ReservedCall4(void* a, void* b, void* c, void* d);
    virtual bool ReservedQuery();
    virtual void ReservedCall2(void* a, void* b);
    virtual void RequestRestart();
    virtual void ReservedCall0();
    virtual void OnShutdown();
    virtual void OnFrame();
    virtual void OnLoadingTick();
    virtual String GetMachineID();
    virtual bool IsAgeRestricted();
    virtual String GetPlatformName();
    virtual String GetRegion();
    virtual String GetUserID();
    virtual String GetApplicationVersion();
    virtual void ShowFatalError(int32_t code);
    virtual bool IsSystemPaused();
    virtual String GetOSString();
    virtual String GetCPUString();
    virtual String GetGPUString();
    virtual String GetNotificationID();
    virtual void ReservedNotice();
    virtual int32_t GetSystemLanguageIndex();
    virtual String GetSystemLanguage();
    virtual bool VerifyParentalAccess();
    virtual bool IsRunningFromPack();
    virtual bool IsDebuggerAttached();
    virtual bool HasJoystick();
    virtual bool ReservedFlag();
    virtual bool IsKeyDown(int32_t engineKey);
    virtual bool SetRegistryValueInt(const String& section, const String& name, int32_t value);
    virtual bool SetRegistryValue(const String& section, const String& name, const String& text);
    virtual bool GetRegistryValue(const String& section, const String& name, String& text);
    virtual void UnlockAchievement(const String& name);
    virtual void SetStatInt(const String& name, int32_t value);
    virtual void SetStatFloat(const String& name, float value);
    virtual bool GetStatInt(const String& name, int32_t* value);
    virtual bool GetStatFloat(const String& name, float* value);
    virtual void ResetStatsAndAchievements(bool includeAchievements);
    // Answers the scripts with nil and gives the script object back.
    virtual void GetAchievements(ScriptObject* callback, DCArray<String>* names);
    virtual void StartExternalPlatforms();
    virtual void ReservedScriptCall(ScriptObject* callback);
    virtual void OpenHelpUI();
    virtual void OpenAchievementUI();
    virtual void SetPlayerSessionActive(bool active);
    virtual void SetPlayerSessionPaused(bool paused);
    virtual void ReportProgress(float progress);
    virtual void ReportEpisodesCompleted(int32_t count);
    virtual void ReportIncrementChoiceMade();
    virtual void ReportIncrementTimesDied();
    virtual void SetRichPresence(const String& key, const String& value);
    virtual void ReservedCall1(void* a);
    virtual void OnReadError();
    virtual void ReservedHook();
    virtual void OnEngineStartup();
    virtual OxPlatformCloudUser* GetCloudUser();
    virtual void* ReservedPointer();
    virtual Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name, const String& profile);
    virtual String GetUserFolder(const String& profile);
    virtual Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name, const String& profile);
    virtual uint64_t GetFreeDiskSpace();
    virtual Ptr<ResourceConcreteLocation> CreateDiskCacheLocation(const Symbol& name, const String& profile);
    virtual bool IsDiscBootGame();
    virtual bool ReservedTest(void* a);
    virtual void OnPlatformPropertiesLoaded(const Handle<PropertySet>& properties);

protected:
    // The platform's Create publishes its instance.
    static void SetInstance(OxPlatform* platform) { spInstance = platform; }

private:
    static inline OxPlatform* spInstance = nullptr;
};
