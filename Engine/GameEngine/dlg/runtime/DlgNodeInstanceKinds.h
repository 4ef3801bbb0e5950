#pragma once

#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/script/ScriptObject.h"

class DlgNodeScript;

// Start, Text, Marker and StoryBoard: the visit is counted (run and counting dry runs) and the dialog goes
// on at once; a Start node in a real run also preloads what follows it.
class DlgNodeInstancePassing final : public DlgNodeInstance {
public:
    DlgNodeInstancePassing(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                           bool preloads)
        : DlgNodeInstance(owner, dlg, node), mbPreloads(preloads) {}
    int32_t Update() override;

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
