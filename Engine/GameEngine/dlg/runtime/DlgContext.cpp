/*
 * Holds the state that the contexts of one dialog run have in common, in counted holders, so that
 * copying a context takes counts instead of copying data. Contexts count a shared block, and the
 * blocks count the run's scratch set and request list. A context that changes its tree, or adds a
 * visitor to a list others use, moves to a holder of its own and leaves the others as they were.
 * Requests stay sorted by priority and can be saved and restored. Execution counts lie outside the
 * run, in the dialog state set, and are reached through a one-entry cache.
 */
#include "GameEngine/dlg/runtime/DlgContext.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"

#include <utility>

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DlgExecutionCountMap)

namespace {
const Symbol kNodeCountRemainingKey("node_count_remaining");
const Symbol kExecutionCountMapKey("id_execution_count_map");
} // namespace

// ---- Requests ---------------------------------------------------------------------------------------------------

DlgContextRequest* DlgContextRequestList::Add(int32_t kind, int32_t priority) {
    auto* entry = new DlgContextRequest();
    entry->mKind = kind;
    entry->mPriority = priority;
    // Stops at the first entry of lower priority: adding a 3 to 5, 3, 3, 1 puts it just before the
    // 1.
    DlgContextRequest* before = mpHead;
    while (before && before->mPriority >= priority) before = before->mpNext;
    entry->mpNext = before;
    // No such entry means the new one goes last, behind the old tail; in an empty list that is
    // null too, and the entry becomes both head and tail.
    entry->mpPrev = before ? before->mpPrev : mpTail;
    (entry->mpPrev ? entry->mpPrev->mpNext : mpHead) = entry;
    (before ? before->mpPrev : mpTail) = entry;
    ++mCount;
    return entry;
}

void DlgContextRequestList::Clear() {
    while (DlgContextRequest* entry = mpHead) {
        // The head moves on before the delete, since the link cannot be read afterwards.
        mpHead = entry->mpNext;
        delete entry;
    }
    // The loop leaves only the head null. A stale tail would make the next Add link to a deleted
    // entry.
    mpTail = nullptr;
    mCount = 0;
}

// The entry must belong to this list, which is not checked: the head, tail and count changed here
// are this list's. Null is ignored.
void DlgContextRequestList::Remove(DlgContextRequest* entry) {
    if (!entry) return;
    (entry->mpPrev ? entry->mpPrev->mpNext : mpHead) = entry->mpNext;
    (entry->mpNext ? entry->mpNext->mpPrev : mpTail) = entry->mpPrev;
    delete entry;
    --mCount;
}

void DlgContextRequestList::CopyFrom(const DlgContextRequestList& other) {
    // Clear would otherwise delete the very entries about to be copied.
    if (&other == this) return;
    Clear();
    for (const DlgContextRequest* entry = other.mpHead; entry; entry = entry->mpNext) {
        // Appending in order keeps the order: an equal priority goes after its peers.
        DlgContextRequest* copy = Add(entry->mKind, entry->mPriority);
        copy->mPayload = entry->mPayload;
    }
}

// ---- Contexts -----------------------------------------------------------------------------------------------------

UID::Generator& DlgContext::GetFallbackGenerator() {
    static UID::Generator generator;
    return generator;
}

DlgContext::DlgContext() = default;

const Handle<Dlg> DlgContext::sNoDlg;

DlgContext::DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator, PropertySet* stateProps)
    : mMode(mode) {
    // Without a manager (the system not started) the runs still get distinct ids.
    UID::Generator* source = generator ? generator : static_cast<UID::Generator*>(DlgManager::Instance());
    miUniqueID = (source ? *source : GetFallbackGenerator()).GetNextId(true);
    mpStateProps = stateProps ? stateProps : DlgManager::GetStateProps();
    mpRun = new RunHolder();
    mpShared = new SharedBlock();
    // The run holder's first count passes to the block. The context's own mpRun is a plain copy
    // without a count, good only as long as the context holds the block.
    mpShared->mpRun = mpRun;
    if (dlg.GetHandleObjectInfo()) mpShared->mhDlg = dlg;
}

DlgContext::DlgContext(const DlgContext& parent, const Handle<Dlg>& dlg) : DlgContext(parent) {
    // The copy took over the parent's flag; cleared, it lets ApplyVisitorsOnce show this context
    // to the visitors.
    mbVisitorsApplied = false;
    // The same tree keeps the block shared with the parent.
    if (dlg.GetHandleObjectInfo() && dlg.GetHandleObjectInfo() != GetDlg().GetHandleObjectInfo()) SetOwnBlock(dlg);
}

