/*
 * Holds a dialog tree: it owns the nodes and folders and answers look-ups by id, name and child
 * through indexes kept beside them. AddNode and reading fill those indexes, and Clear empties them
 * together with the objects. mNodeIndexStamp moves when the id index changes, which tells
 * mDownstreamLinks that the link targets it remembers may be out of date. Walks along links count
 * their steps, so that looping data cannot hold them forever. Reading clears the tree, then takes
 * members, folders and nodes in that order; the finish operation follows and settles the language
 * database. Live trees stand on one global list under a recursive lock.
 */
#include "GameEngine/dlg/Dlg.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgPolymorphic.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/lang/LocalizeInfo.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace {

// The list of live trees and its lock. Recursive: a visit under the lock may build or drop a tree on the same
// thread (a language change loads databases, which never are trees, but a tree's destructor may run there).
std::recursive_mutex& ListMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The tree arrays grow by the larger of their capacity and 10, so a loop of appends never reallocates often.
template <class T>
bool GrowForOne(DCArray<T>& array) {
    if (array.GetSize() < array.GetCapacity()) return true;
    // From empty the capacities run 10, 20, 40, 80. False means that no memory was had, and the
    // caller must not push.
    return array.Reserve(array.GetCapacity() + std::max(array.GetCapacity(), 10));
}

int32_t ObjectOperation(MetaClassDescription* type, void* whole, int32_t id, MetaOperationFn fallback,
                        void* userData) {
    // The class's own operation runs when it has one, else the fallback; either way it gets the
    // whole object and no member entry.
    return DlgOperationOrDefault(type, id, fallback)(whole, type, nullptr, userData);
}

int32_t NodeOperation(DlgNode* node, int32_t id, MetaOperationFn fallback, void* userData) {
    // Description and object pointer both come from the node, so they describe the derived class;
    // a plain DlgNode pointer need not be the address that description counts from.
    return ObjectOperation(node->GetMetaClassDescription(), node->GetObjectPointer(), id, fallback, userData);
}

int32_t FolderOperation(DlgFolder* folder, int32_t id, MetaOperationFn fallback, void* userData) {
    return ObjectOperation(TypeDescriptionOf<DlgFolder>(), folder, id, fallback, userData);
}

// The fewest bytes a stored folder takes: its id.
constexpr uint64_t kFolderMinBytes = 8;

} // namespace

// ---- Folders --------------------------------------------------------------------------------------------------

DlgChildClassInfo DlgFolderChild::sClassInfo{nullptr, Symbol("Folder Child"), DlgFolderChild::kClassID, 20};

MetaClassDescription* DlgFolderChild::GetMetaClassDescription() const { return TypeDescriptionOf<DlgFolderChild>(); }
DlgChildClassInfo* DlgFolderChild::GetClassInfo() const { return &sClassInfo; }

MetaClassDescription* DlgFolder::GetMetaClassDescription() const { return TypeDescriptionOf<DlgFolder>(); }
MetaClassDescription* DlgFolder::GetChildTypeDescription() const { return TypeDescriptionOf<DlgFolderChild>(); }

void DlgFolder::GetDefaultProps(int32_t kind, DCArray<Handle<PropertySet>>& defaults) {
    // A kind without a map leaves the list as it was; it is not emptied.
    if (DlgObjectPropsMap* map = DlgFindDefaultPropsMap(kind)) map->CollectForFolder(*this, defaults);
}

void MetaTypeSetUp<DlgFolderChild>::Describe(MetaTypeBuilder<DlgFolderChild>& b) {
    b.AddFlags(8);
    b.Lifetime(&MetaLifetimeVirtual<DlgFolderChild>::kTable);
    b.Base<DlgChild>();
}

void MetaTypeSetUp<DlgFolder>::Describe(MetaTypeBuilder<DlgFolder>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DlgFolder>::kTable);
    b.Base<DlgObjIDOwner>();
    b.Base<DlgObjectPropsOwner>();
    b.Base<DlgChildSet>();
    b.Base<TaskOwner>();
    b.Member("mName", &DlgFolder::mName);
    b.Member("mProdReportProps", &DlgFolder::mProdReportProps);
}

// ---- Life -----------------------------------------------------------------------------------------------------

Dlg::Dlg(int32_t flag) : mProjectID(LanguageDB::GetCurrentProjectID()) {
    static_cast<void>(flag);
    // An empty links array agrees with an empty tree, so both start with the same stamp.
    mDownstreamLinks.mStamp = mNodeIndexStamp;
    std::lock_guard<std::recursive_mutex> lock(ListMutex());
    // Done last: from here on other threads can reach the tree through the list, so its members
    // must be ready.
    List().PushBack(this);
}

