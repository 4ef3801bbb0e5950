#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dlg/model/DlgNodeCriteria.h"
#include "GameEngine/dlg/model/DlgStructs.h"
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/runtime/DlgContext.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"

class DlgNode;
class DlgStatePropKeyOwner;
class DlgVisibilityConditionsOwnerInstance;

// States a running dialog answers from Update.
enum DlgInstanceRunState : int32_t {
    eDlgInstanceFinished = 1,
    eDlgInstanceRunning = 2,
    eDlgInstanceCreated = 3,
    eDlgInstanceStopping = 4,
};

// Bits of the run flags an executor computes for each pass: which requests its instances consume.
enum DlgRunFlag : uint32_t {
    eDlgRunJumps = 0x1,
    eDlgRunStops = 0x2,
    eDlgRunDrops = 0x4,
};

// One dialog in progress. Its life, in order:
//   constructor (an executor's RunDlg) -> Start (the start node's instance) -> Update and ProcessRequest
//   once or more per frame (the executor's pass) -> end callbacks when it runs out of nodes -> removal by the
//   executor (OnInstanceEnded) -> destructor.
// Stops and pauses come from the executor; jumps and stops also arrive as requests of the run.
class DlgInstance : public DlgContext {
public:
    // A copy of the context (same id, state and shared holders); a non-empty handle replaces its tree.
    DlgInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& replacement, const DlgObjID& startNode);
    ~DlgInstance() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;

    void Start();
    // 2 yielded, 1 finished, 4 stopping.
    int32_t Update();
    // A frame of a run whose current node is parked (a Wait whose conditions do not hold yet), without the
    // full step: true when the run yields for this frame just as Update would have; false when Update must
    // run, and it then answers what it would have answered alone.
    bool PollParkedNode();
    bool ProcessRequest(uint32_t runFlags);
    void AdvanceToNextNode();
    void RunPendingNode();
    void JumpToNode(const Handle<Dlg>& dlg, const DlgObjID& node, const DCArray<DlgStructs::DlgObjIDAndDlg>* pending);

    Ptr<DlgInstance> GetInnermostInstance();
    // Whether a run started and stepped at once must be refused: the updates nested on this thread have met
    // DlgExecutor::kMaxNestedRuns, or another start was refused since the outermost update began. `first` is
    // set for the refusal that meets the cap.
    static bool RefusesNestedRun(bool& first);
    // Counts the run among the runs alive inside other runs on this thread (once; it leaves the count when it
    // goes), when it is started inside another run's update.
    void NoteStartedInsideARun();
    // The runs alive inside other runs on this thread.
    static int32_t LiveNestedRuns();
    // Without notify the finish that follows calls no end callbacks.
    void StopAfterNodeCompletes(bool notify = true);
    Ptr<DlgNodeInstance> GetCurrentNodeInstance() const;
    void CancelCurrentNode();
    void DropCurrentNode();
    void PauseCurrentNode();
    void ResumeCurrentNode();
    void CallEndCallbacks();

    Ptr<DlgNodeInstance> mpCurrentNodeInstance;
    WeakPtr<DlgNode> mpStartNode;
    // In order, the next first; a couple at most. A vector: a run (every dry run is one) with none allocates
    // nothing, where a deque allocates as it is made.
    std::vector<DlgStructs::DlgObjIDAndDlg> mPendingNodes;
    bool mbStopAfterNodeCompletes = false;
    bool mbNotifyOnFinish = true;
    int32_t mRunState = eDlgInstanceCreated;
    // The current node instance when the walk to it has just tested its visibility; compared, never used.
    const DlgNodeInstance* mpVisibleNodeInstance = nullptr;
    // Set while an executor holds the instance: a walk skips removed ones without searching its list.
    bool mbHeld = false;
    Callbacks mEndCallbacks;

