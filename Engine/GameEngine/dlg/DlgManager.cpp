#include "GameEngine/dlg/DlgManager.h"

#include "GameEngine/chore/IdleSlots.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgChainContexts.h"
#include "GameEngine/dlg/runtime/DlgChoices.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceKinds.h"
#include "GameEngine/dlg/runtime/DlgScriptCallbacks.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/CrossSceneStops.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/stream/ResourceAddress.h"

Callbacks gDlgChoicesAvailableCallbacks;
Callbacks gDlgChoicesChangedCallbacks;
Callbacks gDlgBeginCallbacks;
Callbacks gDlgEndCallbacks;

namespace {
// Where script threads that wait on a run find its end callbacks.
// Before the script state closes, running Script nodes let go of their threads.
void ReleaseScriptThreads() {
    if (DlgManager* manager = DlgManager::Instance()) manager->ReleaseScriptThreads();
}

// The offers of the runs that have a scratch set (none else can offer), taken before the runs step. A snapshot:
// Lua run by a taken choice may start or end runs. The buffer is taken out while in use, so a nested update
// makes its own. Out of line: most frames no run has a scratch set.
[[gnu::noinline]] void UpdateOffers(DlgManager& manager) {
    std::vector<Ptr<DlgInstance>> offering;
    offering.swap(manager.mChoicesWalkBuffer);
    for (int32_t i = 0; i < manager.GetNumInstances(); ++i)
        if (Ptr<DlgInstance> instance = manager.GetInstance(i); instance->FindRuntimeProps())
            offering.push_back(std::move(instance));
    for (const Ptr<DlgInstance>& instance : offering)
        if (instance->mbHeld) DlgNodeInstanceChoices::UpdateChoices(*instance);
    offering.clear();
    offering.swap(manager.mChoicesWalkBuffer);
}

// Stops queued by the queued stops themselves wait for the next frame's step.
[[gnu::noinline]] void ApplyStopCommands(DlgManager& manager) {
    std::vector<DlgManager::StopCommand> commands;
    commands.swap(manager.mStopCommands);
    for (const DlgManager::StopCommand& command : commands)
        manager.StopDlg(command.mInstanceID, command.mbRemoveNow, command.mbCallInstanceCallbacks);
}

Callbacks* DlgInstanceEndCallbacks(int32_t id) {
    DlgManager* manager = DlgManager::Instance();
    Ptr<DlgInstance> instance = manager ? manager->FindInstance(id) : nullptr;
    return instance ? &instance->mEndCallbacks : nullptr;
}
} // namespace

void InitDlgSystem() {
    if (!DlgManager::Instance()) new DlgManager();
    RegisterChainContexts();
    // A restart runs the start-up again: the registries are refilled, never doubled.
    ClearDlgClasses();
    RegisterDlgClasses();
    DlgManager::Instance()->mbStarted = true;
}

void ShutdownDlgSystem() { DlgManager::Destroy(); }

DlgManager::DlgManager() {
    mExecutionFlags = 0x3;
    spInstance = this;
    ScriptManager::SetDlgInstanceEndCallbacksSource(&DlgInstanceEndCallbacks);
    ScriptManager::AddReleaseHook(&::ReleaseScriptThreads);
    // Closing every scene ends the running dialogs.
    AddCrossSceneStop(&DlgManager::ResetRunningDialogs);
}

DlgManager::~DlgManager() {
    RemoveAllInstances();
    ScriptManager::SetDlgInstanceEndCallbacksSource(nullptr);
    ScriptManager::RemoveReleaseHook(&::ReleaseScriptThreads);
    RemoveCrossSceneStop(&DlgManager::ResetRunningDialogs);
    if (spInstance == this) spInstance = nullptr;
}

void DlgManager::Destroy() {
    DlgManager* manager = spInstance;
    ClearDlgScriptCallbacks();
    if (manager) {
        manager->mbShuttingDown = true;
        manager->RemoveAllInstances();
    }
    ClearDlgClasses();
    delete manager;
}

