#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"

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

DlgInstance::DlgInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& replacement, const DlgObjID& startNode)
    : DlgContext(*context, replacement) {
    // The instance carries on its context's visits: the run's visitors see the instance once.
    mbVisitorsApplied = false;
    if (Dlg* dlg = GetDlg().GetObject())
        if (DlgNode* node = dlg->FindNode(startNode)) mpStartNode = WeakPtr<DlgNode>(node);
}

DlgInstance::~DlgInstance() { mpCurrentNodeInstance = nullptr; }

void DlgInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) visitor->VisitDlgInstance(Ptr<DlgContext>(this));
}

void DlgInstance::Start() {
    if (DlgNode* node = mpStartNode.Get())
        if (AllowNodeStart(*this))
            mpCurrentNodeInstance = CreateDlgNodeInstance(node, Ptr<DlgContext>(this), Handle<Dlg>());
    mpStartNode = WeakPtr<DlgNode>();
    if (!mpCurrentNodeInstance) RunPendingNode();
}

int32_t DlgInstance::Update() {
    ApplyVisitorsOnce();
    // The caller holds this instance (an executor's walk, a start or a dry run): no count of its own is taken.
    while (Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) {
        const bool fresh = current->mState == eDlgNodeNotStarted;
        if (fresh) {
            DlgNode* node = current->mpNode.Get();
            // A node the walk to the next one has just found visible is not tested twice.
            const bool tested = mpVisibleNodeInstance == current.Get();
            mpVisibleNodeInstance = nullptr;
            if (!tested && !current->IsVisible(node, Ptr<DlgContext>(this))) {
                if (mbStopAfterNodeCompletes) break;
                AdvanceToNextNode();
                continue;
            }
            // Found visible: the node's own update need not test it again before showing it to the visitors.
            current->ApplyVisitorsOnce();
            current->CallNodeBeginCallback();
        }
        const int32_t state = current->Update();
        // Lua run by the node may have stopped or replaced it: only the node still current moves the run.
        if (mpCurrentNodeInstance != current) continue;
        if (state == eDlgNodeRunning) {
            mRunState = eDlgInstanceRunning;
            return eDlgInstanceRunning;
        }
        if (state == eDlgNodeComplete) {
            current->CallNodeEndCallback();
            if (mpCurrentNodeInstance != current) continue;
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
    Ptr<DlgNodeInstance> current = mpCurrentNodeInstance;
    DlgNode* node = current ? current->mpNode.Get() : nullptr;
    Handle<Dlg> dlg = current ? current->GetDlg() : GetDlg();
    if (current && node && mMode == eDlgContextRun) current->MarkDiedOff(node, Ptr<DlgContext>(current.Get()));
    mpCurrentNodeInstance = nullptr;
    if (node && !IsHeld()) {
        Dlg* tree = dlg.GetObject();
        // A chain is never longer than its dialog: a cycle of invisible nodes ends the walk.
        int32_t steps = tree ? tree->GetNumNodes() : 0;
        DlgNode* at = node;
        while (tree && steps-- > 0) {
            DlgNode* next = tree->FindNode(at->mNext.mDlgObjID);
            if (!next || !AllowNodeStart(*this)) break;
            Ptr<DlgNodeInstance> made = CreateDlgNodeInstance(next, Ptr<DlgContext>(this), dlg);
            if (made && made->IsVisible(next, Ptr<DlgContext>(made.Get()))) {
                mpCurrentNodeInstance = made;
                mpVisibleNodeInstance = made.Get();
                break;
            }
            at = next;
        }
    }
    if (!mpCurrentNodeInstance) RunPendingNode();
}

void DlgInstance::RunPendingNode() {
    mpCurrentNodeInstance = nullptr;
    if (mPendingNodes.empty()) return;
    DlgStructs::DlgObjIDAndDlg entry = mPendingNodes.front();
    mPendingNodes.pop_front();
    Dlg* tree = entry.mhDlg.GetObject();
    DlgNode* node = tree ? tree->FindNode(entry.mID) : nullptr;
    if (node && AllowNodeStart(*this))
        mpCurrentNodeInstance = CreateDlgNodeInstance(node, Ptr<DlgContext>(this), entry.mhDlg);
}

void DlgInstance::JumpToNode(const Handle<Dlg>& dlg, const DlgObjID& target,
                             const DCArray<DlgStructs::DlgObjIDAndDlg>* pending) {
    CancelCurrentNode();
    mpVisibleNodeInstance = nullptr;
    Dlg* tree = dlg.GetObject();
    DlgNode* node = tree ? tree->FindNode(target) : nullptr;
    if (node && AllowNodeStart(*this)) mpCurrentNodeInstance = CreateDlgNodeInstance(node, Ptr<DlgContext>(this), dlg);
    mPendingNodes.clear();
    if (pending)
        for (const DlgStructs::DlgObjIDAndDlg& entry : *pending) mPendingNodes.push_back(entry);
}

Ptr<DlgInstance> DlgInstance::GetInnermostInstance() {
    Ptr<DlgInstance> at(this);
    // Nested runs are few; the bound only guards a node that would name its own run.
    for (int depth = 0; depth < 64; ++depth) {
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
    if (Ptr<DlgNodeInstance> current = std::move(mpCurrentNodeInstance)) current->Stop();
}

void DlgInstance::DropCurrentNode() { mpCurrentNodeInstance = nullptr; }

Ptr<DlgNodeInstance> DlgInstance::GetCurrentNodeInstance() const { return mpCurrentNodeInstance; }

void DlgInstance::PauseCurrentNode() {
    if (Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) current->Pause();
}

void DlgInstance::ResumeCurrentNode() {
    if (Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) current->Resume();
}
