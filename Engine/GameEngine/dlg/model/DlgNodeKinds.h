#pragma once

#include <cstdint>
#include <vector>

#include "GameEngine/chore/Chore.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/dlg/model/DlgLine.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgNodeCriteria.h"
#include "GameEngine/lang/LanguageResProxy.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/Handle.h"

class NoteCollection;

// The eighteen node kinds, their children and child sets. Every kind derives from DlgNode (the Wait node also
// from DlgConditionSet), answers a fixed class id and class flags, keeps its class record and has one factory.
// Kinds with children hold their sets as members and register them under their keys in every constructor.
// Every default constructor hands DlgNode the kind's mark.

// The factory of a kind: constructs with the kind's defaults, then resolves the chain-context type.
template <class Kind>
class DlgNodeFactoryOf final : public DlgNodeFactory {
public:
    void Create(Ptr<DlgNode>& out) const override {
        Kind* node = EngineNew<Kind>();
        out = node;
        if (node) node->ResolveDefaults();
    }
};

// What every node kind declares beside its data.
#define DLG_NODE_KIND(Kind, ID, FLAGS)                                                                             \
public:                                                                                                            \
    static constexpr int32_t kClassID = ID;                                                                        \
    static constexpr uint32_t kClassFlags = FLAGS;                                                                 \
    static constexpr DlgNodeKindMark kKind{ID, FLAGS};                                                             \
    static_assert(DlgMarkedKindFlags(ID) == FLAGS, "the kinds' flag table lists every kind's flags");              \
    static DlgNodeClassInfo sClassInfo;                                                                            \
    static DlgNodeFactory* GetFactory();                                                                           \
    MetaClassDescription* GetMetaClassDescription() const override;                                                \
    void* GetObjectPointer() override { return this; }                                                             \
    Flags GetClassFlags() const override { return Flags(kClassFlags); }                                            \
    int32_t GetType() const override { return kClassID; }                                                          \
    DlgNodeClassInfo* GetClassInfo() const override { return &sClassInfo; }

// What every child kind declares.
#define DLG_CHILD_KIND(Kind, ID)                                                                                   \
public:                                                                                                            \
    static constexpr int32_t kClassID = ID;                                                                        \
    static DlgChildClassInfo sClassInfo;                                                                           \
    MetaClassDescription* GetMetaClassDescription() const override;                                                \
    void* GetObjectPointer() override { return this; }                                                             \
    int32_t GetType() const override { return kClassID; }                                                          \
    DlgChildClassInfo* GetClassInfo() const override { return &sClassInfo; }                                       \
    String GetDisplayPrefix() const override;

// A child set that holds children of one kind and adds nothing.
#define DLG_CHILD_SET_KIND(SetKind)                                                                                \
    class SetKind : public DlgChildSet {                                                                           \
    public:                                                                                                        \
        MetaClassDescription* GetChildTypeDescription() const override;                                            \
        MetaClassDescription* GetMetaClassDescription() const override;                                            \
        void* GetObjectPointer() override { return this; }                                                         \
    };

// ---- Choices ------------------------------------------------------------------------------------------------

// A choice offered to the player: the conditions that gate it and the chain taken with it.
class DlgChoice : public DlgConditionSet, public DlgChild {
    DLG_CHILD_KIND(DlgChoice, 100)

public:
    DlgChildInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, DlgNode* parent) override;
};

class DlgChoicesChildPre : public DlgChild {
    DLG_CHILD_KIND(DlgChoicesChildPre, 101)
};

class DlgChoicesChildPost : public DlgChild {
    DLG_CHILD_KIND(DlgChoicesChildPost, 102)
};

DLG_CHILD_SET_KIND(DlgChildSetChoice)
DLG_CHILD_SET_KIND(DlgChildSetChoicesChildPre)
DLG_CHILD_SET_KIND(DlgChildSetChoicesChildPost)

class DlgNodeChoices : public DlgNode {
    DLG_NODE_KIND(DlgNodeChoices, 1, 0x61)

public:
    DlgNodeChoices();
    DlgNodeChoices(const DlgNodeChoices& other);
    ~DlgNodeChoices() override;

