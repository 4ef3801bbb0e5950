/*
 * Starts, steps, stops and removes runs of dialogs, and looks ahead in a dialog by running it dry.
 * A run starts at a node, or at the node a child links to, and joins a list ordered by run id,
 * where it stays until it is removed. Walks go over a snapshot of raw pointers, so a run removed
 * during a walk is kept referenced until no walk is left. Dry runs share the normal start and
 * update path, under an extra execution flag, with the context's requests saved and put back. The
 * searches attach a node finder to a copy of the caller's context, run it dry and read what the
 * finder recorded.
 */
#include "GameEngine/dlg/runtime/DlgExecutor.h"

#include <algorithm>

#include "GameEngine/core/Console.h"

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgChoices.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"

namespace {
const Symbol kIsPausedKey("is_paused");


// An instance without runtime props is left as it is, so the pause mark exists only where there
// are props to hold it. IsPausedIn reads the same key back.
void SetPaused(DlgInstance& instance, bool paused) {
    if (PropertySet* props = instance.GetRuntimeProps()) props->SetKeyValue(kIsPausedKey, paused, true);
}
} // namespace

DlgExecutor::~DlgExecutor() {
    // Most executors of node instances never ran anything.
    if (!mInstances.empty()) RemoveAllInstances();
}

namespace {
// The run flags of each combination of the execution flags' three low bits (the only ones read): jumps with
// bit 0 or 1, stops with bit 0 or 2, drops with bit 1 without bit 0.
constexpr uint8_t RunFlagsOf(uint32_t execution) {
    uint32_t flags = 0;
    if (execution & 0x3) flags |= eDlgRunJumps;
    if (execution & 0x5) flags |= eDlgRunStops;
    if ((execution & 0x2) && !(execution & 0x1)) flags |= eDlgRunDrops;
    return uint8_t(flags);
}
// Worked entries: 0 gives no flags, 2 gives jumps and drops, 3 gives jumps and stops because bit 0
// suppresses the drop, 4 gives stops alone, and 6 gives all three.
constexpr uint8_t kRunFlags[8] = {RunFlagsOf(0), RunFlagsOf(1), RunFlagsOf(2), RunFlagsOf(3),
                                  RunFlagsOf(4), RunFlagsOf(5), RunFlagsOf(6), RunFlagsOf(7)};
} // namespace

// The mask keeps the index inside the eight entries, whatever higher bits are set.
uint32_t DlgExecutor::GetRunFlags() const { return kRunFlags[mExecutionFlags & 0x7]; }

