#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/TaskOwner.h"
#include "GameEngine/dlg/DlgDownstreamLinks.h"
#include "GameEngine/dlg/DlgFolder.h"
#include "GameEngine/dlg/DlgNodeIndex.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/lang/JiraRecordManager.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/DependencyLoader.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/PreloadPackage.h"

class DlgNode;
class MetaStream;

// The dialog-tree resource (".dlog"): a flat array of nodes and one of folders, which refer to each other only
// by id, with hash indexes over them built after a read. Every live tree stands on one global list; trees are
// built on loader threads while the main thread walks the list, so the list takes a lock.
class Dlg : public DlgObjIDOwner, public ListNode<Dlg, 0>, public TaskOwner {
public:
    // Bit of mFlags: lines come from the external per-language database, not the embedded one.
    static constexpr uint32_t kUseExternalLangDB = 0x4;
    // Walk filters outside 1 to 18 take every node kind.
    static constexpr int32_t kAnyNodeType = 21;

    // The engine's descriptions make trees with the flag 0.
    explicit Dlg(int32_t flag = 0);
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;
    ~Dlg() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // ---- Building -----------------------------------------------------------------------------------------
    // Deletes every node and folder and empties the indexes; with clearLangDB also the current database.
    void Clear(bool clearLangDB);
    // A new folder at the end of the array (null, and nothing counted, when the array cannot grow). The id is
    // used unless it is the none id; then a fresh one when asked, else the none id stays.
    Ptr<DlgFolder> AddFolder(const Symbol& name, const DlgObjID& id, bool freshID);
    // Takes the node: appends, indexes it and enters its children's owner. False (node deleted) when the
    // array cannot grow.
    bool AddNode(DlgNode* node);
    // Enters a node already in mNodes into the id and name indexes; false when the name array cannot grow.
    bool IndexNode(DlgNode* node);
    // Refills the child-to-owner index from the folders, then from the nodes with child sets.
    void RebuildOwnerIndex();
    void SetOwner(const DlgObjID& child, const DlgObjID& owner) { mOwnerByChildID[child] = owner; }

    // ---- Look-ups (none changes the tree) -----------------------------------------------------------------
    int32_t GetNumNodes() const { return mNodes.GetSize(); }
    int32_t GetNumFolders() const { return mFolders.GetSize(); }
    DlgNode* FindNode(const DlgObjID& id) const;
    // FindNode of the node's next id; the answer is kept in the node while this index keeps its stamp.
    DlgNode* FindNextNode(const DlgNode& node) const;
    // The first node of the name in indexing order, or null.
    DlgNode* FindNodeByName(const Symbol& name) const;
    Ptr<DlgFolder> GetFolder(int32_t index) const;
    Ptr<DlgFolder> FindFolder(const DlgObjID& id, int32_t* outIndex = nullptr) const;
    Ptr<DlgFolder> FindFolderByName(const String& name) const;
    bool ResolveOwner(const DlgObjID& childID, Ptr<DlgNode>& node, Ptr<DlgFolder>& folder) const;
    Ptr<DlgChild> FindChild(const DlgObjID& id) const;
    // The first child of the name among the nodes with child sets, in array order.
    Ptr<DlgChild> FindChildByName(const Symbol& name) const;
    // The node that holds the child in one of its child sets; the none id for a folder's child or an unknown id.
    DlgObjID GetOwnerNodeID(const DlgObjID& childID) const;
    DlgObjID GetPrevID(const DlgObjID& nodeID) const;
    DlgObjID GetNextID(const DlgObjID& id) const;
    bool Exists(const DlgObjID& id) const;

    // ---- Chain walks ---------------------------------------------------------------------------------------
    // Every walk stops after as many steps as the tree has objects, so a damaged file whose links loop cannot
    // hold it.
    int64_t GetWalkLimit() const;
    // The first node of the top-level chain holding the object, climbing out of child chains; empty (with a
    // console message when a backward link does not resolve or loops).
    Ptr<DlgNode> FindChainFirstNode(const DlgObjID& id) const;
    // Pre-order: a node, the chains of its children, then the rest of its own chain. Each visit calls the
    // visitor with the node's id and the DlgObjID description. Answers false when the walk was cut short.
    bool VisitDownstream(const DlgObjID& start, Callbacks& visitor) const;
    template <class Fn>
    bool WalkDownstream(const DlgObjID& start, Fn&& visit) const;
    // 2 when the last node visited downstream with the action or data class bit is an action kind, 3 a data
    // kind; 1 when none has either bit.
    int32_t ProbeChainContextType(const DlgObjID& firstNodeID);
    // Follows mNext from a node (or from a child's first node) to the target; empty when the stop or the end
    // of the chain comes first.
    Ptr<DlgNode> FindInChain(const DlgObjID& start, const DlgObjID& target, const DlgObjID& stop) const;
    // Empties the array, then appends the nodes of the kind downstream of every folder child.
    void CollectNodesOfType(DCArray<Ptr<DlgNode>>& out, int32_t kind);