    // Appends the pre-choice, choice and post-choice sets; answers the array's size.
    int32_t GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) override;
    Ptr<DlgChildSet> GetMainChildSet() override { return &mChoices; }
    // The first child of each side set, or none.
    Ptr<DlgChild> GetPreChoiceChild() const { return mPreChoice.GetChild(0); }
    Ptr<DlgChild> GetPostChoiceChild() const { return mPostChoice.GetChild(0); }
    // The choice with the id, or at the place; empty when absent.
    Ptr<DlgChoice> FindChoice(const DlgObjID& id) const;
    Ptr<DlgChoice> GetChoiceAt(int32_t index) const;
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;

    DlgChildSetChoice mChoices;
    DlgChildSetChoicesChildPre mPreChoice;
    DlgChildSetChoicesChildPost mPostChoice;

private:
    void RegisterChildSets();
};

// ---- Flow, marker and script kinds --------------------------------------------------------------------------

class DlgNodeExit : public DlgNode {
    DLG_NODE_KIND(DlgNodeExit, 5, 0x01)
    DlgNodeExit() : DlgNode(kKind) {}

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
};

class DlgNodeMarker : public DlgNode {
    DLG_NODE_KIND(DlgNodeMarker, 17, 0x01)
    DlgNodeMarker() : DlgNode(kKind) {}

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    bool ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
};

class DlgNodeCancelChoices : public DlgNode {
    DLG_NODE_KIND(DlgNodeCancelChoices, 15, 0x01)
    DlgNodeCancelChoices() : DlgNode(kKind) {}

    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;

public:
    int32_t mCancelGroup = 1;
};

class DlgNodeNotes : public DlgNode {
    DLG_NODE_KIND(DlgNodeNotes, 14, 0x48)
    DlgNodeNotes() : DlgNode(kKind) {}

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    String mNoteText;
};

class DlgNodeStoryBoard : public DlgNode {
    DLG_NODE_KIND(DlgNodeStoryBoard, 18, 0x08)
    DlgNodeStoryBoard() : DlgNode(kKind) {}

    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    bool ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;

public:
    Symbol mStoryBoardImage;
};

class DlgNodeStart : public DlgNode {
    DLG_NODE_KIND(DlgNodeStart, 11, 0x42)
    DlgNodeStart() : DlgNode(kKind) {}

    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    bool ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;

public:
    static constexpr int32_t kNoOutputIndex = 10000;

    // "Output Index" of the node's production set, parents searched; 10000 without the set or the key.
    int32_t GetOutputIndex();

    PropertySet mProdReportProps;
};

class DlgNodeLogic : public DlgNode {
    DLG_NODE_KIND(DlgNodeLogic, 8, 0x01)
    DlgNodeLogic() : DlgNode(kKind) {}

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    Rule mRule;
};

class DlgNodeWait : public DlgNode, public DlgConditionSet {
    DLG_NODE_KIND(DlgNodeWait, 13, 0x01)
    DlgNodeWait() : DlgNode(kKind) {}

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
};

class DlgNodeScript : public DlgNode {
    DLG_NODE_KIND(DlgNodeScript, 9, 0x01)

    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;

public:
    // Blocking starts as the engine-wide default of the moment; copies keep the original's.
    DlgNodeScript();
    DlgNodeScript(const DlgNodeScript&) = default;

    String mScriptText;
    bool mbBlocking = false;
    bool mbExecuteOnInstanceRetire = false;
};

class DlgNodeJump : public DlgNode {
    DLG_NODE_KIND(DlgNodeJump, 7, 0x02)
    DlgNodeJump() : DlgNode(kKind) {}

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    enum JumpTargetClass : int32_t { eToName = 1, eToParent = 2 };
    enum JumpBehavior : int32_t { eJumpAndExecute = 1, eJumpExecuteAndReturn = 2, eReturn = 3 };
    enum VisibilityBehavior : int32_t { eIgnoreVisibility = 1, eObeyVisibility = 2, eVisibilityReturn = 3 };

    // Where the jump leads: the node of mJumpToName, or the owner of this node's chain; the none id when
    // there is no such node. The dialog is mhJumpToDlg when it loads, else `fallback`; `chosen`, when given,
    // is pointed at it. A jump to the parent walks the dialog that holds this node (`fallback`): its id
    // means nothing in another dialog.
    DlgObjID ResolveTarget(const Handle<Dlg>& fallback, Handle<Dlg>* chosen = nullptr) const;

    DlgNodeLink mJumpToLink{DlgObjID::NoID, eDlgCCUnspecified};
    Symbol mJumpToName;
    int32_t mJumpTargetClass = eToName;
    int32_t mJumpBehavior = eJumpAndExecute;
    int32_t mVisibilityBehavior = eIgnoreVisibility;
    int32_t mChoiceTransparency = 0;
    Handle<Dlg> mhJumpToDlg;
};

