/*
 * Implements a dialog branch, which holds three ordered lists of item ids (enter, exit and main)
 * while the resource owns the items themselves. Walks over the tree turn each id into an item
 * through GetItemIn and skip ids that have none. Adding or removing an item changes both the list
 * and the resource's table, and copying a branch makes new items with new ids. After a read, the
 * single enter and exit ids are folded into the lists, so the rest of the code deals with lists
 * alone.
 */
#include "GameEngine/dialog/DialogBranch.h"

#include <utility>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/meta/TypedObjectCollector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"

namespace {

// The lists in the order the tree walks visit them.
constexpr DialogBranch::ListKind kWalkOrder[] = {DialogBranch::eEnterItems, DialogBranch::eExitItems,
                                                 DialogBranch::eMainItems};

// The trailing space is part of the prefix that MakeUniqueItemName receives.
const char* ItemPrefix(DialogBranch::ListKind kind) {
    switch (kind) {
    case DialogBranch::eEnterItems:
        return "Enter ";
    case DialogBranch::eExitItems:
        return "Exit ";
    default:
        return "item ";
    }
}

// Keeps the order of the rest: removing index 0 from 4, 7, 9 shifts to 7, 9, 9 and then drops the
// last. The index must be valid, since the Pop happens in any case; RemoveItemAtIn checks it
// first.
void RemoveIndex(DArray<int>& list, int32_t index) {
    for (int32_t i = index; i + 1 < list.GetSize(); ++i) list[i] = list[i + 1];
    list.Pop();
}

bool ListHolds(const DArray<int>& list, int32_t id) {
    for (int32_t held : list)
        if (held == id) return true;
    return false;
}

} // namespace

DialogBranch::DialogBranch(DialogResource* resource) : DialogBranch(resource, String()) {}

DialogBranch::DialogBranch(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eBranch;
    if (PropertySet* prefs = EnginePreferences().GetObject()) {
        bool persist = true;
        // When the preference is missing, mPersistBGChore keeps the value it was declared with.
        if (prefs->GetKeyValue(Symbol(kDialogDefaultBranchPersistKey), persist, PropertySet::eWithParents))
            mPersistBGChore = persist;
    }
}

MetaClassDescription* DialogBranch::GetMetaClassDescription() const { return TypeDescriptionOf<DialogBranch>(); }

Handle<PropertySet> DialogBranch::GetDefaultPropertySet() {
    return DialogDefaultPropertySet(kDialogDefaultBranchProps);
}

DArray<int>& DialogBranch::GetList(ListKind kind) {
    switch (kind) {
    case eEnterItems:
        return mEnterItems;
    case eExitItems:
        return mExitItems;
    default:
        return mItems;
    }
}

// Deletes the items from the resource too. Each pass shortens the list by one even if the id has
// no item, so the loop ends.
void DialogBranch::RemoveChildren() {
    for (ListKind kind : {eMainItems, eEnterItems, eExitItems})
        while (RemoveLastItemIn(kind)) {
        }
}

void DialogBranch::CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) {
    // A branch adds no language ids itself, so without recursion there is nothing to collect.
    if (!recurse) return;
    for (ListKind kind : kWalkOrder)
        for (int32_t i = 0; i < GetList(kind).GetSize(); ++i)
            if (DialogItem* item = GetItemIn(kind, i)) item->CollectLangResIDs(ids, skipOwn, recurse);
}

void DialogBranch::ApplyStyleGuide(StyleGuide* guide, int32_t value, bool rebuild) {
    DialogBase::ApplyStyleGuide(guide, value, rebuild);
    for (ListKind kind : kWalkOrder)
        for (int32_t i = 0; i < GetList(kind).GetSize(); ++i)
            if (DialogItem* item = GetItemIn(kind, i)) item->ApplyStyleGuide(guide, value, rebuild);
}

