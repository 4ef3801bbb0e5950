/*
 * Implements what all dialog nodes, children and child sets share: look-ups, id collection,
 * cloning, streaming and their meta descriptions. A node reaches its children through the sets its
 * kind registered by name, while each set owns its children and deletes them. Work on a child goes
 * through the child's own description, so a list of mixed kinds is copied, stored and checksummed
 * by real class. Two small helpers control how the id and child arrays grow.
 */
#include "GameEngine/dlg/model/DlgNode.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/model/DlgPolymorphic.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/TypedObjectCollector.h"

#include <algorithm>

namespace {

// A child's operation through its own description (reached through its virtual table), else the default.
int32_t ChildOperation(DlgChild* child, int32_t id, MetaOperationFn fallback, void* userData) {
    // The description and the object pointer both come from virtual calls, so they name the same
    // most derived object. Passing the DlgChild pointer with a kind's description could give the
    // handler a wrong address.
    MetaClassDescription* type = child->GetMetaClassDescription();
    return DlgOperationOrDefault(type, id, fallback)(child->GetObjectPointer(), type, nullptr, userData);
}

// Id arrays and child arrays grow by the larger of their capacity and 10.
template <class T>
bool Grow(DCArray<T>& array) {
    // A full array goes from capacity 0 to 10, then 20, then 40: steps of ten at first, doubling
    // after that.
    if (array.GetSize() < array.GetCapacity()) return true;
    return array.Reserve(array.GetCapacity() + std::max(array.GetCapacity(), 10));
}

template <class T>
bool Append(DCArray<T>& array, const T& value) {
    // Nothing is pushed when growing fails, so the array keeps its old contents and the caller
    // gets false.
    return Grow(array) && array.Push(value);
}

} // namespace

// ---- DlgNode ------------------------------------------------------------------------------------------------

DlgNode::DlgNode(int32_t chainContextType)
    : mPrev(DlgObjID::NoID, chainContextType), mNext(DlgObjID::NoID, chainContextType),
      mChainContextTypeID(chainContextType) {}

DlgNode::DlgNode(DlgNodeKindMark kind, int32_t chainContextType) : DlgNode(chainContextType) {
    // A mark the kinds' table does not list goes unkept (every kind there holds a flag): the node answers
    // through its calls.
    const uint32_t listed = DlgMarkedKindFlags(kind.mClassID);
    // The zero test matters for an id outside the table: a mark of id 0 and flags 0 would
    // otherwise agree with the table's 0. As an example, id 1 with 0x61 is kept, while id 1 with
    // 0x62 leaves both fields 0 and KindClassID falls back to GetType.
    if (listed == 0 || listed != kind.mClassFlags) return;
    mKindClassID = kind.mClassID;
    mKindClassFlags = kind.mClassFlags;
}

// The by-name map is left empty because its pointers lead to sets that are members of the other
// node. The next-link look-up, the has-children answer and the tree place also start unset, since
// they belong to the original's place in its tree.
DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(other), DlgObjIDOwner(other), DlgObjectPropsOwner(other), DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(other), TaskOwner(other), mPrev(other.mPrev), mNext(other.mNext),
      mKindClassID(other.mKindClassID), mKindClassFlags(other.mKindClassFlags), mName(other.mName),
      mFlags(other.mFlags), mChainContextTypeID(other.mChainContextTypeID) {}

DlgNode::~DlgNode() { mChildSetsByName.clear(); }

void DlgNode::ResolveDefaults() {
    // A type given at construction is never overridden. Otherwise the action bit is tested before
    // the data bit: flags 0x61 give action, 0x54 give data, and 0x62 has neither bit, so the node
    // stays unspecified.
    if (mChainContextTypeID == eDlgCCUnspecified) {
        const Flags classFlags = GetClassFlags();
        int32_t type = eDlgCCUnspecified;
        if (classFlags.Test(eDlgNodeClassAction))
            type = eDlgCCAction;
        else if (classFlags.Test(eDlgNodeClassData))
            type = eDlgCCData;
        if (type != eDlgCCUnspecified) {
            // Both links carry their own copy of the required type, so the three fields must
            // change together.
            mChainContextTypeID = type;
            mPrev.mRequiredCCType = type;
            mNext.mRequiredCCType = type;
        }
    }
    SyncDefaultProps(eDlgPropsUser);
}

int32_t DlgNode::CollectLangResIDs(Set<int>&) { return 0; }

// The base adds no set but still answers the array's current size, which keeps the "new size"
// meaning for a caller that passes a filled array.
int32_t DlgNode::GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) { return sets.GetSize(); }

