#pragma once

#include <cstddef>
#include <cstdint>

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/runtime/DlgContext.h"

class DlgConditionInstance;
class DlgInstance;

// The visibility part of node and child instances, over a weak reference to the object's conditions: the
// rule, dies-off (kept in the run's dialog state), the downstream test and the script expression.
class DlgVisibilityConditionsOwnerInstance {
public:
    explicit DlgVisibilityConditionsOwnerInstance(DlgVisibilityConditions* conditions) : mpVisCond(conditions) {}
    virtual ~DlgVisibilityConditionsOwnerInstance() = default;

    // Every part is evaluated on every call (the rule tested, the script run), even once one has failed. The
    // context is only read: callers holding it pass it plainly.
    virtual bool IsVisible(DlgStatePropKeyOwner* owner, DlgContext* context);
    bool IsVisible(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context) {
        return IsVisible(owner, context.Get());
    }
    virtual bool EvaluateDownstream() { return true; }
    // Once an object that dies off has run, it stays hidden in the run's dialog state.
    void MarkDiedOff(DlgStatePropKeyOwner* owner, DlgContext* context);
    void MarkDiedOff(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context) {
        MarkDiedOff(owner, context.Get());
    }

    bool mbDiedOff = false;
    WeakPtr<DlgVisibilityConditions> mpVisCond;
};

// The downstream test of an object's visibility: true when no node kind is asked for; otherwise whether a dry
// run from below the object (the child's chain, or the node's next) reaches a node of the kinds within the
// budget, which is left holding what the run did not spend. The dry runs belong to the dialog manager: without
// one nothing is reached.
bool EvaluateDlgDownstreamVisibility(const DlgDownstreamVisibilityConditions& conditions,
                                     const Ptr<DlgContext>& context, int32_t& budget, DlgNode* node, DlgChild* child);

// The results of a visibility script run on the main state in a protected call: an error, a yield (which
// cannot cross the call) or a text that does not compile gives "FAILED"; no thread is made. Empty without a
// script state.
DCArray<String> RunDlgVisibilityScript(const String& text);

enum DlgNodeInstanceState : int32_t {
    eDlgNodeNotStarted = 1,
    eDlgNodeRunning = 2,
    eDlgNodeComplete = 3,
    eDlgNodeStopped = 4,
};

// The key id of "vis died off" in an object's state keys.
inline constexpr int32_t kDlgVisDiedOffKey = 256;

// The run-time state of one visited node. The node is held weakly: a tree reloaded under a living instance
// leaves it with a vanished node, which every operation checks.
class DlgNodeInstance : public DlgContext, public WeakPointerID, public DlgVisibilityConditionsOwnerInstance {
public:
    DlgNodeInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstance() override = default;

    // A run makes and drops one instance for every node it passes: they come from the size-class pools
    // (null when the pool cannot grow). The size freed is the instance's own kind's.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* instance, std::size_t size) noexcept;

    // The kinds keep this one: a run's walk shows them to its visitors through ApplyVisitorsOnceAs.
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    // ApplyVisitorsOnce for a caller that holds this instance in the pointer it passes (a run's walk, its
    // current node): every visitor is handed that pointer, so no count is taken for each visit. The visitors
    // only observe: the pointer stays on this instance while they run.
    void ApplyVisitorsOnceAs(const Ptr<DlgNodeInstance>& held);

