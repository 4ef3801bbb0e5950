#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/UID.h"

class DlgContextVisitor;
class DlgContextVisitorFactory;

// How a run is meant: really run, or only evaluated (a dry run that changes no state, or one that still
// counts visits).
enum DlgContextMode : int32_t {
    eDlgContextRun = 1,
    eDlgContextEvaluate = 2,
    eDlgContextEvaluateCountVisits = 3,
};

// The request kinds a run's instance consumes.
enum DlgContextRequestKind : int32_t {
    eDlgRequestJump = 1,
    eDlgRequestDrop = 2,
    eDlgRequestStop = 3,
    eDlgRequestHold = 4,
};

// The payload keys of a jump request: the target node, its dialog and the nodes to run after it.
inline constexpr const char kDlgJumpNodeIDKey[] = "jump to node id";
inline constexpr const char kDlgJumpNodeDlgKey[] = "jump to node dlg";
inline constexpr const char kDlgJumpPendingNodesKey[] = "pending nodes post jump";

template <>
struct MetaTypeName<DlgObjIDLess> {
    static constexpr auto kName = MetaName("DlgObjIDLess");
};

// The execution count of every node and child, kept in the dialog state.
using DlgExecutionCountMap = Map<DlgObjID, int, DlgObjIDLess>;

struct DlgContextRequest {
    DlgContextRequest* mpPrev = nullptr;
    DlgContextRequest* mpNext = nullptr;
    int32_t mKind = 0;
    int32_t mPriority = 0;
    PropertySet mPayload;
};

// A run's requests, highest priority first; equal priorities keep their order of arrival.
class DlgContextRequestList {
public:
    DlgContextRequestList() = default;
    DlgContextRequestList(const DlgContextRequestList&) = delete;
    DlgContextRequestList& operator=(const DlgContextRequestList&) = delete;
    ~DlgContextRequestList() { Clear(); }

    DlgContextRequest* Add(int32_t kind, int32_t priority);
    void Clear();
    // Unlinks and deletes an entry of this list.
    void Remove(DlgContextRequest* entry);
    // Becomes a copy of the other list, entry by entry (payloads copied).
    void CopyFrom(const DlgContextRequestList& other);
    int32_t GetCount() const { return mCount; }
    DlgContextRequest* GetHead() const { return mpHead; }

private:
    int32_t mCount = 0;
    DlgContextRequest* mpHead = nullptr;
    DlgContextRequest* mpTail = nullptr;
};

// What SaveRequests keeps for RestoreRequests.
struct DlgContextRequestSnapshot {
    bool mbHadList = false;
    DlgContextRequestList mList;
};

// One run of a dialog tree: its id, the tree (locked while held), how the run is meant, and what every object
// of the run shares: the persistent dialog state, a scratch property set and the request list. Instances,
// node and child instances are contexts made from their owner's, so a whole run answers to one id.
//
// Main thread only; the counts are atomic.
class DlgContext : public UID::Owner {
public:
    // Inline: a run's every node and visit takes and drops references.
    static void RefCountHook(DlgContext* context, int delta) {
        if (context->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete context;
    }

    // No id, no holders, no tree: reads answer their defaults, writes do nothing.
    DlgContext();
    // A new run: the id from the generator (the manager's when none is given, or one process-wide generator
    // while there is no manager); the state from the given set, else the cached "all_dlg_state.prop".
    DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator = nullptr,
               PropertySet* stateProps = nullptr);
    // A context of the parent's run; a non-empty handle replaces the parent's tree. The parent's visitors
    // will see the new context once.
    DlgContext(const DlgContext& parent, const Handle<Dlg>& dlg);
    DlgContext(const DlgContext& other);
    DlgContext& operator=(const DlgContext&) = delete;
    ~DlgContext() override;

    // Calls the visitor's operation for this object's class.
    virtual void Accept(const Ptr<DlgContextVisitor>& visitor);

    // A context of another tree gets a block of its own; the contexts sharing the old one keep their tree.
    void SetDlg(const Handle<Dlg>& dlg);
    const Handle<Dlg>& GetDlg() const { return mpShared ? mpShared->mhDlg : sNoDlg; }

    // ---- Visitors ---------------------------------------------------------------------------------------------
    void ApplyVisitors();
    void ApplyVisitorsOnce();
    void AddVisitor(Ptr<DlgContextVisitor>& out, const DlgContextVisitorFactory& factory);
    int32_t GetNumVisitors() const { return mpVisitors ? mpVisitors->mList.GetSize() : 0; }

    // ---- The run's scratch values -----------------------------------------------------------------------------
    // Made on first use; null for a context without holders.
    PropertySet* GetRuntimeProps();
    // The set when one was made; never makes it.
    PropertySet* FindRuntimeProps() const { return mpRun ? mpRun->mpProps : nullptr; }
    // False while no run has a scratch set: a frame's walks need not look for one.
    static bool AnyRuntimeProps() { return sRunsWithProps.load(std::memory_order_relaxed) != 0; }
    void SetNodeCountRemaining(int32_t count);
    // -999 (unlimited) when unset.
    int32_t GetNodeCountRemaining();
    // The count minus one, stored; -999 stays -999.
    int32_t DecrementNodeCountRemaining();
    static constexpr int32_t kUnlimitedNodes = -999;