Dlg::~Dlg() {
    // The language database is left alone, since GetLangDB may answer an external one that others
    // still use.
    Clear(false);
    std::lock_guard<std::recursive_mutex> lock(ListMutex());
    List().Remove(this);
}

MetaClassDescription* Dlg::GetMetaClassDescription() const { return TypeDescriptionOf<Dlg>(); }

LinkedList<Dlg, 0>& Dlg::List() {
    // Made at first use, so a tree built during static initialisation finds it ready.
    static LinkedList<Dlg, 0> list;
    return list;
}

// Must be paired with UnlockList on the same thread. Nesting is allowed, as the mutex is
// recursive.
void Dlg::LockList() { ListMutex().lock(); }
void Dlg::UnlockList() { ListMutex().unlock(); }

int32_t Dlg::GetLiveCount() {
    std::lock_guard<std::recursive_mutex> lock(ListMutex());
    return List().GetCount();
}

void Dlg::Clear(bool clearLangDB) {
    // The indexes go first, so that no look-up can answer a node or folder already deleted. The
    // objects are then deleted by hand: the tree owns them, whatever the Ptr type suggests.
    mNodesByName.clear();
    mNodesByID.clear();
    // A fresh stamp, not a reset one: a value used before could make old link records look
    // current.
    mNodeIndexStamp = NextNodeIndexStamp();
    mDownstreamLinks.Clear();
    mDownstreamLinks.mStamp = mNodeIndexStamp;
    mOwnerByChildID.clear();
    for (Ptr<DlgNode>& node : mNodes) EngineDelete(node.Get());
    mNodes.Clear();
    for (Ptr<DlgFolder>& folder : mFolders) EngineDelete(folder.Get());
    mFolders.Clear();
    if (clearLangDB) GetLangDB()->Clear();
}

// ---- Building -------------------------------------------------------------------------------------------------

Ptr<DlgFolder> Dlg::AddFolder(const Symbol& name, const DlgObjID& id, bool freshID) {
    // Room is made before the folder is, so the push at the end cannot fail and lose it.
    if (!GrowForOne(mFolders)) return nullptr;
    DlgFolder* folder = EngineNew<DlgFolder>();
    if (!folder) return nullptr;
    // A given id wins over freshID. The reader passes NoID and false, and the folder's id then
    // comes from the stream.
    if (id != DlgObjID::NoID)
        folder->mDlgObjID = id;
    else if (freshID)
        folder->mDlgObjID.Clear();
    // An empty name leaves the one the folder was constructed with.
    if (name.GetCRC() != 0) folder->mName = name;
    mFolders.Push(Ptr<DlgFolder>(folder));
    return folder;
}

// Takes the node over whatever the answer. If it cannot be stored it is deleted here; if only the
// indexing fails it stays in mNodes and goes with the tree. After false the caller must therefore
// neither use nor delete it.
bool Dlg::AddNode(DlgNode* node) {
    if (!node) return false;
    if (!PushNode(node)) {
        EngineDelete(node);
        return false;
    }
    if (!IndexNode(node)) return false;
    // Enters the children the node holds now. Ones added later are unknown to FindChild until the
    // owner index is told of them, for instance by RebuildOwnerIndex.
    IndexNodeChildren(node);
    return true;
}

bool Dlg::PushNode(DlgNode* node) {
    if (!GrowForOne(mNodes)) return false;
    // The links array follows mNodes entry for entry; one that could not keep up stays short (its entries
    // still stand for the nodes at their places) until the next walk enters the rest.
    const bool linked = mDownstreamLinks.GetSize() == mNodes.GetSize();
    mNodes.Push(Ptr<DlgNode>(node));
    // The node's index in mNodes, which is also its index in the links array.
    node->mTreePlace = mNodes.GetSize() - 1;
    if (linked) mDownstreamLinks.Append(node->ClassHasChildren());
    return true;
}

bool Dlg::IndexNode(DlgNode* node) {
    if (!node) return false;
    // A new id changes no answer the links array holds; one that names another node now may.
    const bool renamed = mNodesByID.Find(node->mDlgObjID) != nullptr;
    // With a duplicate id the later node answers look-ups, while the earlier one stays in mNodes
    // and is still met by walks over that array.
    if (!mNodesByID.Set(node->mDlgObjID, node)) return false;
    const bool linksInStep = !renamed && mDownstreamLinks.mStamp == mNodeIndexStamp;
    mNodeIndexStamp = NextNodeIndexStamp();
    // Both stamps move together, so adding nodes with new ids does not cost the walks the targets
    // they have remembered.
    if (linksInStep) mDownstreamLinks.mStamp = mNodeIndexStamp;
    return IndexNodeByName(node);
}

