/*
 * Moves dialog node instances from not started to complete, some by way of a running state that
 * holds the dialog, with each Update returning the state it reached. A node's CreateInstance
 * builds the matching instance, and the passing kinds can instead make over a spare one through
 * ReuseInstance. Wait and script instances hold on conditions or on a Lua thread. A conditional
 * instance hands its work to UpdateOrganizer, which asks ChooseTarget for a case and runs the
 * chain behind it in a nested executor until that executor is empty.
 */
#include "GameEngine/dlg/runtime/DlgNodeInstanceKinds.h"

#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/Key64Map.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgChoices.h"
#include "GameEngine/dlg/runtime/DlgScriptCallbacks.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ThreadData.h"

#include <typeinfo>

int32_t DlgNodeInstancePassing::Update() {
    ApplyVisitorsOnce();
    // The state is set to complete below whatever the mode, so a second Update on the same
    // instance neither counts nor preloads again.
    if ((mMode == eDlgContextRun || mMode == eDlgContextEvaluateCountVisits) && mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        if (mbPreloads && mMode == eDlgContextRun) StartPreload();
    }
    mState = eDlgNodeComplete;
    return mState;
}

// The cast gives null for a node of another kind, so the condition set must be able to start from
// a null node.
DlgNodeInstanceWait::DlgNodeInstanceWait(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(owner, dlg, node),
      DlgConditionSetInstance(dynamic_cast<DlgNodeWait*>(node.Get())) {}

int32_t DlgNodeInstanceWait::Update() {
    int32_t state = 0;
    // A true answer means the prologue has settled this update and its state is final; counting
    // and testing conditions happen only past this point.
    if (RunPrologueUnlessRun(state)) return state;
    if (mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        mState = eDlgNodeRunning;
    }
    // Tested in the same update that started the wait, so a wait whose conditions already hold
    // completes without costing an extra update.
    if (mState == eDlgNodeRunning && Evaluate(this)) mState = eDlgNodeComplete;
    // Parked where the prologue has nothing left to do (a hidden node tests its visibility every update).
    const bool parked = mState == eDlgNodeRunning && mMode == eDlgContextRun && mbVisitorsApplied;
    // Both ends are written on every update that gets past the prologue, so the range is refreshed
    // while waiting and goes back to null once the wait completes.
    mpParkedConditions = parked ? Begin() : nullptr;
    mpParkedConditionsEnd = parked ? End() : nullptr;
    return mState;
}

DlgNodeInstanceScript::~DlgNodeInstanceScript() = default;

DlgNodeScript* DlgNodeInstanceScript::GetScriptNode() const { return dynamic_cast<DlgNodeScript*>(mpNode.Get()); }

int32_t DlgNodeInstanceScript::Update() {
    int32_t state = 0;
    if (RunPrologueUnlessRun(state)) return state;
    if (mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        DlgNodeScript* node = GetScriptNode();
        // Stays false when the node is gone, so the instance completes instead of holding the run
        // for a script it cannot find.
        bool blocking = false;
        if (node) {
            // Read before the script starts, for the same reason as the text: the node may not
            // outlive the thread's first resume.
            blocking = node->mbBlocking;
            // Copies: the thread's first resume may reload the dialog under this instance.
            const String text = node->mScriptText;
            if (!mpScriptThread && !text.empty()) {
                // A queued script leaves mpScriptThread null, so even a blocking node completes in
                // this update; only a thread started here can hold the run.
                if (node->mbExecuteOnInstanceRetire)
                    QueuePostExitScriptCall(text);
                else
                    mpScriptThread = ScriptManager::RunString(text);
            }
        }
        mState = blocking ? eDlgNodeRunning : eDlgNodeComplete;
    }
    // Also catches a blocking node with empty text: it is set to running above, finds no thread
    // here and completes at once. A thread that died during its first resume ends the same way.
    if (mState == eDlgNodeRunning &&
        (!mpScriptThread || (mpScriptThread->GetThreadState() & ThreadData::eDead))) {
        mState = eDlgNodeComplete;
        // Gives up the reference to the finished thread. A non-blocking node skips this block in
        // its first update and keeps its reference.
        mpScriptThread = nullptr;
    }
    return mState;
}

bool DlgNodeInstancePassing::Reuse(DlgNodeInstance& spare, DlgNode* node, const Ptr<DlgContext>& owner,
                                   const Handle<Dlg>& dlg, bool preloads) {
    // The exact type is required because the cast below relies on it, and the owner is
    // dereferenced by Rebind. A false result leaves the spare untouched.
    if (typeid(spare) != typeid(DlgNodeInstancePassing) || !owner) return false;
    auto& passing = static_cast<DlgNodeInstancePassing&>(spare);
    passing.Rebind(*owner, dlg, node);
    // Must be set again on reuse: a spare that last served a Start node carries true and would
    // make a Text node preload.
    passing.mbPreloads = preloads;
    return true;
}

// ---- The kinds' instances -----------------------------------------------------------------------------------------

DlgNodeInstance* DlgNodeStart::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    // The preload flag has to match the one passed in ReuseInstance, or a made-over instance would
    // behave differently from a new one.
    return new DlgNodeInstancePassing(owner, dlg, WeakPtr<DlgNode>(this), true);
}
bool DlgNodeStart::ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    // A kind derived from this one may make instances of its own.
    return typeid(*this) == typeid(DlgNodeStart) && DlgNodeInstancePassing::Reuse(spare, this, owner, dlg, true);
}
DlgNodeInstance* DlgNodeText::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassing(owner, dlg, WeakPtr<DlgNode>(this), false);
}
bool DlgNodeText::ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    // A kind derived from this one may make instances of its own.
    return typeid(*this) == typeid(DlgNodeText) && DlgNodeInstancePassing::Reuse(spare, this, owner, dlg, false);
}
DlgNodeInstance* DlgNodeMarker::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassing(owner, dlg, WeakPtr<DlgNode>(this), false);
}
bool DlgNodeMarker::ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    // A kind derived from this one may make instances of its own.
    return typeid(*this) == typeid(DlgNodeMarker) && DlgNodeInstancePassing::Reuse(spare, this, owner, dlg, false);
}
DlgNodeInstance* DlgNodeStoryBoard::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassing(owner, dlg, WeakPtr<DlgNode>(this), false);
}
bool DlgNodeStoryBoard::ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    // A kind derived from this one may make instances of its own.
    return typeid(*this) == typeid(DlgNodeStoryBoard) && DlgNodeInstancePassing::Reuse(spare, this, owner, dlg, false);
}
DlgNodeInstance* DlgNodeWait::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceWait(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeScript::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceScript(owner, dlg, WeakPtr<DlgNode>(this));
}

