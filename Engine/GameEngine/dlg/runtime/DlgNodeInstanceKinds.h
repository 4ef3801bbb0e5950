#pragma once

#include <map>

#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/script/ScriptObject.h"

class DlgNodeCancelChoices;
class DlgNodeConditional;
class DlgNodeScript;

// Start, Text, Marker and StoryBoard: the visit is counted (run and counting dry runs) and the dialog goes
// on at once; a Start node in a real run also preloads what follows it.
class DlgNodeInstancePassing final : public DlgNodeInstance {
public:
    DlgNodeInstancePassing(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                           bool preloads)
        : DlgNodeInstance(owner, dlg, node), mbPreloads(preloads) {}
    int32_t Update() override;
    // Makes the spare over into the instance the constructor would make for the node, when it is one of this
    // class.
    static bool Reuse(DlgNodeInstance& spare, DlgNode* node, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg,
                      bool preloads);

    bool mbPreloads;
};

// Holds a real run until every condition of the node holds in one update; dry runs pass at once.
class DlgNodeInstanceWait final : public DlgNodeInstance, public DlgConditionSetInstance {
public:
    DlgNodeInstanceWait(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
    int32_t Update() override;
    void Pause() override { PauseAll(); }
    void Resume() override { ResumeAll(); }
};

// Runs the node's Lua as a script thread (or queues it for the run's end); a blocking node holds the run
// until the thread has ended. Dry runs never run Lua.
class DlgNodeInstanceScript final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    ~DlgNodeInstanceScript() override;
    int32_t Update() override;
    DlgNodeScript* GetScriptNode() const;

    // Held: the instance keeps one count on the thread it started.
    Ptr<ScriptObject> mpScriptThread;
};

// The base of node instances that choose one of their children and run the chain behind it to its end, as a
// nested run of their own executor, before they finish. The nested run consumes no requests itself.
class DlgNodeInstanceOrganizer {
public:
    virtual ~DlgNodeInstanceOrganizer() = default;
    // The node to run (none for nothing), and the child chosen. Notify shows the child to the run's visitors;
    // record calls its callbacks and marks it died off. A non-null handle may be pointed at another tree.
    virtual void ChooseTarget(DlgObjID& target, int32_t mode, DlgObjID& child, bool notify, bool record,
                              Handle<Dlg>* dlg) = 0;
    // The owning node instance's new state.
    int32_t UpdateOrganizer(DlgNodeInstance& owner);
    // The nested run while the executor holds exactly one.
    Ptr<DlgInstance> GetOnlyNestedInstance() const;

    DlgExecutor mExecutor;
};

// Runs the chain below the first case whose conditions hold; done at once when none holds. A case at run time
// is a plain child instance: its visibility conditions are the case's test.
class DlgNodeInstanceConditional final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    using DlgNodeInstance::DlgNodeInstance;
    ~DlgNodeInstanceConditional() override;

    void Init() override;
    int32_t Update() override;
    void GetActiveNodeInstance(Ptr<DlgNodeInstance>& out) override;
    void Stop() override;
    Ptr<DlgInstance> GetNestedInstance() override { return GetOnlyNestedInstance(); }
    bool PeekNextChild(DlgObjID& child) override;
    void ChooseTarget(DlgObjID& target, int32_t mode, DlgObjID& child, bool notify, bool record,
                      Handle<Dlg>* dlg) override;

    DlgNodeConditional* GetConditionalNode() const;
    void BuildCaseInstances();
    bool EvaluateCase(const DlgObjID& caseID);

    std::map<DlgObjID, Ptr<DlgChildInstance>, DlgObjIDLess> mCaseInstances;
};

// Withdraws the choices the run offers, once, and goes on at once.
class DlgNodeInstanceCancelChoices final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int32_t Update() override;
    // The node, when it still lives and is a Cancel Choices node; empty otherwise.
    void GetCancelChoicesNode(Ptr<DlgNodeCancelChoices>& out) const;
};