    // Once, right after construction: registers the node's "vis died off" key.
    virtual void Init();
    virtual int32_t Update() = 0;
    // The hooks below do nothing (or answer nothing) in the base; the kinds that have state override them.
    virtual void NoOpHook() {}
    virtual void GetActiveNodeInstance(Ptr<DlgNodeInstance>& out) { out = this; }
    virtual void CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID childID);
    virtual void Stop() { OnStop(); }
    virtual void Pause() {}
    virtual void Resume() {}
    virtual bool PeekNextChild(DlgObjID&) { return false; }
    virtual void OnStop() {}
    virtual void LoadState() {}
    virtual void SaveState() {}
    virtual bool HasSavedState() { return false; }
    virtual void RegisterStateKeys() {}
    // The running instance of a sub-chain this node drives (organizer kinds); none here.
    virtual Ptr<DlgInstance> GetNestedInstance();
    // Asks the tree's preload data to load ahead from the node (run mode only; the kinds say when).
    virtual void StartPreload();
    bool EvaluateDownstream() override;

    WeakPtr<DlgNode> GetNode() const { return mpNode; }
    void StopIfHaltRequested();
    void IncrementExecutionCount();
    // The common start of every kind's Update: visibility, the run's visitors once, a requested halt. Answers
    // true with the state to answer when the update ends there (a stopped instance). A parked node's later
    // updates have nothing to do here and do not leave the caller.
    bool RunPrologue(int32_t& state) {
        if (mbVisitorsApplied && !mbHaltRequested && mState != eDlgNodeStopped) return false;
        return RunFirstPrologue(state);
    }
    // The prologue of the kinds that act only in a real run: a dry run also ends the update there, the visit
    // counted in the counting mode.
    bool RunPrologueUnlessRun(int32_t& state) {
        if (mMode == eDlgContextRun && mbVisitorsApplied && !mbHaltRequested && mState != eDlgNodeStopped)
            return false;
        return RunFirstPrologueUnlessRun(state);
    }
    // The scripts' node callbacks for this node's kind, with the run's id and the node's execution count. In
    // line: most games register none, and a run (every dry run too) asks twice at every node it passes.
    void CallNodeBeginCallback() {
        if (sbAnyNodeBeginCallback) CallRegisteredNodeBeginCallback();
    }
    void CallNodeEndCallback() {
        if (sbAnyNodeEndCallback) CallRegisteredNodeEndCallback();
    }
    // Whether the node callback tables hold any entry; kept by the tables' writers.
    static inline bool sbAnyNodeBeginCallback = false;
    static inline bool sbAnyNodeEndCallback = false;

    WeakPtr<DlgNode> mpNode;
    int32_t mState = eDlgNodeNotStarted;
    bool mbHaltRequested = false;
    // Set by an Update that parks the node: running in a real run, its visitors applied, its next Update
    // only testing these conditions and completing once they all hold (Wait). The executor then polls the
    // run without its full step while the node stays running and no halt is asked for. The instances of the
    // set, first and end, held here so the poll reaches them without going through the set; a parked set has
    // at least one (a set of none holds at once), so the first is null only when the node is not parked.
    DlgConditionInstance* const* mpParkedConditions = nullptr;
    DlgConditionInstance* const* mpParkedConditionsEnd = nullptr;

protected:
    // Every part of the instance as the constructor leaves it for the node, owner and tree (Init not run).
    void Rebind(const DlgContext& owner, const Handle<Dlg>& dlg, DlgNode* node);

private:
    void CallRegisteredNodeBeginCallback();
    void CallRegisteredNodeEndCallback();
    bool RunFirstPrologue(int32_t& state);
    bool RunFirstPrologueUnlessRun(int32_t& state);
};

// The instance the node base makes (each of the eighteen kinds makes one of its own class): the prologue, its
// visit counted in modes 1 and 3, and done. Tests and visibility checks use it as a plain node instance.
class DlgNodeInstancePassThrough final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int32_t Update() override;
};

// The run-time state of a child of a node.
class DlgChildInstance : public DlgContext, public DlgVisibilityConditionsOwnerInstance {
public:
    DlgChildInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& parent,
                     const DlgObjID& childID);
    ~DlgChildInstance() override = default;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    bool EvaluateDownstream() override;

    // The child among the parent's child sets; empty when the parent or the child is gone.
    Ptr<DlgChild> GetChild() const;
    void RegisterVisStateKey();

    WeakPtr<DlgNode> mpParentNode;
    DlgObjID mChildID;
};

// A node's instance for a run: the kind's own class, or a pass-through one; Init has run. Empty when the node
// is gone.
Ptr<DlgNodeInstance> CreateDlgNodeInstance(DlgNode* node, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg);
