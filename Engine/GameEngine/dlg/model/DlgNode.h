#pragma once

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/TaskOwner.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/dlg/model/DlgNodeLink.h"
#include "GameEngine/dlg/model/DlgObjectProps.h"
#include "GameEngine/meta/MetaFlags.h"

class DlgChild;
class DlgChildSet;
class Dlg;
class DlgContext;
class DlgNodeInstance;
class DlgChildInstance;
struct DlgNodeClassInfo;
struct DlgChildClassInfo;

// Class-flag bits of the node kinds.
enum DlgNodeClassFlag : uint32_t {
    eDlgNodeClassAction = 0x01,
    eDlgNodeClassFlow = 0x02,
    eDlgNodeClassData = 0x04,
    eDlgNodeClassAnnotation = 0x08,
    eDlgNodeClassHasChildren = 0x20,
};

// Bits of DlgNode::mFlags.
enum DlgNodeFlag : uint32_t {
    // The first node of its chain: mPrev names the child that heads the chain.
    eDlgNodeChainFirst = 0x4,
};

// The keys of the state properties a node or child keeps at run time; never stored.
class DlgStatePropKeyOwner {
public:
    virtual ~DlgStatePropKeyOwner() = default;

    // The registered key of the id, or the empty Symbol. In line: every visibility test asks one. The keys are
    // few and the most asked, "vis died off", has the highest id: a scan from the back finds it first.
    const Symbol& GetStateKey(int32_t id) const {
        static constexpr Symbol kNone;
        for (auto it = mStatePropKeys.rbegin(); it != mStatePropKeys.rend(); ++it)
            if (it->first == id) return it->second;
        return kNone;
    }
    bool HasStateKey(int32_t id) const {
        for (auto it = mStatePropKeys.rbegin(); it != mStatePropKeys.rend(); ++it)
            if (it->first == id) return true;
        return false;
    }
    // The key is the text's CRC continued from the object's id, so one text gives every object its own key.
    // An id registered before keeps its first key.
    void RegisterStateKey(const DlgObjID& object, int32_t id, const String& text);
    // Removes every registered key from the set.
    void RemoveStateKeys(PropertySet& set) const;

    // (id, key) in id order: an object registers a handful at most, so a plain array beats a tree.
    std::vector<std::pair<int32_t, Symbol>> mStatePropKeys;
};

// The base of every node kind. Nodes form chains through mPrev and mNext; kinds with children hold child sets
// as members and register each in mChildSetsByName (which does not own them) from every constructor, copies
// included.
// A kind's class id and class flags, handed by the kind to DlgNode's constructor.
struct DlgNodeKindMark {
    int32_t mClassID;
    uint32_t mClassFlags;
};

// The class flags of the engine's node kinds by class id (0 for an id no kind has). Each kind's mark agrees
// (its declaration checks it, and a node keeps no mark that does not), so a marked node's id gives its flags:
// a test of many nodes reads one word of each.
inline constexpr uint32_t kDlgMarkedKindFlags[19] = {
    0,    0x61, 0x62, 0x01, 0x51, 0x01, 0x01, 0x02, 0x01, 0x01, // none, Choices .. Script
    0x62, 0x42, 0x54, 0x01, 0x48, 0x01, 0x62, 0x01, 0x08,       // Sequence .. StoryBoard
};
constexpr uint32_t DlgMarkedKindFlags(int32_t classID) {
    return uint32_t(classID) < std::size(kDlgMarkedKindFlags) ? kDlgMarkedKindFlags[classID] : 0;
}