// Null means the context, its dialog or the node was not there, the nested run was refused, or the
// start was vetoed. In each of these cases nothing has been added to the list and
// OnInstanceStarted has not been called.
Ptr<DlgInstance> DlgExecutor::StartInstance(const Ptr<DlgContext>& context, const DlgObjID& node, bool runNow) {
    if (!context) return nullptr;
    Dlg* dlg = context->GetDlg().GetObject();
    DlgNode* start = dlg ? dlg->FindNode(node) : nullptr;
    if (!start) return nullptr;
    bool firstRefusal = false;
    // Only an immediate run is checked, because it updates inside the caller's own update and can
    // so recurse without end. A start with runNow false does no update here and cannot nest.
    if (runNow && DlgInstance::RefusesNestedRun(firstRefusal)) {
        // Dry runs stay quiet: they are asked again every frame; the real run reports the same node.
        if (firstRefusal && context->mMode == eDlgContextRun) {
            // Named by the structured node whose chain it is: the chain may begin with another node.
            const DlgNode* owner = start;
            // The context may itself be a node instance or a child instance; the message then
            // names its node, or the child's parent node. With any other context the start node is
            // named.
            if (auto* node = dynamic_cast<DlgNodeInstance*>(context.Get()); node && node->mpNode.Get())
                owner = node->mpNode.Get();
            else if (auto* child = dynamic_cast<DlgChildInstance*>(context.Get()); child && child->mpParentNode.Get())
                owner = child->mpParentNode.Get();
            // Two limits can refuse a run, one on live nested runs and one on nesting depth. The
            // live count is tested first to choose the message that fits.
            if (DlgInstance::LiveNestedRuns() >= kMaxLiveNestedRuns)
                ConsoleMessage(0, "Dlg System", "%s: the chains of node %s lead back into it %d runs at once; "
                                                "the nested run is refused",
                               dlg->mName.c_str(), owner->mName.ToNameText(), int(kMaxLiveNestedRuns));
            else
                ConsoleMessage(0, "Dlg System", "%s: the chain of node %s leads back into itself %d runs deep; "
                                                "the nested run is refused",
                               dlg->mName.c_str(), owner->mName.ToNameText(), int(kMaxNestedRuns));
        }
        return nullptr;
    }
    Ptr<DlgInstance> instance = new DlgInstance(context, Handle<Dlg>(), node);
    instance->Start();
    // The check comes before the insertion, so a vetoed run is simply dropped with its last
    // reference and needs no removal. A probe that can't be made counts as a veto.
    if (VetoesNodeStarts()) {
        // The veto sees a node instance made for it alone.
        Ptr<DlgNodeInstance> probe = CreateDlgNodeInstance(start, context, Handle<Dlg>());
        if (!probe || !AllowStart(probe.Get(), start, Ptr<DlgContext>(probe.Get()))) return nullptr;
    }
    // upper_bound places a new run after those with the same id: with ids 3, 5, 5, 8 a new 5 goes
    // in just before the 8. FindInstance therefore returns the oldest run of an id, and
    // EvaluateDlg finds the newest by searching from the back.
    const auto at = std::upper_bound(mInstances.begin(), mInstances.end(), instance->miUniqueID,
                                     [](int32_t id, const Ptr<DlgInstance>& i) { return id < i->miUniqueID; });
    mInstances.insert(at, instance);
    // Set together with the insertion and cleared in RemoveInstance together with the erase, so
    // that Holds can answer without searching the list. Any new way in or out of the list must
    // keep the flag in step.
    instance->mbHeld = true;
    OnInstanceStarted(instance);
    if (runNow) {
        instance->NoteStartedInsideARun();
        // The flags are read before the update and then used for the requests that this update
        // leaves. The update's result is not used: a run that finishes at once is still returned.
        const uint32_t flags = GetRunFlags();
        instance->Update();
        instance->ProcessRequest(flags);
    }
    return instance;
}

// The id returned is the context's, not a new one, so several runs can answer to it.
int32_t DlgExecutor::RunDlg(const Ptr<DlgContext>& context, const DlgObjID& node, bool runNow) {
    Ptr<DlgInstance> instance = StartInstance(context, node, runNow);
    return instance ? context->miUniqueID : -1;
}

// Enters through a child, as if it had been chosen, and then starts at the node the child links
// to. Returns -1 when the node or child is not found, when the start is not allowed, or when
// StartInstance gives no run.
int32_t DlgExecutor::RunDlgFromChild(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child,
                                     bool runNow) {
    if (!context) return -1;
    Dlg* dlg = context->GetDlg().GetObject();
    DlgNode* owner = dlg ? dlg->FindNode(node) : nullptr;
    Ptr<DlgChild> entry = owner ? owner->FindChildAndSet(child, nullptr, nullptr) : Ptr<DlgChild>();
    if (!entry) return -1;
    Ptr<DlgNodeInstance> nodeInstance = CreateDlgNodeInstance(owner, context, Handle<Dlg>());
    Ptr<DlgChildInstance> childInstance;
    if (nodeInstance) nodeInstance->CreateChildInstance(childInstance, child);
    // The node instance gets the first chance to make the child instance; the child's own
    // CreateInstance is the fallback when it made none, or when there is no node instance.
    if (!childInstance) childInstance = entry->CreateInstance(Ptr<DlgContext>(nodeInstance.Get()), Handle<Dlg>(), owner);
    if (!childInstance || !AllowStart(childInstance.Get(), entry.Get(), Ptr<DlgContext>(childInstance.Get())))
        return -1;
    // The run itself starts at the linked node, so the child is shown to the visitors here. It is
    // marked as died off only in a real run, so that dry runs don't use up a choice.
    childInstance->ApplyVisitors();
    if (context->mMode == eDlgContextRun) childInstance->MarkDiedOff(entry.Get(), context);
    return RunDlg(context, entry->mLink.mDlgObjID, runNow);
}

Ptr<DlgInstance> DlgExecutor::FindInstance(int32_t id) const {
    for (const Ptr<DlgInstance>& instance : mInstances)
        if (instance->miUniqueID == id) return instance;
    return nullptr;
}

bool DlgExecutor::Holds(const DlgInstance* instance) const { return instance && instance->mbHeld; }