void DialogBranch::CollectStyleGuides(const DialogStyleGuideMap& inherited) {
    DialogStyleGuideMap local;
    // With own style guides, the items receive the merged map, in which the branch's reference
    // wins over an inherited one for the same guide. Otherwise they receive the inherited map
    // unchanged.
    if (GetStyleGuides())
        MergeStyleGuides(inherited, local);
    else
        local = inherited;
    for (ListKind kind : kWalkOrder)
        for (int32_t i = 0; i < GetList(kind).GetSize(); ++i)
            if (DialogItem* item = GetItemIn(kind, i)) item->CollectStyleGuides(local);
}

bool DialogBranch::CheckUIDs() {
    bool ok = mUID != 0;
    for (ListKind kind : kWalkOrder)
        for (int32_t i = 0; i < GetList(kind).GetSize(); ++i)
            if (DialogItem* item = GetItemIn(kind, i)) ok = item->CheckUIDs() && ok;
    return ok;
}

// True means that the branch holds the child, not that it moved: a child already at the end of its
// list stays put and still answers true.
bool DialogBranch::MoveChild(int32_t childID, bool earlier) {
    if (!HasItem(childID) || !GetResource()) return false;
    MoveItem(GetResource()->GetResItem(childID), earlier);
    return true;
}

int32_t DialogBranch::GetID() { return GetResource() ? GetResource()->FindBranchID(this) : 0; }

// Works down from the branch: each item takes this branch's UID and then passes its own links on.
// It has to run again whenever mUID changes, as the items store a copy.
void DialogBranch::RefreshParentLinks() {
    for (ListKind kind : {eMainItems, eEnterItems, eExitItems})
        for (int32_t i = 0; i < GetList(kind).GetSize(); ++i)
            if (DialogItem* item = GetItemIn(kind, i)) {
                item->SetParentUID(mUID);
                item->RefreshParentLinks();
            }
}

// Null for an index out of range, without a resource, or for an id the resource does not know, so
// callers test each result.
DialogItem* DialogBranch::GetItemIn(ListKind kind, int32_t index) {
    DArray<int>& list = GetList(kind);
    if (index < 0 || index >= list.GetSize() || !GetResource()) return nullptr;
    return GetResource()->GetResItem(list[index]);
}

DialogItem* DialogBranch::FindItemIn(ListKind kind, const String& name) {
    for (int32_t i = 0; i < GetList(kind).GetSize(); ++i)
        if (DialogItem* item = GetItemIn(kind, i); item && item->mName.EqualsNoCase(name)) return item;
    return nullptr;
}

int32_t DialogBranch::IndexOfItemIn(ListKind kind, const DialogItem* item) {
    // Needed because GetItemIn gives null for an unknown id: a null item would otherwise match the
    // first such entry.
    if (!item) return -1;
    for (int32_t i = 0; i < GetList(kind).GetSize(); ++i)
        if (GetItemIn(kind, i) == item) return i;
    return -1;
}

bool DialogBranch::RemoveItemIn(ListKind kind, const DialogItem* item) {
    const int32_t index = IndexOfItemIn(kind, item);
    if (index < 0) return false;
    RemoveItemAtIn(kind, index);
    return true;
}

void DialogBranch::RemoveItemAtIn(ListKind kind, int32_t index) {
    DArray<int>& list = GetList(kind);
    if (index < 0 || index >= list.GetSize()) return;
    // Saved before the removal, after which the same index holds the next id or lies past the end.
    const int32_t id = list[index];
    RemoveIndex(list, index);
    if (DialogResource* resource = GetResource()) resource->RemoveResItem(id);
}

bool DialogBranch::RemoveLastItemIn(ListKind kind) {
    DArray<int>& list = GetList(kind);
    if (list.GetSize() == 0) return false;
    RemoveItemAtIn(kind, list.GetSize() - 1);
    return true;
}