void DlgNode::GetDefaultProps(int32_t kind, DCArray<Handle<PropertySet>>& defaults) {
    // When the props kind has no default map, the list is left as it came.
    if (DlgObjectPropsMap* map = DlgFindDefaultPropsMap(kind)) map->CollectForNode(*this, defaults);
}

// Registering a second set under the same key replaces the first entry. The set must stay alive as
// long as the node uses the map.
void DlgNode::AddChildSet(const Symbol& key, DlgChildSet* set) { mChildSetsByName[key] = set; }

DlgObjID DlgNode::GetPrevLinkID() const {
    return mFlags.Test(eDlgNodeChainFirst) ? mPrev.mDlgObjID : DlgObjID::NoID;
}

int32_t DlgNode::CollectIDs(DCArray<DlgObjID>& ids, bool includeSelf) {
    // The answer is the growth of the array, not its size: starting with 4 ids and ending with 7
    // answers 3. An id that could not be appended is not counted.
    const int32_t before = ids.GetSize();
    if (includeSelf) Append(ids, mDlgObjID);
    for (auto& [key, set] : mChildSetsByName)
        for (const Ptr<DlgChild>& child : set->mChildren) Append(ids, child->mDlgObjID);
    return ids.GetSize() - before;
}

// The sets come from the kind's GetChildSets here, not from the by-name map. Duplicates stay, so
// two children linked to one node add its id twice, and the node's own next link comes last.
int32_t DlgNode::CollectLinkedIDs(DCArray<DlgObjID>& ids) {
    const int32_t before = ids.GetSize();
    DCArray<Ptr<DlgChildSet>> sets;
    GetChildSets(sets);
    for (const Ptr<DlgChildSet>& set : sets)
        for (const Ptr<DlgChild>& child : set->mChildren)
            if (!child->mLink.IsEmpty()) Append(ids, child->mLink.mDlgObjID);
    if (!mNext.IsEmpty()) Append(ids, mNext.mDlgObjID);
    return ids.GetSize() - before;
}

// Names need not be unique; the first match in the map's order, then in list order, is answered.
Ptr<DlgChild> DlgNode::FindChildByName(const Symbol& name) {
    for (auto& [key, set] : mChildSetsByName)
        for (const Ptr<DlgChild>& child : set->mChildren)
            if (child->mName == name) return child;
    return nullptr;
}

Ptr<DlgChild> DlgNode::FindChildAndSet(const DlgObjID& id, Symbol* setKey, int32_t* index) {
    // Both outputs are optional and are reset first, so a miss never leaves a caller's old key or
    // index in place.
    if (setKey) *setKey = Symbol("");
    if (index) *index = -1;
    for (auto& [key, set] : mChildSetsByName) {
        int32_t at = -1;
        if (Ptr<DlgChild> child = set->FindChild(id, &at)) {
            if (setKey) *setKey = key;
            if (index) *index = at;
            return child;
        }
    }
    return nullptr;
}

int32_t DlgNode::CollectChildSets(Set<Ptr<DlgChildSet>>& sets) {
    for (auto& [key, set] : mChildSetsByName) sets.insert(set);
    // This counts the registered entries, not the insertions, so a set that was already in the
    // caller's collection is counted too.
    return static_cast<int32_t>(mChildSetsByName.size());
}

bool DlgNode::CollectChildren(Set<Ptr<DlgChild>>& children) {
    bool any = false;
    for (auto& [key, set] : mChildSetsByName)
        for (const Ptr<DlgChild>& child : set->mChildren) {
            // The answer is true as soon as one child is met, even if the collection already held
            // it.
            children.insert(child);
            any = true;
        }
    return any;
}

int32_t DlgNode::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                             void* userData) {
    // Any result other than success becomes a plain failure, so callers see just two answers.
    return MetaDefaultStreamMembers(object, type, member, userData) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                        : eMetaOp_Fail;
}

// ---- DlgChild -----------------------------------------------------------------------------------------------

void DlgChild::ResolveDefaults(bool newID) {
    if (newID) mDlgObjID.Clear();
    SyncDefaultProps(eDlgPropsUser);
}

void DlgChild::GetDefaultProps(int32_t kind, DCArray<Handle<PropertySet>>& defaults) {
    if (DlgObjectPropsMap* map = DlgFindDefaultPropsMap(kind)) map->CollectForChild(*this, defaults);
}

int32_t DlgChild::MetaOperation_GetDlgObjID(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // The user data must point at a DlgObjID and the object at a DlgChild; neither is checked
    // beyond null.
    if (!object || !userData) return eMetaOp_Fail;
    *static_cast<DlgObjID*>(userData) = static_cast<DlgChild*>(object)->mDlgObjID;
    return eMetaOp_Succeed;
}