    // ---- Languages and actors -----------------------------------------------------------------------------
    // The external database when bit 4 is set and it can be had, else the embedded one.
    LanguageDB* GetLangDB();
    // "intro.dlog", "English" -> "intro_english.landb".
    String GetExternalLangDBName(const String& language) const;
    // Re-points the external database (bit 4 only) when the name for the language differs from the current.
    void RefreshLangDBHandle(const String& language);
    // The agents that speak the lines of the exchanges, through the actor-to-agent map in use; actors that map
    // to no agent are reported on the "Dlg System" channel and left out.
    void CollectActorAgentNames(Set<String>& out);
    void MarkID(const DlgObjID& id) { mMarkedIDs.insert(id); }
    // The preload records of the tree, for preloading from one of its nodes.
    Handle<PreloadPackage::RuntimeDataDialog> GetPreloadPackage() const { return mhPreloadData; }

    // ---- The global list -----------------------------------------------------------------------------------
    static int32_t GetLiveCount();
    // Calls fn for every live tree in construction order, under the list's lock.
    template <class Fn>
    static void ForEachLive(Fn&& fn);
    static Dlg* FindByLangDB(const LanguageDB* database);
    // Every tree re-points its external database; registered for "Game Language" changes.
    static void OnGameLanguageChanged(const String& language);

    // ---- Meta operations ----------------------------------------------------------------------------------
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type,
                                                  MetaMemberEntry* member, void* userData);

    DCArray<Ptr<DlgNode>> mNodes;
    DCArray<Ptr<DlgFolder>> mFolders;
    SymbolHashMap<DCArray<Ptr<DlgNode>>> mNodesByName;
    DlgNodeIndex mNodesByID;
    // Moves with every change of mNodesByID; taken from one process-wide count, so no two states of any
    // index share a stamp.
    uint64_t mNodeIndexStamp = NextNodeIndexStamp();
    static uint64_t NextNodeIndexStamp();
    DlgObjIDHashMap<DlgObjID> mOwnerByChildID;
    String mName;
    int32_t mVersion = 1;
    int32_t mChronology = 0;
    DlgObjID mDefFolderID;
    LanguageDB mLangDB;
    HandleLock<LanguageDB> mhLangDB;
    Flags mFlags;
    DependencyLoader<1> mDependencies;
    Handle<PreloadPackage::RuntimeDataDialog> mhPreloadData;
    uint32_t mProjectID = 0;
    Symbol mResourceLocationID;
    Set<DlgObjID, DlgObjIDLess> mMarkedIDs;
    // Scratch of the downstream walks: the queries built on them are not reentrant on one tree.
    int32_t mWalkResult = 1;
    DCArray<Ptr<DlgNode>>* mpWalkCollect = nullptr;
    int32_t mWalkTypeFilter = kAnyNodeType;
    PropertySet mProdReportProps;
    JiraRecordManager mJiraRecordManager;
    bool mbHasToolOnlyData = false;
    // Each node's kind and followed next by its place in mNodes, appended with the nodes; for the walks.
    mutable DlgDownstreamLinks mDownstreamLinks;

private:
    // The global list's lock, held across ForEachLive.
    static void LockList();
    static void UnlockList();
    static LinkedList<Dlg, 0>& List();
    void ReportCycle(const char* walk) const;
    // IndexNode's entry in the name index.
    bool IndexNodeByName(DlgNode* node);
    // RebuildOwnerIndex's entries for the folders' children, and for one node's children.
    void IndexFolderChildren();
    void IndexNodeChildren(DlgNode* node);
    // A node waiting on a walk's stack, with its place in mNodes (-1: none known, the walk goes by look-ups).
    struct WalkStep {
        DlgNode* mpNode;
        int32_t mPlace;
    };
    // How many nodes of a chain a walk asks for ahead of the one it visits: enough for their reads to overlap
    // the wait on memory, few enough to stay in the first-level cache.
    static constexpr int32_t kWalkLead = 32;
    // Brings the links array in step with mNodes and the id index; where it cannot grow, the places it lacks
    // are walked by look-ups.
    void SyncDownstreamLinks() const;
    // The node's place in mNodes, or -1 when it is not where it says.
    int32_t PlaceOf(const DlgNode* node) const {
        const int32_t place = node->mTreePlace;
        return place >= 0 && place < mNodes.GetSize() && mNodes[place].Get() == node ? place : -1;
    }
    // Appends the node and its entry in the links array; false (node not taken) when either cannot grow.
    bool PushNode(DlgNode* node);
    // Pushes what the node links to, last first; `linked` is scratch kept across a walk.
    void CollectLinkedNodes(DlgNode* node, DCArray<WalkStep>& stack, DCArray<DlgObjID>& linked) const;
};