bool Dlg::IndexNodeByName(DlgNode* node) {
    // Nodes may share a name: they are kept in the order they were entered, and FindNodeByName
    // answers the first.
    DCArray<Ptr<DlgNode>>& named = mNodesByName[node->mName];
    if (!GrowForOne(named)) return false;
    return named.Push(Ptr<DlgNode>(node));
}

void Dlg::RebuildOwnerIndex() {
    // Folders first, then nodes, the same order in which reading enters the owners.
    IndexFolderChildren();
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        // Asked well ahead (a step here is a few instructions): in a tree of many nodes the walk would otherwise
        // wait on each node in turn.
        if (i + 32 < mNodes.GetSize()) __builtin_prefetch(mNodes[i + 32].Get());
        IndexNodeChildren(mNodes[i].Get());
    }
}

void Dlg::IndexFolderChildren() {
    for (const Ptr<DlgFolder>& folder : mFolders)
        for (const Ptr<DlgChild>& child : folder->mChildren) SetOwner(child->mDlgObjID, folder->mDlgObjID);
}

void Dlg::IndexNodeChildren(DlgNode* node) {
    if (!node->GetClassFlags().Test(eDlgNodeClassHasChildren)) return;
    // A set, so a child that the node reports more than once is entered once.
    Set<Ptr<DlgChild>> children;
    node->CollectChildren(children);
    for (const Ptr<DlgChild>& child : children) SetOwner(child->mDlgObjID, node->mDlgObjID);
}

// ---- Look-ups -------------------------------------------------------------------------------------------------

uint64_t Dlg::NextNodeIndexStamp() {
    // Dialogs load on the resource threads too.
    static std::atomic<uint64_t> stamps{0};
    // Relaxed order is enough: the stamps only have to differ, also between trees, and carry no
    // other data between threads. The first one given is 1.
    return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

DlgNode* Dlg::FindNodeByName(const Symbol& name) const {
    auto it = mNodesByName.find(name);
    // The size is tested too, because IndexNodeByName makes the entry before it makes room and can
    // leave it empty.
    return it == mNodesByName.end() || it->second.GetSize() == 0 ? nullptr : it->second[0].Get();
}

Ptr<DlgFolder> Dlg::GetFolder(int32_t index) const {
    return index >= 0 && index < mFolders.GetSize() ? mFolders[index] : Ptr<DlgFolder>();
}

Ptr<DlgFolder> Dlg::FindFolder(const DlgObjID& id, int32_t* outIndex) const {
    for (int32_t i = 0; i < mFolders.GetSize(); ++i) {
        if (mFolders[i] && mFolders[i]->mDlgObjID == id) {
            // Written only on a hit; a miss leaves the caller's value alone.
            if (outIndex) *outIndex = i;
            return mFolders[i];
        }
    }
    return nullptr;
}

Ptr<DlgFolder> Dlg::FindFolderByName(const String& name) const {
    const Symbol wanted(name);
    for (const Ptr<DlgFolder>& folder : mFolders)
        if (folder && folder->mName == wanted) return folder;
    return nullptr;
}

// Goes from child id to owner id, then from owner id to the object, trying nodes before folders.
// On true exactly one of the two was found here; the other argument keeps what the caller passed,
// so pass both empty. False covers an unknown child as well as an owner that is no longer in the
// tree.
bool Dlg::ResolveOwner(const DlgObjID& childID, Ptr<DlgNode>& node, Ptr<DlgFolder>& folder) const {
    auto it = mOwnerByChildID.find(childID);
    if (it == mOwnerByChildID.end()) return false;
    if (DlgNode* owner = FindNode(it->second)) {
        node = owner;
        return true;
    }
    folder = FindFolder(it->second);
    return folder.Get() != nullptr;
}

Ptr<DlgChild> Dlg::FindChild(const DlgObjID& id) const {
    Ptr<DlgNode> node;
    Ptr<DlgFolder> folder;
    if (!ResolveOwner(id, node, folder)) return nullptr;
    // The index holds ids only, so the child itself is sought in its owner; the answer is null if
    // the owner no longer has it.
    if (node) return node->FindChildAndSet(id, nullptr, nullptr);
    return folder->FindChild(id, nullptr);
}

// Searches the children of nodes only, in tree order; a folder's child of that name is not found.
Ptr<DlgChild> Dlg::FindChildByName(const Symbol& name) const {
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        // Asked well ahead (a step here is a few instructions): in a tree of many nodes the walk would otherwise
        // wait on each node in turn.
        if (i + 32 < mNodes.GetSize()) __builtin_prefetch(mNodes[i + 32].Get());
        DlgNode* node = mNodes[i].Get();
        if (!node->GetClassFlags().Test(eDlgNodeClassHasChildren)) continue;
        if (Ptr<DlgChild> child = node->FindChildByName(name)) return child;
    }
    return nullptr;
}

