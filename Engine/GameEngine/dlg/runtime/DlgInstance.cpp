#include "GameEngine/core/Console.h"
#include "GameEngine/core/EventRecorder.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"

#include <algorithm>

namespace {
const Symbol kJumpToNodeIDKey(kDlgJumpNodeIDKey);
const Symbol kJumpToNodeDlgKey(kDlgJumpNodeDlgKey);
const Symbol kPendingNodesKey(kDlgJumpPendingNodesKey);
} // namespace

namespace {
// "node_count_remaining": absent allows every start; present, the lowered value must stay 0 or more.
bool AllowNodeStart(DlgContext& context) {
    const int32_t left = context.DecrementNodeCountRemaining();
    return left == DlgContext::kUnlimitedNodes || left >= 0;
}
} // namespace

Ptr<DlgInstance> DlgNodeInstance::GetNestedInstance() { return nullptr; }

namespace {
// Updates of runs nested inside one another on this thread: a structured node steps its chains' runs inside
// its own update, whether it started them in this very step or on an earlier frame. Once the cap is met
// every nested start is refused until the outermost update returns: a node with several chains back to itself
// (a Parallel) would otherwise branch again at every level on the way out.
thread_local int32_t tNestedUpdates = 0;
thread_local bool tNestedRunsRefused = false;
thread_local int32_t tLiveNestedRuns = 0;
thread_local bool tLiveCapTold = false;
} // namespace

bool DlgInstance::RefusesNestedRun(bool& first) {
    first = false;
    if (tNestedRunsRefused) return true;
    if (tNestedUpdates >= DlgExecutor::kMaxNestedRuns) {
        tNestedRunsRefused = first = true;
        return true;
    }
    if (tLiveNestedRuns < DlgExecutor::kMaxLiveNestedRuns) return false;
    // Told once while the runs that met the cap last: they end over the frames that follow.
    tNestedRunsRefused = true;
    first = !tLiveCapTold;
    tLiveCapTold = true;
    return true;
}

void DlgInstance::NoteStartedInsideARun() {
    if (mbCountedAsNested || tNestedUpdates == 0) return;
    mbCountedAsNested = true;
    ++tLiveNestedRuns;
}

int32_t DlgInstance::LiveNestedRuns() { return tLiveNestedRuns; }

DlgInstance::DlgInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& replacement, const DlgObjID& startNode)
    : DlgContext(*context, replacement) {
    // The instance carries on its context's visits: the run's visitors see the instance once.
    mbVisitorsApplied = false;
    if (Dlg* dlg = GetDlg().GetObject())
        if (DlgNode* node = dlg->FindNode(startNode)) mpStartNode = WeakPtr<DlgNode>(node);
}

DlgInstance::~DlgInstance() {
    if (mbCountedAsNested && --tLiveNestedRuns == 0) tLiveCapTold = false;
    mpCurrentNodeInstance = nullptr;
    mpReleasedNode = nullptr;
    mReleasedNodes.clear();
    mpSpareNodeInstance = nullptr;
}

void DlgInstance::ReleaseHeldNode(Ptr<DlgNodeInstance>&& node) {
    // ReleaseNode fills the slot first: while stepping, the later nodes wait in order behind it.
    if (mStepDepth > 0)
        mReleasedNodes.push_back(std::move(node));
    else
        node = nullptr;
}

void DlgInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) visitor->VisitDlgInstance(Ptr<DlgContext>(this));
}

void DlgInstance::Start() {
    if (DlgNode* node = mpStartNode.Get())
        if (AllowNodeStart(*this)) {
            ReleaseNode(std::move(mpCurrentNodeInstance));
            mpCurrentNodeInstance = MakeNodeInstance(node, Handle<Dlg>());
        }
    mpStartNode = WeakPtr<DlgNode>();
    if (!mpCurrentNodeInstance) RunPendingNode();
}

