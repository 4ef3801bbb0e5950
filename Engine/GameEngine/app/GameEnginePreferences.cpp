// The user's and the project's property files: the "<User>/" and "<Temp>/" locations, "prefs.prop",
// "project.prop" and the "project_*.prop" files, the preference callbacks, and saving the preferences.

#include "GameEngine/app/GameEngine.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/NumberText.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

#include <set>
#include <vector>

namespace {

constexpr const char* kChannel = "Preferences";
constexpr const char* kUserLocationName = "<User>/";
constexpr const char* kTempLocationName = "<Temp>/";
constexpr const char* kDiskCacheLocationName = "<DiskCache>/";
constexpr const char* kProjectLocationName = "<Project>";
constexpr const char* kProjectPropertiesLocationName = "<Project>/Properties/";
constexpr const char* kDefaultProjectName = "default";
// This one list drives IsCredentialKey, the stripping on load and save, and the hand-over in
// LoadProjectFiles, so a further key needs only an entry here.
constexpr const char* kCredentialKeys[] = {"SQL Password", "SSH Tunnel Password"};
constexpr const char* kPreferencesName = "prefs.prop";
constexpr const char* kProjectName = "project.prop";
constexpr const char* kUserLogicalName = "<User>";

// ---- Mirror callbacks ------------------------------------------------------------------------------------

// Stores the key's new value into an engine value, when the value has the expected type (a script may
// store anything under any key).
template <class T>
class PreferenceMirror final : public FunctionBase {
public:
    // Keeps the bare pointer, so the target must live as long as the callback can be called;
    // SetupPrefsCallbacks passes members of sPreferenceMirrors.
    explicit PreferenceMirror(T* mirror) : mpMirror(mirror) {}
    // The cast gives null for another callback class and also for a mirror of another T, so only
    // mirrors of the same type and the same target are equal.
    bool Equals(const FunctionBase& other) const override {
        const PreferenceMirror* o = dynamic_cast<const PreferenceMirror*>(&other);
        return o && o->mpMirror == mpMirror;
    }
    void Call(const void* value, MetaClassDescription* type) override {
        // A null type is taken to mean T. With a type given, anything but T is ignored and the
        // target keeps its last value: a String stored under a key mirrored as bool changes
        // nothing.
        if (value && (!type || type == TypeDescriptionOf<T>())) *mpMirror = *static_cast<const T*>(value);
    }

private:
    T* mpMirror;
};

// Calls a subsystem's hook with the new value, read as T.
template <class T>
class PreferenceHook final : public FunctionBase {
public:
    using Hook = void (*GameEngine::PreferenceHooks::*)(const T&);
    // Holds a pointer to a member of PreferenceHooks, that is, which slot to use and not the
    // function in it.
    explicit PreferenceHook(Hook hook) : mHook(hook) {}
    bool Equals(const FunctionBase& other) const override {
        const PreferenceHook* o = dynamic_cast<const PreferenceHook*>(&other);
        return o && o->mHook == mHook;
    }
    void Call(const void* value, MetaClassDescription* type) override {
        if (!value || (type && type != TypeDescriptionOf<T>())) return;
        // The slot is read at each call, so a hook that is installed or exchanged after the
        // callback was registered still takes effect; an empty slot is skipped.
        if (auto hook = GameEngine::GetPreferenceHooks().*mHook) hook(*static_cast<const T*>(value));
    }

private:
    Hook mHook;
};

// The hooks of bool values take the value itself.
class PreferenceFlagHook final : public FunctionBase {
public:
    using Hook = void (*GameEngine::PreferenceHooks::*)(bool);
    explicit PreferenceFlagHook(Hook hook) : mHook(hook) {}
    bool Equals(const FunctionBase& other) const override {
        const PreferenceFlagHook* o = dynamic_cast<const PreferenceFlagHook*>(&other);
        return o && o->mHook == mHook;
    }
    void Call(const void* value, MetaClassDescription* type) override {
        if (!value || (type && type != TypeDescriptionOf<bool>())) return;
        if (auto hook = GameEngine::GetPreferenceHooks().*mHook) hook(*static_cast<const bool*>(value));
    }

private:
    Hook mHook;
};

// T is deduced from the field's own type, which thereby also fixes the value type the callback
// accepts for the key.
template <class T>
void Mirror(PropertySet& preferences, const char* key, T* mirror) {
    preferences.AddKeyCallback(Symbol(key), NewCallbackEntry<PreferenceMirror<T>>(mirror));
}

// ---- Files -----------------------------------------------------------------------------------------------

void DropCredentialKeys(PropertySet& set) {
    for (const char* key : kCredentialKeys)
        if (set.ExistKey(Symbol(key), false)) set.RemoveKey(Symbol(key));
}

// Writes the stored form of an empty set as a new resource of the location.
bool CreateEmptyPropertyFile(ResourceConcreteLocation* location, const char* name) {
    PropertySet empty;
    // The bytes are made before the output is opened, so a failure here does not touch the
    // location.
    const Ptr<DataStream> bytes = empty.WriteToStream();
    if (!bytes) return false;
    const Ptr<DataStream> output = ResourceConcreteLocation::OpenResourceStream(location, String(name), eResourceAccess_Write);
    return output && ResourceConcreteLocation::CopyWhole(bytes, output);
}

// One preference write in flight: the output replaces the file only when the whole copy arrived.
struct AsyncSavePrefs {
    // The number CopyAsync gave the copy; the write is listed as pending under it until
    // FinishAsyncSave reports it complete.
    uint32_t mRequest = 0;
    // The full length of the serialised set, against which the transferred byte count is checked.
    uint64_t mSize = 0;
    Ptr<DataStream> mpOutput;
};

// Completion callback of the copy that SavePropertySetAsync starts. It owns the AsyncSavePrefs
// passed as user data and frees it whatever the outcome.
void FinishAsyncSave(AsyncStreamResult* result) {
    auto* save = static_cast<AsyncSavePrefs*>(result ? result->mInfo.mpUserData : nullptr);
    if (!save) return;
    // Success alone is not enough: with mSize 1000 and 900 bytes transferred the copy counts as
    // incomplete and the output is abandoned.
    const bool whole = result->mResult == eAsyncStream_Success && result->mTransferred == save->mSize;
    if (!whole) {
        DataStreamFile_Win::Abandon(save->mpOutput);
        // A cancelled copy is abandoned too, but without an error line, as it is not a failure of
        // the write.
        if (result->mResult != eAsyncStream_Cancelled) ConsoleMessage(1, kChannel, "Preferences not saved");
    } else {
        ConsoleMessage(2, kChannel, "Saved %s (%u bytes)", kPreferencesName, unsigned(save->mSize));
    }
    CompletePendingPropertyWrite(save->mRequest);
    save->mpOutput = nullptr;
    EngineDelete(save);
}

template <class T>
T ReadPreference(const char* key, T fallback) {
    PropertySet* preferences = GameEngine::GetPreferences()->GetObject();
    // Starts as the fallback and the answer of GetKeyValue is not looked at, so this relies on
    // GetKeyValue leaving the value alone when it finds no key. Without a preferences object the
    // fallback is returned as well.
    T value = fallback;
    if (preferences) preferences->GetKeyValue<T>(Symbol(key), value, PropertySet::eWithParents);
    return value;
}

} // namespace