// The reference count is not copied and starts at 0, since it counts the references to this object
// and not to its source.
DlgContext::DlgContext(const DlgContext& other)
    : UID::Owner(other), mpStateProps(other.mpStateProps), mMode(other.mMode),
      mbVisitorsApplied(other.mbVisitorsApplied) {
    ShareHolders(other);
}

DlgContext::~DlgContext() { ReleaseHolders(); }

void DlgContext::RebindContext(const DlgContext& parent, const Handle<Dlg>& dlg) {
    miUniqueID = parent.miUniqueID;
    mpStateProps = parent.mpStateProps;
    mMode = parent.mMode;
    mbVisitorsApplied = false;
    // Holders already shared with the parent keep their counts.
    if (mpRun != parent.mpRun || mpShared != parent.mpShared || mpVisitors != parent.mpVisitors) {
        // The parent has counts of its own, so releasing first cannot free what is shared next.
        ReleaseHolders();
        ShareHolders(parent);
    }
    if (dlg.GetHandleObjectInfo() && dlg.GetHandleObjectInfo() != GetDlg().GetHandleObjectInfo()) SetOwnBlock(dlg);
}

// An empty handle takes the tree away here, whereas the constructor from a parent and
// RebindContext read it as keeping the parent's tree.
void DlgContext::SetDlg(const Handle<Dlg>& dlg) {
    if (dlg.GetHandleObjectInfo() == GetDlg().GetHandleObjectInfo()) return;
    SetOwnBlock(dlg);
}

void DlgContext::SetOwnBlock(const Handle<Dlg>& dlg) {
    auto* block = new SharedBlock();
    block->mpRun = mpRun;
    // Each block holds one count on the run: a run whose contexts walk two trees has two blocks
    // and a count of 2.
    if (mpRun) mpRun->mCount.fetch_add(1, std::memory_order_relaxed);
    if (dlg.GetHandleObjectInfo()) block->mhDlg = dlg;
    // The old block goes last. Its release may give up a count on the run, which could be the
    // final one had the new block not taken its own.
    ReleaseBlock(std::exchange(mpShared, block));
}

void DlgContext::ReleaseBlock(SharedBlock* block) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
    if (!block || block->mCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (RunHolder* run = block->mpRun; run && run->mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Matches the increment in GetRuntimeProps, so AnyRuntimeProps turns false again once the
        // last run with a scratch set is gone.
        if (run->mpProps) sRunsWithProps.fetch_sub(1, std::memory_order_relaxed);
        delete run->mpProps;
        delete run->mpList;
        delete run;
    }
    delete block;
}

// Overwrites the three pointers without releasing them, so they must be empty or already released.
// The run gets no count here because the block holds it.
void DlgContext::ShareHolders(const DlgContext& other) {
    mpRun = other.mpRun;
    mpShared = other.mpShared;
    mpVisitors = other.mpVisitors;
    if (mpShared) mpShared->mCount.fetch_add(1, std::memory_order_relaxed);
    if (mpVisitors) mpVisitors->mCount.fetch_add(1, std::memory_order_relaxed);
}

