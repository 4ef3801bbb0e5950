/*
 * Keeps one rule object for each chain type in a registry and answers which nodes may stand in a
 * chain of that type. The typed rules judge a node by its class bits and its stored context type.
 * The unspecified rules first probe the chain, then pass the question on to the typed object found
 * through the same registry. RegisterChainContexts must therefore run before a lookup, or a
 * forwarded question, can reach a typed context.
 */
#include "GameEngine/dlg/runtime/DlgChainContexts.h"

#include <map>

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgNodeCriteria.h"

namespace {

// The map is built at first use, so it is ready whichever function asks first. It does not own the
// contexts its raw pointers name.
std::map<int32_t, DlgNodeChainContext*>& Registry() {
    static std::map<int32_t, DlgNodeChainContext*> registry;
    return registry;
}

// Sets one required test on the class bits with an "any" threshold: a node with one of the bits is
// enough, and a node with none falls to the default, which is not to pass.
void FillCriteria(DlgNodeCriteria& criteria, uint32_t classFlags) {
    criteria.ClearClasses();
    criteria.mClassFlags = Flags(classFlags);
    criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
    criteria.mTestType.mVal = DlgNodeCriteria::eRequired;
    criteria.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
}

// Action (type 2, own bit 0x1) and data (type 3, own bit 0x4) chains.
class TypedChainContext final : public DlgNodeChainContext {
public:
    TypedChainContext(int32_t type, uint32_t ownBit) : mType(type), mOwnBit(ownBit) {}

    int32_t GetType() const override { return mType; }

    // The stored type counts only for flow and annotation nodes; a node with the own bit passes
    // whatever its stored type. For the action context, a flow node stored as action passes and a
    // data node stored as action does not. With unspecifiedFits, an unspecified stored type passes
    // before the own bit is looked at.
    bool Accepts(const DlgNode* node, bool unspecifiedFits) const {
        const uint32_t flags = node->GetClassFlags().Bits();
        if ((flags & (eDlgNodeClassFlow | eDlgNodeClassAnnotation)) && node->mChainContextTypeID == mType) return true;
        if (unspecifiedFits && node->mChainContextTypeID == eDlgCCUnspecified) return true;
        return (flags & mOwnBit) != 0;
    }

    // Walks back to the chain's first node, then tests the whole chain forward, so the answer is
    // the same for whichever member is given. Nodes of unspecified type get no allowance here,
    // unlike in AcceptsNode.
    bool IsChainConsistent(const Handle<Dlg>& handle, const DlgObjID& id) override {
        Dlg* dlg = handle.GetObject();
        DlgNode* node = dlg ? dlg->FindNode(id) : nullptr;
        if (!node) return false;
        // Never more steps than the dialog has nodes, so links that loop cannot hold the walk.
        int32_t steps = dlg->GetNumNodes();
        // A previous id that finds no node before the first-node flag is met makes the chain
        // inconsistent.
        while (!(node->mFlags.Bits() & eDlgNodeChainFirst)) {
            if (--steps < 0) return false;
            node = dlg->FindNode(node->mPrev.mDlgObjID);
            if (!node) return false;
        }
        // The count starts afresh because the walk back used some of it. With three nodes, three
        // visits are allowed and a fourth means a loop. A next id that finds no node ends the
        // chain.
        steps = dlg->GetNumNodes();
        for (; node; node = dlg->FindNode(node->mNext.mDlgObjID)) {
            if (--steps < 0) return false;
            if (!Accepts(node, false)) return false;
        }
        return true;
    }
    void FillNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>&, const DlgObjID&) override {
        FillCriteria(criteria, eDlgNodeClassFlow | eDlgNodeClassAnnotation | mOwnBit);
    }
    // The criteria depend on the type alone, so the dialog and id are dropped and empty ones
    // passed on.
    void FillNodeCriteriaFor(const Handle<Dlg>&, const DlgObjID&, DlgNodeCriteria& criteria) override {
        FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::NoID);
    }
    void FillNodeCriteriaForOther(const Handle<Dlg>&, const DlgObjID&, DlgNodeCriteria& criteria) override {
        FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::NoID);
    }
    bool AcceptsNode(const Handle<Dlg>& handle, const DlgObjID& id) override {
        Dlg* dlg = handle.GetObject();
        DlgNode* node = dlg ? dlg->FindNode(id) : nullptr;
        return node && Accepts(node, true);
    }
    // The chain object is not looked at: this context's type already fixes the rule for its chain.
    bool AcceptsNodeFor(const Handle<Dlg>& handle, const DlgObjID&, const DlgObjID& candidate) override {
        return AcceptsNode(handle, candidate);
    }
    bool AcceptsNodeForOther(const Handle<Dlg>& handle, const DlgObjID&, const DlgObjID& candidate) override {
        return AcceptsNode(handle, candidate);
    }