bool GameEngine::IsCredentialKey(const Symbol& key) {
    for (const char* name : kCredentialKeys)
        if (Symbol(name) == key) return true;
    return false;
}

// ---- Start-up --------------------------------------------------------------------------------------------

void GameEngine::SetupUserLocation() {
    // Every start begins from the mirrors' defaults and looks the project name up again.
    sPreferenceMirrors = PreferenceMirrors();
    // The buffer and the flag are reset together: with the flag still set, GetProjectNameCString
    // would go on returning the emptied buffer.
    sProjectName[0] = 0;
    sbProjectNameCopied = false;
    OxPlatform* platform = OxPlatform::Get();
    if (!platform) return;
    String project;
    // User folder, temp folder and disk cache are all made for a project name; when none is
    // stored, this function and SetupTempLocations both use "default", so the locations agree.
    if (!GetProjectName(project)) project = kDefaultProjectName;
    const Ptr<ResourceConcreteLocation> location = platform->CreateUserLocation(Symbol(kUserLocationName), project);
    if (!location) {
        ConsoleMessage(1, kChannel, "No user folder: preferences are neither read nor saved");
        return;
    }
    UserSpaceLocations::RegisterUserLocation(location.Get());
    if (!CreateUserDataLocations(location.Get()))
        ConsoleMessage(1, kChannel, "The user folder could not be mapped into %s", kUserLogicalName);
    // Runs Create only while there is no user directory, so another start does not repeat it.
    if (!UserSpaceLocations::GetUserDirectory()) UserSpaceLocations::Create();
}