void DlgContext::ReleaseVisitors(VisitorsHolder* holder) {
    if (!holder || holder->mCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (holder->mWalks > 0)
        holder->mbReleased = true;
    else
        delete holder;
}

void DlgContext::ReleaseHolders() {
    ReleaseBlock(std::exchange(mpShared, nullptr));
    ReleaseVisitors(mpVisitors);
    // The run may have been freed with the block, so the plain pointer must not outlive it.
    mpRun = nullptr;
    mpVisitors = nullptr;
}

// A bare context is no instance a visitor knows; the dialog, node and child instances override this.
void DlgContext::Accept(const Ptr<DlgContextVisitor>&) {}

void DlgContext::ApplyVisitors() {
    ApplyVisitorsBy(
        [](const Ptr<DlgContextVisitor>& visitor, const void* self) {
            // The address was passed as a DlgContext pointer and has to be cast back to that same
            // type before the virtual call.
            static_cast<DlgContext*>(const_cast<void*>(self))->Accept(visitor);
        },
        this);
}

DlgContext::VisitorList::VisitorList() = default;

DlgContext::VisitorList::VisitorList(const VisitorList& other) = default;

// Left to themselves, members and array elements are destroyed in reverse, so the pointers are
// emptied first, from the front.
DlgContext::VisitorList::~VisitorList() {
    for (Ptr<DlgContextVisitor>& visitor : mFirst) visitor = nullptr;
    for (Ptr<DlgContextVisitor>& visitor : mMore) visitor = nullptr;
}

// The third visitor is the first in mMore: operator[] turns index 2 into 2 - 2 = 0.
void DlgContext::VisitorList::Push(const Ptr<DlgContextVisitor>& visitor) {
    if (mCount < kInPlace)
        mFirst[mCount] = visitor;
    else
        mMore.push_back(visitor);
    ++mCount;
}

void DlgContext::ApplyVisitorsBy(void (*visit)(const Ptr<DlgContextVisitor>&, const void*), const void* arg) {
    // Kept in a local because a visit may add a visitor and so point mpVisitors at another holder.
    VisitorsHolder* holder = mpVisitors;
    if (!holder) {
        // Having no visitors counts as applied too: one added later is not shown this context by
        // ApplyVisitorsOnce.
        mbVisitorsApplied = true;
        return;
    }
    // Marked while the visits run, so a visitor added by a visit goes to a list of this context's own (it sees
    // later contexts), the list walked here never changes and outlives the walk.
    ++holder->mWalks;
    const VisitorList& list = holder->mList;
    for (int32_t i = 0; i < list.GetSize(); ++i) visit(list[i], arg);
    // Walks can nest, so only the outermost one, which brings the mark back to 0, may delete a
    // list released meanwhile.
    if (--holder->mWalks == 0 && holder->mbReleased) delete holder;
    mbVisitorsApplied = true;
}

void DlgContext::ApplyVisitorsOnce() {
    if (!mbVisitorsApplied) ApplyVisitors();
}

void DlgContext::AddVisitor(Ptr<DlgContextVisitor>& out, const DlgContextVisitorFactory& factory) {
    factory.Create(out);
    // The factory may leave nothing in out; the list then stays as it is.
    if (!out) return;
    if (!mpVisitors) {
        mpVisitors = new VisitorsHolder();
    } else {
        // A visitor already in the list is not added again, so it sees a context once per walk.
        for (int32_t i = 0; i < mpVisitors->mList.GetSize(); ++i)
            if (mpVisitors->mList[i] == out) return;
        if (mpVisitors->mCount.load(std::memory_order_acquire) > 1 || mpVisitors->mWalks > 0) {
            // Shared or being walked: the others and the walk keep the list as it is.
            auto* own = new VisitorsHolder{.mList = mpVisitors->mList};
            // During a walk this may give up the last count; the holder is then only marked, and
            // the walk deletes it.
            ReleaseVisitors(std::exchange(mpVisitors, own));
        }
    }
    // By now the list belongs to this context alone and is not being walked.
    mpVisitors->mList.Push(out);
}

PropertySet* DlgContext::GetRuntimeProps() {
    if (!mpRun) return nullptr;
    if (!mpRun->mpProps) {
        mpRun->mpProps = new PropertySet();
        if (mpRun->mpProps) sRunsWithProps.fetch_add(1, std::memory_order_relaxed);
    }
    return mpRun->mpProps;
}

void DlgContext::SetNodeCountRemaining(int32_t count) {
    if (PropertySet* props = GetRuntimeProps()) props->SetKeyValue(kNodeCountRemainingKey, count, true);
}

int32_t DlgContext::GetNodeCountRemaining() {
    // Read directly rather than through GetRuntimeProps, so that asking for the count makes no
    // scratch set.
    PropertySet* props = mpRun ? mpRun->mpProps : nullptr;
    if (!props) return kUnlimitedNodes;
    RunHolder& run = *mpRun;
    // A key that was not found is remembered as well, as a null mpCount, so a run without a limit
    // searches again only after the layout changes.
    if (run.mpCountProps != props || run.mCountStamp != props->GetLayoutStamp()) {
        run.mpCount = props->GetKeyValuePtr<int32_t>(kNodeCountRemainingKey, false);
        run.mpCountProps = props;
        run.mCountStamp = props->GetLayoutStamp();
    }
    return run.mpCount ? *run.mpCount : kUnlimitedNodes;
}

// A count of 3 is stored and returned as 2. Nothing stops it at zero: 0 becomes -1.
int32_t DlgContext::DecrementNodeCountRemaining() {
    const int32_t count = GetNodeCountRemaining();
    if (count == kUnlimitedNodes) return count;
    SetNodeCountRemaining(count - 1);
    return count - 1;
}

DlgContextRequest* DlgContext::AddRequest(int32_t kind, int32_t priority) {
    if (!mpRun) return nullptr;
    if (!mpRun->mpList) mpRun->mpList = new DlgContextRequestList();
    return mpRun->mpList->Add(kind, priority);
}

// Only the head decides: a hold of priority 5 behind a jump of priority 10 does not hold the run
// yet.
bool DlgContext::IsHeld() const {
    const DlgContextRequestList* list = GetRequests();
    return list && list->GetHead() && list->GetHead()->mKind == eDlgRequestHold;
}

// The caller owns the snapshot and gives it back through DeleteRequestSnapshot.
DlgContextRequestSnapshot* DlgContext::SaveRequests() const {
    auto* snapshot = new DlgContextRequestSnapshot();
    SaveRequests(*snapshot);
    return snapshot;
}

void DlgContext::SaveRequests(DlgContextRequestSnapshot& out) const {
    // The caller's snapshot may have been used before, so its old contents go first.
    out.mbHadList = false;
    out.mList.Clear();
    if (const DlgContextRequestList* list = GetRequests()) {
        out.mbHadList = true;
        out.mList.CopyFrom(*list);
    }
}

// The snapshot is copied and can be restored again. Pointers to the run's earlier requests are no
// longer good afterwards, since its entries are deleted and made anew.
void DlgContext::RestoreRequests(const DlgContextRequestSnapshot& snapshot) {
    if (!mpRun) return;
    if (!snapshot.mbHadList) {
        // The list is emptied but not deleted, so a pointer from GetRequests stays good.
        if (mpRun->mpList) mpRun->mpList->Clear();
        return;
    }
    if (!mpRun->mpList) mpRun->mpList = new DlgContextRequestList();
    mpRun->mpList->CopyFrom(snapshot.mList);
}

void DlgContext::DeleteRequestSnapshot(DlgContextRequestSnapshot* snapshot) { delete snapshot; }

namespace {
// The map last found and the set it was found in. Its value lies in a block of its own, so it stays where it
// is until the set's layout stamp moves (a key made, removed or replaced, a load). Main thread only.
struct ExecutionCountLookup {
    const PropertySet* mpState = nullptr;
    uint64_t mStamp = 0;
    DlgExecutionCountMap* mpMap = nullptr;
};
ExecutionCountLookup gExecutionCountLookup;
} // namespace

DlgExecutionCountMap* DlgContext::GetExecutionCountMap() {
    if (!mpStateProps) return nullptr;
    ExecutionCountLookup& last = gExecutionCountLookup;
    if (last.mpState == mpStateProps && last.mStamp == mpStateProps->GetLayoutStamp()) [[likely]]
        return last.mpMap;
    // Every node a run passes counts here: the set's own key is read without a walk of its parents.
    static MetaClassDescription* const type = TypeDescriptionOf<DlgExecutionCountMap>();
    DlgExecutionCountMap* map = nullptr;
    if (PropertySet::KeyInfo* own = mpStateProps->FindKeyInfo(kExecutionCountMapKey, 0))
        if (own->GetType() == type && own->GetValue()) map = static_cast<DlgExecutionCountMap*>(own->GetValue());
    if (!map) {
        mpStateProps->SetKeyValue(kExecutionCountMapKey, DlgExecutionCountMap(), true);
        // The value handed over above was a temporary, so the map to use has to be fetched from
        // the set.
        map = mpStateProps->GetKeyValuePtr<DlgExecutionCountMap>(kExecutionCountMapKey, false);
    }
    // Only the set's own key is remembered; a map found anywhere else is looked for again next time.
    PropertySet::KeyInfo* own = map ? mpStateProps->FindKeyInfo(kExecutionCountMapKey, 0) : nullptr;
    if (own && own->GetValue() == map)
        last = {mpStateProps, mpStateProps->GetLayoutStamp(), map};
    else
        last = {};
    return map;
}

void DlgContext::IncrementExecutionCount(const DlgObjID& id) {
    if (DlgExecutionCountMap* map = GetExecutionCountMap()) ++(*map)[id];
}

// Asking may make the empty map in the state set, but adds no entry for the id. An id never
// counted answers 0.
int32_t DlgContext::GetExecutionCount(const DlgObjID& id) {
    DlgExecutionCountMap* map = mpStateProps ? GetExecutionCountMap() : nullptr;
    if (!map) return 0;
    auto it = map->find(id);
    return it == map->end() ? 0 : it->second;
}

// Removes the entry altogether, so the id reads as 0 again.
void DlgContext::ClearExecutionCount(const DlgObjID& id) {
    if (DlgExecutionCountMap* map = GetExecutionCountMap()) map->erase(id);
}
