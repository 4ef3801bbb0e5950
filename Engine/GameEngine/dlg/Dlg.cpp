#include "GameEngine/dlg/Dlg.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <algorithm>

Dlg::~Dlg() {
    for (DlgNode* node : mDlgNodes) EngineDelete(node);
    mDlgNodes.Clear();
}

MetaClassDescription* Dlg::GetMetaClassDescription() const { return TypeDescriptionOf<Dlg>(); }

bool Dlg::AddNode(DlgNode* node) {
    if (!node) return false;
    if (mDlgNodes.GetSize() == mDlgNodes.GetCapacity() &&
        !mDlgNodes.Reserve(mDlgNodes.GetCapacity() + std::max(mDlgNodes.GetCapacity(), 10))) {
        EngineDelete(node);
        return false;
    }
    return mDlgNodes.Push(node);
}

DlgNode* Dlg::FindNode(const DlgObjID& id) const {
    for (DlgNode* node : mDlgNodes)
        if (node->mDlgObjID == id) return node;
    return nullptr;
}

DlgNode* Dlg::FindNodeByName(const Symbol& name) const {
    for (DlgNode* node : mDlgNodes)
        if (node->mName == name) return node;
    return nullptr;
}

DlgObjID Dlg::GetOwnerNodeID(const DlgObjID& childID) const {
    for (DlgNode* node : mDlgNodes)
        if (node->FindChildAndSet(childID, nullptr, nullptr)) return node->mDlgObjID;
    return DlgObjID::NoID;
}

void MetaTypeSetUp<Dlg>::Describe(MetaTypeBuilder<Dlg>& b) {
    b.Extension("dlog");
    b.Lifetime(&MetaLifetimeVirtual<Dlg>::kTable);
}