void GameEngine::SetupTempLocations() {
    OxPlatform* platform = OxPlatform::Get();
    if (!platform) return;
    String project;
    if (!GetProjectName(project)) project = kDefaultProjectName;
    if (const Ptr<ResourceConcreteLocation> temp = platform->CreateTempLocation(Symbol(kTempLocationName), project)) {
        UserSpaceLocations::RegisterTempLocation(temp.Get());
        CreateTempSpaceLocations(temp.Get());
    }
    // Kept only when the platform gives one; the registry holds it by name.
    platform->CreateDiskCacheLocation(Symbol(kDiskCacheLocationName), project);
}

// Reads the user's saved values into the preferences object. SetupUserLocation must have run
// before: without the "<User>/" location this returns silently, the missing folder having been
// reported there.
void GameEngine::LoadPreferenceFiles() {
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(Symbol(kUserLocationName));
    if (!user) return;
    PropertySet* preferences = shPreferences.GetObject();
    const Symbol name(kPreferencesName);
    const Ptr<ResourceLogicalLocation> logical = ResourceLogicalLocation::Find(Symbol(kUserLogicalName));
    // The logical location may be missing, because SetupUserLocation goes on after a failed
    // mapping; then the user folder itself is asked.
    const bool found = logical ? bool(logical->Locate(name)) : user->HasResource(name);
    // On a first start there is nothing to read, so the preferences stay as they are. The file is
    // still created, because SavePropertySetAsync finds its target folder by locating an existing
    // name.
    if (!found) {
        if (CreateEmptyPropertyFile(user.Get(), kPreferencesName))
            ConsoleMessage(0, kChannel, "Made an empty %s in the user folder", kPreferencesName);
        else
            ConsoleMessage(1, kChannel, "Could not create %s in the user folder", kPreferencesName);
        return;
    }
    // The set that comes back belongs to this function and is deleted at the end, after its
    // contents were imported.
    PropertySet* read = PropertySet::ReadFromStream(user->OpenResource(name, eResourceAccess_Read, 0));
    if (!read) {
        ConsoleMessage(1, kChannel, "%s could not be read; the preferences keep their values", kPreferencesName);
        return;
    }
    // Secrets never live in the user's file; one written by an older build is dropped here.
    DropCredentialKeys(*read);
    if (preferences) preferences->ImportKeysValuesAndParents(*read, false, true, Handle<PropertySet>(), true);
    ConsoleMessage(2, kChannel, "Read %s from the user folder (%d keys)", kPreferencesName, read->GetNumKeys(false));
    delete read;
}

