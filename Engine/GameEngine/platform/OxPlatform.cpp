/*
 * Keeps the platform settings and supplies the fallback behaviour that a concrete platform
 * inherits. The settings sit in one object reached through Settings(), apart from the platform
 * instance, so the static getters work with or without an instance. The constructor puts start
 * values there, LoadPlatformProperties writes over them with what the property set holds, and
 * Shutdown empties part of them. Per-language texts are chosen at the time of the call through the
 * instance's virtual language index. Two constant tables translate platform kinds and language
 * indices to names.
 */
#include "GameEngine/platform/OxPlatform.h"

#include "GameEngine/props/PropertySet.h"
#include "GameEngine/stream/ResourceAddress.h"

namespace {

// Both lookups scan the rows and compare fields, so a row's position need not equal its enum
// value. The Symbol is built with the table, which leaves a lookup by name just one Symbol to
// make, that of the text asked about.
struct PlatformKindRow {
    const char* mName;
    Symbol mSymbol;
    PlatformKind mKind;
};

// The array length is fixed by kPlatformKindCount: a row too many does not compile, while a row
// too few leaves a last entry with a null name. Change the count together with the rows.
const PlatformKindRow kPlatformKinds[OxPlatform::kPlatformKindCount] = {
    {"None", Symbol("None"), ePlatform_None},       {"All", Symbol("All"), ePlatform_All},
    {"PC", Symbol("PC"), ePlatform_PC},             {"Wii", Symbol("Wii"), ePlatform_Wii},
    {"Xbox", Symbol("Xbox"), ePlatform_Xbox},       {"PS3", Symbol("PS3"), ePlatform_PS3},
    {"Mac", Symbol("Mac"), ePlatform_Mac},          {"iPhone", Symbol("iPhone"), ePlatform_iPhone},
    {"Android", Symbol("Android"), ePlatform_Android}, {"Vita", Symbol("Vita"), ePlatform_Vita},
    {"Linux", Symbol("Linux"), ePlatform_Linux},    {"PS4", Symbol("PS4"), ePlatform_PS4},
    {"XBOne", Symbol("XBOne"), ePlatform_XBOne},
};

// A position here is the language index used throughout: it selects the entry in the title,
// subtitle and description arrays, and its text becomes part of the property key. Reordering the
// names would therefore make existing keys load into other entries, and would break the numbers
// that a platform returns from GetSystemLanguageIndex.
const char* const kLanguageNames[OxPlatform::kLanguageCount] = {
    "english", "french", "italian", "german", "spanish", "japanese", "dutch", "simple chinese", "korean", "portuguese",
};

// One copy for the program; made on first use and never destroyed, so that it outlives every static object
// that may ask for it.
struct PlatformSettings {
    String mSaveGameFile;
    String mSaveGameIcon = "icon.png";
    String mTitle[OxPlatform::kLanguageCount];
    String mSubtitle[OxPlatform::kLanguageCount];
    String mDescription[OxPlatform::kLanguageCount];
    int32_t mSaveGameSize = OxPlatform::kDefaultSaveGameSize;
    bool mbRequireSignIn = false;
    HandleBase mhResetTexture;
    String mPropertiesName = "platform.prop";
};

// The function-local static is built by the first caller, even one that runs during static
// initialisation, and C++ guarantees a single construction when threads race for it. It does not
// guard later reads and writes of the fields.
PlatformSettings& Settings() {
    static PlatformSettings* settings = new PlatformSettings;
    return *settings;
}

// Returns a reference into the settings, not a copy, so a later load or Shutdown changes the text
// the caller sees. With index 3 and an empty entries[3] the result is entries[0]; a missing
// instance counts as index 0, and an index of 10 or more also ends at entry 0.
const String& ByLanguage(const String (&entries)[OxPlatform::kLanguageCount]) {
    OxPlatform* platform = OxPlatform::Get();
    const int32_t index = platform ? platform->GetSystemLanguageIndex() : 0;
    if (index > 0 && index < OxPlatform::kLanguageCount && !entries[index].empty()) return entries[index];
    return entries[0];
}

// The key of a per-language text: the base key for index 0, else the base key, a space and the language.
Symbol LanguageKey(const char* base, int32_t index) {
    // With the base "Save Game Title", index 3 gives "Save Game Title german" and index 0 gives
    // the base alone, so the English text is stored under the key without a suffix.
    Symbol key(base);
    if (index > 0) key.Concat(" ").Concat(kLanguageNames[index]);
    return key;
}

// The caller's variable is both the default and the destination: when neither the set nor its
// parents have the key, the value already there stays.
template <class T>
void ReadSetting(PropertySet& set, const char* key, T& value) {
    set.GetKeyValue<T>(Symbol(key), value, PropertySet::eWithParents);
}

} // namespace

