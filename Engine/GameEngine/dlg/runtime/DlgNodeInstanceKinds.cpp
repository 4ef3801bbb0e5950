#include "GameEngine/dlg/runtime/DlgNodeInstanceKinds.h"

#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ThreadData.h"

int32_t DlgNodeInstancePassing::Update() {
    ApplyVisitorsOnce();
    if ((mMode == eDlgContextRun || mMode == eDlgContextEvaluateCountVisits) && mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        if (mbPreloads && mMode == eDlgContextRun) StartPreload();
    }
    mState = eDlgNodeComplete;
    return mState;
}

DlgNodeInstanceWait::DlgNodeInstanceWait(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(owner, dlg, node),
      DlgConditionSetInstance(dynamic_cast<DlgNodeWait*>(node.Get())) {}

int32_t DlgNodeInstanceWait::Update() {
    int32_t state = 0;
    if (RunPrologue(state)) return state;
    if (mMode == eDlgContextEvaluate) {
        mState = eDlgNodeComplete;
    } else if (mMode == eDlgContextEvaluateCountVisits) {
        if (mState == eDlgNodeNotStarted) IncrementExecutionCount();
        mState = eDlgNodeComplete;
    } else {
        if (mState == eDlgNodeNotStarted) {
            IncrementExecutionCount();
            mState = eDlgNodeRunning;
        }
        if (mState == eDlgNodeRunning && Evaluate(Ptr<DlgContext>(this))) mState = eDlgNodeComplete;
    }
    return mState;
}

DlgNodeInstanceScript::~DlgNodeInstanceScript() = default;

DlgNodeScript* DlgNodeInstanceScript::GetScriptNode() const { return dynamic_cast<DlgNodeScript*>(mpNode.Get()); }

int32_t DlgNodeInstanceScript::Update() {
    int32_t state = 0;
    if (RunPrologue(state)) return state;
    if (mMode == eDlgContextEvaluate) {
        mState = eDlgNodeComplete;
        return mState;
    }
    if (mMode == eDlgContextEvaluateCountVisits) {
        if (mState == eDlgNodeNotStarted) IncrementExecutionCount();
        mState = eDlgNodeComplete;
        return mState;
    }
    if (mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        DlgNodeScript* node = GetScriptNode();
        bool blocking = false;
        if (node) {
            blocking = node->mbBlocking;
            // Copies: the thread's first resume may reload the dialog under this instance.
            const String text = node->mScriptText;
            if (!mpScriptThread && !text.empty()) {
                if (node->mbExecuteOnInstanceRetire)
                    QueuePostExitScriptCall(text);
                else
                    mpScriptThread = ScriptManager::RunString(text);
            }
        }
        mState = blocking ? eDlgNodeRunning : eDlgNodeComplete;
    }
    if (mState == eDlgNodeRunning &&
        (!mpScriptThread || (mpScriptThread->GetThreadState() & ThreadData::eDead))) {
        mState = eDlgNodeComplete;
        mpScriptThread = nullptr;
    }
    return mState;
}

// ---- The kinds' instances -----------------------------------------------------------------------------------------

DlgNodeInstance* DlgNodeStart::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassing(owner, dlg, WeakPtr<DlgNode>(this), true);
}
DlgNodeInstance* DlgNodeText::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassing(owner, dlg, WeakPtr<DlgNode>(this), false);
}
DlgNodeInstance* DlgNodeMarker::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassing(owner, dlg, WeakPtr<DlgNode>(this), false);
}
DlgNodeInstance* DlgNodeStoryBoard::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassing(owner, dlg, WeakPtr<DlgNode>(this), false);
}
DlgNodeInstance* DlgNodeWait::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceWait(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeScript::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceScript(owner, dlg, WeakPtr<DlgNode>(this));
}