// Hangs the project_*.prop sets under project.prop as parents, moves the project's keys into the
// preferences and then makes the project set a parent of the preferences. Run it after
// LoadPreferenceFiles: the import treats keys the preferences already have as present, so the
// user's saved values stay.
void GameEngine::LoadProjectFiles() {
    const Ptr<ResourceLogicalLocation> project = ResourceLogicalLocation::Find(Symbol(kProjectLocationName));
    const Symbol projectName(kProjectName);
    // The file must exist before the handle below resolves it. A project without one gets an empty
    // file, whose set can then take the other project files as parents.
    if (project && !project->Locate(projectName)) {
        const Ptr<ResourceConcreteLocation> properties =
            ResourceConcreteLocation::FindByName(Symbol(kProjectPropertiesLocationName));
        if (properties && !CreateEmptyPropertyFile(properties.Get(), kProjectName))
            ConsoleMessage(1, kChannel, "Could not create %s", kProjectName);
    }

    const Handle<PropertySet> hProject(projectName);
    PropertySet* projectSet = hProject.GetObject();

    if (project && projectSet) {
        ResourceNameSet names;
        project->GetResourceNames(names, String("project_*.prop"));
        // Ordered by the names' 64-bit CRC, whatever order the folders list them in.
        std::set<Symbol> ordered;
        for (const String& each : names) ordered.insert(Symbol(each));
        for (const Symbol& each : ordered) {
            const Handle<PropertySet> parent(each);
            // Leaves out a file that gives no object and one that is a parent already, for example
            // because project.prop names it itself.
            if (!parent.GetObject() || projectSet->HasParent(parent, true)) continue;
            projectSet->AddParent(parent, true, true, false, false);
        }
    }

    PropertySet* preferences = shPreferences.GetObject();
    // From here on both sets are needed; if one is missing, nothing is moved and the project set
    // keeps its keys.
    if (!projectSet || !preferences) return;
    ConsoleMessage(2, kChannel, "Project files: %s (%d keys) with %d more", kProjectName, projectSet->GetNumKeys(false),
                   int(projectSet->GetParentList().size()));
    // A saved prefs.prop names project.prop as a parent: through it every project key would count as already
    // there and be lost when the project set gives its keys away below, keys a newer game version added too.
    if (preferences->HasParent(hProject, false)) preferences->RemoveParent(hProject, PropertySet::eKeepKeys, false);
    preferences->ImportKeysValuesAndParents(*projectSet, false, true, Handle<PropertySet>(), false);
    // The secrets stay with the project set, which the preferences inherit, and leave the preferences.
    PropertySet secrets;
    for (const char* key : kCredentialKeys) {
        PropertySet::KeyInfo* info = projectSet->FindKeyInfo(Symbol(key), PropertySet::eSearchOwnKeys);
        // Copied into a separate set because GetValue points into the project set, whose keys are
        // cleared below. A key without a type has no value to carry over.
        if (info && info->GetType()) secrets.SetKeyValue(Symbol(key), info->GetValue(), info->GetType(), true);
    }
    // Example: project.prop holds "Project Name" and "SQL Password". The import put both into the
    // preferences; this removes the password there, ClearKeys empties the project set, and the
    // import from secrets puts the password back into it. The preferences then own the name and
    // reach the password only through their parent.
    DropCredentialKeys(*preferences);
    projectSet->ClearKeys(true);
    projectSet->ImportKeysValuesAndParents(secrets, false, false, Handle<PropertySet>(), true);
    preferences->AddParent(hProject, true, true, false, false);
}