// The settings outlive the instance, so a new instance after a restart has to put these four back
// itself; Shutdown has emptied the file prefix and the titles. It must run before
// LoadPlatformProperties, or it would overwrite the loaded values. The icon and the texts of other
// languages are not touched here.
OxPlatform::OxPlatform() {
    PlatformSettings& settings = Settings();
    settings.mSaveGameFile = "OHX";
    settings.mSaveGameSize = kDefaultSaveGameSize;
    settings.mbRequireSignIn = false;
    settings.mTitle[0] = "Oakhollow Games";
}

OxPlatform::~OxPlatform() = default;

// ---- Platform kinds and languages --------------------------------------------------------------------------

const char* OxPlatform::GetPlatformKindName(int32_t kind) {
    for (const PlatformKindRow& row : kPlatformKinds)
        if (row.mKind == kind) return row.mName;
    return "Unknown";
}

// None is the answer both for the text "None" and for an unknown name, so a caller cannot tell the
// two apart from the result.
PlatformKind OxPlatform::PlatformKindFromName(const String& name) {
    const Symbol symbol(name);
    for (const PlatformKindRow& row : kPlatformKinds)
        if (row.mSymbol == symbol) return row.mKind;
    return ePlatform_None;
}

bool OxPlatform::IsLegacyConsoleKind(int32_t kind) {
    return kind == ePlatform_Wii || kind == ePlatform_Xbox || kind == ePlatform_PS3;
}

const char* OxPlatform::GetLanguageName(int32_t index) {
    return index >= 0 && index < kLanguageCount ? kLanguageNames[index] : kLanguageNames[0];
}

// ---- Settings ----------------------------------------------------------------------------------------------

const String& OxPlatform::GetSaveGameTitle() { return ByLanguage(Settings().mTitle); }
const String& OxPlatform::GetSaveGameSubtitle() { return ByLanguage(Settings().mSubtitle); }
const String& OxPlatform::GetSaveGameDescription() { return ByLanguage(Settings().mDescription); }
const String& OxPlatform::GetSaveGameFile() { return Settings().mSaveGameFile; }
const String& OxPlatform::GetSaveGameIcon() { return Settings().mSaveGameIcon; }
int32_t OxPlatform::GetSaveGameSize() { return Settings().mSaveGameSize; }
bool OxPlatform::GetRequireSignIn() { return Settings().mbRequireSignIn; }
// Gives access to the stored handle itself, so ClearResetTexture also empties what a holder of
// this reference sees.
const HandleBase& OxPlatform::GetResetTexture() { return Settings().mhResetTexture; }
void OxPlatform::ClearResetTexture() { Settings().mhResetTexture.Clear(); }
const String& OxPlatform::GetPlatformPropertiesName() { return Settings().mPropertiesName; }