DialogItem* DialogBranch::AddNewItemIn(ListKind kind) {
    DialogResource* resource = GetResource();
    if (!resource) return nullptr;
    // Only the items of this one list are compared, so the new name is unique within the list and
    // may occur in another. AddItemCopy checks all three lists itself.
    DCArray<Ptr<DialogItem>> items;
    for (int32_t i = 0; i < GetList(kind).GetSize(); ++i)
        if (DialogItem* item = GetItemIn(kind, i)) items.Push(Ptr<DialogItem>(item));
    const String name = DialogResource::MakeUniqueItemName(items, String(ItemPrefix(kind)));
    DialogItem* item = nullptr;
    const int32_t id = resource->CreateItem(&item);
    if (!item || !GetList(kind).Push(id)) return nullptr;
    item->mName = name;
    item->SetParentUID(mUID);
    return item;
}

bool DialogBranch::HasItem(int32_t itemID) const {
    return ListHolds(mItems, itemID) || ListHolds(mEnterItems, itemID) || ListHolds(mExitItems, itemID);
}

// Stops at the first list that holds the item, in the order main, enter, exit.
bool DialogBranch::RemoveItemAnywhere(const DialogItem* item) {
    return RemoveItemIn(eMainItems, item) || RemoveItemIn(eEnterItems, item) || RemoveItemIn(eExitItems, item);
}

// Swaps the item with its neighbour inside its own list and never moves it to another list. In 5,
// 8, 9, moving 8 earlier gives 8, 5, 9; moving 5 earlier would need index -1, so nothing changes
// and the answer is false.
bool DialogBranch::MoveItem(const DialogItem* item, bool earlier) {
    for (ListKind kind : {eMainItems, eEnterItems, eExitItems}) {
        const int32_t i = IndexOfItemIn(kind, item);
        if (i < 0) continue;
        DArray<int>& list = GetList(kind);
        const int32_t j = earlier ? i - 1 : i + 1;
        if (j < 0 || j >= list.GetSize()) continue;
        std::swap(list[i], list[j]);
        return true;
    }
    return false;
}

// An item in none of the lists also answers eMainItems, so this cannot be used to test membership;
// HasItem does that.
int32_t DialogBranch::ItemListKind(const DialogItem* item) {
    if (IndexOfItemIn(eEnterItems, item) >= 0) return eEnterItems;
    if (IndexOfItemIn(eExitItems, item) >= 0) return eExitItems;
    return eMainItems;
}

DialogItem* DialogBranch::AddItemCopy(const DialogItem* source, int32_t kind) {
    // The range test relies on eEnterItems being the lowest list kind and eMainItems the highest.
    if (!source || kind < eEnterItems || kind > eMainItems) return nullptr;
    auto taken = [&](const String& name) {
        for (ListKind list : kWalkOrder)
            if (FindItemIn(list, name)) return true;
        return false;
    };
    String name = source->mName;
    // The number is added to the source's name each time, not to the last attempt: with "Door" and
    // "Door1" taken, the copy becomes "Door2". FindItemIn ignores case, so "door" also blocks
    // "Door".
    for (int32_t n = 1; taken(name); ++n) name = source->mName + String(n);
    DialogItem* item = AddNewItemIn(static_cast<ListKind>(kind));
    if (!item) return nullptr;
    item->CopyFrom(*source);
    // Set after CopyFrom, so that nothing copied from the source can replace the unique name.
    item->mName = name;
    return item;
}