// Connects preference keys to engine values and subsystem hooks, then applies the start-up values.
// Without a preferences object the callbacks and usage keys are left out, but the pinning and the
// project defaults in the middle still run.
void GameEngine::SetupPrefsCallbacks() {
    PropertySet* preferences = shPreferences.GetObject();
    PreferenceMirrors& m = sPreferenceMirrors;
    if (preferences) {
        PropertySet& p = *preferences;
        Mirror(p, "Enable Subtitles", &m.mbEnableSubtitles);
        Mirror(p, "Volume Master", &m.mVolumeMaster);
        Mirror(p, "Volume Voice", &m.mVolumeVoice);
        Mirror(p, "Volume Sound", &m.mVolumeSound);
        Mirror(p, "Volume Music", &m.mVolumeMusic);
        Mirror(p, "Volume Ambient", &m.mVolumeAmbient);
        Mirror(p, "Mute Voices", &m.mbMuteVoices);
        Mirror(p, "Audio Mix Master", &m.mMixMaster);
        Mirror(p, "Audio Mix Voice", &m.mMixVoice);
        Mirror(p, "Audio Mix Sound", &m.mMixSound);
        Mirror(p, "Audio Mix Music", &m.mMixMusic);
        Mirror(p, "Audio Mix Ambient", &m.mMixAmbient);
        Mirror(p, "Lang Respect Volume Contribution", &m.mbLangRespectVolumeContribution);
        Mirror(p, "Fix Recursive Animation Contribution (set to false before Marigold)",
               &m.mbFixRecursiveAnimationContribution);
        p.AddKeyCallback(Symbol("Game Language Database"),
                         NewCallbackEntry<PreferenceHook<String>>(&PreferenceHooks::mOnGameLanguageDatabaseChanged));
        p.AddKeyCallback(Symbol("Game Language"), NewCallbackEntry<PreferenceHook<String>>(&PreferenceHooks::mSetGameLanguage));
        p.AddKeyCallback(Symbol("Enable Dialog System 2.0"),
                         NewCallbackEntry<PreferenceFlagHook>(&PreferenceHooks::mOnDialogSystemEnableChanged));
        // A second callback on the same key: one hook sets the language, this one serves the
        // dialog side. Equals tells them apart because they name different slots.
        p.AddKeyCallback(Symbol("Game Language"),
                         NewCallbackEntry<PreferenceHook<String>>(&PreferenceHooks::mOnDlgGameLanguageChanged));
        Mirror(p, "Chore Agent Group Filter Includes Nonskeleton", &m.mbChoreAgentGroupFilterIncludesNonskeleton);
        p.AddKeyCallback(Symbol("Dialog Debugging Mode"),
                         NewCallbackEntry<PreferenceFlagHook>(&PreferenceHooks::mOnDialogDebuggingModeChanged));
        p.AddKeyCallback(Symbol("Choice Presentation Properties"),
                         NewCallbackEntry<PreferenceHook<Handle<PropertySet>>>(
                             &PreferenceHooks::mOnChoicePresentationPropertiesChanged));
        Mirror(p, "Use Agent Metatables", &m.mbUseAgentMetatables);

        // A language database named in the files applies before the scripts run.
        String database;
        // The hook is called directly here with the value already loaded, and only if the key is
        // found and the slot is filled.
        if (p.GetKeyValue<String>(Symbol("Game Language Database"), database, PropertySet::eWithParents) &&
            sPreferenceHooks.mOnGameLanguageDatabaseChanged)
            sPreferenceHooks.mOnGameLanguageDatabaseChanged(database);

        // Written at each start, so a value saved under another system language is replaced by the
        // current one.
        if (OxPlatform* platform = OxPlatform::Get())
            p.SetKeyValue<String>(Symbol("System Language"), platform->GetSystemLanguage(), true);
    }

    // These sets must stay in memory: LoadProjectFiles has rearranged project.prop there, and a
    // purge followed by a fresh load from the file would undo that.
    for (const char* pinned : {"tool.prop", kProjectName}) {
        const HandleBase record = HandleObjectInfoTable::Find(ResourceAddress(Symbol(pinned)));
        // The empty record stands for no resource at all, so it is left unpinned.
        if (HandleObjectInfo* info = record.GetHandleObjectInfo())
            if (info != HandleObjectInfo::EmptyRecord()) info->SetNonPurgable(true);
    }
    // Both defaults go into the loaded project sets and replace what their files say; values
    // stored in the preferences object itself are not touched. A project without these files is
    // skipped.
    if (PropertySet* window = Handle<PropertySet>("project_gamewindow.prop").GetObject())
        window->SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1024.0f, 768.0f), true);
    if (PropertySet* general = Handle<PropertySet>("project_general.prop").GetObject())
        general->SetKeyValue<bool>(Symbol("Enable Subtitles"), false, true);

    if (!preferences) return;
    // Begins at 0 for the first launch, which is then stored as 1; a stored 6 becomes 7. The sum
    // reaches the disk only with the next save of the preferences.
    int32_t launches = 0;
    preferences->GetKeyValue<int32_t>(Symbol("Usage Launch Count"), launches, PropertySet::eWithParents);
    preferences->SetKeyValue<int32_t>(Symbol("Usage Launch Count"), launches + 1, true);
    // Without a platform the launch is still counted, only the system and device descriptions are
    // left out.
    if (OxPlatform* platform = OxPlatform::Get()) {
        DeviceInfo device;
        platform->GetDeviceInfo(device);
        preferences->SetKeyValue<String>(Symbol("Usage OS"), platform->GetOSString(), true);
        preferences->SetKeyValue<String>(Symbol("Usage CPU"), platform->GetCPUString(), true);
        preferences->SetKeyValue<String>(Symbol("Usage GPU"), platform->GetGPUString(), true);
        preferences->SetKeyValue<String>(Symbol("Usage Device Type"), device.mDeviceType, true);
        preferences->SetKeyValue<String>(Symbol("Usage Device Model"), device.mDeviceModel, true);
        preferences->SetKeyValue<String>(Symbol("Usage Device Name"), device.mDeviceName, true);
    }
}

// ---- Saving ----------------------------------------------------------------------------------------------