private:
    int32_t StepNodes();
    // Ends a chain found looping at the node (a console line in real runs): the run finishes.
    void EndLoopingChain(const DlgNode* node);
    // A node instance of this run. While an update steps, one reference to the run serves every instance
    // made (taken on first need, let go when the outermost update ends).
    Ptr<DlgNodeInstance> MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg);
    // Lets go of a node instance; while an update is stepping (Lua run by a node may replace it) the node is
    // kept until the outermost update is over, so a step never runs in a freed node and no step counts it.
    // In line: a run lets go of an empty current pointer, and of the node it leaves, at every node it passes.
    void ReleaseNode(Ptr<DlgNodeInstance>&& node) {
        if (!node) return;
        if (mStepDepth > 0 && !mpReleasedNode && mReleasedNodes.empty())
            mpReleasedNode = std::move(node);
        else
            ReleaseHeldNode(std::move(node));
    }
    void ReleaseHeldNode(Ptr<DlgNodeInstance>&& node);

    // Lets go of the nodes released while stepping, keeping one that nothing else holds as the spare.
    void LetGoOfReleasedNodes();

    int32_t mStepDepth = 0;
    bool mbCountedAsNested = false;
    // The first node let go while stepping, then the others in order. A walk lets go of one node for each it
    // passes and takes it back as its spare before the next: that one never goes through the vector.
    Ptr<DlgNodeInstance> mpReleasedNode;
    std::vector<Ptr<DlgNodeInstance>> mReleasedNodes;
    Ptr<DlgContext> mpSteppingSelf;
    // A released instance that the next node's kind may make over into its own instead of making one (a
    // dry run passes many nodes of the same few kinds); kept until the outermost update ends.
    Ptr<DlgNodeInstance> mpSpareNodeInstance;
};

// Inline: every frame's walk polls each parked run.
inline bool DlgInstance::PollParkedNode() {
    DlgNodeInstance* current = mpCurrentNodeInstance.Get();
    if (!current) return false;
    // Where a full step would only update the node (it has begun, so the run's visitors were applied before),
    // and the node's Update would go straight to its test.
    DlgConditionInstance* const* conditions = current->mpParkedConditions;
    if (!conditions || current->mState != eDlgNodeRunning || current->mbHaltRequested || mStepDepth != 0)
        return false;
    // Conditions (rules, timers, input signals) run no Lua and touch no run: the node stays current and
    // alive through its test without the hold a step takes.
    if (!DlgConditionSetInstance::EvaluateAll(conditions, current->mpParkedConditionsEnd, current)) [[likely]] {
        mRunState = eDlgInstanceRunning;
        return true;
    }
    // The test is made once a frame: the Update that follows finds the node complete and moves on.
    current->mState = eDlgNodeComplete;
    return false;
}

// A found node and its dialog; empty when nothing was found.
struct DlgNodeRef {
    DlgNode* mpNode = nullptr;
    Handle<Dlg> mhDlg;
};

// Owns running dialogs: starts them, steps them once a frame, stops, pauses and removes them, and answers dry
// runs. Instances are kept in order of their ids; every walk steps a snapshot, so runs started during a pass
// step from the next one and removed ones are skipped.
class DlgExecutor {
public:
    // Instances that keep posting requests are ended after this many request passes in one frame.
    static constexpr int32_t kMaxRequestPasses = 25;
    // Runs stepped inside a run (a structured node's chains) nest at most this deep: a chain that leads back
    // to its own node, at once or after a wait, would otherwise nest until the stack runs out.
    static constexpr int32_t kMaxNestedRuns = 64;
    // Runs alive inside other runs, all told: a node with several chains back to itself (a Parallel) doubles
    // them at every pass long before they nest kMaxNestedRuns deep.
    static constexpr int32_t kMaxLiveNestedRuns = 1024;

    DlgExecutor() = default;
    DlgExecutor(const DlgExecutor&) = delete;
    DlgExecutor& operator=(const DlgExecutor&) = delete;
    virtual ~DlgExecutor();

    virtual void StopDlg(int32_t id, bool removeNow, bool callInstanceCallbacks);
    // For executors that follow their instances; the base keeps no record of them.
    virtual void OnInstanceStarted(const Ptr<DlgInstance>&) {}
    virtual void OnInstanceEnded(const Ptr<DlgInstance>&) {}
    // The veto consulted before a dialog starts.
    virtual bool AllowStart(DlgVisibilityConditionsOwnerInstance*, DlgStatePropKeyOwner*, const Ptr<DlgContext>&) {
        return true;
    }
    // Whether AllowStart can refuse a start at a node: only then is a node instance made to show it (every dry
    // run starts one). An executor that overrides AllowStart answers true.
    virtual bool VetoesNodeStarts() const { return false; }