// ---- Content kinds ------------------------------------------------------------------------------------------

class DlgNodeChore : public DlgNode {
    DLG_NODE_KIND(DlgNodeChore, 3, 0x01)
    DlgNodeChore() : DlgNode(kKind) {}

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    // Id 74: the default streaming answered as 1 or 0; id 54: visits the chore handle only.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    Handle<Chore> mChore;
    int32_t mPriority = 100;
    bool mLooping = false;
};

// An entry of an Exchange node: a line or a note of its collections, by id.
struct DlgNodeExchangeEntry {
    enum : int32_t { eLine = 1, eNote = 2 };
    int32_t mID = 0;
    int32_t mType = 0;
};

DLG_DESCRIBED(DlgNodeExchangeEntry, "DlgNodeExchange::Entry")

// An exchange of spoken lines and notes. The entries give their order and point into two collections that
// the node owns and makes on first need; mFlags bit 0 tells that the notes exist, bit 1 the lines.
class DlgNodeExchange : public DlgNode {
    DLG_NODE_KIND(DlgNodeExchange, 4, 0x51)

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    enum : uint32_t { eHasNotes = 0x1, eHasLines = 0x2 };

    using Entry = DlgNodeExchangeEntry;

    DlgNodeExchange() : DlgNode(kKind) {}
    // The copy has collections of its own.
    DlgNodeExchange(const DlgNodeExchange& other);
    ~DlgNodeExchange() override;

    // Adds the text of every line; answers the number of lines.
    int32_t CollectLangResIDs(Set<int>& ids) override;

    // Appends the ids of the entries of the type; answers how many it appended.
    int32_t GetEntriesOfType(int32_t type, DCArray<int>& ids) const;
    // The collections, made empty on first use (null when out of memory).
    DlgLineCollection* GetLines();
    NoteCollection* GetNotes();
    bool HasLines() const { return mpLines != nullptr; }
    bool HasNotes() const { return mpNotes != nullptr; }
    // The line of the id, or null.
    DlgLine* GetLine(int32_t id);
    // Drops the entries whose line or note does not exist; entries of other types stay.
    void PruneEntries();
    // Deletes a collection, drops its entries and clears its bit.
    void DeleteLines();
    void DeleteNotes();

    // The chore-agent remap every exchange hands to the chores it plays.
    static Map<String, String>& GetChoreAgentRemap();
    static void ClearChoreAgentRemap();
    // Replaces the remap with a copy of the map (nothing when given the remap itself).
    static void SetChoreAgentRemap(const Map<String, String>& remap);

    // Id 74: empty collections are dropped first (with their entries), then the members, then the notes and
    // the lines that mFlags announces. Id 54 visits the chore handle; id 28 reaches the collections too.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    Handle<Chore> mhChore;
    NoteCollection* mpNotes = nullptr;
    DlgLineCollection* mpLines = nullptr;
    DCArray<Entry> mEntries;
    float mPriority = 9900.0f;
};

class DlgNodeIdle : public DlgNode {
    DLG_NODE_KIND(DlgNodeIdle, 6, 0x01)
    DlgNodeIdle() : DlgNode(kKind) {}

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    enum OverrideOption : int32_t { eUseDefaults = 1, eOverride = 2 };

    Handle<Chore> mhIdle;
    float mTransitionTimeOverride = 0.25f;
    int32_t mTransitionStyleOverride = 4;
    int32_t mIdleSlot = 1;
    int32_t mOverrideOptionTime = eUseDefaults;
    int32_t mOverrideOptionStyle = eUseDefaults;
};

class DlgNodeText : public DlgNode {
    DLG_NODE_KIND(DlgNodeText, 12, 0x54)
    DlgNodeText() : DlgNode(kKind) {}
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    bool ReuseInstance(DlgNodeInstance& spare, const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;

public:
    int32_t CollectLangResIDs(Set<int>& ids) override;

    LanguageResProxy mLangResProxy;
};

// ---- Conditional, Sequence and Parallel ---------------------------------------------------------------------

// A case of a Conditional node: its test is the visibility of its child part (a plain child instance).
class DlgConditionalCase : public DlgChild {
    DLG_CHILD_KIND(DlgConditionalCase, 104)
};

DLG_CHILD_SET_KIND(DlgChildSetConditionalCase)

class DlgNodeConditional : public DlgNode {
    DLG_NODE_KIND(DlgNodeConditional, 2, 0x62)

public:
    DlgNodeConditional();
    DlgNodeConditional(const DlgNodeConditional& other);
    ~DlgNodeConditional() override;