bool GameEngine::SavePreferences() {
    const String path(GetExecutablePath());
    // Accepts both separators: "C:\Game\autorun.exe" gives "autorun.exe", and a path without a
    // separator is taken whole. For that program name nothing is saved and the answer is false.
    const size_t at = path.find_last_of("\\/");
    const String program = at == String::npos ? path : path.substr(at + 1);
    if (program == "autorun.exe") return false;
    return SavePropertySetAsync(Symbol(kPreferencesName), shPreferences);
}

namespace {

// Install receives the address of this object, so it has to outlive the installation and cannot be
// a local.
HandleRecordHooks gPreferenceRecordHooks;
// The hooks that were current before InstallPreferenceRecordHooks, kept so that removal can put
// them back.
const HandleRecordHooks* gpHooksBelowPreferences = nullptr;

} // namespace

void GameEngine::InstallPreferenceRecordHooks() {
    // A second installation would record these hooks as the ones below themselves, and removal
    // would then reinstall them.
    if (&HandleRecordHooks::Get() == &gPreferenceRecordHooks) return;
    gpHooksBelowPreferences = &HandleRecordHooks::Get();
    // Begins as a copy of the current hooks, so all entries but the two set below go on working as
    // before.
    gPreferenceRecordHooks = *gpHooksBelowPreferences;
    gPreferenceRecordHooks.mpIsPreferencesRecord = [](const HandleObjectInfo* record) {
        // The null check matters: without it a null record would match preferences whose handle
        // has no record.
        return record && record == shPreferences.GetHandleObjectInfo();
    };
    gPreferenceRecordHooks.mpSavePreferences = [] { return SavePreferences(); };
    HandleRecordHooks::Install(&gPreferenceRecordHooks);
}

void GameEngine::RemovePreferenceRecordHooks() {
    // Puts the earlier hooks back only while these are the current ones; hooks installed on top of
    // them since then stay.
    if (&HandleRecordHooks::Get() == &gPreferenceRecordHooks) HandleRecordHooks::Install(gpHooksBelowPreferences);
    gpHooksBelowPreferences = nullptr;
}

// Writes a set to the place where its name is found now; a name that cannot be located is not
// created but answered with false. With a stream manager, true means only that the copy was
// queued: its outcome is known when FinishAsyncSave runs.
bool GameEngine::SavePropertySetAsync(const Symbol& name, const Handle<PropertySet>& handle) {
    const Ptr<ResourceConcreteLocation> location = ResourceLogicalLocation::LocateConcrete(name);
    PropertySet* source = handle.GetObject();
    if (!location || !source) return false;
    // The credential keys are dropped from a copy, so the live set keeps any it has.
    PropertySet copy;
    copy.ImportKeysValuesAndParents(*source, false, true, Handle<PropertySet>(), true);
    DropCredentialKeys(copy);
    // Serialised before the output is opened, so a failure leaves the file alone. The bytes are a
    // snapshot: changes made to the preferences while the copy runs are not in it.
    const Ptr<DataStream> bytes = copy.WriteToStream();
    if (!bytes) return false;

    AsyncStreamManager* manager = GetAsyncStreamManager();
    const Ptr<DataStream> output = location->OpenResource(name, eResourceAccess_Write, 1);
    if (!output) {
        ConsoleMessage(1, kChannel, "Cannot write %s", name.ToDecimalText());
        return false;
    }
    if (!manager) {
        // Without the stream manager (tools, early start-up) the file is written at once.
        return ResourceConcreteLocation::CopyWhole(bytes, output);
    }
    AsyncSavePrefs* save = EngineNew<AsyncSavePrefs>();
    if (!save) {
        // The output is open but will receive nothing, so it is abandoned and must not replace the
        // existing file.
        DataStreamFile_Win::Abandon(output);
        return false;
    }
    // Set before the copy is queued, because FinishAsyncSave compares the transferred bytes with
    // it.
    save->mSize = bytes->GetSize();
    save->mpOutput = output;
    AsyncStreamRequestInfo info;
    info.mpStream = output;
    info.mpSource = bytes;
    info.mpCallback = &FinishAsyncSave;
    info.mpUserData = save;
    const uint32_t request = manager->CopyAsync(info);
    // Request 0 means nothing was queued and no callback will free the record, so the output and
    // the record are cleaned up here. After any other number the record belongs to
    // FinishAsyncSave.
    if (request == 0) {
        DataStreamFile_Win::Abandon(output);
        save->mpOutput = nullptr;
        EngineDelete(save);
        return false;
    }
    save->mRequest = request;
    // Listed so that WaitForPendingSaves covers this write; FinishAsyncSave reports it complete,
    // also after a failed copy.
    AddPendingPropertyWrite(request);
    return true;
}