DlgObjID Dlg::GetOwnerNodeID(const DlgObjID& childID) const {
    Ptr<DlgNode> node;
    Ptr<DlgFolder> folder;
    // NoID also for a child that belongs to a folder, since a folder is not a node.
    return ResolveOwner(childID, node, folder) && node ? node->mDlgObjID : DlgObjID::NoID;
}

DlgObjID Dlg::GetPrevID(const DlgObjID& nodeID) const {
    const DlgNode* node = FindNode(nodeID);
    return node ? node->mPrev.mDlgObjID : DlgObjID::NoID;
}

// For a node this is its successor in the chain, for a child the node its link leads to. An id
// that is neither, such as a folder's, gives NoID.
DlgObjID Dlg::GetNextID(const DlgObjID& id) const {
    if (const DlgNode* node = FindNode(id)) return node->mNext.mDlgObjID;
    if (Ptr<DlgChild> child = FindChild(id)) return child->mLink.mDlgObjID;
    return DlgObjID::NoID;
}

bool Dlg::Exists(const DlgObjID& id) const {
    return id == mDlgObjID || FindNode(id) || FindFolder(id) || mOwnerByChildID.count(id) != 0;
}

// ---- Chain walks ----------------------------------------------------------------------------------------------

int64_t Dlg::GetWalkLimit() const {
    // More steps than the tree has objects means that one was met twice. With 5 nodes, 2 folders
    // and 7 indexed children the limit is 15. The sum is made in 64 bits, so that it cannot
    // overflow.
    return static_cast<int64_t>(mNodes.GetSize()) + mFolders.GetSize() + static_cast<int64_t>(mOwnerByChildID.size()) +
           1;
}

void Dlg::ReportCycle(const char* walk) const {
    ConsoleMessage(0, "Dlg System", "%s: the links of %s loop; the walk stops", walk, mName.c_str());
}

// Climbs to the first node of the outermost chain. Inside a chain it follows mPrev; at a chain's
// first node it moves to the owner of the previous link, and it stops when that owner is a folder.
// Say C heads a chain under a child of B, and B follows A, which hangs from a folder's child: the
// walk goes C, B, A and answers A.
Ptr<DlgNode> Dlg::FindChainFirstNode(const DlgObjID& id) const {
    static const char* const kEnded =
        "Error, node chain ended abruptly when traversing backwards in Dlg::FindChainFirstNode";
    DlgNode* node = FindNode(id);
    if (!node) {
        Ptr<DlgNode> owner;
        Ptr<DlgFolder> folder;
        ResolveOwner(id, owner, folder);
        // An id that is not a node may be a child, and the climb then starts at the child's owner
        // node. A folder's child has none, so the answer is null without a message.
        node = owner.Get();
    }
    // A looping backward link never reaches a folder: it ends like a broken one.
    for (int64_t steps = GetWalkLimit(); node; --steps) {
        if (steps < 0) {
            ConsoleMessage(0, nullptr, "%s", kEnded);
            return nullptr;
        }
        if (node->mFlags.Test(eDlgNodeChainFirst)) {
            Ptr<DlgNode> owner;
            Ptr<DlgFolder> folder;
            if (!ResolveOwner(node->GetPrevLinkID(), owner, folder)) {
                ConsoleMessage(0, nullptr, "%s", kEnded);
                return nullptr;
            }
            if (folder) return node;
            node = owner.Get();
        } else {
            DlgNode* prev = FindNode(node->mPrev.mDlgObjID);
            if (!prev) {
                ConsoleMessage(0, nullptr, "%s", kEnded);
                return nullptr;
            }
            node = prev;
        }
    }
    return nullptr;
}

// Brings the links array into step with mNodes. A wrong length means that the places themselves
// cannot be trusted, so everything is entered anew; an old stamp alone means that only the
// remembered targets are stale, and the entries stay.
void Dlg::SyncDownstreamLinks() const {
    if (mDownstreamLinks.GetSize() != mNodes.GetSize()) {
        // Nodes that came in some other way, or an array that could not grow with them: every place is
        // entered afresh, as far as the array grows.
        mDownstreamLinks.Clear();
        mDownstreamLinks.Reserve(size_t(mNodes.GetSize()));
        for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
            mNodes[i]->mTreePlace = i;
            // An array that cannot grow stays shorter than mNodes, and the next call, seeing the
            // lengths differ, tries again.
            if (!mDownstreamLinks.Append(mNodes[i]->ClassHasChildren())) break;
        }
        mDownstreamLinks.mStamp = mNodeIndexStamp;
    } else if (mDownstreamLinks.mStamp != mNodeIndexStamp) {
        mDownstreamLinks.ForgetNexts();
        mDownstreamLinks.mStamp = mNodeIndexStamp;
    }
}