// ---- DlgChildSet --------------------------------------------------------------------------------------------

DlgChildSet::DlgChildSet(const DlgChildSet& other) : mParent(other.mParent) { *this = other; }

DlgChildSet& DlgChildSet::operator=(const DlgChildSet& other) {
    // Without this test, assigning a set to itself would delete the very children about to be
    // cloned.
    if (&other == this) return *this;
    Clear();
    mParent = other.mParent;
    MetaClassDescription* base = TypeDescriptionOf<DlgChild>();
    // If the reservation fails, the set stays empty but already has the other's parent link.
    if (!mChildren.Reserve(other.mChildren.GetSize())) return *this;
    for (const Ptr<DlgChild>& child : other.mChildren) {
        // Each child is cloned by its own description, so a derived kind keeps its class and its
        // extra members.
        auto* copy = static_cast<DlgChild*>(
            DlgCloneObject(child->GetObjectPointer(), child->GetMetaClassDescription(), base));
        // A child that yields no clone is skipped and the later ones move up: three children with
        // the second failing give a copy of two.
        if (copy) mChildren.Push(Ptr<DlgChild>(copy));
    }
    return *this;
}

Ptr<DlgChild> DlgChildSet::GetChild(int32_t index) const {
    return index >= 0 && index < mChildren.GetSize() ? mChildren[index] : nullptr;
}

bool DlgChildSet::AddChild(DlgChild* child) {
    if (!child) return false;
    // Ownership passes with the call. After a failed append the child is deleted, so the caller
    // must not use the pointer again.
    if (!Append(mChildren, Ptr<DlgChild>(child))) {
        EngineDelete(child);
        return false;
    }
    return true;
}

Ptr<DlgChild> DlgChildSet::FindChild(const DlgObjID& id, int32_t* index) const {
    for (int32_t i = 0; i < mChildren.GetSize(); ++i)
        if (mChildren[i]->mDlgObjID == id) {
            if (index) *index = i;
            return mChildren[i];
        }
    if (index) *index = -1;
    return nullptr;
}

// Several children may link to the same node; the first in list order is answered.
Ptr<DlgChild> DlgChildSet::FindChildByLink(const DlgObjID& target) const {
    for (const Ptr<DlgChild>& child : mChildren)
        if (child->mLink.mDlgObjID == target) return child;
    return nullptr;
}

int32_t DlgChildSet::CollectChildIDs(DCArray<DlgObjID>& ids) const {
    for (const Ptr<DlgChild>& child : mChildren) Append(ids, child->mDlgObjID);
    return mChildren.GetSize();
}

void DlgChildSet::Clear() {
    // The set deletes its children explicitly, then empties the array of the pointers left. A
    // child pointer obtained earlier from GetChild or FindChild must not be used after this.
    for (Ptr<DlgChild>& child : mChildren) EngineDelete(child.Get());
    mChildren.Clear();
}

int32_t DlgChildSet::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                 void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (stream.mMode == eMetaStream_Write) {
        uint32_t count = static_cast<uint32_t>(set->mChildren.GetSize());
        if (!stream.ValueU32(&count)) return eMetaOp_Fail;
        for (Ptr<DlgChild>& child : set->mChildren) {
            // Writing stops at the first child that fails and hands its result on, with the count
            // and earlier children already in the stream.
            const int32_t result = DlgWritePolymorphicObject(stream, child.Get());
            if (result != eMetaOp_Succeed) return result;
        }
        return eMetaOp_Succeed;
    }
    uint32_t count = 0;
    if (!stream.ValueU32(&count)) return eMetaOp_Fail;
    // A count with the sign bit set is refused as negative.
    if (!DlgStoredCountFits(stream, static_cast<int32_t>(count), kDlgPolymorphicMinBytes, type)) return eMetaOp_Fail;
    // Reading appends to what the set holds: 2 children and a stored count of 3 reserve room for
    // 5. The count has been checked against the stream first, so a damaged one is refused before
    // any memory is asked for.
    if (!set->mChildren.Reserve(set->mChildren.GetSize() + static_cast<int32_t>(count))) return eContainerOp_OutOfMemory;
    MetaClassDescription* base = TypeDescriptionOf<DlgChild>();
    for (uint32_t i = 0; i < count; ++i) {
        void* child = nullptr;
        // Passing DlgChild as the base makes the reader refuse other classes, which the cast below
        // relies on.
        const int32_t result = DlgReadPolymorphicObject(stream, base, &child);
        if (result != eMetaOp_Succeed) return result;
        set->mChildren.Push(Ptr<DlgChild>(static_cast<DlgChild*>(child)));
    }
    return eMetaOp_Succeed;
}