// Fills the settings in place from the property set. Nothing is reset first, so a second load
// keeps earlier values for keys that are absent.
void OxPlatform::LoadPlatformProperties() {
    PlatformSettings& settings = Settings();
    const Handle<PropertySet> handle{ResourceAddress(settings.mPropertiesName)};
    // Without an object the whole block is skipped and the settings stand as they were; the hook
    // at the end still runs.
    if (PropertySet* set = handle.GetObject()) {
        for (int32_t index = 0; index < kLanguageCount; ++index) {
            set->GetKeyValue<String>(LanguageKey("Save Game Title", index), settings.mTitle[index],
                                     PropertySet::eWithParents);
            set->GetKeyValue<String>(LanguageKey("Save Game Subtitle", index), settings.mSubtitle[index],
                                     PropertySet::eWithParents);
            set->GetKeyValue<String>(LanguageKey("Save Game Description", index), settings.mDescription[index],
                                     PropertySet::eWithParents);
        }
        ReadSetting(*set, "Save Game File", settings.mSaveGameFile);
        ReadSetting(*set, "Save Game Icon", settings.mSaveGameIcon);
        ReadSetting(*set, "Save Game Size", settings.mSaveGameSize);
        ReadSetting(*set, "Require Sign In", settings.mbRequireSignIn);

        // The texture type belongs to the render layer: the key is recognised by its type's name.
        PropertySet::KeyInfo* key = nullptr;
        PropertySet* owner = nullptr;
        set->FindKeyInfo(Symbol("Reset Texture"), &key, &owner, PropertySet::eSearchParents);
        // The stored value is an untyped pointer and the cast below checks nothing, so the type
        // name has to match first. A key of another type, or one without a value, leaves the
        // current texture handle in place.
        if (key && key->GetType() && key->GetValue() && key->GetType()->GetTypeName() == "Handle<RxTexture>") {
            settings.mhResetTexture.Clear();
            settings.mhResetTexture = *static_cast<const HandleBase*>(key->GetValue());
        }
    }
    // Called last so that an override can already read the loaded settings through the getters.
    // The handle may have no object, which an override has to test for.
    OnPlatformPropertiesLoaded(handle);
}

void OxPlatform::Shutdown() {
    // The pointer is cleared after the delete, so Get() still returns the instance while its
    // destructor runs. A repeated call finds null here and merely empties the settings again.
    if (OxPlatform* platform = spInstance) {
        delete platform;
        spInstance = nullptr;
    }
    PlatformSettings& settings = Settings();
    // The settings object is never destroyed, so no destructor would let go of the texture handle;
    // it has to be emptied by hand.
    settings.mhResetTexture.Clear();
    settings.mSaveGameFile.clear();
    for (int32_t index = 0; index < kLanguageCount; ++index) {
        settings.mTitle[index].clear();
        settings.mSubtitle[index].clear();
        settings.mDescription[index].clear();
    }
}

void OxPlatform::ReleaseScriptObject(ScriptObject* object) {
    if (object && sReleaseScriptObject) sReleaseScriptObject(object);
}

// ---- Defaults of the operations ----------------------------------------------------------------------------
// A platform without a service drops the request and answers "none"; each platform overrides what it has.

