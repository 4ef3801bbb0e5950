#include "GameEngine/dlg/runtime/DlgNodeInstance.h"

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"

namespace {
const char kVisDiedOffText[] = "vis died off";
const Symbol kPreloadSecondsKey("Preload - Seconds of Content");
} // namespace

// ---- State keys of nodes and children ---------------------------------------------------------------------------

const Symbol& DlgStatePropKeyOwner::GetStateKey(int32_t id) const {
    static const Symbol kNone;
    auto it = mStatePropKeys.find(id);
    return it == mStatePropKeys.end() ? kNone : it->second;
}

void DlgStatePropKeyOwner::RegisterStateKey(const DlgObjID& object, int32_t id, const String& text) {
    if (mStatePropKeys.find(id) != mStatePropKeys.end()) return;
    Symbol key(object.mID.GetCRC());
    mStatePropKeys[id] = key.Concat(text.c_str());
}

void DlgStatePropKeyOwner::RemoveStateKeys(PropertySet& set) const {
    for (const auto& [id, key] : mStatePropKeys) set.RemoveKey(key);
}

// ---- Visibility part --------------------------------------------------------------------------------------------

bool DlgVisibilityConditionsOwnerInstance::IsVisible(DlgStatePropKeyOwner*, const Ptr<DlgContext>&) { return true; }

// ---- Node instances -----------------------------------------------------------------------------------------------

DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
    : DlgContext(*owner, dlg), DlgVisibilityConditionsOwnerInstance(node ? &node->mVisCond : nullptr),
      mpNode(node) {}

void DlgNodeInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
}

void DlgNodeInstance::Init() {
    if (DlgNode* node = mpNode.Get()) node->RegisterStateKey(node->mDlgObjID, kDlgVisDiedOffKey, kVisDiedOffText);
}

void DlgNodeInstance::CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID) { out = nullptr; }

void DlgNodeInstance::StartPreload() {
    Dlg* dlg = GetDlg().GetObject();
    DlgNode* node = mpNode.Get();
    PreloadPackage::RuntimeDataDialog* preload = dlg ? dlg->GetPreloadPackage().GetObject() : nullptr;
    if (!preload || !node) return;
    float seconds = 0.0f;
    if (PropertySet* props = node->mDlgObjectProps.GetProps(eDlgPropsUser))
        if (const float* value = props->GetKeyValuePtr<float>(kPreloadSecondsKey, true)) seconds = *value;
    preload->PreloadFrom(node->mDlgObjID, 0.0f, seconds, -1, false, false);
}

void DlgNodeInstance::StopIfHaltRequested() {
    if (!mbHaltRequested || mState == eDlgNodeStopped) return;
    OnStop();
    mState = eDlgNodeStopped;
}

void DlgNodeInstance::IncrementExecutionCount() {
    if (DlgNode* node = mpNode.Get()) DlgContext::IncrementExecutionCount(node->mDlgObjID);
}

bool DlgNodeInstance::RunPrologue(int32_t& state) {
    // Only a hidden node keeps the run's visitors from seeing its instance; a vanished one is still seen.
    DlgNode* node = mpNode.Get();
    if (!node || IsVisible(node, Ptr<DlgContext>(this))) ApplyVisitorsOnce();
    StopIfHaltRequested();
    if (mState == eDlgNodeStopped) {
        state = eDlgNodeStopped;
        return true;
    }
    return false;
}

int32_t DlgNodeInstancePassThrough::Update() {
    int32_t state = 0;
    if (RunPrologue(state)) return state;
    if (mMode != eDlgContextEvaluate && mState == eDlgNodeNotStarted) IncrementExecutionCount();
    mState = eDlgNodeComplete;
    return mState;
}

DlgNodeInstance* DlgNode::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstancePassThrough(owner, dlg, WeakPtr<DlgNode>(this));
}

Ptr<DlgNodeInstance> CreateDlgNodeInstance(DlgNode* node, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    if (!node || !owner) return nullptr;
    Ptr<DlgNodeInstance> instance = node->CreateInstance(owner, dlg);
    if (instance) instance->Init();
    return instance;
}

// ---- Child instances ----------------------------------------------------------------------------------------------

DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg,
                                   const WeakPtr<DlgNode>& parent, const DlgObjID& childID)
    : DlgContext(*owner, dlg), DlgVisibilityConditionsOwnerInstance(nullptr), mpParentNode(parent),
      mChildID(childID) {
    if (Ptr<DlgChild> child = GetChild()) mpVisCond = &child->mVisCond;
}

void DlgChildInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) visitor->VisitChildInstance(Ptr<DlgChildInstance>(this));
}

Ptr<DlgChild> DlgChildInstance::GetChild() const {
    DlgNode* parent = mpParentNode.Get();
    return parent ? parent->FindChildAndSet(mChildID, nullptr, nullptr) : Ptr<DlgChild>();
}

void DlgChildInstance::RegisterVisStateKey() {
    if (Ptr<DlgChild> child = GetChild()) child->RegisterStateKey(child->mDlgObjID, kDlgVisDiedOffKey, kVisDiedOffText);
}

DlgChildInstance* DlgChild::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, DlgNode* parent) {
    if (!owner) return nullptr;
    auto* instance = new DlgChildInstance(owner, dlg, WeakPtr<DlgNode>(parent), mDlgObjID);
    instance->RegisterVisStateKey();
    return instance;
}