class DlgNode : public WeakPointerID,
                public DlgObjIDOwner,
                public DlgObjectPropsOwner,
                public DlgVisibilityConditionsOwner,
                public DlgStatePropKeyOwner,
                public TaskOwner {
public:
    explicit DlgNode(int32_t chainContextType = eDlgCCUnspecified);
    // A kind with a fixed class id and class flags keeps them in the node (see KindClassID).
    explicit DlgNode(DlgNodeKindMark kind, int32_t chainContextType = eDlgCCUnspecified);
    // The copy gets no child sets of the original: its kind registers its own.
    DlgNode(const DlgNode& other);
    DlgNode& operator=(const DlgNode&) = delete;
    ~DlgNode() override;

    MetaClassDescription* GetMetaClassDescription() const override = 0;
    void* GetObjectPointer() override = 0;

    // Fixes the chain-context type from the kind's class flags (action 2, else data 3) and brings the user
    // set up to date with the defaults.
    virtual void ResolveDefaults();
    // Adds the language-resource ids the node uses; answers how many.
    virtual int32_t CollectLangResIDs(Set<int>& ids);
    // A new instance for a run (not yet counted). Every kind makes its own; the base makes a pass-through one.
    virtual DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg);
    // Makes a spare instance (one a run let go and nothing else holds) over into the instance CreateInstance
    // would make; false, the spare untouched, where the kind makes its instances otherwise (the base's way).
    virtual bool ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg);
    virtual Flags GetClassFlags() const = 0;
    // The node class id, 1 to 18.
    virtual int32_t GetType() const = 0;
    virtual DlgNodeClassInfo* GetClassInfo() const = 0;
    // Appends the kind's child sets; answers the new size.
    virtual int32_t GetChildSets(DCArray<Ptr<DlgChildSet>>& sets);
    virtual Ptr<DlgChildSet> GetMainChildSet() { return nullptr; }

    void GetDefaultProps(int32_t kind, DCArray<Handle<PropertySet>>& defaults) override;

    void AddChildSet(const Symbol& key, DlgChildSet* set);
    // The child set registered under the name; empty when none is.
    Ptr<DlgChildSet> GetChildSetByName(const Symbol& name) const {
        const auto found = mChildSetsByName.find(name);
        return found == mChildSetsByName.end() ? Ptr<DlgChildSet>() : found->second;
    }
    // The child heading the chain for its first node; the none id for any other node.
    DlgObjID GetPrevLinkID() const;
    int32_t CollectIDs(DCArray<DlgObjID>& ids, bool includeSelf);
    int32_t CollectLinkedIDs(DCArray<DlgObjID>& ids);
    Ptr<DlgChild> FindChildByName(const Symbol& name);
    Ptr<DlgChild> FindChildAndSet(const DlgObjID& id, Symbol* setKey, int32_t* index);
    int32_t CollectChildSets(Set<Ptr<DlgChildSet>>& sets);
    bool CollectChildren(Set<Ptr<DlgChild>>& children);

    // Id 74: the default member streaming, answering 1 or 0.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    DlgNodeLink mPrev;
    DlgNodeLink mNext;
    // The node mNext named when a dialog's index was last asked, with that index and its stamp then: a run
    // passing the node again goes on without the look-up. Run time only: never stored, never copied.
    struct NextLookup {
        const void* mpIndex = nullptr;
        uint64_t mStamp = 0;
        DlgObjID mID;
        DlgNode* mpNode = nullptr;
    };
    mutable NextLookup mNextLookup;
    // The kind's eDlgNodeClassHasChildren, 1 or 0 once asked (-1 before): kept beside mNext, so a walk along a
    // chain reads one part of each node and never its class. Run time only, like mNextLookup.
    mutable int8_t mClassHasChildren = -1;
    bool ClassHasChildren() const {
        if (mClassHasChildren < 0) mClassHasChildren = GetClassFlags().Test(eDlgNodeClassHasChildren) ? 1 : 0;
        return mClassHasChildren != 0;
    }
    // The node's place in the node array of the tree that took it, -1 before: a walk that reaches the node by
    // its id goes on by places. Run time only, like mNextLookup; the tree checks it before trusting it.
    mutable int32_t mTreePlace = -1;

private:
    // The kind's mark; 0 for a kind that gave none or one that disagrees with the kinds' table. Beside the
    // next link: a dry run's step reads both of each node it passes.
    int32_t mKindClassID = 0;
    uint32_t mKindClassFlags = 0;