// ---- Organizers -------------------------------------------------------------------------------------------------

int32_t DlgNodeInstanceOrganizer::UpdateOrganizer(DlgNodeInstance& owner) {
    // Keeps a nested run begun in this call from also being stepped by mExecutor.Update below; its
    // first such step comes with the next call.
    bool startedNow = false;
    if (owner.mState == eDlgNodeNotStarted) {
        // Other modes still choose and run a target, but leave no execution count, case callback
        // or died-off mark behind.
        const bool counts = owner.mMode == eDlgContextRun || owner.mMode == eDlgContextEvaluateCountVisits;
        if (counts) owner.IncrementExecutionCount();
        DlgObjID target = DlgObjID::NoID;
        DlgObjID child = DlgObjID::NoID;
        Handle<Dlg> dlg = owner.GetDlg();
        ChooseTarget(target, owner.mMode, child, true, counts, &dlg);
        // Nothing to run: the node completes at once, although its visit has already been counted.
        if (target == DlgObjID::NoID) {
            owner.mState = eDlgNodeComplete;
        } else {
            // The nested run copies the context: it runs in the tree the choice named.
            const Handle<Dlg> own = owner.GetDlg();
            // The owner's tree is swapped only for the length of RunDlg and put back straight
            // after, since callbacks and later look-ups on the owner use GetDlg and expect its own
            // tree.
            owner.SetDlg(dlg);
            const int32_t id = mExecutor.RunDlg(Ptr<DlgContext>(&owner), target, true);
            owner.SetDlg(own);
            // An id of -1, an instance no longer found and one that is not running all mean there
            // is nothing to wait for.
            Ptr<DlgInstance> nested = id == -1 ? nullptr : mExecutor.FindInstance(id);
            owner.mState = nested && nested->mRunState == eDlgInstanceRunning ? eDlgNodeRunning : eDlgNodeComplete;
            startedNow = true;
        }
    }
    // Not an else branch: a run started above is checked here too, so the node completes in the
    // same call if the executor is already empty.
    if (owner.mState == eDlgNodeRunning) {
        if (mExecutor.GetNumInstances() > 0 && !startedNow) mExecutor.Update();
        if (mExecutor.GetNumInstances() == 0) owner.mState = eDlgNodeComplete;
    }
    return owner.mState;
}

Ptr<DlgInstance> DlgNodeInstanceOrganizer::GetOnlyNestedInstance() const {
    // Null for no instance and also for several, as there would be no single run to name.
    return mExecutor.GetNumInstances() == 1 ? mExecutor.GetInstance(0) : nullptr;
}

// ---- Conditionals -----------------------------------------------------------------------------------------------

DlgNodeInstanceConditional::~DlgNodeInstanceConditional() { mCaseInstances.clear(); }

DlgNodeConditional* DlgNodeInstanceConditional::GetConditionalNode() const {
    return dynamic_cast<DlgNodeConditional*>(mpNode.Get());
}

void DlgNodeInstanceConditional::Init() {
    DlgNodeInstance::Init();
    BuildCaseInstances();
}

void DlgNodeInstanceConditional::BuildCaseInstances() {
    // Starting from an empty map lets this be called again. Without a conditional node the map
    // stays empty and no case can be chosen.
    mCaseInstances.clear();
    DlgNodeConditional* node = GetConditionalNode();
    if (!node) return;
    for (int32_t i = 0; i < node->mCases.GetNumChildren(); ++i) {
        Ptr<DlgChild> each = node->mCases.GetChild(i);
        if (!each) continue;
        // Keyed by the child's id, so children sharing an id would share the instance made last.
        // This context becomes the owner of each case instance.
        mCaseInstances[each->mDlgObjID] = each->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node);
    }
}