// Inline: the hottest look-ups of the runs and walks.
inline DlgNode* Dlg::FindNode(const DlgObjID& id) const { return mNodesByID.Find(id); }

inline DlgNode* Dlg::FindNextNode(const DlgNode& node) const {
    DlgNode::NextLookup& last = node.mNextLookup;
    const DlgObjID& next = node.mNext.mDlgObjID;
    if (last.mpIndex == this && last.mStamp == mNodeIndexStamp && last.mID == next) return last.mpNode;
    DlgNode* found = FindNode(next);
    last = {this, mNodeIndexStamp, next, found};
    return found;
}

template <class Fn>
bool Dlg::WalkDownstream(const DlgObjID& start, Fn&& visit) const {
    DlgNode* first = FindNode(start);
    if (!first) return true;
    SyncDownstreamLinks();
    DCArray<WalkStep> stack;
    DCArray<DlgObjID> linked;
    if (!stack.Push(WalkStep{first, PlaceOf(first)})) return false;
    int64_t steps = GetWalkLimit();
    while (stack.GetSize() > 0) {
        DlgNode* node = stack[stack.GetSize() - 1].mpNode;
        int32_t place = stack[stack.GetSize() - 1].mPlace;
        stack.Pop();
        // The place the nodes have been asked for up to along the kept nexts, and how far ahead that is.
        int32_t ahead = place;
        int32_t lead = 0;
        // Along a chain of nodes without children the next node is visited at once: pushing it and popping
        // it straight back would visit it in the same order.
        for (;;) {
            if (--steps < 0) {
                ReportCycle("Dlg::VisitDownstream");
                return false;
            }
            visit(node);
            // Read after the visit, which may have changed the tree.
            const DlgDownstreamLinks::Entry* links = mDownstreamLinks.Data();
            const uint32_t count = uint32_t(mDownstreamLinks.GetSize());
            const DlgDownstreamLinks::Entry* kept = uint32_t(place) < count ? &links[place] : nullptr;
            if (kept ? kept->mHasChildren != 0 : node->ClassHasChildren()) {
                CollectLinkedNodes(node, stack, linked);
                break;
            }
            const uint64_t key = node->mNext.mDlgObjID.mID.GetCRC();
            if (key == DlgObjID::kNoIDCrc) break;
            if (kept && kept->mNext >= 0 && kept->mNextKey == key && mDownstreamLinks.mStamp == mNodeIndexStamp) {
                // The link names what it named when last followed, and the index has not moved since: the
                // kept place holds that node.
                place = kept->mNext;
                node = mNodes[place].Get();
                if (lead > 0) --lead;
            } else {
                DlgNode* next = FindNode(node->mNext.mDlgObjID);
                if (!next) break;
                const int32_t nextPlace = PlaceOf(next);
                if (kept && nextPlace >= 0) mDownstreamLinks.SetNext(place, key, nextPlace);
                node = next;
                place = nextPlace;
                ahead = place;
                lead = 0;
            }
            for (; lead < kWalkLead && uint32_t(ahead) < count; ++lead) {
                ahead = links[ahead].mHasChildren ? DlgDownstreamLinks::kUnknown : links[ahead].mNext;
                if (ahead >= 0) __builtin_prefetch(&mNodes[ahead]->mNext.mDlgObjID);
            }
        }
    }
    return true;
}

template <class Fn>
void Dlg::ForEachLive(Fn&& fn) {
    LockList();
    for (Dlg* dlg = List().GetHead(); dlg; dlg = LinkedList<Dlg, 0>::Next(dlg)) fn(dlg);
    UnlockList();
}

template <>
struct MetaTypeName<Dlg> {
    static constexpr auto kName = MetaName("Dlg");
};
template <>
struct MetaTypeSetUp<Dlg> {
    static void Describe(MetaTypeBuilder<Dlg>& b);
};