int32_t DlgInstance::Update() {
    ++mStepDepth;
    ++tNestedUpdates;
    const int32_t state = StepNodes();
    if (--tNestedUpdates == 0) tNestedRunsRefused = false;
    if (--mStepDepth == 0 &&
        (mpReleasedNode || !mReleasedNodes.empty() || mpSteppingSelf || mpSpareNodeInstance)) {
        // Moved out first: a released node's destructor may reach this run again. They go in the order they
        // were let go, the spare after them; the run's own reference goes last (the caller holds the run, yet
        // nothing here is touched after it).
        Ptr<DlgContext> self = std::move(mpSteppingSelf);
        Ptr<DlgNodeInstance> first = std::move(mpReleasedNode);
        std::vector<Ptr<DlgNodeInstance>> released;
        released.swap(mReleasedNodes);
        Ptr<DlgNodeInstance> spare = std::move(mpSpareNodeInstance);
        first = nullptr;
        released.clear();
        spare = nullptr;
        if (mReleasedNodes.empty()) released.swap(mReleasedNodes);
    }
    return state;
}

Ptr<DlgNodeInstance> DlgInstance::MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg) {
    if (mStepDepth == 0) return CreateDlgNodeInstance(node, Ptr<DlgContext>(this), dlg);
    if (!mpSteppingSelf) mpSteppingSelf = this;
    if (mpSpareNodeInstance && node && node->ReuseInstance(*mpSpareNodeInstance, mpSteppingSelf, dlg)) {
        Ptr<DlgNodeInstance> made = std::move(mpSpareNodeInstance);
        // The walk's note of a tested instance was about the one this was before.
        if (mpVisibleNodeInstance == made.Get()) mpVisibleNodeInstance = nullptr;
        made->Init();
        return made;
    }
    return CreateDlgNodeInstance(node, mpSteppingSelf, dlg);
}

// In line in the step, its only caller, which runs it at every node it passes.
inline void DlgInstance::LetGoOfReleasedNodes() {
    if (!mpSpareNodeInstance) {
        Ptr<DlgNodeInstance>& last = mReleasedNodes.empty() ? mpReleasedNode : mReleasedNodes.back();
        // Held by nothing else and never pointed at weakly: no one can tell it from a new instance.
        if (last && last->mRefCount.load(std::memory_order_acquire) == 1 && !last->GetWeakPointerSlot())
            mpSpareNodeInstance = std::move(last);
    }
    mpReleasedNode = nullptr;
    if (!mReleasedNodes.empty()) mReleasedNodes.clear();
}

namespace {
int32_t DlgNodeCountOf(const Handle<Dlg>& dlg) {
    const Dlg* tree = dlg.GetObject();
    return tree ? tree->GetNumNodes() : 0;
}
} // namespace

int32_t DlgInstance::StepNodes() {
    ApplyVisitorsOnce();
    // A chain that passes more nodes than its dialog holds without yielding loops (a node linked to itself,
    // two nodes linked to each other): the run ends there rather than hold the frame for good.
    const int32_t ownNodes = DlgNodeCountOf(GetDlg());
    int32_t begun = 0;
    // The caller holds this instance (an executor's walk, a start or a dry run), and nodes let go while it
    // steps are kept until it is over: the current node is borrowed, no count is taken.
    while (DlgNodeInstance* current = mpCurrentNodeInstance.Get()) {
        if (mStepDepth == 1 && (mpReleasedNode || !mReleasedNodes.empty())) LetGoOfReleasedNodes();
        const bool fresh = current->mState == eDlgNodeNotStarted;
        if (fresh) {
            DlgNode* node = current->mpNode.Get();
            // The node's own tree is asked only once the run's is passed: most nodes are of the run's tree.
            if (++begun > ownNodes && begun > DlgNodeCountOf(current->GetDlg())) {
                EndLoopingChain(node);
                break;
            }
            // A node the walk to the next one has just found visible is not tested twice.
            const bool tested = mpVisibleNodeInstance == current;
            mpVisibleNodeInstance = nullptr;
            if (!tested && !current->IsVisible(node, this)) {
                if (mbStopAfterNodeCompletes) break;
                AdvanceToNextNode();
                continue;
            }
            // Found visible: the node's own update need not test it again before showing it to the visitors,
            // who get the run's own pointer to it (Lua of the test may have made another node current).
            current->ApplyVisitorsOnceAs(mpCurrentNodeInstance);
        }
        // A node a real run starts is told to the event log, in a frame around its first update.
        const bool logged = fresh && mMode == eDlgContextRun && current->mpNode.Get();
        if (logged) {
            static const Symbol kExecutingKey("Executing Dialog Node");
            EventRecorder& recorder = EventRecorder::Get();
            recorder.BeginFrame("DlgInstance", 168);
            recorder.AddEventValue(kExecutingKey, current->mpNode.Get()->mDlgObjID.mID, 10, 0);
        }
        if (fresh) current->CallNodeBeginCallback();
        const int32_t state = current->Update();
        if (logged) EventRecorder::Get().EndFrame();
        // Lua run by the node may have stopped or replaced it: only the node still current moves the run.
        if (mpCurrentNodeInstance.Get() != current) continue;
        if (state == eDlgNodeRunning) {
            mRunState = eDlgInstanceRunning;
            return eDlgInstanceRunning;
        }
        if (state == eDlgNodeComplete) {
            current->CallNodeEndCallback();
            if (mpCurrentNodeInstance.Get() != current) continue;
            if (mbStopAfterNodeCompletes) break;
            AdvanceToNextNode();
            continue;
        }
        // Stopped, or an answer no node should give: dropped either way, so the loop cannot spin.
        DropCurrentNode();
    }
    if (mbStopAfterNodeCompletes) {
        AddRequest(eDlgRequestStop, 1000);
        mbStopAfterNodeCompletes = false;
        mRunState = eDlgInstanceStopping;
        DropCurrentNode();
        return eDlgInstanceStopping;
    }
    mRunState = eDlgInstanceFinished;
    if (mbNotifyOnFinish) CallEndCallbacks();
    return eDlgInstanceFinished;
}