// A missing key counts as not paused.
bool DlgExecutor::IsPausedIn(PropertySet& props) {
    const bool* paused = props.GetKeyValuePtr<bool>(kIsPausedKey, true);
    return paused && *paused;
}

// Processes requests and updates in turn until nothing is left to process. True means that the run
// is over, either finished or cut off by the pass limit; false means that it goes on.
bool DlgExecutor::ConsumeRequests(DlgInstance& instance) {
    // Read here, not at the start of the walk: nothing a step runs leaves them changed (a dry run restores its
    // own), and most walks consume nothing.
    const uint32_t flags = GetRunFlags();
    for (int32_t passes = 1;; ++passes) {
        if (!instance.ProcessRequest(flags)) return false;
        // The limit stops a run whose updates keep making new requests. With a limit of 4, the
        // fourth processed request ends the run after three rounds of polling or updating.
        if (passes >= kMaxRequestPasses) {
            // The guard ends the run like a finish, so scripts waiting on it wake.
            if (instance.mbNotifyOnFinish) instance.CallEndCallbacks();
            return true;
        }
        // A node still parked after its poll skips the update for this pass; otherwise the run is
        // updated, and finishing ends the loop.
        if (!instance.PollParkedNode() && instance.Update() == eDlgInstanceFinished) return true;
        const DlgContextRequestList* requests = instance.GetRequests();
        if (!requests || !requests->GetHead()) return false;
    }
}

// A run already removed by other means is passed over, since RemoveInstance does nothing for one
// not in the list. The pointers must still be alive, which mRemovedDuringWalk ensures for runs
// removed during the walk.
void DlgExecutor::RemoveEnded(DlgInstance* const* begin, DlgInstance* const* end) {
    for (DlgInstance* const* at = begin; at != end; ++at) RemoveInstance(Ptr<DlgInstance>(*at));
}

void DlgExecutor::StepFrom(size_t first, FirstRun state) {
    // A few runs fit on the stack; more use the kept buffer, taken out while in use so a nested walk makes its
    // own, and kept at its size between walks: only a larger one writes the new room.
    constexpr size_t kStackWalk = 32;
    // first must not exceed the size of the list, as the subtraction is unsigned and would wrap to
    // a huge count. The snapshot is as long as the list is now; runs started during the walk are
    // not counted.
    const size_t count = mInstances.size() - first;
    if (count <= kStackWalk) {
        DlgInstance* stackWalk[kStackWalk];
        StepSnapshot(stackWalk, first, count, state);
        return;
    }
    std::vector<DlgInstance*> heapWalk;
    heapWalk.swap(mWalkBuffer);
    if (heapWalk.size() < count) heapWalk.resize(count);
    StepSnapshot(heapWalk.data(), first, count, state);
    // A nested walk may have left its own buffer in mWalkBuffer; the swap puts this one back and
    // frees the other on return.
    heapWalk.swap(mWalkBuffer);
}

void DlgExecutor::FinishWalk() {
    if (mWalkDepth == 0 && !mRemovedDuringWalk.empty()) {
        // Released outside the walk: their destructors may end nested runs that walk this executor again.
        std::vector<Ptr<DlgInstance>> removed;
        // Swapped out before release, so that a nested walk started by a destructor finds an empty
        // list and can fill it again.
        removed.swap(mRemovedDuringWalk);
    }
    if (mPendingRemovals.empty()) return;
    std::vector<int32_t> pending;
    // Taken out first for the same reason: ending a run may queue further stops, which then go
    // into a fresh list for the next FinishWalk instead of changing the one being read.
    pending.swap(mPendingRemovals);
    for (int32_t id : pending) RemoveInstance(id);
}

// Cancels the current node before the end callbacks run. Without removeNow the run stays in the
// list until FinishWalk takes it out.
void DlgExecutor::StopDlg(int32_t id, bool removeNow, bool callInstanceCallbacks) {
    if (Ptr<DlgInstance> instance = FindInstance(id)) {
        instance->CancelCurrentNode();
        if (callInstanceCallbacks) instance->CallEndCallbacks();
    }
    if (removeNow)
        RemoveInstance(id);
    else
        mPendingRemovals.push_back(id);
}

// Removes just one run, the oldest with this id. An unknown id does nothing.
void DlgExecutor::RemoveInstance(int32_t id) {
    if (Ptr<DlgInstance> instance = FindInstance(id)) RemoveInstance(instance);
}