void OxPlatform::GetDeviceInfo(DeviceInfo&) {}
bool OxPlatform::IsConnectedToInternet() { return false; }
// The answer is ready on return and the callback is never invoked, but the reference that came
// with it still has to be given back, or the script object would stay counted. The inner call is
// virtual, so an overridden check decides the result.
bool OxPlatform::IsConnectedToInternetAsync(ScriptObject* callback) {
    const bool connected = IsConnectedToInternet();
    ReleaseScriptObject(callback);
    return connected;
}
void OxPlatform::RequestSignIn(ScriptObject* callback) { ReleaseScriptObject(callback); }
// Here and in the next query the default is true: a platform without accounts counts as signed in,
// with its user space at hand.
bool OxPlatform::IsUserSpaceAvailable() { return true; }
bool OxPlatform::IsUserSignedIn() { return true; }
void OxPlatform::OpenURL(const String&) {}
void OxPlatform::OpenStore(const String&) {}
void OxPlatform::ReservedCall4(void*, void*, void*, void*) {}
bool OxPlatform::ReservedQuery() { return true; }
void OxPlatform::ReservedCall2(void*, void*) {}
void OxPlatform::RequestRestart() {}
void OxPlatform::ReservedCall0() {}
void OxPlatform::OnShutdown() {}
void OxPlatform::OnFrame() {}
void OxPlatform::OnLoadingTick() {}
String OxPlatform::GetMachineID() { return String(); }
bool OxPlatform::IsAgeRestricted() { return false; }
String OxPlatform::GetPlatformName() { return GetPlatformKindName(ePlatform_PC); }
String OxPlatform::GetRegion() { return String(); }
String OxPlatform::GetUserID() { return String(); }
String OxPlatform::GetApplicationVersion() { return String(); }
void OxPlatform::ShowFatalError(int32_t) {}
bool OxPlatform::IsSystemPaused() { return false; }
String OxPlatform::GetOSString() { return String(); }
String OxPlatform::GetCPUString() { return String(); }
String OxPlatform::GetGPUString() { return String(); }
String OxPlatform::GetNotificationID() { return String(); }
void OxPlatform::ReservedNotice() {}
int32_t OxPlatform::GetSystemLanguageIndex() { return 0; }
// Goes through the virtual index, so a platform that overrides just GetSystemLanguageIndex gets
// the matching name as well; an index outside the table becomes "english".
String OxPlatform::GetSystemLanguage() { return GetLanguageName(GetSystemLanguageIndex()); }
bool OxPlatform::VerifyParentalAccess() { return true; }
bool OxPlatform::IsRunningFromPack() { return true; }
bool OxPlatform::IsDebuggerAttached() { return false; }
bool OxPlatform::HasJoystick() { return true; }
bool OxPlatform::ReservedFlag() { return false; }
bool OxPlatform::IsKeyDown(int32_t) { return false; }
bool OxPlatform::SetRegistryValueInt(const String&, const String&, int32_t) { return false; }
bool OxPlatform::SetRegistryValue(const String&, const String&, const String&) { return false; }
bool OxPlatform::GetRegistryValue(const String&, const String&, String&) { return false; }
void OxPlatform::UnlockAchievement(const String&) {}
void OxPlatform::SetStatInt(const String&, int32_t) {}
void OxPlatform::SetStatFloat(const String&, float) {}
// False means that no value was written: the caller's variable is left as it was, here and in
// GetStatFloat.
bool OxPlatform::GetStatInt(const String&, int32_t*) { return false; }
bool OxPlatform::GetStatFloat(const String&, float*) { return false; }
void OxPlatform::ResetStatsAndAchievements(bool) {}
// The nil goes to the scripts before the callback is released, and the list of names is not read.
// Either hook may be absent, in which case its step is skipped.
void OxPlatform::GetAchievements(ScriptObject* callback, DCArray<String>*) {
    if (sPushNilResult) sPushNilResult();
    ReleaseScriptObject(callback);
}
void OxPlatform::StartExternalPlatforms() {}
void OxPlatform::ReservedScriptCall(ScriptObject* callback) { ReleaseScriptObject(callback); }
void OxPlatform::OpenHelpUI() {}
void OxPlatform::OpenAchievementUI() {}
void OxPlatform::SetPlayerSessionActive(bool) {}
void OxPlatform::SetPlayerSessionPaused(bool) {}
void OxPlatform::ReportProgress(float) {}
void OxPlatform::ReportEpisodesCompleted(int32_t) {}
void OxPlatform::ReportIncrementChoiceMade() {}
void OxPlatform::ReportIncrementTimesDied() {}
void OxPlatform::SetRichPresence(const String&, const String&) {}
void OxPlatform::ReservedCall1(void*) {}
void OxPlatform::OnReadError() {}
void OxPlatform::ReservedHook() {}
void OxPlatform::OnEngineStartup() {}
OxPlatformCloudUser* OxPlatform::GetCloudUser() { return nullptr; }
void* OxPlatform::ReservedPointer() { return nullptr; }
// A null pointer tells the caller that the platform has no such location; the temporary and disk
// cache versions below answer the same way.
Ptr<ResourceConcreteLocation> OxPlatform::CreateUserLocation(const Symbol&, const String&) { return nullptr; }
String OxPlatform::GetUserFolder(const String&) { return String(); }
Ptr<ResourceConcreteLocation> OxPlatform::CreateTempLocation(const Symbol&, const String&) { return nullptr; }
uint64_t OxPlatform::GetFreeDiskSpace() { return 0; }
Ptr<ResourceConcreteLocation> OxPlatform::CreateDiskCacheLocation(const Symbol&, const String&) { return nullptr; }
bool OxPlatform::IsDiscBootGame() { return false; }
bool OxPlatform::ReservedTest(void*) { return false; }
void OxPlatform::OnPlatformPropertiesLoaded(const Handle<PropertySet>&) {}