void DlgInstance::EndLoopingChain(const DlgNode* node) {
    // Dry runs stay quiet: they are asked again every frame; the real run reports the same loop.
    if (mMode == eDlgContextRun) {
        const Dlg* tree = mpCurrentNodeInstance->GetDlg().GetObject();
        ConsoleMessage(0, "Dlg System", "%s: the chain loops back to node %s without waiting; the run ends",
                       tree ? tree->mName.c_str() : GetDlg().GetObjectName().ToNameText(),
                       node ? node->mName.ToNameText() : "(gone)");
    }
    DropCurrentNode();
    mPendingNodes.clear();
    mbStopAfterNodeCompletes = false;
}

void DlgInstance::CallEndCallbacks() {
    int32_t id = miUniqueID;
    mEndCallbacks.CallInt32(&id);
}

bool DlgInstance::ProcessRequest(uint32_t runFlags) {
    DlgContextRequestList* requests = GetRequests();
    DlgContextRequest* front = requests ? requests->GetHead() : nullptr;
    if (!front) return false;
    const auto removeFront = [&] {
        // The list may have changed under a jump's Stop: remove the entry itself when it is still held.
        for (DlgContextRequest* r = requests->GetHead(); r; r = r->mpNext)
            if (r == front) {
                requests->Remove(front);
                return;
            }
    };
    if ((front->mKind == eDlgRequestStop && (runFlags & eDlgRunStops)) ||
        (front->mKind == eDlgRequestDrop && (runFlags & eDlgRunDrops))) {
        DropCurrentNode();
        removeFront();
        return true;
    }
    if (front->mKind == eDlgRequestJump && (runFlags & eDlgRunJumps)) {
        DlgObjID target = DlgObjID::NoID;
        Handle<Dlg> dlg;
        if (const DlgObjID* id = front->mPayload.GetKeyValuePtr<DlgObjID>(kJumpToNodeIDKey, true)) target = *id;
        if (const Handle<Dlg>* h = front->mPayload.GetKeyValuePtr<Handle<Dlg>>(kJumpToNodeDlgKey, true)) dlg = *h;
        DCArray<DlgStructs::DlgObjIDAndDlg> pending;
        using PendingNodes = DCArray<DlgStructs::DlgObjIDAndDlg>;
        const PendingNodes* found = front->mPayload.GetKeyValuePtr<PendingNodes>(kPendingNodesKey, true);
        if (found) pending = *found;
        removeFront();
        JumpToNode(dlg, target, found ? &pending : nullptr);
        return true;
    }
    return false;
}