void GameEngine::WaitForPendingSaves() { WaitForPendingPropertyWrites(); }

// ---- Readers ---------------------------------------------------------------------------------------------

bool GameEngine::GetProjectName(String& name) {
    if (PropertySet* preferences = shPreferences.GetObject())
        if (preferences->GetKeyValue<String>(Symbol("Project Name"), name, PropertySet::eWithParents)) return true;
    if (PropertySet* general = Handle<PropertySet>("project_general.prop").GetObject())
        if (general->GetKeyValue<String>(Symbol("Project Name"), name, PropertySet::eWithParents)) return true;
    return false;
}

// Copies the name into a fixed buffer once, so the pointer stays usable after the local String is
// gone. Until a name is found the flag stays false and each call looks again; afterwards a changed
// "Project Name" is not seen until SetupUserLocation resets the buffer.
const char* GameEngine::GetProjectNameCString() {
    if (!sbProjectNameCopied) {
        String name;
        if (GetProjectName(name)) {
            CopyUtf8Bounded(sProjectName, name.c_str(), kProjectNameBufferSize);
            sbProjectNameCopied = true;
        }
    }
    return sProjectName;
}

float GameEngine::GetTimedTextMinSeconds() { return ReadPreference<float>("Timed Text Min Seconds", 1.0f); }
float GameEngine::GetTimedTextSecondsPerLetter() {
    return ReadPreference<float>("Timed Text Seconds Per Letter", 0.075f);
}
bool GameEngine::UseOnlyLocalDatabase() { return ReadPreference<bool>("SQL Use Only Local Database", false); }

// ---- Property files in a location -------------------------------------------------------------------------

bool SavePropertySetToLocation(ResourceConcreteLocation* location, const String& fileName, PropertySet& set) {
    if (!location || fileName.empty()) return false;
    const Symbol name(fileName);
    // A file that exists is merged into, not replaced. With A=1, C=3 stored and A=1, B=2 in the
    // given set, A is skipped as equal, B is added and C stays, so the file ends up with A=1, B=2,
    // C=3.
    if (location->HasResource(name)) {
        // The address is built from this location, so the handle means the file here and not one
        // of the same name elsewhere.
        Handle<PropertySet> handle(location->GetAddress().Assign(name));
        // If the stored file gives no object, control falls out of the block and the file is
        // written whole from the given set.
        if (PropertySet* stored = handle.GetObject()) {
            // Stays false when every value is stored already; the function then answers true
            // without writing.
            bool changed = false;
            for (const PropertySet::KeyInfo& key : set.mKeyMap) {
                if (!key.GetType()) continue;
                PropertySet::KeyInfo* existing = stored->FindKeyInfo(key.mKeyName, PropertySet::eSearchOwnKeys);
                // Equality is asked only for two values of one type; a key whose type differs is
                // overwritten without a comparison.
                if (existing && existing->GetType() == key.GetType()) {
                    MetaEqualsData equals;
                    equals.mpOther = const_cast<PropertySet::KeyInfo&>(key).GetValue();
                    MetaPerformOperation(existing->GetValue(), existing->GetType(), nullptr, MetaOperation_Equals,
                                         &equals);
                    if (equals.mbResult) continue;
                }
                stored->SetKeyValue(key.mKeyName, const_cast<PropertySet::KeyInfo&>(key).GetValue(), key.GetType(), true);
                changed = true;
            }
            // The merged values are written back, so the file holds them.
            return !changed || handle.Save();
        }
    }
    // Reached for a new file or an unreadable one. The bytes are again made first, so that a
    // failed serialisation opens no output.
    const Ptr<DataStream> bytes = set.WriteToStream();
    if (!bytes) return false;
    const Ptr<DataStream> output = ResourceConcreteLocation::OpenResourceStream(location, fileName, eResourceAccess_Write);
    return output && ResourceConcreteLocation::CopyWhole(bytes, output);
}
