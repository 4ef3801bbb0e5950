/*
 * Carries the game from one state to another through requests and saved-game bundles.
 * RequestNewGame and RequestLoad only record what is wanted; Update acts on it, and reads and
 * checks a saved game in full before it resets the running one. It then switches the resource
 * patch sets, refills the runtime property sets and names the script to run, while agent
 * placements wait in a list that ApplyAgentPlacements works off in later calls. SaveGameToFile
 * finds or makes a bundle, has WriteSaveGame fill it and waits for the file. Two bundle handles
 * are shared by all of this: the current save, from which unmodified runtime sets are carried
 * over, and the pending one, which becomes current only after its file is written.
 */
#include "GameEngine/props/SaveLoadManager.h"

#include "GameEngine/stream/DataStreamFile_Win.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/EventRecorder.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveLoadServices.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

namespace {

constexpr const char* kSaveLoadChannel = "SaveLoad";
constexpr const char* kSaveGameName = "default.save";
// WriteSaveGame leaves this set out of the list of enabled sets, even when it is bootable and
// enabled.
constexpr const char* kWritebackCacheSet = "Writeback Cache";

// Both handles live from program start to exit; each holds one lock on the bundle it names.
HandleLock<ResourceBundle>& CurrentSaveBundle() {
    static HandleLock<ResourceBundle> bundle;
    return bundle;
}
HandleLock<ResourceBundle>& PendingSaveBundle() {
    static HandleLock<ResourceBundle> bundle;
    return bundle;
}

// What the bundle writer carries unchanged runtime sets over from.
ResourceBundle* CurrentSaveBundleObject() {
    // With no current save the answer is null, and WriteSaveGame then writes every set in full
    // instead of carrying any over.
    HandleLock<ResourceBundle>& current = CurrentSaveBundle();
    return current.IsEmpty() ? nullptr : current.GetObject();
}

// Handle-table visit: keeps a handle to every loaded runtime set.
int32_t CollectRuntimePropertySet(HandleObjectInfo* record, void* context) {
    auto* found = static_cast<std::vector<Handle<PropertySet>>*>(context);
    // The type is compared before the cast below, which checks nothing itself: the visit passes
    // records of all resource types.
    if (!record->IsLoaded() || record->GetTypeDescription() != TypeDescriptionOf<PropertySet>())
        return HandleObjectInfoTable::eVisitContinue;
    auto* set = static_cast<PropertySet*>(record->GetObject());
    if (set && set->HasFlags(PropertySet::eRuntimeSet)) found->emplace_back(record);
    return HandleObjectInfoTable::eVisitContinue;
}

void CollectRuntimeSets(std::vector<Handle<PropertySet>>& sets) {
    // Collected first: what is done with a set may touch the table, which the visit holds.
    if (HandleObjectInfoTable::Exists()) HandleObjectInfoTable::VisitAll(&CollectRuntimePropertySet, &sets);
}

// Gives the caller a vector of its own. WriteSaveGame calls CollectRuntimeSets directly instead,
// to fill a vector the manager keeps between saves.
std::vector<Handle<PropertySet>> RuntimeSets() {
    std::vector<Handle<PropertySet>> sets;
    CollectRuntimeSets(sets);
    return sets;
}

// Makes the set hold exactly the names (sorted, without repeats); a set that holds them already is left as
// it is, as it is on every save that stores the same runtime sets.
void AssignNames(Set<Symbol>& set, const std::vector<Symbol>& names) {
    // The sizes are compared first, because std::equal takes its length from the set alone and
    // would run past the end of a shorter vector.
    if (set.size() == names.size() && std::equal(set.begin(), set.end(), names.begin())) return;
    set.clear();
    // The names ascend, so each one belongs at the end and the hint spares a search for its place.
    for (const Symbol& name : names) set.insert(set.end(), name);
}

} // namespace