void DlgExecutor::RemoveInstance(const Ptr<DlgInstance>& instance) {
    const auto at = std::find(mInstances.begin(), mInstances.end(), instance);
    if (at == mInstances.end()) return;
    // The argument may refer to the very element being erased, so a reference of its own keeps the
    // run alive for the steps after the erase.
    const Ptr<DlgInstance> held = instance;
    mInstances.erase(at);
    held->mbHeld = false;
    // A walk in progress may still point at it.
    if (mWalkDepth > 0) mRemovedDuringWalk.push_back(held);
    // Called last, when the run is out of the list and no longer marked as held, so the hook sees
    // the executor without it. A second removal returns early and does not call it again.
    OnInstanceEnded(held);
}

void DlgExecutor::RemoveAllInstances() {
    // The ids are copied because each removal changes the list. Duplicates are needed: runs 4, 4,
    // 7 give three calls, and each call with 4 takes out one of the two.
    std::vector<int32_t> ids;
    for (const Ptr<DlgInstance>& instance : mInstances) ids.push_back(instance->miUniqueID);
    for (int32_t id : ids) RemoveInstance(id);
}

// Unlike RemoveAllInstances, this cancels each run's current node before removing it. The end
// callbacks are not called.
void DlgExecutor::StopAllDlgs() {
    std::vector<int32_t> ids;
    for (const Ptr<DlgInstance>& instance : mInstances) ids.push_back(instance->miUniqueID);
    for (int32_t id : ids) StopDlg(id, true, false);
}

void DlgExecutor::StopAfterNodeCompletes(int32_t id, bool notify) {
    if (Ptr<DlgInstance> instance = FindInstance(id)) instance->StopAfterNodeCompletes(notify);
}

void DlgExecutor::PauseDlg(int32_t id) {
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance) return;
    SetPaused(*instance, true);
    // The mark goes on the run that was named, but the node to pause is the current one of its
    // innermost run, since a run may be waiting on another inside it.
    instance->GetInnermostInstance()->PauseCurrentNode();
    // The offers' timers stop with the run.
    DlgChoiceArray choices;
    DlgNodeInstanceChoices::GetActiveChoices(*instance, choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices) choice->PauseAll();
}

void DlgExecutor::ResumeDlg(int32_t id) {
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance) return;
    instance->GetInnermostInstance()->ResumeCurrentNode();
    SetPaused(*instance, false);
    DlgChoiceArray choices;
    DlgNodeInstanceChoices::GetActiveChoices(*instance, choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices) choice->ResumeAll();
}

// ---- Dry runs -----------------------------------------------------------------------------------------------------

void DlgExecutor::EvaluateDlg(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child) {
    // Runs the dialog ahead without leaving a run behind: the requests, the execution flags and
    // the list are put back at the end. Results reach the caller only through visitors already
    // attached to the context.
    if (!context || !context->GetDlg().EnsureLoaded()) return;
    DlgContextRequestSnapshot saved;
    context->SaveRequests(saved);
    const uint32_t previousFlags = mExecutionFlags;
    // Adds the dry-run bit to the flags in force. From 0 this gives jumps and drops; if bit 0 was
    // set already, the run keeps jumps and stops and drops nothing.
    mExecutionFlags |= 0x2;
    Ptr<DlgInstance> instance;
    if (child == DlgObjID::NoID) {
        instance = StartInstance(context, node, false);
    } else {
        // RunDlgFromChild returns only an id, which the real run may share, so the new run has to
        // be looked up. The growth of the list shows that one was added, and the mode tells a dry
        // run from a real one with the same id.
        const int32_t before = GetNumInstances();
        if (RunDlgFromChild(context, node, child, false) != -1 && GetNumInstances() > before) {
            // The newest instance of the context's id is the one just made.
            for (auto it = mInstances.rbegin(); it != mInstances.rend(); ++it)
                if ((*it)->miUniqueID == context->miUniqueID && (*it)->mMode == context->mMode) {
                    instance = *it;
                    break;
                }
        }
    }
    const uint32_t flags = GetRunFlags();
    if (instance)
        for (int pass = 0; pass < 3; ++pass) {
            // At most three updates are made, and the next one follows only if there was a request
            // to process.
            if (instance->Update() == eDlgInstanceFinished) break;
            if (!instance->ProcessRequest(flags)) break;
        }
    context->RestoreRequests(saved);
    // Removed while the dry-run flags are still in force, so the end hook runs under them too.
    if (instance) RemoveInstance(instance);
    mExecutionFlags = previousFlags;
}