    // The context's id, or -1 for a missing node or a refused start.
    int32_t RunDlg(const Ptr<DlgContext>& context, const DlgObjID& node, bool runNow);
    int32_t RunDlgFromChild(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child, bool runNow);
    Ptr<DlgInstance> FindInstance(int32_t id) const;
    int32_t GetNumInstances() const { return int32_t(mInstances.size()); }
    Ptr<DlgInstance> GetInstance(int32_t index) const { return mInstances[size_t(index)]; }
    void StopAllDlgs();
    void StopAfterNodeCompletes(int32_t id, bool notify = true);
    void PauseDlg(int32_t id);
    void ResumeDlg(int32_t id);
    // In line: a frame's update of the manager is a call to the walk.
    void Update();
    void RemoveInstance(int32_t id);
    void RemoveAllInstances();
    uint32_t GetRunFlags() const;
    // The paused key of a run's scratch set. Out of line: a run never paused or offered choices has no set (and
    // none is made just to read the key).
    [[gnu::noinline]] static bool IsPausedIn(PropertySet& props);

    // ---- Dry runs: the chain is walked in an evaluation mode, at most three passes ----------------------------
    void EvaluateDlg(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child);
    void EvaluateToNode(DlgNodeRef& out, const Ptr<DlgContext>& context, const Handle<Dlg>& replacement,
                        const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                        bool countVisits);
    void EvaluateToNodeFromNode(DlgNodeRef& out, const Ptr<DlgContext>& context, const Handle<Dlg>& replacement,
                                const DlgNodeCriteria& criteria, const DlgObjID& node, bool countVisits) {
        EvaluateToNode(out, context, replacement, criteria, node, DlgObjID::NoID, countVisits);
    }
    // The same in an evaluation context the caller made for this search alone (its tree loaded): the finder
    // joins its visitors, after those the caller added, and no further copy is made.
    void EvaluateToNodeIn(DlgNodeRef& out, const Ptr<DlgContext>& run, const DlgNodeCriteria& criteria,
                          const DlgObjID& node, const DlgObjID& child);
    void EvaluateToNodeByName(DlgNodeRef& out, const Ptr<DlgContext>& context, const Handle<Dlg>& replacement,
                              const DlgNodeCriteria& criteria, const Symbol& name, bool countVisits);
    void EvaluateCollectNodes(DCArray<DlgStructs::DlgObjIDAndDlg>& out, const Ptr<DlgContext>& context,
                              const Handle<Dlg>& replacement, const DlgNodeCriteria& criteria, const DlgObjID& node,
                              const DlgObjID& child, bool countVisits);
    // The first Exchange node a dry run from the node (through the child, when one is named) reaches.
    void FindFirstExchange(DlgNodeRef& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& replacement,
                           const DlgObjID& node, const DlgObjID& child, bool countVisits);
    bool LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                             const DlgObjID& node, const DlgObjID& child, int32_t depth, bool skipVisited);
    bool LeadsToUnplayedNodeFromNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                     const DlgNodeCriteria& criteria, const DlgObjID& node, int32_t depth,
                                     bool skipVisited) {
        return LeadsToUnplayedNode(context, dlg, criteria, node, DlgObjID::NoID, depth, skipVisited);
    }

    uint32_t mExecutionFlags = 0;
    std::vector<int32_t> mPendingRemovals;