// On false the set is left without keys, never half filled. PrepareLoad relies on the result to
// refuse a damaged save while the running game is still untouched.
bool ReadStoredPropertySet(const Ptr<DataStream>& bytes, PropertySet& set) {
    set.ClearKeys(true);
    if (!bytes) return false;
    MetaStream stream;
    if (!stream.Open(bytes, eMetaStream_Read, nullptr)) return false;
    set.mPropVersion = 0;
    MetaClassDescription* type = TypeDescriptionOf<PropertySet>();
    // The finishing pass runs only if the members were read. ReadFailed is asked as well, so a
    // stream that reports a failed read is refused even when both operations report success.
    bool ok = MetaPerformOperation(&set, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed;
    ok = ok && MetaPerformOperation(&set, type, nullptr, MetaOperation_StreamFinish, &stream) == eMetaOp_Succeed;
    ok = ok && !stream.ReadFailed();
    stream.Close();
    if (!ok) set.ClearKeys(true);
    return ok;
}

// ---------------------------------------------------------------------------------------------------------
// Life

void SaveLoadManager::Create() {
    // A second call changes nothing; the manager and the registration of the first call stay.
    if (spManager) return;
    spManager = EngineNew<SaveLoadManager>();
    // A function is registered, not a bundle, so whoever calls it gets the save that is current at
    // that moment, and a change of the current save needs no new registration.
    ResourceBundle::SetKeptSource(&CurrentSaveBundleObject);
}

void SaveLoadManager::Destroy() {
    SaveLoadManager* manager = spManager;
    // Emptied before the delete, so the static entry points that test spManager return at once if
    // the destructor leads back to them.
    spManager = nullptr;
    EngineDelete(manager);
    // Works without a manager, as it needs only the handle table. Passing true also lifts the
    // purge protection that GetOrCreateCachePropertySet put on the sets.
    ClearRuntimeProperties(true);
    ResourceBundle::SetKeptSource(nullptr);
    CurrentSaveBundle().Clear();
    PendingSaveBundle().Clear();
}

const HandleLock<ResourceBundle>& SaveLoadManager::GetCurrentSaveBundle() { return CurrentSaveBundle(); }
const HandleLock<ResourceBundle>& SaveLoadManager::GetPendingSaveBundle() { return PendingSaveBundle(); }

// ---------------------------------------------------------------------------------------------------------
// Requests

namespace {
// An event frame that starts with the game's total time in whole seconds.
void BeginTimedEvent() {
    // The frame is left open: the caller adds its own value and must call EndFrame.
    EventRecorder::Get().BeginFrame(__FILE__, __LINE__);
    // The cast drops the fraction, so a game time of 75.9 is recorded as 75.
    EventRecorder::Get().AddEventValue64(Symbol("Time"), int64_t(FrameClock::Get().GetGameTime()), 0, 1);
}
} // namespace

// Nothing of the running game is torn down here; that waits for Update. A load still waiting is
// dropped, so the later request wins. Both bundle handles are emptied at once, so a save made from
// now on has no earlier bundle to carry sets over from.
void SaveLoadManager::RequestNewGame(const String& script, const std::vector<Symbol>& patchSets) {
    SaveLoadManager* manager = spManager;
    if (!manager) return;
    BeginTimedEvent();
    EventRecorder::Get().AddEventValue(Symbol("New Game"), Symbol(script), 0, 1);
    EventRecorder::Get().EndFrame();
    manager->mNewGameScript = script;
    manager->mhPendingLoad.Clear();
    manager->mNewGamePatchSets = patchSets;
    manager->mhSaveBundleBeforeLoad.Clear();
    CurrentSaveBundle().Clear();
    PendingSaveBundle().Clear();
}

// Records the load for Update and drops a waiting new game. For example, with save A current,
// requests for B and then C before the next Update leave A as the bundle to fall back on and C as
// the one to load; without the empty test the second request would store B there.
void SaveLoadManager::RequestLoad(const Handle<ResourceBundle>& bundle) {
    SaveLoadManager* manager = spManager;
    if (!manager) return;
    BeginTimedEvent();
    EventRecorder::Get().AddEventValue(Symbol("Loading"), bundle.GetObjectName(), 0, 1);
    EventRecorder::Get().EndFrame();
    // A second request in the same frame keeps what the first one replaced.
    if (manager->mhPendingLoad.IsEmpty()) manager->mhSaveBundleBeforeLoad = CurrentSaveBundle();
    manager->mhPendingLoad = bundle;
    manager->mNewGameScript.clear();
    manager->mNewGamePatchSets.clear();
    // The requested bundle counts as current before it is known to be readable. This is why the
    // one it replaces is remembered above.
    CurrentSaveBundle() = bundle;
}

// Leaves the current save bundle alone. Update therefore has to restore the earlier bundle before
// calling this, since the handle it restores from is cleared here.
void SaveLoadManager::ForgetRequest() {
    mNewGameScript.clear();
    mhPendingLoad.Clear();
    mNewGamePatchSets.clear();
    mhSaveBundleBeforeLoad.Clear();
}

// ---------------------------------------------------------------------------------------------------------
// The frame's step

struct SaveLoadManager::PatchPlan {
    // Kept apart from mDisable, which shrinks as wanted sets are found: it still tells which of
    // them were on already and need no enabling.
    std::set<Ptr<ResourcePatchSet>> mEnabledBefore;
    PatchSetBatch mDisable;
    PatchSetBatch mEnable;
};

// Only works out the difference; ApplyPatchSetChanges carries it out. Suppose A and B are enabled
// and bootable, and B and C are wanted. The first loop puts A and B into both mEnabledBefore and
// mDisable. The second takes B out of mDisable and does not enable it again, and puts C into
// mEnable. The result is to disable A, enable C and leave B running undisturbed. An enabled set
// that is not bootable is never planned for disabling.
void SaveLoadManager::PlanPatchSets(PatchPlan& plan, const std::vector<Symbol>& wanted, const char* eventKey) {
    std::set<Symbol> names;
    ResourcePatchSet::CollectNameSymbols(names);
    for (const Symbol& name : names) {
        Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
        if (set && set->IsBootable() && set->IsEnabled()) {
            plan.mEnabledBefore.insert(set);
            plan.mDisable.insert(set);
        }
    }
    EventRecorder::Get().BeginFrame(__FILE__, __LINE__);
    for (const Symbol& name : wanted) {
        Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
        if (!set) {
            // A saved game may name a set this installation no longer has.
            if (eventKey[0] == 'L')
                ConsoleMessage(0, kSaveLoadChannel, "The saved game enables the resource set \"%s\", which does not exist",
                               name.AsString().c_str());
            // A name without a set is skipped for both kinds of request. The message hangs on the
            // first letter of the event key, so only "Load Game PatchSet" reports it, and
            // rewording the keys would change that.
            continue;
        }
        EventRecorder::Get().AddEventValue(Symbol(eventKey), name, 0, 1);
        plan.mDisable.erase(set);
        if (!plan.mEnabledBefore.count(set)) plan.mEnable.insert(set);
    }
    EventRecorder::Get().EndFrame();
}

void SaveLoadManager::ApplyPatchSetChanges(const PatchSetBatch& disable, const PatchSetBatch& enable) {
    if (!disable.empty() || !enable.empty()) {
        // Scenes and dialogs loaded from the sets' locations must not outlive the change.
        SaveLoadServices::Get().UnloadUnusedScenesAndDialogs();
    }
    // All outgoing sets are disabled before the first incoming one is enabled, so the old and the
    // new selection are not active side by side.
    for (const Ptr<ResourcePatchSet>& set : disable) set->Disable(true, nullptr);
    for (const Ptr<ResourcePatchSet>& set : enable) set->Enable(true, true);
}

// There is no way back from here, so Update calls this only when the request has passed its
// checks. The new content must be put in place afterwards, as the runtime sets are emptied along
// the way.
void SaveLoadManager::ResetRunningGame() {
    SaveLoadServices& services = SaveLoadServices::Get();
    services.ResetDialogs();
    services.CollectScriptGarbage();
    services.ResetAudioBuses();
    services.RemoveAllScenes();
    services.ShutdownScripts();
    // The mappers' handlers and the functions they found belong to the script state just torn down; the new
    // game activates the mappers it wants again. One activated in the load's own frame is still pending and
    // would otherwise go on listening, without its handlers, for a game that never asked for it.
    services.DeactivateInputMappers();
    services.ResetLanguageSearches();
    // Passing false empties the sets but keeps them protected in the cache. Handles held elsewhere
    // stay good, and RestoreRuntimeSets can fill the same objects again.
    ClearRuntimeProperties(false);
    services.StopAllPlayback();
}

// Gathers everything a load needs and changes nothing in the running game, so Update can still
// give up on false. On success the two locks hold the bundle and its save object, and the vector
// holds each runtime set already read, paired with its name. On failure the vector may hold the
// sets read so far, which the caller drops.
bool SaveLoadManager::PrepareLoad(HandleLock<ResourceBundle>& bundleLock, HandleLock<SaveGame>& saveLock,
                                  std::vector<std::pair<Symbol, std::unique_ptr<PropertySet>>>& sets) {
    const String bundleName = mhPendingLoad.GetObjectName().AsString();
    bundleLock = mhPendingLoad;
    ResourceBundle* bundle = bundleLock.GetObject();
    if (!bundle) {
        ConsoleMessage(0, kSaveLoadChannel, "The saved game \"%s\" cannot be loaded: it is no readable bundle",
                       bundleName.c_str());
        return false;
    }
    const HandleBase entry = bundle->GetResourceHandle(Symbol(kSaveGameName));
    // The entry's stored type decides what its object is: a hostile bundle may store anything under the name.
    if (!entry.IsEmpty() && entry.GetTypeDescription() != TypeDescriptionOf<SaveGame>()) {
        ConsoleMessage(0, kSaveLoadChannel, "The saved game \"%s\" cannot be loaded: its \"%s\" is no saved game",
                       bundleName.c_str(), kSaveGameName);
        return false;
    }
    // Has to follow the type test above, because from here on the entry's object is used as a
    // SaveGame.
    saveLock = entry;
    SaveGame* save = saveLock.IsEmpty() ? nullptr : saveLock.GetObject();
    if (!save) {
        ConsoleMessage(0, kSaveLoadChannel, "The saved game \"%s\" cannot be loaded: its \"%s\" is missing or unreadable",
                       bundleName.c_str(), kSaveGameName);
        return false;
    }
    // Every runtime set it names is read once before anything of the running game changes.
    for (const Symbol& name : save->mRuntimePropNames) {
        // A save names only the sets it holds: one missing is damage, and loading on would empty that set.
        if (!bundle->FindResourceInfo(name)) {
            ConsoleMessage(0, kSaveLoadChannel, "The saved game \"%s\" cannot be loaded: it has no set \"%s\"",
                           bundleName.c_str(), name.AsString().c_str());
            return false;
        }
        // GetOrCreateCachePropertySet would refuse such a name as well, but by then the running
        // game would be gone. Asking here turns it into a refused load instead of a lost set.
        if (const HandleObjectInfo* other = RecordOfAnotherType(name)) {
            ConsoleMessage(0, kSaveLoadChannel,
                           "The saved game \"%s\" cannot be loaded: its set \"%s\" names a resource of another type",
                           bundleName.c_str(), other->GetNameForMessage().c_str());
            return false;
        }
        // This is more than a trial read: the probe is handed on in the vector, and
        // RestoreRuntimeSets takes its content, so the bundle is not read a second time after the
        // reset.
        auto probe = std::make_unique<PropertySet>();
        if (!ReadStoredPropertySet(bundle->OpenResource(name), *probe)) {
            ConsoleMessage(0, kSaveLoadChannel, "The saved game \"%s\" cannot be loaded: its set \"%s\" is damaged",
                           bundleName.c_str(), name.AsString().c_str());
            return false;
        }
        sets.emplace_back(name, std::move(probe));
    }
    return true;
}

void SaveLoadManager::RestoreRuntimeSets(std::vector<std::pair<Symbol, std::unique_ptr<PropertySet>>>& sets) {
    // The sets were read whole before the game was reset; their keys go into the runtime sets of their names.
    for (auto& [name, read] : sets) {
        // Usually finds the set that the reset has just emptied, or else makes a new one; either
        // way it comes back protected from purging.
        Handle<PropertySet> handle = GetOrCreateCachePropertySet(name);
        PropertySet* set = handle.GetObject();
        if (!set) continue;
        set->ClearKeys(true);
        set->TakeContentOf(*read);
        // Set after the content is taken, so the set counts as a runtime set whatever came with
        // that content. Without the flag the next save would not collect it.
        set->AddFlags(PropertySet::eRuntimeSet);
        // The set now equals what the loaded bundle stores, so the next save may carry it over
        // from there until something changes it.
        set->ClearModifiedState();
    }
}

// Returns true only when a new game or a load was carried out in this call. With no request, or
// with one that is refused, it returns false, and a refused request is forgotten rather than tried
// again in the next frame.
bool SaveLoadManager::Update() {
    SaveLoadManager* manager = spManager;
    if (!manager) return false;
    if (manager->mNewGameScript.empty() && !manager->mhPendingLoad.EnsureLoaded()) {
        // A frame without any request also comes this way, with an empty handle, and must not
        // print a message.
        if (!manager->mhPendingLoad.IsEmpty())
            ConsoleMessage(0, kSaveLoadChannel, "The saved game \"%s\" cannot be loaded: it is no readable bundle",
                           manager->mhPendingLoad.GetObjectName().AsString().c_str());
        if (!manager->mhSaveBundleBeforeLoad.IsEmpty()) CurrentSaveBundle() = manager->mhSaveBundleBeforeLoad;
        manager->ForgetRequest();
        return false;
    }
    // A reference, not a copy: ForgetRequest empties this string, so each use of the script name
    // has to come before that call.
    const String& script = manager->mNewGameScript;
    const size_t dot = script.rfind('.');
    // Only the part after the last dot counts: "start.lua" has it at 5 and passes, "start.lua.bak"
    // has it at 9 and fails. The npos test is needed because npos + 1 wraps to 0, and a script
    // called just "lua" would then pass.
    const bool newGame = !script.empty() && dot != String::npos && script.compare(dot + 1, String::npos, "lua") == 0;

    // Declared at function level so that the bundle and the save object stay locked through the
    // reset and the patch set changes until the load is finished.
    HandleLock<ResourceBundle> bundleLock;
    HandleLock<SaveGame> saveLock;
    std::vector<std::pair<Symbol, std::unique_ptr<PropertySet>>> sets;
    if (!newGame) {
        // Nothing of the running game changes for a request that cannot be carried out.
        if (manager->mhPendingLoad.IsEmpty()) {
            ConsoleMessage(0, kSaveLoadChannel, "A new game cannot start from \"%s\": the script must be a \".lua\" file",
                           script.c_str());
            manager->ForgetRequest();
            return false;
        }
        if (!manager->PrepareLoad(bundleLock, saveLock, sets)) {
            // The second condition is for a load requested while no save was current. The current
            // handle then names the bundle that just failed, and assigning the empty handle clears
            // it.
            if (!manager->mhSaveBundleBeforeLoad.IsEmpty() || CurrentSaveBundle() == manager->mhPendingLoad)
                CurrentSaveBundle() = manager->mhSaveBundleBeforeLoad;
            manager->ForgetRequest();
            return false;
        }
    }

    // Everything that can refuse the request lies above this line.
    manager->ResetRunningGame();
    PatchPlan plan;
    if (newGame) {
        manager->PlanPatchSets(plan, manager->mNewGamePatchSets, "New Game PatchSet");
        ApplyPatchSetChanges(plan.mDisable, plan.mEnable);
        // The script name goes out before ForgetRequest, which would leave it empty.
        SaveLoadServices::Get().SetPendingScript(script, false);
        manager->ForgetRequest();
        return true;
    }

    // Cannot be null here, because PrepareLoad returned true only after it had the object from
    // this same lock.
    SaveGame* save = saveLock.GetObject();
    const std::vector<Symbol> saved(save->mEnabledDynamicSets.begin(), save->mEnabledDynamicSets.end());
    manager->PlanPatchSets(plan, saved, "Load Game PatchSet");
    ApplyPatchSetChanges(plan.mDisable, plan.mEnable);
    manager->mhLoadedSaveGame = Handle<SaveGame>(saveLock);
    manager->ForgetRequest();
    manager->mPendingPlacements.Clear();
    // Copied, because ApplyAgentPlacements removes entries as agents appear, over several frames
    // if need be, and the save object should keep its own list whole.
    for (int32_t i = 0; i < save->mAgentInfo.GetSize(); ++i) manager->mPendingPlacements.Push(save->mAgentInfo[i]);
    // Must come after ResetRunningGame, whose ClearRuntimeProperties would otherwise empty the
    // sets just restored.
    manager->RestoreRuntimeSets(sets);
    SaveLoadServices::Get().SetPendingScript(save->mLuaDoFile, true);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Runtime property sets

void SaveLoadManager::ClearRuntimeProperties(bool releaseAll) {
    if (!HandleObjectInfoTable::Exists()) return;
    for (const Handle<PropertySet>& handle : RuntimeSets()) {
        if (PropertySet* set = static_cast<PropertySet*>(handle.GetHandleObjectInfo()->GetObject())) {
            set->ClearKeys(true);
            // An exemption from saving ends with the game that set it; otherwise a set of the same
            // name would be missing from the next game's saves.
            set->ClearFlags(PropertySet::eDontSaveInSaveGames);
        }
        // Undoes the protection from GetOrCreateCachePropertySet. The sets are not deleted here,
        // only opened to purging.
        if (releaseAll) handle.GetHandleObjectInfo()->SetNonPurgable(false);
    }
}

// Null means the name may be used for a runtime set: it is free, or its record is already that of
// a property set. A missing table and an empty name also give null.
HandleObjectInfo* RecordOfAnotherType(const Symbol& name) {
    if (!HandleObjectInfoTable::Exists() || name.IsEmpty()) return nullptr;
    HandleObjectInfo* record =
        HandleObjectInfoTable::Find(ResourceAddress(name, eResourceScheme_OxCache)).GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord()) return nullptr;
    return record->GetTypeDescription() == TypeDescriptionOf<PropertySet>() ? nullptr : record;
}

// Finds the runtime set of this name or makes an empty one. The handle is empty when there is no
// table, the name is empty, a resource of another type has the name, or the new set could not be
// attached, so callers have to test it.
Handle<PropertySet> GetOrCreateCachePropertySet(const Symbol& name) {
    if (!HandleObjectInfoTable::Exists() || name.IsEmpty()) return Handle<PropertySet>();
    // One look-up serves both questions: every agent an opening scene makes asks for its runtime set.
    const ResourceAddress address(name, eResourceScheme_OxCache);
    HandleBase handle = HandleObjectInfoTable::Find(address);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // A set attached to a record of another type would be taken for an object of that type.
    if (record && record != HandleObjectInfo::EmptyRecord() &&
        record->GetTypeDescription() != TypeDescriptionOf<PropertySet>()) {
        ConsoleMessage(0, kSaveLoadChannel,
                       "No runtime property set can be named \"%s\": a resource of another type has the name",
                       record->GetNameForMessage().c_str());
        return Handle<PropertySet>();
    }
    // A record alone is not enough, as it can exist without a loaded object. In that case a new
    // set is attached under the same address.
    const bool held = record && record->IsLoaded() && record->GetObject() &&
                      record->GetTypeDescription() == TypeDescriptionOf<PropertySet>();
    if (!held) {
        PropertySet* set = new PropertySet();
        if (!set) return Handle<PropertySet>();
        set->AddFlags(PropertySet::eRuntimeSet);
        // A new set starts out as modified. If the current save holds an older set of the same
        // name, the next save then writes this one instead of carrying the old one over.
        set->mNotifyState |= PropertySet::eNotifyModified;
        handle = HandleObjectInfoTable::FindOrCreateWithObject(address, set, TypeDescriptionOf<PropertySet>());
        record = handle.GetHandleObjectInfo();
        // If the record does not hold this very object, the table has not taken it over, so it
        // still belongs to this function and is deleted here.
        if (!record || record->GetObject() != set) {
            delete set;
            return Handle<PropertySet>();
        }
        record->AddFlags(HandleObjectInfo::eLoaded);
    }
    // Done for found sets as well as new ones, so a set given up through ReleaseCachePropertySet
    // is protected again. Its keys live only in memory until a save, and a purge would lose them.
    record->SetNonPurgable(true);
    // The answer takes over the look-up's reference: no count and release of a copy.
    Handle<PropertySet> set;
    // Moved through the base class, as the look-up returns an untyped handle. Both paths leading
    // here have settled that the object is a PropertySet.
    static_cast<HandleBase&>(set) = std::move(handle);
    return set;
}

// The counterpart of GetOrCreateCachePropertySet's protection. The keys are not cleared: until the
// cache drops the set, asking for its name finds it with its content.
void ReleaseCachePropertySet(const Handle<PropertySet>& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return;
    record->SetNonPurgable(false);
    record->SetFrameUsed(0);
}

// ---------------------------------------------------------------------------------------------------------
// Writing saved games

bool SaveLoadManager::WriteSaveGame(const Handle<ResourceBundle>& target) {
    SaveLoadManager* manager = spManager;
    ResourceBundle* bundle = target.GetObject();
    if (!manager || !bundle) return false;
    // From here on every return has to call EndSave. When SaveGameToFile is the caller, this pair
    // lies inside its own.
    manager->mSaveIndicator.BeginSave();
    BeginTimedEvent();
    EventRecorder::Get().AddEventValue(Symbol("Saving"), Symbol(bundle->mName), 0, 1);
    EventRecorder::Get().EndFrame();

    HandleLock<SaveGame> saveLock(bundle->CreateResource(kSaveGameName, TypeDescriptionOf<SaveGame>()));
    SaveGame* save = saveLock.IsEmpty() ? nullptr : saveLock.GetObject();
    if (!save) {
        ConsoleMessage(0, kSaveLoadChannel, "The saved game \"%s\" has no room for its \"%s\"", bundle->mName.c_str(),
                       kSaveGameName);
        manager->mSaveIndicator.EndSave();
        return false;
    }
    save->mAgentInfo.Clear();
    // The loop below only adds names, so an entry left by an earlier save into the same bundle
    // would go on listing sets that have since been disabled.
    save->mEnabledDynamicSets.clear();

    std::map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectNames(sets);
    const Symbol writeback(kWritebackCacheSet);
    for (const auto& [name, set] : sets)
        if (set && set->IsBootable() && set->IsEnabled() && name != writeback) save->mEnabledDynamicSets.insert(name);

    save->mLuaDoFile = SaveLoadServices::Get().CurrentScriptName();
    SaveLoadServices::Get().RecordAgentPlacements(save->mAgentInfo);

    // Runtime sets: unchanged ones are carried over from the bundle they were last stored in.
    ResourceBundle* current = CurrentSaveBundleObject();
    std::vector<Handle<PropertySet>>& runtimeSets = manager->mSaveSets;
    std::vector<Symbol>& names = manager->mSaveNames;
    runtimeSets.clear();
    names.clear();
    CollectRuntimeSets(runtimeSets);
    for (const Handle<PropertySet>& handle : runtimeSets) {
        PropertySet* set = handle.GetObject();
        // A set skipped here or on the next line is not named in the save either. After a load it
        // is simply empty, not reported as missing.
        if (!set || set->HasFlags(PropertySet::eDontSaveInSaveGames) || set->GetNumKeys(false) == 0) continue;
        if (SaveLoadServices::Get().HoldsOnlyStartVisibility(*set)) continue;
        const Symbol name = handle.GetObjectName();
        names.push_back(name);
        // Three cases follow. A set that is modified, or that the current save lacks, is written
        // anew. An unmodified one is carried over when the target is a different bundle. When the
        // target is the current bundle itself, that set is already in it and neither call is made.
        const bool write = !current || !current->FindResourceInfo(name) ||
                           (set->mNotifyState & PropertySet::eNotifyModified) != 0;
        if (write)
            bundle->AddResource(handle);
        else if (current != bundle)
            bundle->KeepResource(handle);
        set->ClearModifiedState();
    }
    // The handle table yields the sets in no promised order, while AssignNames compares by
    // position and inserts at the end, both of which need ascending names.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    AssignNames(save->mRuntimePropNames, names);
    // The handles go now: the sets keep no extra reference until the next save.
    runtimeSets.clear();

    // Only pending for now: SaveGameToFile makes it the current save once the file is written.
    PendingSaveBundle() = target;
    manager->mSaveIndicator.EndSave();
    return true;
}

ResourceAddressString SaveLoadManager::FileAddress(ResourceConcreteLocation& location, const String& file) {
    const ResourceAddress where = location.GetAddress();
    return ResourceAddressString(where.GetKind(), file, ResourceAddress::Intern(where));
}

// Blocks until the file is written or has failed, and returns true only in the first case. Saving
// again to the same address reuses the bundle found in the handle table.
bool SaveLoadManager::SaveGameToFile(const ResourceAddressString& text) {
    SaveLoadManager* manager = spManager;
    const ResourceAddress address = text.ToAddress();
    if (!manager) return false;
    const auto started = std::chrono::steady_clock::now();
    manager->mSaveIndicator.BeginSave();

    HandleLock<ResourceBundle> bundleLock;
    HandleBase found = HandleObjectInfoTable::Find(address);
    // A look-up without a match can show as an empty handle or as the shared empty record; both
    // mean that a bundle has to be made.
    if (found.IsEmpty() || found.GetHandleObjectInfo() == HandleObjectInfo::EmptyRecord()) {
        ResourceBundle* made = static_cast<ResourceBundle*>(TypeDescriptionOf<ResourceBundle>()->New());
        if (made) {
            String name = text.GetName();
            // The bundle gets its name before it is attached, so it already has one when
            // WriteSaveGame puts it into the event and the messages.
            MetaPerformOperation(made, TypeDescriptionOf<ResourceBundle>(), nullptr, MetaOperation_AssignName, &name);
            found = HandleObjectInfoTable::FindOrCreateWithObject(address, made, TypeDescriptionOf<ResourceBundle>());
            if (found.GetHandleObjectInfo() == nullptr || found.GetHandleObjectInfo()->GetObject() != made)
                TypeDescriptionOf<ResourceBundle>()->Delete(made);
        }
    }
    bundleLock = found;
    ResourceBundle* bundle = bundleLock.IsEmpty() ? nullptr : bundleLock.GetObject();
    ConcreteLocationRef location = bundleLock.GetLocation();

    bool saved = false;
    if (bundle && location.Get()) {
        const Symbol name = address.GetName();
        // The folder learns the file's name now; the stream is thrown away, so a save that fails
        // leaves no empty file under that name.
        bool named = location.Get()->HasResource(name);
        if (!named) {
            const Ptr<DataStream> made =
                ResourceConcreteLocation::OpenResourceStream(location.Get(), text.GetName(), eResourceAccess_Write);
            named = made != nullptr;
            DataStreamFile_Win::Abandon(made);
        }
        if (named && WriteSaveGame(Handle<ResourceBundle>(bundleLock))) {
            ResourceSaveRequest request;
            request.mpRecord = bundleLock.GetHandleObjectInfo();
            request.mName = name;
            request.mpLocation = location;
            saved = MetaPerformOperation(bundle, TypeDescriptionOf<ResourceBundle>(), nullptr,
                                         MetaOperation_SaveResource, &request) == eMetaOp_Succeed;
            // The answer waits for the file: a write that fails leaves the old save and reports it.
            saved = saved && bundle->WaitForSave();
        }
        if (saved) {
            // From now on unmodified runtime sets are carried over from this bundle. Doing this
            // before the wait has succeeded would make a bundle without a finished file the source
            // for the next save.
            CurrentSaveBundle() = PendingSaveBundle();
            PendingSaveBundle().Clear();
            SaveLoadServices::Get().SavePreferences();
        } else {
            ConsoleMessage(0, kSaveLoadChannel, "The game could not be saved to \"%s\"; the saved game there is unchanged",
                           text.GetName().c_str());
        }
    }
    // Balances the BeginSave at the top. Nothing in between returns early, so a failed save ends
    // the indicator's count too.
    manager->mSaveIndicator.EndSave();
    // Covers the wait for the file as well, and is recorded for failed saves in the same way.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EventRecorder::Get().BeginFrame(__FILE__, __LINE__);
    EventRecorder::Get().AddEventNumberValue(Symbol("Save Duration"), float(seconds), 0, 1);
    EventRecorder::Get().EndFrame();
    return saved;
}

// ---------------------------------------------------------------------------------------------------------
// Placements after a load

void SaveLoadManager::ApplyAgentPlacements() {
    SaveLoadManager* manager = spManager;
    if (!manager || manager->mPendingPlacements.GetSize() == 0) return;
    DCArray<SaveGame::AgentInfo>& pending = manager->mPendingPlacements;
    // Runs from the back because removing an entry moves the later ones down. With three entries,
    // placing and removing number 2 leaves 0 and 1 where they were, so the next step still meets
    // the right one; a forward loop would skip the entry after each removal.
    for (int32_t i = pending.GetSize() - 1; i >= 0; --i) {
        // An agent its scene has not made yet keeps its placement for a later frame.
        if (!SaveLoadServices::Get().PlaceAgent(pending[i])) continue;
        pending.RemoveElement(i);
    }
}