void DlgManager::ResetRunningDialogs() {
    if (DlgManager* manager = spInstance) manager->StopAllDlgs();
    DlgNodeExchange::ClearChoreAgentRemap();
}

void DlgManager::ReleaseScriptThreads() {
    for (const Ptr<DlgInstance>& instance : mInstances)
        if (auto* script = dynamic_cast<DlgNodeInstanceScript*>(instance->mpCurrentNodeInstance.Get()))
            script->mpScriptThread = nullptr;
}

void DlgManager::StopDlg(int32_t id, bool removeNow, bool callInstanceCallbacks) {
    if (mbInUpdate) {
        mStopCommands.push_back(StopCommand{id, removeNow, callInstanceCallbacks});
        return;
    }
    DlgExecutor::StopDlg(id, removeNow, callInstanceCallbacks);
}

void DlgManager::OnInstanceStarted(const Ptr<DlgInstance>& instance) {
    if (instance->mMode != eDlgContextRun) return;
    int32_t id = instance->miUniqueID;
    gDlgBeginCallbacks.CallInt32(&id);
}

void DlgManager::OnInstanceEnded(const Ptr<DlgInstance>& instance) {
    if (instance->mMode != eDlgContextRun) return;
    // However the run ended (a stop without callbacks, every run reset at a load or when the scenes close),
    // a script waiting on it wakes: nothing else ever would. Waiters woken at its finish were taken off then.
    if (!mbShuttingDown) instance->CallEndCallbacks();
    // The offers hold the run's node instances and its scratch set holds them: withdrawn, the cycle goes.
    DlgNodeInstanceChoices::RemoveAllChoices(*instance);
    // The idles the run's Idle nodes set end with it (the group itself goes at the idle manager's update).
    if (IdleManager* idles = IdleManager::Get())
        if (IdleGroup* group = idles->FindGroup(instance->GetIdleGroupKey())) group->StopAll(1, -1.0f);
    int32_t id = instance->miUniqueID;
    gDlgEndCallbacks.CallInt32(&id);
    DCArray<String> calls;
    instance->GetPostExitScriptCalls(calls);
    for (const String& text : calls)
        if (!text.empty()) ScriptManager::ExecuteString(text);
}

void DlgManager::Update() {
    mbInUpdate = true;
    // Offers are taken before the runs step, so a taken choice's jump is obeyed in this same pass.
    if (DlgContext::AnyRuntimeProps()) [[unlikely]]
        UpdateOffers(*this);
    DlgExecutor::Update();
    mbInUpdate = false;
    if (!mStopCommands.empty()) [[unlikely]]
        ApplyStopCommands(*this);
}

void DlgManager::ClearRuntimeState() {
    if (!HandleObjectInfoTable::Exists()) return;
    HandleBase handle = HandleObjectInfoTable::Find(ResourceAddress(Symbol(kDlgStatePropsName), eResourceScheme_OxCache));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord() || !record->GetObject() ||
        record->GetTypeDescription() != TypeDescriptionOf<PropertySet>())
        return;
    auto* set = static_cast<PropertySet*>(record->GetObject());
    set->ClearKeys(false);
    set->ClearParents();
}

PropertySet* DlgManager::GetStateProps() {
    if (!HandleObjectInfoTable::Exists()) return nullptr;
    const ResourceAddress address(Symbol(kDlgStatePropsName), eResourceScheme_OxCache);
    HandleBase handle = HandleObjectInfoTable::Find(address);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (record && record != HandleObjectInfo::EmptyRecord()) {
        if (record->GetTypeDescription() != TypeDescriptionOf<PropertySet>()) return nullptr;
        return static_cast<PropertySet*>(handle.GetObject());
    }
    // The state lives in memory only: made empty on first need and kept for the whole run.
    auto* set = new PropertySet();
    handle = HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true,
                                                    Symbol(kDlgStatePropsName));
    if (handle.GetObject() != set) {
        delete set;
        return nullptr;
    }
    return set;
}