    int32_t GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) override;
    Ptr<DlgChildSet> GetMainChildSet() override { return &mCases; }
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;

    DlgChildSetConditionalCase mCases;
};

class DlgNodeSequence : public DlgNode {
    DLG_NODE_KIND(DlgNodeSequence, 10, 0x62)

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    enum PlaybackMode : int32_t { eSequential = 1, eShuffle = 2 };
    enum LifetimeMode : int32_t { eLooping = 1, eSingleSequence = 2, eSingleSequenceRepeatFinal = 3 };

    class Element : public DlgChild {
        DLG_CHILD_KIND(Element, 103)

    public:
        // A count of n repeats is stored as n + 1.
        enum Repeat : int32_t {
            eIndefinitely = 1,
            eOne = 2,
            eTwo = 3,
            eThree = 4,
            eFour = 5,
            eFive = 6,
            eSix = 7,
            eMaxPlusOne = 8,
        };
        enum PlayPosition : int32_t { eUnspecified = 1, eFirst = 2, eLast = 3 };

        int32_t mRepeat = eOne;
        int32_t mPlayPosition = eUnspecified;
    };

    DLG_CHILD_SET_KIND(DlgChildSetElement)

    DlgNodeSequence();
    DlgNodeSequence(const DlgNodeSequence& other);
    ~DlgNodeSequence() override;

    int32_t GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) override;
    Ptr<DlgChildSet> GetMainChildSet() override { return &mElements; }

    int32_t mPlaybackMode = eSequential;
    int32_t mLifetimeMode = eSingleSequenceRepeatFinal;
    DlgChildSetElement mElements;
    DlgNodeCriteria mElemUseCriteria;

    // What the node's instances look up on every visit: the progress keys by key id, and their records in
    // the dialog state last used, trusted only while that set's layout stamp stands. Run time only: never
    // stored, and a copied node starts without it.
    struct RunLookups {
        static constexpr int32_t kMaxKeyID = 8;
        RunLookups() = default;
        RunLookups(const RunLookups&) {}
        RunLookups& operator=(const RunLookups&) {
            mbKeysRegistered = false;
            Forget();
            return *this;
        }
        void Forget() {
            mpState = nullptr;
            mStamp = 0;
            mpSavedState = nullptr;
        }

        bool mbKeysRegistered = false;
        Symbol mKeys[kMaxKeyID];
        PropertySet* mpState = nullptr;
        uint64_t mStamp = 0;
        PropertySet::KeyInfo* mpRecords[kMaxKeyID] = {};
        // The value each record holds when it is of its key's type, else null: a value keeps its address
        // while the stamp stands, so a visit reads and writes it without asking the record.
        void* mpValues[kMaxKeyID] = {};

        // The progress the set's own keys hold, as an instance last read or wrote it there, and the set's
        // layout stamp then.
        struct SavedElem {
            DlgObjID mElemID;
            int32_t mUses = 0;
            // Where the element stood and which it was when the progress was remembered: a load that finds
            // the same progress takes them without looking again.
            int16_t mElementIndex = -1;
            Element* mpElement = nullptr;
        };
        const PropertySet* mpSavedState = nullptr;
        uint64_t mSavedStamp = 0;
        int32_t mSavedCompleteCycles = 0;
        int32_t mSavedCurElemIndex = 0;
        bool mbSavedFinished = false;
        DlgObjID mSavedFinalShuffleElemID;
        int32_t mSavedElemUsesInCycle = 0;
        std::vector<SavedElem> mSavedElems;
    };
    RunLookups mRunLookups;
};

class DlgNodeParallel : public DlgNode {
    DLG_NODE_KIND(DlgNodeParallel, 16, 0x62)

public:
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override;
    class PElement : public DlgChild {
        DLG_CHILD_KIND(PElement, 106)
    };

    DLG_CHILD_SET_KIND(DlgChildSetElement)

    DlgNodeParallel();
    DlgNodeParallel(const DlgNodeParallel& other);
    ~DlgNodeParallel() override;

    int32_t GetChildSets(DCArray<Ptr<DlgChildSet>>& sets) override;
    Ptr<DlgChildSet> GetMainChildSet() override { return &mPElements; }

    DlgChildSetElement mPElements;
    DlgNodeCriteria mElemUseCriteria;
};