void DialogBranch::CopyFrom(const DialogBranch& other) {
    // Without this, copying a branch onto itself would delete its own items in the next step.
    if (&other == this) return;
    RemoveChildren();
    DialogBase::CopyFrom(other);
    mName = other.mName;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mPersistBGChore = other.mPersistBGChore;
    DialogResource* from = other.GetResource();
    // Read after DialogBase::CopyFrom, which gives a branch without a resource the other's. If
    // there is still none, the name, scripts and settings are copied but no items.
    DialogResource* to = GetResource();
    if (!from || !to) return;
    for (ListKind kind : kWalkOrder) {
        const DArray<int>& source = kind == eEnterItems ? other.mEnterItems
                                    : kind == eExitItems ? other.mExitItems
                                                         : other.mItems;
        for (int32_t id : source) {
            DialogItem* copy = nullptr;
            // The copy gets an id of its own in the target resource. If both branches listed the
            // same id, removing the item from one would delete it for the other as well.
            const int32_t newID = to->AddResItem(from->GetResItem(id), &copy);
            // A source id that yields no copy is left out, so the new list can be shorter than the
            // old one.
            if (!copy) continue;
            GetList(kind).Push(newID);
            copy->SetParentUID(mUID);
        }
    }
}

int32_t DialogBranch::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData) {
    // The default step must come first: when reading, it fills the single ids and the lists that
    // are merged below.
    const int32_t answer = MetaDefaultStreamMembers(object, type, member, userData);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (answer != eMetaOp_Succeed || stream.mMode != eMetaStream_Read) return answer;
    auto* branch = static_cast<DialogBranch*>(object);
    // Older files name one enter and one exit item; they join the lists once.
    for (auto [single, list] : {std::pair{&branch->mEnterItemID, &branch->mEnterItems},
                                std::pair{&branch->mExitItemID, &branch->mExitItems}}) {
        if (*single == 0) continue;
        // A single enter id of 12 and the list 3 give the list 3, 12. An id already listed is not
        // added again, but the single field is still cleared, so a later save and read finds
        // nothing left to convert.
        if (!ListHolds(*list, *single)) list->Push(*single);
        *single = 0;
        // Tells the reader of the stream that the object in memory now differs from what was
        // stored.
        stream.mRuntimeFlags |= MetaStreamFlag_MemberConverted;
    }
    return answer;
}

namespace {

int32_t DialogBranchCollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    // The default step covers the branch itself. The items are known to it only as ids, so they
    // are looked up and visited here, and only when the collector asks for children.
    CollectTypedDefault(object, type, member, userData);
    auto* branch = static_cast<DialogBranch*>(object);
    auto* collector = static_cast<TypedObjectCollector*>(userData);
    if (collector->mFlags & TypedObjectCollector::eDescendIntoChildren)
        for (DialogBranch::ListKind kind :
             {DialogBranch::eMainItems, DialogBranch::eEnterItems, DialogBranch::eExitItems})
            for (int32_t i = 0; i < branch->GetList(kind).GetSize(); ++i)
                if (DialogItem* item = branch->GetItemIn(kind, i))
                    MetaPerformOperation(item, TypeDescriptionOf<DialogItem>(), nullptr, MetaOperation_CollectTyped,
                                         userData);
    return eMetaOp_Succeed;
}

} // namespace

// The single enter and exit ids stay described although the lists replace them, because
// StreamMembers needs them to be read from older files.
void MetaTypeSetUp<DialogBranch>::Describe(MetaTypeBuilder<DialogBranch>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DialogBranch>::kTable);
    b.Base<DialogBase>();
    b.Member("mName", &DialogBranch::mName);
    b.Member("mItems", &DialogBranch::mItems);
    b.Member("mEnterItemID", &DialogBranch::mEnterItemID);
    b.Member("mExitItemID", &DialogBranch::mExitItemID);
    b.Member("mEnterItems", &DialogBranch::mEnterItems);
    b.Member("mExitItems", &DialogBranch::mExitItems);
    b.Member("mEnterScript", &DialogBranch::mEnterScript);
    b.Member("mExitScript", &DialogBranch::mExitScript);
    b.Member("mPersistBGChore", &DialogBranch::mPersistBGChore);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
    b.Operation(MetaOperation_StreamMembers, &DialogBranch::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_CollectTyped, &DialogBranchCollectTyped);
}