namespace {
// The caller's run (same id and shared holders) on the handle, in the evaluation mode asked for.
Ptr<DlgContext> EvaluationContext(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, bool countVisits) {
    // The mode is set on the copy, so the caller's context stays in its own mode.
    Ptr<DlgContext> copy = new DlgContext(*context, dlg);
    copy->mMode = countVisits ? eDlgContextEvaluateCountVisits : eDlgContextEvaluate;
    return copy;
}

DlgVisitorNodeFinderCrit* AddFinder(const Ptr<DlgContext>& context, const DlgNodeCriteria& criteria,
                                    Ptr<DlgContextVisitor>& holder) {
    context->AddVisitor(holder, DlgVisitorNodeFinderCritFactory::sInstance);
    // The cast holds because the factory passed in creates exactly this type. The returned pointer
    // owns nothing: holder must outlive its use. The factory's finder halts at the first match.
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(holder.Get());
    if (finder) finder->mCriteria = criteria;
    return finder;
}
} // namespace

void DlgExecutor::EvaluateToNode(DlgNodeRef& out, const Ptr<DlgContext>& context, const Handle<Dlg>& replacement,
                                 const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                                 bool countVisits) {
    // Cleared first, so each early return leaves an empty reference.
    out = DlgNodeRef();
    if (!context) return;
    const Handle<Dlg> dlg = replacement.GetHandleObjectInfo() ? replacement : context->GetDlg();
    if (!dlg.EnsureLoaded()) return;
    EvaluateToNodeIn(out, EvaluationContext(context, dlg, countVisits), criteria, node, child);
}

// Uses the run as given, so the caller must already have put it in an evaluation mode.
void DlgExecutor::EvaluateToNodeIn(DlgNodeRef& out, const Ptr<DlgContext>& run, const DlgNodeCriteria& criteria,
                                   const DlgObjID& node, const DlgObjID& child) {
    out = DlgNodeRef();
    if (!run) return;
    Ptr<DlgContextVisitor> holder;
    DlgVisitorNodeFinderCrit* finder = AddFinder(run, criteria, holder);
    if (!finder) return;
    EvaluateDlg(run, node, child);
    if (finder->mFound.GetSize() == 0) return;
    const DlgStructs::DlgObjIDAndDlg& first = finder->mFound[0];
    Dlg* tree = first.mhDlg.GetObject();
    // The dialog is filled in only when the node is found in it, so the result has both or
    // neither.
    out.mpNode = tree ? tree->FindNode(first.mID) : nullptr;
    if (out.mpNode) out.mhDlg = first.mhDlg;
}

void DlgExecutor::EvaluateToNodeByName(DlgNodeRef& out, const Ptr<DlgContext>& context, const Handle<Dlg>& replacement,
                                       const DlgNodeCriteria& criteria, const Symbol& name, bool countVisits) {
    out = DlgNodeRef();
    if (!context) return;
    const Handle<Dlg> dlg = replacement.GetHandleObjectInfo() ? replacement : context->GetDlg();
    Dlg* tree = dlg.GetObject();
    DlgNode* node = tree ? tree->FindNodeByName(name) : nullptr;
    // The dialog that was searched for the name is passed on as the replacement, so the id is
    // looked up in that same dialog.
    if (node) EvaluateToNode(out, context, dlg, criteria, node->mDlgObjID, DlgObjID::NoID, countVisits);
}

// Matches are appended to out, which is not cleared, so a caller can gather several searches in
// one array.
void DlgExecutor::EvaluateCollectNodes(DCArray<DlgStructs::DlgObjIDAndDlg>& out, const Ptr<DlgContext>& context,
                                       const Handle<Dlg>& replacement, const DlgNodeCriteria& criteria,
                                       const DlgObjID& node, const DlgObjID& child, bool countVisits) {
    if (!context) return;
    const Handle<Dlg> dlg = replacement.GetHandleObjectInfo() ? replacement : context->GetDlg();
    if (!dlg.EnsureLoaded()) return;
    Ptr<DlgContext> run = EvaluationContext(context, dlg, countVisits);
    Ptr<DlgContextVisitor> holder;
    DlgVisitorNodeFinderCrit* finder = AddFinder(run, criteria, holder);
    if (!finder) return;
    // The finder comes set to halt at its first match; here it must go on to record the others.
    finder->mbHaltOnMatch = false;
    EvaluateDlg(run, node, child);
    for (const DlgStructs::DlgObjIDAndDlg& found : finder->mFound)
        if (DlgStructs::DlgObjIDAndDlg* added = out.AddElement()) *added = found;
}