void Dlg::CollectLinkedNodes(DlgNode* node, DCArray<WalkStep>& stack, DCArray<DlgObjID>& linked) const {
    linked.Clear();
    node->CollectLinkedIDs(linked);
    // Pushed backwards, because the stack gives back the last one first: links a, b, c go on as c,
    // b, a, and a is visited first. Ids that name no node are passed over.
    for (int32_t i = linked.GetSize() - 1; i >= 0; --i)
        if (DlgNode* next = FindNode(linked[i])) {
            if (!GrowForOne(stack)) return;
            stack.Push(WalkStep{next, PlaceOf(next)});
        }
}

bool Dlg::VisitDownstream(const DlgObjID& start, Callbacks& visitor) const {
    return WalkDownstream(start, [&](DlgNode* node) {
        // A copy, so that a callback writing through the pointer cannot change the node's id
        // behind the index.
        DlgObjID id = node->mDlgObjID;
        visitor.Call(&id, TypeDescriptionOf<DlgObjID>());
    });
}

int32_t Dlg::ProbeChainContextType(const DlgObjID& firstNodeID) {
    // Stands when the walk meets neither an action nor a data node. Otherwise the last such node
    // met decides: an action node followed by a data node gives 3. A node with both class flags
    // counts as action.
    mWalkResult = 1;
    WalkDownstream(firstNodeID, [this](DlgNode* node) {
        const Flags flags = node->GetClassFlags();
        if (flags.Test(eDlgNodeClassAction))
            mWalkResult = 2;
        else if (flags.Test(eDlgNodeClassData))
            mWalkResult = 3;
    });
    return mWalkResult;
}

Ptr<DlgNode> Dlg::FindInChain(const DlgObjID& start, const DlgObjID& target, const DlgObjID& stop) const {
    DlgNode* node = FindNode(start);
    if (!node)
        if (Ptr<DlgChild> child = FindChild(start)) node = FindNode(child->mLink.mDlgObjID);
    for (int64_t steps = GetWalkLimit(); node && steps >= 0; --steps) {
        // Tested before the target: when stop and target are the same id, the answer is null. Only
        // mNext is followed, so nodes in chains under a child are not found.
        if (node->mDlgObjID == stop) return nullptr;
        if (node->mDlgObjID == target) return node;
        node = FindNode(node->mNext.mDlgObjID);
    }
    // A node still in hand means that the steps ran out, not that the chain ended.
    if (node) ReportCycle("Dlg::FindInChain");
    return nullptr;
}

void Dlg::CollectNodesOfType(DCArray<Ptr<DlgNode>>& out, int32_t kind) {
    out.Clear();
    // Target and filter live in members for the length of the call, so two collections must not
    // overlap on one tree.
    mpWalkCollect = &out;
    mWalkTypeFilter = kind;
    for (const Ptr<DlgFolder>& folder : mFolders)
        for (const Ptr<DlgChild>& child : folder->mChildren)
            WalkDownstream(child->mLink.mDlgObjID, [this](DlgNode* node) {
                // Kinds 1 to 18 select one node type; a value outside that range, such as 0 or 19,
                // collects nodes of every type.
                if ((mWalkTypeFilter < 1 || mWalkTypeFilter > 18 || node->GetType() == mWalkTypeFilter) &&
                    GrowForOne(*mpWalkCollect))
                    mpWalkCollect->Push(Ptr<DlgNode>(node));
            });
    mpWalkCollect = nullptr;
}

// ---- Languages ------------------------------------------------------------------------------------------------

String Dlg::GetExternalLangDBName(const String& language) const { return LanguageDB::DatabaseFileName(mName, language); }

// Does not answer null: an external database that is not named or does not load is replaced by the
// embedded one.
LanguageDB* Dlg::GetLangDB() {
    if (mFlags.Test(kUseExternalLangDB) && !mhLangDB.IsEmpty())
        if (LanguageDB* external = mhLangDB.GetObject()) return external;
    return &mLangDB;
}