public:
    // GetType and GetClassFlags without a call for the kinds that keep them in the node (all the engine's
    // kinds): a test of many nodes reads one word of each. Other kinds answer through the calls.
    int32_t KindClassID() const { return mKindClassID != 0 ? mKindClassID : GetType(); }
    uint32_t KindClassFlags() const { return mKindClassID != 0 ? mKindClassFlags : GetClassFlags().Bits(); }
    // The kind's mark as kept: 0 and 0 for a kind that gave none. A kept mark's flags are
    // DlgMarkedKindFlags(MarkedClassID()).
    int32_t MarkedClassID() const { return mKindClassID; }
    uint32_t MarkedClassFlags() const { return mKindClassFlags; }

    Map<Symbol, Ptr<DlgChildSet>> mChildSetsByName;
    Symbol mName;
    Flags mFlags;
    int32_t mChainContextTypeID;
};

// The base of every child kind: the head of the chain that hangs below it, held in a child set.
class DlgChild : public DlgChainHead,
                 public DlgObjectPropsOwner,
                 public DlgVisibilityConditionsOwner,
                 public DlgStatePropKeyOwner {
public:
    DlgChild() : DlgChainHead(false) {}
    DlgChild(const DlgChild&) = default;
    DlgChild& operator=(const DlgChild&) = delete;
    ~DlgChild() override = default;

    // Gives a new id when asked, then brings the user set up to date with the defaults.
    virtual void ResolveDefaults(bool newID);
    // The child class id, 100 to 106.
    virtual int32_t GetType() const = 0;
    virtual DlgChildClassInfo* GetClassInfo() const = 0;
    // A plain child instance with its "vis died off" key registered; kinds with their own class override it.
    virtual DlgChildInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg,
                                             DlgNode* parent);
    virtual String GetDisplayPrefix() const = 0;

    void GetDefaultProps(int32_t kind, DCArray<Handle<PropertySet>>& defaults) override;

    // Id 36: copies the child's id into the DlgObjID the user data points at.
    static int32_t MetaOperation_GetDlgObjID(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                             void* userData);

    Symbol mName;
    DlgNodeLink mParent;
};

// An ordered list of children that owns them, with a link to the node that holds it. Copies clone the
// children.
class DlgChildSet {
public:
    DlgChildSet() = default;
    DlgChildSet(const DlgChildSet& other);
    DlgChildSet& operator=(const DlgChildSet& other);
    virtual ~DlgChildSet() { Clear(); }

    // The description of the child kind the set holds.
    virtual MetaClassDescription* GetChildTypeDescription() const = 0;
    virtual MetaClassDescription* GetMetaClassDescription() const = 0;
    virtual void* GetObjectPointer() = 0;

    int32_t GetNumChildren() const { return mChildren.GetSize(); }
    Ptr<DlgChild> GetChild(int32_t index) const;
    // Takes the child; false (and the child deleted) when the list cannot grow.
    bool AddChild(DlgChild* child);
    Ptr<DlgChild> FindChild(const DlgObjID& id, int32_t* index) const;
    Ptr<DlgChild> FindChildByLink(const DlgObjID& target) const;
    // Appends every child's id; answers the set's size.
    int32_t CollectChildIDs(DCArray<DlgObjID>& ids) const;
    // Deletes every child.
    void Clear();

    // Id 74: the child count (bounded by the bytes left), then each child with its class; a stored class that
    // is unknown or no child fails the read (0), keeping the children before it. Ids 75, 28, 31 and 15
    // reach every child.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    DCArray<Ptr<DlgChild>> mChildren;
    DlgNodeLink mParent;
};

// The reserved operation id through which a child answers its id.
inline constexpr int32_t MetaOperation_GetDlgObjID = 36;

DLG_DESCRIBED(DlgNode, "DlgNode")
DLG_DESCRIBED(DlgChild, "DlgChild")
DLG_DESCRIBED(DlgChildSet, "DlgChildSet")