using DlgNodeFactoryChoices = DlgNodeFactoryOf<DlgNodeChoices>;
using DlgNodeFactoryConditional = DlgNodeFactoryOf<DlgNodeConditional>;
using DlgNodeFactoryChore = DlgNodeFactoryOf<DlgNodeChore>;
using DlgNodeFactoryExchange = DlgNodeFactoryOf<DlgNodeExchange>;
using DlgNodeFactoryExit = DlgNodeFactoryOf<DlgNodeExit>;
using DlgNodeFactoryIdle = DlgNodeFactoryOf<DlgNodeIdle>;
using DlgNodeFactoryJump = DlgNodeFactoryOf<DlgNodeJump>;
using DlgNodeFactoryLogic = DlgNodeFactoryOf<DlgNodeLogic>;
using DlgNodeFactoryNotes = DlgNodeFactoryOf<DlgNodeNotes>;
using DlgNodeFactoryMarker = DlgNodeFactoryOf<DlgNodeMarker>;
using DlgNodeFactoryScript = DlgNodeFactoryOf<DlgNodeScript>;
using DlgNodeFactorySequence = DlgNodeFactoryOf<DlgNodeSequence>;
using DlgNodeFactoryParallel = DlgNodeFactoryOf<DlgNodeParallel>;
using DlgNodeFactoryStart = DlgNodeFactoryOf<DlgNodeStart>;
using DlgNodeFactoryText = DlgNodeFactoryOf<DlgNodeText>;
using DlgNodeFactoryWait = DlgNodeFactoryOf<DlgNodeWait>;
using DlgNodeFactoryCancelChoices = DlgNodeFactoryOf<DlgNodeCancelChoices>;
using DlgNodeFactoryStoryBoard = DlgNodeFactoryOf<DlgNodeStoryBoard>;

DLG_DESCRIBED(DlgChoice, "DlgChoice")
DLG_DESCRIBED(DlgChoicesChildPre, "DlgChoicesChildPre")
DLG_DESCRIBED(DlgChoicesChildPost, "DlgChoicesChildPost")
DLG_DESCRIBED(DlgChildSetChoice, "DlgChildSetChoice")
DLG_DESCRIBED(DlgChildSetChoicesChildPre, "DlgChildSetChoicesChildPre")
DLG_DESCRIBED(DlgChildSetChoicesChildPost, "DlgChildSetChoicesChildPost")
DLG_DESCRIBED(DlgNodeChoices, "DlgNodeChoices")
DLG_DESCRIBED(DlgNodeExit, "DlgNodeExit")
DLG_DESCRIBED(DlgNodeMarker, "DlgNodeMarker")
DLG_DESCRIBED(DlgNodeCancelChoices, "DlgNodeCancelChoices")
DLG_DESCRIBED(DlgNodeNotes, "DlgNodeNotes")
DLG_DESCRIBED(DlgNodeStoryBoard, "DlgNodeStoryBoard")
DLG_DESCRIBED(DlgNodeStart, "DlgNodeStart")
DLG_DESCRIBED(DlgNodeLogic, "DlgNodeLogic")
DLG_DESCRIBED(DlgNodeWait, "DlgNodeWait")
DLG_DESCRIBED(DlgNodeScript, "DlgNodeScript")
DLG_DESCRIBED(DlgNodeJump, "DlgNodeJump")
DLG_DESCRIBED(DlgNodeChore, "DlgNodeChore")
DLG_DESCRIBED(DlgNodeExchange, "DlgNodeExchange")
DLG_DESCRIBED(DlgNodeIdle, "DlgNodeIdle")
DLG_DESCRIBED(DlgNodeText, "DlgNodeText")
DLG_DESCRIBED(DlgConditionalCase, "DlgConditionalCase")
DLG_DESCRIBED(DlgChildSetConditionalCase, "DlgChildSetConditionalCase")
DLG_DESCRIBED(DlgNodeConditional, "DlgNodeConditional")
DLG_DESCRIBED(DlgNodeSequence::Element, "DlgNodeSequence::Element")
DLG_DESCRIBED(DlgNodeSequence::DlgChildSetElement, "DlgNodeSequence::DlgChildSetElement")
DLG_DESCRIBED(DlgNodeSequence, "DlgNodeSequence")
DLG_DESCRIBED(DlgNodeParallel::PElement, "DlgNodeParallel::PElement")
DLG_DESCRIBED(DlgNodeParallel::DlgChildSetElement, "DlgNodeParallel::DlgChildSetElement")
DLG_DESCRIBED(DlgNodeParallel, "DlgNodeParallel")