int32_t DlgChildSet::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                void* userData) {
    // A failing child does not end the loop: the rest are still finished, and the failure shows in
    // the answer.
    int32_t answer = eMetaOp_Succeed;
    for (Ptr<DlgChild>& child : static_cast<DlgChildSet*>(object)->mChildren)
        if (ChildOperation(child.Get(), MetaOpId::MetaOperation_StreamFinish, &MetaDefaultStreamFinish, userData) !=
            eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    return answer;
}

int32_t DlgChildSet::MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData) {
    // The set itself is collected first, then each child through its own class. The children's
    // results do not change the answer.
    CollectTypedDefault(object, type, member, userData);
    for (Ptr<DlgChild>& child : static_cast<DlgChildSet*>(object)->mChildren)
        ChildOperation(child.Get(), MetaOpId::MetaOperation_CollectTyped, &CollectTypedDefault, userData);
    return eMetaOp_Succeed;
}

int32_t DlgChildSet::MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                  void* userData) {
    // The set's described members are handled before its children, which are then reached one by
    // one by their real class.
    MetaForEachMember(object, type, nullptr, MetaOpId::MetaOperation_ClearDlgObjIDs, &MetaDefaultClearDlgObjIDs, userData);
    for (Ptr<DlgChild>& child : static_cast<DlgChildSet*>(object)->mChildren)
        ChildOperation(child.Get(), MetaOpId::MetaOperation_ClearDlgObjIDs, &MetaDefaultClearDlgObjIDs, userData);
    return eMetaOp_Succeed;
}

int32_t DlgChildSet::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    // The children enter in list order, and the set's parent link is not passed to the checksum
    // here.
    for (Ptr<DlgChild>& child : static_cast<DlgChildSet*>(object)->mChildren)
        ChildOperation(child.Get(), MetaOpId::MetaOperation_StateChecksum, &MetaDefaultStateChecksum, userData);
    return eMetaOp_Succeed;
}

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<DlgNode>::Describe(MetaTypeBuilder<DlgNode>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgNode>::kTable);
    b.AddFlags(8);
    // The state-key owner, the by-name map, the kind's mark and the run-time look-up fields get no
    // entry in this description. They are rebuilt by constructors or at run time.
    b.Base<DlgObjIDOwner>(0x20);
    b.Base<DlgVisibilityConditionsOwner>();
    b.Base<DlgObjectPropsOwner>();
    b.Base<TaskOwner>();
    b.Member("mPrev", &DlgNode::mPrev, 0x20);
    b.Member("mNext", &DlgNode::mNext, 0x20);
    b.Member("mName", &DlgNode::mName, 0x20);
    b.Member("mFlags", &DlgNode::mFlags, 0x20);
    b.Member("mChainContextTypeID", &DlgNode::mChainContextTypeID, 0x20);
    b.Operation(MetaOperation_StreamMembers, &DlgNode::MetaOperation_StreamMembers);
}

void MetaTypeSetUp<DlgChild>::Describe(MetaTypeBuilder<DlgChild>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgChild>::kTable);
    b.AddFlags(8);
    b.Base<DlgChainHead>(0x20);
    b.Member("mName", &DlgChild::mName);
    b.Base<DlgVisibilityConditionsOwner>();
    b.Base<DlgObjectPropsOwner>();
    b.Member("mParent", &DlgChild::mParent, 0x20);
    // The first argument is the reserved id 36, the second the handler of the same name. Code
    // holding just an object and its description can ask for the id this way.
    b.Operation(MetaOperation_GetDlgObjID, &DlgChild::MetaOperation_GetDlgObjID);
}

void MetaTypeSetUp<DlgChildSet>::Describe(MetaTypeBuilder<DlgChildSet>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgChildSet>::kTable);
    b.Member("mChildren", &DlgChildSet::mChildren, 0x20);
    b.Member("mParent", &DlgChildSet::mParent, 0x20);
    // These handlers are needed because the array holds pointers to children of differing classes,
    // and each must be reached through its own description.
    b.Operation(MetaOperation_StreamMembers, &DlgChildSet::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &DlgChildSet::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_CollectTyped, &DlgChildSet::MetaOperation_CollectTyped);
    b.Operation(MetaOperation_ClearDlgObjIDs, &DlgChildSet::MetaOperation_ClearDlgObjIDs);
    b.Operation(MetaOperation_StateChecksum, &DlgChildSet::MetaOperation_StateChecksum);
}