protected:
    // Starts the instance and inserts it; null for a missing node or a refused start.
    Ptr<DlgInstance> StartInstance(const Ptr<DlgContext>& context, const DlgObjID& node, bool runNow);
    void RemoveInstance(const Ptr<DlgInstance>& instance);
    bool Holds(const DlgInstance* instance) const;
    // One unplayed-node search: the choices nodes entered, and for each place searched from (tree, node, child)
    // the greatest depth at which nothing unplayed was found there. A search answers the same from the same
    // place each time it is asked within one call, and a deeper one sees all a shallower one sees: a place is
    // never searched again to a depth that failed before.
    struct UnplayedSearch {
        std::set<DlgObjID, DlgObjIDLess> mVisited;
        std::map<std::tuple<const void*, uint64_t, uint64_t>, int32_t> mFailedDepths;
    };
    // Deeper searches than this are cut to it: a path through more choices nodes than this passes some again.
    static constexpr int32_t kMaxUnplayedSearchDepth = 1024;
    bool LeadsToUnplayed(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                         const DlgObjID& node, const DlgObjID& child, int32_t depth, bool skipVisited,
                         UnplayedSearch& search);

    // In order of ids; equal ids keep their order of arrival.
    std::vector<Ptr<DlgInstance>> mInstances;
    // How the walk left the first run of a snapshot: not yet looked at, polled and found to need a step, or
    // polled (still parked) with requests waiting.
    enum class FirstRun : uint8_t { eUnseen, eNeedsStep, eHasRequests };
    // The rest of a walk from the instance at `first`: a snapshot of the instances from there (room for their
    // count) is stepped and the runs that ended are removed; the walk is left counted.
    [[gnu::always_inline]] void StepSnapshot(DlgInstance** snapshot, size_t first, size_t count, FirstRun state);
    // Out of line: most frames every run only polls its parked node.
    [[gnu::noinline]] void StepFrom(size_t first, FirstRun state);
    // A step left requests: each one consumed is followed by another step, until none is left or consumed,
    // the run finishes, or the cap on passes ends it. True when the run ended. Out of line: most runs post
    // nothing in a frame.
    [[gnu::noinline]] bool ConsumeRequests(DlgInstance& instance);
    // The runs a walk ended, in the order they ended. Out of line: most frames end none.
    [[gnu::noinline]] void RemoveEnded(DlgInstance* const* begin, DlgInstance* const* end);
    // After the outermost walk, the instances it removed are let go; then the removals asked during it are made.
    [[gnu::noinline]] void FinishWalk();
    // The last walk's storage, kept so a frame's snapshot allocates nothing.
    std::vector<DlgInstance*> mWalkBuffer;
    // How many walks of this executor are on, and what they removed: kept alive until the outermost ends.
    int32_t mWalkDepth = 0;
    std::vector<Ptr<DlgInstance>> mRemovedDuringWalk;
};

inline void DlgExecutor::StepSnapshot(DlgInstance** snapshot, size_t first, size_t count, FirstRun state) {
    DlgInstance** const end = snapshot + count;
    for (size_t i = 0; i < count; ++i) snapshot[i] = mInstances[first + i].Get();
    // The runs that end are listed over the front of the snapshot, behind the walk.
    DlgInstance** ended = snapshot;
    for (DlgInstance** at = snapshot; at != end; ++at) {
        DlgInstance* instance = *at;
        bool step = state == FirstRun::eNeedsStep;
        if (state == FirstRun::eUnseen) {
            if (!instance->mbHeld) [[unlikely]]
                continue;
            if (PropertySet* props = instance->FindRuntimeProps(); props && IsPausedIn(*props)) [[unlikely]]
                continue;
            // A parked run is polled: most frames its node only tests its conditions.
            step = !instance->PollParkedNode();
        }
        state = FirstRun::eUnseen;
        if (step && instance->Update() == eDlgInstanceFinished) [[unlikely]] {
            *ended++ = instance;
            continue;
        }
        // Most runs post nothing in a frame.
        const DlgContextRequestList* requests = instance->GetRequests();
        if (requests && requests->GetHead()) [[unlikely]]
            if (ConsumeRequests(*instance)) *ended++ = instance;
    }
    if (ended != snapshot) [[unlikely]]
        RemoveEnded(snapshot, ended);
}

inline void DlgExecutor::Update() {
    // Polls run no Lua and touch no run: while the walk only polls, the instances stand as they stood when it
    // began and are read where they lie. The first run that needs more (a step, its requests) moves the walk
    // onto a snapshot of the runs from there: Lua run inside a step may start, stop or evaluate dialogs of this
    // executor. The snapshot's pointers hold no counts: instances removed while a walk is on are kept until the
    // outermost walk is over.
    const size_t count = mInstances.size();
    ++mWalkDepth;
    for (size_t i = 0; i < count; ++i) {
        DlgInstance* instance = mInstances[i].Get();
        if (!instance->mbHeld) [[unlikely]]
            continue;
        if (PropertySet* props = instance->FindRuntimeProps(); props && IsPausedIn(*props)) [[unlikely]]
            continue;
        if (!instance->PollParkedNode()) [[unlikely]] {
            StepFrom(i, FirstRun::eNeedsStep);
            break;
        }
        const DlgContextRequestList* requests = instance->GetRequests();
        if (requests && requests->GetHead()) [[unlikely]] {
            StepFrom(i, FirstRun::eHasRequests);
            break;
        }
    }
    --mWalkDepth;
    // Most frames remove nothing.
    if ((mWalkDepth == 0 && !mRemovedDuringWalk.empty()) || !mPendingRemovals.empty()) [[unlikely]]
        FinishWalk();
}