private:
    int32_t mType;
    uint32_t mOwnBit;
};

class UnspecifiedChainContext final : public DlgNodeChainContext {
public:
    int32_t GetType() const override { return eDlgCCUnspecified; }

    // The typed context the object's chain probes as; null for an unspecified chain.
    static DlgNodeChainContext* Resolve(const Handle<Dlg>& handle, const DlgObjID& id) {
        Dlg* dlg = handle.GetObject();
        if (!dlg) return nullptr;
        // The probe starts from the chain's first node, so each node of a chain resolves to the
        // same context.
        Ptr<DlgNode> first = dlg->FindChainFirstNode(id);
        const int32_t type = first ? dlg->ProbeChainContextType(first->mDlgObjID) : eDlgCCUnspecified;
        // Only the two typed kinds are looked up. Looking up the unspecified type would give back
        // this same object, and the forwarding calls would never end.
        return type == eDlgCCAction || type == eDlgCCData ? FindChainContext(type) : nullptr;
    }

    bool IsChainConsistent(const Handle<Dlg>& handle, const DlgObjID& id) override {
        DlgNodeChainContext* typed = Resolve(handle, id);
        return typed ? typed->IsChainConsistent(handle, id) : false;
    }
    void FillNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& handle, const DlgObjID& id) override {
        if (DlgNodeChainContext* typed = Resolve(handle, id)) return typed->FillNodeCriteria(criteria, handle, id);
        // With no type to narrow it, all four node classes fit.
        FillCriteria(criteria, eDlgNodeClassAction | eDlgNodeClassFlow | eDlgNodeClassData | eDlgNodeClassAnnotation);
    }
    void FillNodeCriteriaFor(const Handle<Dlg>& handle, const DlgObjID& id, DlgNodeCriteria& criteria) override {
        if (DlgNodeChainContext* typed = Resolve(handle, id)) return typed->FillNodeCriteriaFor(handle, id, criteria);
        // The empty handle makes Resolve answer null at once, so the wide criteria are filled
        // without a second probe.
        FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::NoID);
    }
    void FillNodeCriteriaForOther(const Handle<Dlg>& handle, const DlgObjID& id, DlgNodeCriteria& criteria) override {
        if (DlgNodeChainContext* typed = Resolve(handle, id))
            return typed->FillNodeCriteriaForOther(handle, id, criteria);
        FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::NoID);
    }
    bool AcceptsNode(const Handle<Dlg>& handle, const DlgObjID& id) override {
        Dlg* dlg = handle.GetObject();
        return dlg && dlg->FindNode(id);
    }
    // The chain object's chain is resolved, not the candidate's. An untyped chain takes the
    // candidate without looking it up.
    bool AcceptsNodeFor(const Handle<Dlg>& handle, const DlgObjID& chainObject, const DlgObjID& candidate) override {
        DlgNodeChainContext* typed = Resolve(handle, chainObject);
        return typed ? typed->AcceptsNodeFor(handle, chainObject, candidate) : true;
    }
    bool AcceptsNodeForOther(const Handle<Dlg>& handle, const DlgObjID& chainObject,
                             const DlgObjID& candidate) override {
        DlgNodeChainContext* typed = Resolve(handle, chainObject);
        return typed ? typed->AcceptsNodeForOther(handle, chainObject, candidate) : true;
    }
};

} // namespace

// The contexts are function statics, so the registry's pointers stay good after this returns, and
// a repeated call maps the same three objects again.
void RegisterChainContexts() {
    static UnspecifiedChainContext sUnspecified;
    static TypedChainContext sAction(eDlgCCAction, eDlgNodeClassAction);
    static TypedChainContext sData(eDlgCCData, eDlgNodeClassData);
    Registry().clear();
    Registry()[eDlgCCUnspecified] = &sUnspecified;
    Registry()[eDlgCCAction] = &sAction;
    Registry()[eDlgCCData] = &sData;
}

DlgNodeChainContext* FindChainContext(int32_t type) {
    // Looked up with find, since indexing would add a null entry for an unknown type.
    auto it = Registry().find(type);
    return it == Registry().end() ? nullptr : it->second;
}