void Dlg::RefreshLangDBHandle(const String& language) {
    if (!mFlags.Test(kUseExternalLangDB)) return;
    const String name = GetExternalLangDBName(language);
    // Already the right database, so callers may refresh as often as they like without loading it
    // again.
    if (!mhLangDB.IsEmpty() && mhLangDB.GetObjectName() == Symbol(name)) return;
    mhLangDB = HandleLock<LanguageDB>(name);
    if (HandleObjectInfo* record = mhLangDB.GetHandleObjectInfo()) {
        // Off the main thread the load may only be queued; until it is done, GetLangDB can still
        // answer the embedded database.
        if (IsMainThread())
            record->Load();
        else
            record->LoadOrQueue(nullptr);
    }
}

void Dlg::CollectActorAgentNames(Set<String>& out) {
    LanguageDB* own = GetLangDB();
    for (const Ptr<DlgNode>& node : mNodes) {
        if (node->GetType() != DlgNodeExchange::kClassID) continue;
        DlgLineCollection* lines = static_cast<DlgNodeExchange*>(node.Get())->GetLines();
        if (!lines) continue;
        for (auto& [id, line] : lines->mLines) {
            const uint32_t text = line.mLangResProxy.mID;
            LanguageDB* database = own;
            LanguageRes* res = own ? own->FindByID(text) : nullptr;
            // Texts missing from the tree's own database are sought in the others. The database
            // that held the text is kept along with it, since the prefix is read with that
            // database's current language set.
            if (!res) res = LanguageDB::FindLanguageRes(text, &database, true);
            if (!res || !database) continue;
            const String actor = res->GetPrefix(database->GetCurrentLanguageSet(), false);
            if (actor.empty()) continue;
            const String agent = ActorAgentMapper::ActorToAgent(actor);
            if (!agent.empty())
                out.insert(agent);
            else
                ConsoleMessage(0, "Dlg System", "%s", actor.c_str());
        }
    }
}

Dlg* Dlg::FindByLangDB(const LanguageDB* database) {
    Dlg* found = nullptr;
    ForEachLive([&](Dlg* dlg) {
        // The visit cannot be broken off, so the test on found keeps the first match.
        if (!found && dlg->GetLangDB() == database) found = dlg;
    });
    return found;
}

void Dlg::OnGameLanguageChanged(const String& language) {
    // Trees without an external database return at once and keep their embedded texts.
    ForEachLive([&](Dlg* dlg) { dlg->RefreshLangDBHandle(language); });
}

// ---- Meta operations ------------------------------------------------------------------------------------------