void DlgExecutor::FindFirstExchange(DlgNodeRef& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& replacement,
                                    const DlgObjID& node, const DlgObjID& child, bool countVisits) {
    static const DlgNodeCriteria kExchange = [] {
        DlgNodeCriteria criteria;
        criteria.AddClass(DlgNodeExchange::kClassID);
        return criteria;
    }();
    EvaluateToNode(out, parent, replacement, kExchange, node, child, countVisits);
}

// Tells whether a node that meets the criteria and has not yet been executed can be reached,
// looking through up to depth layers of choices. Larger depths are cut to kMaxUnplayedSearchDepth.
bool DlgExecutor::LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                      const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                                      int32_t depth, bool skipVisited) {
    // Entered through a choice, the start node counts as visited: the search does not enter it again through
    // the others. From the node itself, the node is the first choices node the search enters.
    UnplayedSearch search;
    if (child != DlgObjID::NoID) search.mVisited.insert(node);
    return LeadsToUnplayed(context, dlg, criteria, node, child, std::min(depth, kMaxUnplayedSearchDepth), skipVisited,
                           search);
}

bool DlgExecutor::LeadsToUnplayed(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                  const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                                  int32_t depth, bool skipVisited, UnplayedSearch& search) {
    if (depth < 0 || !context) return false;
    // A hub whose choices lead back to it is reached again and again, once for each way around: the search
    // from each place is made once for each depth that is still new there.
    const auto place = std::make_tuple(static_cast<const void*>(dlg.GetHandleObjectInfo()), node.mID.GetCRC(),
                                       child.mID.GetCRC());
    const auto failed = search.mFailedDepths.find(place);
    // A deeper search covers a shallower one: after a failure at depth 3, asking for depth 2
    // answers false at once, while depth 4 searches again.
    if (failed != search.mFailedDepths.end() && failed->second >= depth) return false;
    const auto fail = [&] {
        int32_t& deepest = search.mFailedDepths[place];
        deepest = std::max(deepest, depth);
        return false;
    };
    DCArray<DlgStructs::DlgObjIDAndDlg> reached;
    EvaluateCollectNodes(reached, context, dlg, criteria, node, child, false);
    for (const DlgStructs::DlgObjIDAndDlg& entry : reached)
        if (context->GetExecutionCount(entry.mID) == 0) return true;
    // At depth 0 only what is reached directly counts. With depth 1 the choices found here are
    // opened once, and each is searched at depth 0.
    if (depth == 0) return fail();
    static const DlgNodeCriteria kChoices = [] {
        // Required, any, any, not passing by default: the criteria's own defaults.
        DlgNodeCriteria criteria;
        criteria.AddClass(DlgNodeChoices::kClassID);
        return criteria;
    }();
    DCArray<DlgStructs::DlgObjIDAndDlg> choices;
    EvaluateCollectNodes(choices, context, dlg, kChoices, node, child, false);
    for (const DlgStructs::DlgObjIDAndDlg& entry : choices) {
        if (skipVisited && search.mVisited.count(entry.mID)) continue;
        search.mVisited.insert(entry.mID);
        Dlg* tree = entry.mhDlg.GetObject();
        DlgNode* found = tree ? tree->FindNode(entry.mID) : nullptr;
        if (!found) continue;
        Set<Ptr<DlgChild>> children;
        found->CollectChildren(children);
        // Each choice is followed in the dialog where its node was found, which may differ from
        // the one the search started in.
        for (const Ptr<DlgChild>& each : children)
            if (LeadsToUnplayed(context, entry.mhDlg, criteria, entry.mID, each->mDlgObjID, depth - 1, skipVisited,
                                search))
                return true;
    }
    // When visited nodes are skipped, a failure may only mean that another branch had already
    // entered them, so it is not recorded for this place. The failure at depth 0 can be, as it
    // does not depend on the visited set.
    return skipVisited ? false : fail();
}