void DlgInstance::AdvanceToNextNode() {
    // Held here until the next node is found: its tree is the one walked.
    Ptr<DlgNodeInstance> left = std::move(mpCurrentNodeInstance);
    DlgNodeInstance* current = left.Get();
    DlgNode* node = current ? current->mpNode.Get() : nullptr;
    const Handle<Dlg>& dlg = current ? current->GetDlg() : GetDlg();
    if (current && node && mMode == eDlgContextRun) current->MarkDiedOff(node, current);
    if (node && !IsHeld()) {
        Dlg* tree = dlg.GetObject();
        // A chain is never longer than its dialog: a cycle of invisible nodes ends the walk.
        int32_t steps = tree ? tree->GetNumNodes() : 0;
        DlgNode* at = node;
        while (tree && steps-- > 0) {
            DlgNode* next = tree->FindNextNode(*at);
            if (!next || !AllowNodeStart(*this)) break;
            Ptr<DlgNodeInstance> made = MakeNodeInstance(next, dlg);
            if (made && made->IsVisible(next, made.Get())) {
                // Lua of the visibility test may have made a node current: it is let go for the one found.
                ReleaseNode(std::move(mpCurrentNodeInstance));
                mpVisibleNodeInstance = made.Get();
                mpCurrentNodeInstance = std::move(made);
                break;
            }
            at = next;
        }
    }
    ReleaseNode(std::move(left));
    if (!mpCurrentNodeInstance) RunPendingNode();
}

void DlgInstance::RunPendingNode() {
    ReleaseNode(std::move(mpCurrentNodeInstance));
    if (mPendingNodes.empty()) return;
    DlgStructs::DlgObjIDAndDlg entry = mPendingNodes.front();
    mPendingNodes.erase(mPendingNodes.begin());
    Dlg* tree = entry.mhDlg.GetObject();
    DlgNode* node = tree ? tree->FindNode(entry.mID) : nullptr;
    if (node && AllowNodeStart(*this))
        mpCurrentNodeInstance = MakeNodeInstance(node, entry.mhDlg);
}

void DlgInstance::JumpToNode(const Handle<Dlg>& dlg, const DlgObjID& target,
                             const DCArray<DlgStructs::DlgObjIDAndDlg>* pending) {
    CancelCurrentNode();
    mpVisibleNodeInstance = nullptr;
    Dlg* tree = dlg.GetObject();
    DlgNode* node = tree ? tree->FindNode(target) : nullptr;
    if (node && AllowNodeStart(*this)) {
        ReleaseNode(std::move(mpCurrentNodeInstance));
        mpCurrentNodeInstance = MakeNodeInstance(node, dlg);
    }
    mPendingNodes.clear();
    if (pending)
        for (const DlgStructs::DlgObjIDAndDlg& entry : *pending) mPendingNodes.push_back(entry);
}

Ptr<DlgInstance> DlgInstance::GetInnermostInstance() {
    Ptr<DlgInstance> at(this);
    // Nested runs are few; the bound only guards a node that would name its own run.
    for (int32_t depth = 0; depth < DlgExecutor::kMaxNestedRuns; ++depth) {
        Ptr<DlgInstance> nested = at->mpCurrentNodeInstance ? at->mpCurrentNodeInstance->GetNestedInstance() : nullptr;
        if (!nested || nested == at) break;
        at = nested;
    }
    return at;
}

void DlgInstance::StopAfterNodeCompletes(bool notify) {
    Ptr<DlgInstance> inner = GetInnermostInstance();
    inner->mbStopAfterNodeCompletes = true;
    inner->mbNotifyOnFinish = notify;
}

void DlgInstance::CancelCurrentNode() {
    Ptr<DlgNodeInstance> current = std::move(mpCurrentNodeInstance);
    if (current) current->Stop();
    ReleaseNode(std::move(current));
}

void DlgInstance::DropCurrentNode() { ReleaseNode(std::move(mpCurrentNodeInstance)); }

Ptr<DlgNodeInstance> DlgInstance::GetCurrentNodeInstance() const { return mpCurrentNodeInstance; }

void DlgInstance::PauseCurrentNode() {
    if (Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) current->Pause();
}

void DlgInstance::ResumeCurrentNode() {
    if (Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) current->Resume();
}
