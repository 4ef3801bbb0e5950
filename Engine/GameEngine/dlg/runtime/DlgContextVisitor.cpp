#include "GameEngine/dlg/runtime/DlgContextVisitor.h"

#include "GameEngine/dlg/runtime/DlgNodeInstance.h"

void DlgContextVisitor::RefCountHook(DlgContextVisitor* visitor, int delta) {
    if (visitor->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete visitor;
}

// A visitor overrides the kinds it cares about and passes the others by.
void DlgContextVisitor::VisitDlgInstance(const Ptr<DlgContext>&) {}
void DlgContextVisitor::VisitChildInstance(const Ptr<DlgChildInstance>&) {}
void DlgContextVisitor::VisitNodeInstance(const Ptr<DlgNodeInstance>&) {}

void DlgVisitorNodeFinderCrit::VisitDlgInstance(const Ptr<DlgContext>&) { ++mVisitCount; }

void DlgVisitorNodeFinderCrit::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    DlgNode* node = instance ? instance->mpNode.Get() : nullptr;
    if (!node || !mCriteria.Test(node)) return;
    DlgStructs::DlgObjIDAndDlg* found = mFound.AddElement();
    if (!found) return;
    found->mID = node->mDlgObjID;
    found->mhDlg = instance->GetDlg();
    if (!mbHaltOnMatch) return;
    // The instance stops at its next update, and the held run ends there.
    instance->mbHaltRequested = true;
    instance->AddRequest(eDlgRequestHold, 2000);
}

DlgVisitorPropCollector::DlgVisitorPropCollector() = default;

void DlgVisitorPropCollector::VisitDlgInstance(const Ptr<DlgContext>&) { ++mVisitCount; }

void DlgVisitorPropCollector::VisitChildInstance(const Ptr<DlgChildInstance>& instance) {
    ++mVisitCount;
    Ptr<DlgChild> child = instance ? instance->GetChild() : Ptr<DlgChild>();
    if (child && child->mDlgObjectProps.HasProps(mPropsKind))
        if (PropertySet* props = child->mDlgObjectProps.GetProps(mPropsKind)) AddProps(*props);
}

void DlgVisitorPropCollector::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    DlgNode* node = instance ? instance->mpNode.Get() : nullptr;
    if (node && node->mDlgObjectProps.HasProps(mPropsKind))
        if (PropertySet* props = node->mDlgObjectProps.GetProps(mPropsKind)) AddProps(*props);
}

void DlgVisitorPropCollector::AddProps(PropertySet& props) {
    // The import's set argument filters keys here, so the base joins as a parent of its own, and only when it
    // holds keys.
    mCollectedProps.ImportKeysValuesAndParents(props, false, true, Handle<PropertySet>(), true);
    if (mBaseProps.GetNumKeys(false) == 0) return;
    // The base's handle is made when it first joins: most collectors (every offered choice's) never need one.
    if (!mhBaseProps.GetHandleObjectInfo()) mhBaseProps = mBaseProps.GetHandleToSelf();
    if (!mCollectedProps.HasParent(mhBaseProps, false)) mCollectedProps.AddParent(mhBaseProps, false, true, false, true);
}

const DlgVisitorNodeFinderCritFactory DlgVisitorNodeFinderCritFactory::sInstance;
const DlgVisitorPropCollectorFactory DlgVisitorPropCollectorFactory::sInstance;

void DlgVisitorNodeFinderCritFactory::Create(Ptr<DlgContextVisitor>& out) const {
    out = new DlgVisitorNodeFinderCrit(true);
}

void DlgVisitorPropCollectorFactory::Create(Ptr<DlgContextVisitor>& out) const { out = new DlgVisitorPropCollector(); }