int32_t Dlg::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                         void* userData) {
    auto* dlg = static_cast<Dlg*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.mMode != eMetaStream_Write;
    // Emptied with its texts, so that reading into a used tree replaces the content and does not
    // add to it.
    if (reading) dlg->Clear(true);
    // A failure here is remembered, not returned: folders and nodes are still streamed, and the
    // final answer reports it.
    const bool membersOk = MetaDefaultStreamMembers(object, type, member, userData) == eMetaOp_Succeed;

    int32_t folders = dlg->mFolders.GetSize();
    if (!stream.Value32(&folders)) return eMetaOp_Fail;
    if (reading) {
        // The count is held against the bytes so many folders must take before memory is reserved
        // for it: 3 folders need at least 24.
        if (!DlgStoredCountFits(stream, folders, kFolderMinBytes, TypeDescriptionOf<DlgFolder>())) return eMetaOp_Fail;
        if (!dlg->mFolders.Reserve(dlg->mFolders.GetSize() + folders)) return eContainerOp_OutOfMemory;
    }
    for (int32_t i = 0; i < folders; ++i) {
        DlgFolder* folder = reading ? dlg->AddFolder(Symbol(), DlgObjID::NoID, false).Get() : dlg->mFolders[i].Get();
        if (!folder) return eContainerOp_OutOfMemory;
        // A folder that does not read leaves the stream misaligned for everything after it.
        const int32_t result = FolderOperation(folder, MetaOpId::MetaOperation_StreamMembers, &MetaDefaultStreamMembers, userData);
        if (reading && result != eMetaOp_Succeed) return result;
    }

    int32_t nodes = dlg->mNodes.GetSize();
    if (!stream.Value32(&nodes)) return eMetaOp_Fail;
    if (reading) {
        if (!DlgStoredCountFits(stream, nodes, kDlgPolymorphicMinBytes, TypeDescriptionOf<DlgNode>()))
            return eMetaOp_Fail;
        if (!dlg->mNodes.Reserve(dlg->mNodes.GetSize() + nodes)) return eContainerOp_OutOfMemory;
        // The answer is not needed: a links array that gets no memory merely stays short, which
        // SyncDownstreamLinks copes with.
        dlg->mDownstreamLinks.Reserve(size_t(dlg->mNodes.GetSize()) + size_t(nodes));
    }
    MetaClassDescription* base = TypeDescriptionOf<DlgNode>();
    DlgPolymorphicClassCache classes;
    if (!reading) {
        for (int32_t i = 0; i < nodes; ++i) DlgWritePolymorphicObject(stream, dlg->mNodes[i].Get());
        return membersOk ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    // Each node is indexed as it is read, while it is still in the cache: in a tree of many nodes a later pass
    // over them would wait on memory for every one. The id index is sized once for the count stored. A node's
    // slot is asked for when the node is read and entered after the next one, by when it has arrived.
    if (!dlg->mNodesByID.Reserve(dlg->mNodesByID.size() + size_t(nodes))) return eContainerOp_OutOfMemory;
    // The stamp moves once for the whole batch: nothing asks the index while it is filled. The links of a
    // tree that held no nodes have recorded no nexts, so they stay in step.
    const bool linksInStep = dlg->mNodes.GetSize() == 0 && dlg->mDownstreamLinks.mStamp == dlg->mNodeIndexStamp;
    // Has to change even when links and index stay in step, because the id index is about to name
    // new nodes.
    dlg->mNodeIndexStamp = NextNodeIndexStamp();
    if (linksInStep) dlg->mDownstreamLinks.mStamp = dlg->mNodeIndexStamp;
    // The owners are entered in the order of a rebuild: the folders' children, then each node's.
    dlg->IndexFolderChildren();
    // The node read last and not yet in the id index. With three nodes, the first is entered
    // during the second step, the second during the third, and the third by end.
    DlgNode* pending = nullptr;
    // A tree that did not read keeps its nodes indexed but no owners, as before the owner index was filled.
    auto end = [dlg, &pending](int32_t result) {
        // Runs on failure too, so a node already in mNodes can be found by its id; leaving the
        // loop without end would lose that entry.
        if (pending && !dlg->mNodesByID.Set(pending->mDlgObjID, pending)) result = eContainerOp_OutOfMemory;
        if (result != eMetaOp_Succeed) dlg->mOwnerByChildID.clear();
        return result;
    };
    for (int32_t i = 0; i < nodes; ++i) {
        void* read = nullptr;
        const int32_t result = DlgReadPolymorphicObject(stream, base, &read, &classes);
        if (result != eMetaOp_Succeed) return end(result);
        auto* node = static_cast<DlgNode*>(read);
        if (!dlg->PushNode(node)) {
            // The push failed, so the tree does not own the node and nobody else would delete it.
            EngineDelete(node);
            return end(eContainerOp_OutOfMemory);
        }
        dlg->mNodesByID.Prefetch(node->mDlgObjID);
        if (pending && !dlg->mNodesByID.Set(pending->mDlgObjID, pending)) return end(eContainerOp_OutOfMemory);
        pending = node;
        if (!dlg->IndexNodeByName(node)) return end(eContainerOp_OutOfMemory);
        dlg->IndexNodeChildren(node);
    }
    if (end(eMetaOp_Succeed) != eMetaOp_Succeed) return eContainerOp_OutOfMemory;

    if (dlg->mFlags.Test(kUseExternalLangDB)) {
        // The external database stands in for the embedded one, which therefore leaves the global
        // list of databases.
        dlg->mLangDB.RemoveFromList();
        dlg->RefreshLangDBHandle(GetGameLanguage());
    }
    // Built from the name just read, so it has to come after the members: "intro" gives
    // "intro.preloadpackagertd".
    dlg->mhPreloadData = Handle<PreloadPackage::RuntimeDataDialog>(dlg->mName + ".preloadpackagertd");
    return membersOk ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t Dlg::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData) {
    auto* dlg = static_cast<Dlg*>(object);
    // Every node, child and folder looks up its default sets: the settings are asked for once for all of them.
    DlgDefaultPropsScope defaults;
    int32_t answer = MetaDefaultStreamFinish(object, type, member, userData);
    // A folder or node that fails does not stop the others: each gets its finish, and one failure
    // makes the whole answer a failure.
    for (Ptr<DlgFolder>& folder : dlg->mFolders)
        if (FolderOperation(folder.Get(), MetaOpId::MetaOperation_StreamFinish, &MetaDefaultStreamFinish, userData) !=
            eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    for (Ptr<DlgNode>& node : dlg->mNodes)
        if (NodeOperation(node.Get(), MetaOpId::MetaOperation_StreamFinish, &MetaDefaultStreamFinish, userData) != eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    // The members' finish put the embedded database on the global list; an external one stands for it.
    if (dlg->mFlags.Test(kUseExternalLangDB)) dlg->mLangDB.RemoveFromList();
    const MetaStream* stream = static_cast<MetaStream*>(userData);
    // Only after reading. If the language is still the one the handle was made for, the call finds
    // the same name and does nothing.
    if (stream && stream->mMode != eMetaStream_Write) dlg->RefreshLangDBHandle(GetGameLanguage());
    return answer == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t Dlg::MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData) {
    auto* dlg = static_cast<Dlg*>(object);
    // The answers here and below are not looked at: collecting goes through the whole tree and
    // reports success.
    CollectTypedDefault(object, type, member, userData);
    for (Ptr<DlgNode>& node : dlg->mNodes)
        NodeOperation(node.Get(), MetaOpId::MetaOperation_CollectTyped, &CollectTypedDefault, userData);
    for (Ptr<DlgFolder>& folder : dlg->mFolders)
        FolderOperation(folder.Get(), MetaOpId::MetaOperation_CollectTyped, &CollectTypedDefault, userData);
    return eMetaOp_Succeed;
}

int32_t Dlg::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    // External language databases are named after mName, so a new name counts from the next
    // RefreshLangDBHandle on.
    static_cast<Dlg*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

int32_t Dlg::MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                         void* userData) {
    auto* dlg = static_cast<Dlg*>(object);
    int32_t answer = MetaDefaultStateChecksum(object, type, member, userData);
    // Folders before nodes, and both in array order, so that equal trees are summed in the same
    // sequence.
    for (Ptr<DlgFolder>& folder : dlg->mFolders)
        if (FolderOperation(folder.Get(), MetaOpId::MetaOperation_StateChecksum, &MetaDefaultStateChecksum, userData) !=
            eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    for (Ptr<DlgNode>& node : dlg->mNodes)
        if (MetaDefaultStateChecksum(node->GetObjectPointer(), node->GetMetaClassDescription(), nullptr, userData) !=
            eMetaOp_Succeed)
            answer = eMetaOp_Fail;
    return answer == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t Dlg::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    for (Ptr<DlgNode>& node : static_cast<Dlg*>(object)->mNodes) {
        MetaClassDescription* type = node->GetMetaClassDescription();
        // There is no default to fall back on: nodes whose class registers no such operation are
        // passed over, and so are the folders.
        if (MetaOperationFn fn = type->GetOperation(MetaOpId::MetaOperation_VisitHandles))
            fn(node->GetObjectPointer(), type, nullptr, userData);
    }
    return eMetaOp_Succeed;
}

// The user data is the tree's own record: a tree keeps its databases and nodes inside, so the object cache
// treats its record as one holding embedded resources.
int32_t Dlg::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData) {
    const int32_t answer = MetaDefaultAttachToHandle(object, type, member, userData);
    // Marked only once the default attach has succeeded; a failed attach leaves the record as it
    // was.
    if (answer == eMetaOp_Succeed && userData) static_cast<HandleObjectInfo*>(userData)->SetHasEmbedded(true);
    return answer;
}

void MetaTypeSetUp<Dlg>::Describe(MetaTypeBuilder<Dlg>& b) {
    b.Extension("dlog");
    b.AddFlags(8);
    b.Lifetime(&MetaLifetimeVirtual<Dlg>::kTable);
    b.Base<DlgObjIDOwner>();
    b.Base<TaskOwner>();
    b.Member("mName", &Dlg::mName);
    b.Member("mVersion", &Dlg::mVersion);
    b.Member("mDefFolderID", &Dlg::mDefFolderID);
    b.Member("mLangDB", &Dlg::mLangDB);
    b.Member("mProjectID", &Dlg::mProjectID);
    b.Member("mResourceLocationID", &Dlg::mResourceLocationID);
    b.Member("mChronology", &Dlg::mChronology);
    b.Member("mFlags", &Dlg::mFlags);
    b.Member("mDependencies", &Dlg::mDependencies);
    b.Member("mProdReportProps", &Dlg::mProdReportProps);
    b.Member("mJiraRecordManager", &Dlg::mJiraRecordManager);
    b.Member("mbHasToolOnlyData", &Dlg::mbHasToolOnlyData);
    // mFolders and mNodes are not among the members above, so default operations do not see them.
    // The operations here that concern them walk the arrays themselves, and a new one that must
    // reach nodes or folders has to do the same.
    b.Operation(MetaOperation_StreamMembers, &Dlg::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &Dlg::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_CollectTyped, &Dlg::MetaOperation_CollectTyped);
    b.Operation(MetaOperation_AssignName, &Dlg::MetaOperation_AssignName);
    b.Operation(MetaOperation_StateChecksum, &Dlg::MetaOperation_StateChecksum);
    b.Operation(MetaOperation_VisitHandles, &Dlg::MetaOperation_VisitHandles);
    b.Operation(MetaOperation_OnAttachToHandle, &Dlg::MetaOperation_OnAttachToHandle);
}