    // ---- Requests ---------------------------------------------------------------------------------------------
    // Null without holders.
    DlgContextRequest* AddRequest(int32_t kind, int32_t priority);
    DlgContextRequestList* GetRequests() const { return mpRun ? mpRun->mpList : nullptr; }
    bool IsHeld() const;
    DlgContextRequestSnapshot* SaveRequests() const;
    // The same into the caller's snapshot (a dry run keeps it on its stack).
    void SaveRequests(DlgContextRequestSnapshot& out) const;
    void RestoreRequests(const DlgContextRequestSnapshot& snapshot);
    static void DeleteRequestSnapshot(DlgContextRequestSnapshot* snapshot);

    // ---- Execution counts in the dialog state ---------------------------------------------------------------
    // Made empty on first use; null without a state set.
    DlgExecutionCountMap* GetExecutionCountMap();
    void IncrementExecutionCount(const DlgObjID& id);
    int32_t GetExecutionCount(const DlgObjID& id);
    void ClearExecutionCount(const DlgObjID& id);

    // ---- Post-exit scripts and idle groups ----------------------------------------------------------------------
    // Lua text to run when the run's instance ends, in the order queued.
    void QueuePostExitScriptCall(const String& text);
    // The queued texts, copied over the array's entries; nothing changes when none were queued.
    void GetPostExitScriptCalls(DCArray<String>& out);
    // "DlgContext" and the run id in decimal: every context of a run names one idle group.
    Symbol GetIdleGroupKey() const;

    // The process-wide generator of run ids while no manager exists.
    static UID::Generator& GetFallbackGenerator();

    std::atomic<int32_t> mRefCount{0};
    PropertySet* mpStateProps = nullptr;
    int32_t mMode = eDlgContextRun;
    bool mbVisitorsApplied = false;

protected:
    // This context as the constructor from the parent and tree leaves it; its count and kind untouched.
    void RebindContext(const DlgContext& parent, const Handle<Dlg>& dlg);
    // ApplyVisitors with each visitor handed to the visit (with the argument) rather than to Accept.
    void ApplyVisitorsBy(void (*visit)(const Ptr<DlgContextVisitor>& visitor, const void* arg), const void* arg);

private:
    // A list of visitors, the first two in place: a dry run's holds one or two, and is made and dropped with
    // the run.
    class VisitorList {
    public:
        VisitorList();
        VisitorList(const VisitorList& other);
        VisitorList& operator=(const VisitorList&) = delete;
        // Let go of in the order they were added.
        ~VisitorList();
        int32_t GetSize() const { return mCount; }
        const Ptr<DlgContextVisitor>& operator[](int32_t index) const {
            return index < kInPlace ? mFirst[index] : mMore[size_t(index - kInPlace)];
        }
        void Push(const Ptr<DlgContextVisitor>& visitor);

    private:
        static constexpr int32_t kInPlace = 2;
        Ptr<DlgContextVisitor> mFirst[kInPlace];
        std::vector<Ptr<DlgContextVisitor>> mMore;
        int32_t mCount = 0;
    };
    // The visitors in the order they were added. Contexts copied from one another share one list until one
    // of them adds a visitor (it then gets a list of its own): a run's many node contexts copy no list.
    // A walk of the list (ApplyVisitors, at every node of a run) takes no count: it marks the list instead
    // (main thread only), so a visitor added meanwhile goes to a new list and the last release of a list being
    // walked leaves its deletion to the walk.
    struct VisitorsHolder {
        std::atomic<int32_t> mCount{1};
        int32_t mWalks = 0;
        bool mbReleased = false;
        VisitorList mList;
    };
    // The scratch set and the request list of a run, made on first use; one count for both.
    struct RunHolder {
        std::atomic<int32_t> mCount{1};
        PropertySet* mpProps = nullptr;
        DlgContextRequestList* mpList = nullptr;
        // Where the node count was in mpProps when last looked for (null: not there), good while the set is
        // the same and keeps the layout stamp it had then: a run asks before every node it starts.
        const PropertySet* mpCountProps = nullptr;
        uint64_t mCountStamp = 0;
        int32_t* mpCount = nullptr;
    };
    // What contexts copied from one another share while they walk the same tree: their run's holder (one
    // count for the whole block) and the tree, locked once for all of them. A run makes and drops a context
    // for every node it passes: each takes one count here rather than three (run, handle reference, lock).
    struct SharedBlock {
        std::atomic<int32_t> mCount{1};
        RunHolder* mpRun = nullptr;
        HandleLock<Dlg> mhDlg;
    };
    void ShareHolders(const DlgContext& other);
    void ReleaseHolders();
    // A block of this context's own for the tree, on the same run.
    void SetOwnBlock(const Handle<Dlg>& dlg);
    static void ReleaseBlock(SharedBlock* block);
    static void ReleaseVisitors(VisitorsHolder* holder);

    static const Handle<Dlg> sNoDlg;

    // How many runs hold a scratch set.
    static inline std::atomic<int32_t> sRunsWithProps{0};

    // The block's run holder, kept here for the many reads of the scratch set and the requests.
    RunHolder* mpRun = nullptr;
    SharedBlock* mpShared = nullptr;
    VisitorsHolder* mpVisitors = nullptr;
};