bool DlgNodeInstanceConditional::EvaluateCase(const DlgObjID& caseID) {
    DlgNodeConditional* node = GetConditionalNode();
    Ptr<DlgChild> found = node ? node->mCases.FindChild(caseID, nullptr) : Ptr<DlgChild>();
    auto* each = dynamic_cast<DlgConditionalCase*>(found.Get());
    Ptr<DlgChildInstance>* instance = Key64Map::FindValue(mCaseInstances, caseID);
    // Whatever cannot be tested counts as holding. ChooseTarget skips children without an instance
    // beforehand, but a child that is not a DlgConditionalCase is accepted through this line.
    if (!each || !instance || !*instance) return true;
    return (*instance)->IsVisible(each, instance->Get());
}

void DlgNodeInstanceConditional::ChooseTarget(DlgObjID& target, int32_t, DlgObjID& child, bool notify, bool record,
                                              Handle<Dlg>* dlg) {
    // Both results are reset first, so every early exit reads as no choice. The first case that
    // holds wins: with the second and third of three holding, the second is taken and the third is
    // never tested.
    target = DlgObjID::NoID;
    child = DlgObjID::NoID;
    DlgNodeConditional* node = GetConditionalNode();
    if (!node) return;
    if (dlg) *dlg = GetDlg();
    for (int32_t i = 0; i < node->mCases.GetNumChildren(); ++i) {
        Ptr<DlgChild> each = node->mCases.GetChild(i);
        if (!each) continue;
        Ptr<DlgChildInstance>* found = Key64Map::FindValue(mCaseInstances, each->mDlgObjID);
        if (!found || !*found) continue;
        // Held: a callback may rebuild the case instances.
        const Ptr<DlgChildInstance> instance = *found;
        if (!EvaluateCase(each->mDlgObjID)) continue;
        // Comes after the test, so visitors are shown only the case that was chosen.
        if (notify) instance->ApplyVisitors();
        if (record) {
            CallDlgNodeBeginCallbacks(kDlgCallbackConditionalCase, GetDlg(), each->mDlgObjID, miUniqueID,
                                      GetExecutionCount(each->mDlgObjID));
            // Marked after the callback, using the held instance, so a rebuild of mCaseInstances
            // by the callback cannot pull it away.
            instance->MarkDiedOff(each.Get(), instance.Get());
        }
        // A case that holds but links to nothing still ends the search: child is set, target stays
        // NoID and later cases are not tried.
        target = each->mLink.mDlgObjID;
        child = each->mDlgObjID;
        return;
    }
}

int32_t DlgNodeInstanceConditional::Update() {
    int32_t state = 0;
    if (RunPrologue(state)) return state;
    return UpdateOrganizer(*this);
}

void DlgNodeInstanceConditional::GetActiveNodeInstance(Ptr<DlgNodeInstance>& out) {
    // Follows the nested run's current node inward, so a conditional inside a conditional is asked
    // in turn. The result is null while no single nested run exists.
    out = nullptr;
    Ptr<DlgInstance> nested = GetOnlyNestedInstance();
    if (Ptr<DlgNodeInstance> current = nested ? nested->GetCurrentNodeInstance() : nullptr)
        current->GetActiveNodeInstance(out);
}

void DlgNodeInstanceConditional::Stop() {
    // The nested runs are stopped before this instance finishes its own stop.
    mExecutor.StopAllDlgs();
    OnStop();
}

bool DlgNodeInstanceConditional::PeekNextChild(DlgObjID& child) {
    DlgObjID target = DlgObjID::NoID;
    // Evaluates the conditions but shows nothing to visitors and records nothing, so peeking does
    // not use up a case. The mode passed is ignored by ChooseTarget.
    ChooseTarget(target, eDlgContextEvaluate, child, false, false, nullptr);
    return target != DlgObjID::NoID;
}

// ---- Cancel Choices ---------------------------------------------------------------------------------------------

void DlgNodeInstanceCancelChoices::GetCancelChoicesNode(Ptr<DlgNodeCancelChoices>& out) const {
    out = Ptr<DlgNodeCancelChoices>(dynamic_cast<DlgNodeCancelChoices*>(mpNode.Get()));
}

int32_t DlgNodeInstanceCancelChoices::Update() {
    int32_t state = 0;
    if (RunPrologueUnlessRun(state)) return state;
    if (mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        Ptr<DlgNodeCancelChoices> node;
        GetCancelChoicesNode(node);
        // Passes this instance as the context whose choices are withdrawn. If the node is gone
        // nothing is cancelled, yet the instance still completes.
        if (node) DlgNodeInstanceChoices::CancelChoices(*this);
        mState = eDlgNodeComplete;
    }
    return mState;
}

DlgNodeInstance* DlgNodeConditional::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceConditional(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeCancelChoices::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceCancelChoices(owner, dlg, WeakPtr<DlgNode>(this));
}
