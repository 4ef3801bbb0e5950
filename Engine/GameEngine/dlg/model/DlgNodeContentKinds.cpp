// The content kinds: Chore, Exchange, Idle and Text.

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dlg/model/DlgKindDefinitions.h"
#include "GameEngine/dlg/model/DlgPolymorphic.h"
#include "GameEngine/dlg/model/Note.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

DLG_DEFINE_NODE_KIND(DlgNodeChore)
DLG_DEFINE_NODE_KIND(DlgNodeExchange)
DLG_DEFINE_NODE_KIND(DlgNodeIdle)
DLG_DEFINE_NODE_KIND(DlgNodeText)

namespace {

// Operation 54 of a chore handle member: the handle's own visit when it names a record; always answered 1.
int32_t VisitChoreHandle(Handle<Chore>& handle, void* userData) {
    // HandleVisit's own result is not looked at, so the answer is the same whether or not the
    // handle was empty.
    if (!handle.IsEmpty()) HandleVisit(&handle, TypeDescriptionOf<Handle<Chore>>(), nullptr, userData);
    return eMetaOp_Succeed;
}

// A collection's own operation of an id, else the default, on the collection.
template <class Collection>
int32_t CollectionOperation(Collection* collection, int32_t id, MetaOperationFn fallback, void* userData) {
    MetaClassDescription* type = TypeDescriptionOf<Collection>();
    // The member argument is null because a collection is no described member of its node: the
    // exchange holds it by pointer and runs its operations itself. The same type serves for the
    // lookup and for the call.
    return DlgOperationOrDefault(type, id, fallback)(collection, type, nullptr, userData);
}

} // namespace

// ---- Chore --------------------------------------------------------------------------------------------------

int32_t DlgNodeChore::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData) {
    // Narrows the default's answer to two values: any result other than success, a container's
    // out-of-memory code for instance, comes back as eMetaOp_Fail. The exchange's version passes
    // such codes on unchanged.
    return MetaDefaultStreamMembers(object, type, member, userData) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                        : eMetaOp_Fail;
}

int32_t DlgNodeChore::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    // With no object there is nothing to visit, which counts as success.
    return object ? VisitChoreHandle(static_cast<DlgNodeChore*>(object)->mChore, userData) : eMetaOp_Succeed;
}

// ---- Exchange -----------------------------------------------------------------------------------------------

DlgNodeExchange::DlgNodeExchange(const DlgNodeExchange& other)
    : DlgNode(other), mhChore(other.mhChore), mEntries(other.mEntries), mPriority(other.mPriority) {
    // Sharing the original's collections would have two nodes delete them.
    mFlags.Clear(eHasNotes | eHasLines);
    // The flag is set only once the copy exists, so that flag and pointer agree even when the
    // allocation yields null.
    if (other.mpNotes) {
        mpNotes = EngineNew<NoteCollection>(*other.mpNotes);
        if (mpNotes) mFlags.Set(eHasNotes);
    }
    if (other.mpLines) {
        mpLines = EngineNew<DlgLineCollection>(*other.mpLines);
        if (mpLines) mFlags.Set(eHasLines);
    }
    // Entries into a collection that could not be copied would point nowhere.
    if ((other.mpNotes && !mpNotes) || (other.mpLines && !mpLines)) PruneEntries();
}

// Runs while mEntries is still alive, which the deletes need because they prune it. Each returns
// at once when its collection is null.
DlgNodeExchange::~DlgNodeExchange() {
    DeleteNotes();
    DeleteLines();
}

// Returns the number of lines, not of ids newly added: three lines sharing one id add at most one
// to the set but give 3. It reads mpLines directly, because GetLines would create a collection
// just to find it empty.
int32_t DlgNodeExchange::CollectLangResIDs(Set<int>& ids) {
    if (!mpLines) return 0;
    for (auto& [id, line] : mpLines->mLines) ids.insert(static_cast<int>(line.mLangResProxy.mID));
    return static_cast<int32_t>(mpLines->mLines.size());
}

// Appends in entry order without clearing the array. The result counts only this call's successful
// pushes, not the array's size.
int32_t DlgNodeExchange::GetEntriesOfType(int32_t type, DCArray<int>& ids) const {
    int32_t appended = 0;
    for (const Entry& entry : mEntries)
        if (entry.mType == type && ids.Push(entry.mID)) ++appended;
    return appended;
}

// Creates the collection on first use, so null means only that the allocation failed. The exchange
// keeps ownership and deletes it in DeleteLines. A collection that is still empty when the
// exchange is streamed is dropped again.
DlgLineCollection* DlgNodeExchange::GetLines() {
    if (!mpLines) {
        mpLines = EngineNew<DlgLineCollection>();
        if (mpLines) mFlags.Set(eHasLines);
    }
    return mpLines;
}

// Follows the same rule as GetLines. Streaming leans on it: when the flag is set and the pointer
// still null, this makes the collection to read into.
NoteCollection* DlgNodeExchange::GetNotes() {
    if (!mpNotes) {
        mpNotes = EngineNew<NoteCollection>();
        if (mpNotes) mFlags.Set(eHasNotes);
    }
    return mpNotes;
}

// Asking for a line may itself create an empty collection, as it goes through GetLines. The
// pointer belongs to that collection and ends with it.
DlgLine* DlgNodeExchange::GetLine(int32_t id) {
    DlgLineCollection* lines = GetLines();
    return lines ? lines->FindLine(id) : nullptr;
}

void DlgNodeExchange::PruneEntries() {
    int32_t i = 0;
    while (i < mEntries.GetSize()) {
        // This reference must not be used after RemoveElement, which changes what lies at the
        // index.
        const Entry& entry = mEntries[i];
        bool keep = true;
        // A null collection counts as holding nothing, so all entries of its type go. An entry of
        // neither type is kept.
        if (entry.mType == Entry::eNote)
            keep = mpNotes && mpNotes->FindEntry(entry.mID);
        else if (entry.mType == Entry::eLine)
            keep = mpLines && mpLines->FindLine(entry.mID);
        if (keep)
            ++i;
        else
            mEntries.RemoveElement(i);
    }
}

void DlgNodeExchange::DeleteNotes() {
    if (!mpNotes) return;
    // The pointer has to be null before the pruning: PruneEntries takes a null mpNotes to mean
    // that no note exists. Pruning first would find the notes still there and keep their entries.
    EngineDelete(std::exchange(mpNotes, nullptr));
    PruneEntries();
    mFlags.Clear(eHasNotes);
}

void DlgNodeExchange::DeleteLines() {
    if (!mpLines) return;
    // Same order as in DeleteNotes. Note entries survive this as long as their notes can still be
    // found.
    EngineDelete(std::exchange(mpLines, nullptr));
    PruneEntries();
    mFlags.Clear(eHasLines);
}

// One map for all exchanges, built on the first call. The reference is to the map itself, so a
// change made through it is seen by everyone.
Map<String, String>& DlgNodeExchange::GetChoreAgentRemap() {
    static Map<String, String> sRemap;
    return sRemap;
}

void DlgNodeExchange::ClearChoreAgentRemap() { GetChoreAgentRemap().clear(); }

void DlgNodeExchange::SetChoreAgentRemap(const Map<String, String>& remap) {
    Map<String, String>& own = GetChoreAgentRemap();
    // A caller can pass back the very map GetChoreAgentRemap handed out; there is then nothing to
    // copy.
    if (&remap != &own) own = remap;
}

int32_t DlgNodeExchange::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                     MetaMemberEntry* member, void* userData) {
    auto* exchange = static_cast<DlgNodeExchange*>(object);
    // Empty collections are never stored, nor the entries that would point into them.
    if (exchange->mpNotes && exchange->mpNotes->mNotes.empty()) exchange->DeleteNotes();
    // Has to come before the default streaming, because deleting also clears the flag and removes
    // entries, and both must be settled before the members are stored.
    if (exchange->mpLines && exchange->mpLines->mLines.empty()) exchange->DeleteLines();

    // The order is fixed: described members first, then notes, then lines. Reading has to follow
    // the order of writing, and the flags say which collections follow.
    int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    // Tests the flag and not the pointer, since on a read the flag can be set before any
    // collection exists.
    if (exchange->mFlags.Test(eHasNotes)) {
        NoteCollection* notes = exchange->GetNotes();
        if (!notes) return eContainerOp_OutOfMemory;
        result = CollectionOperation(notes, MetaOpId::MetaOperation_StreamMembers, &MetaDefaultStreamMembers, userData);
        if (result != eMetaOp_Succeed) return result;
    }
    if (exchange->mFlags.Test(eHasLines)) {
        DlgLineCollection* lines = exchange->GetLines();
        if (!lines) return eContainerOp_OutOfMemory;
        // A failure here needs no check of its own: it falls through to the return below.
        result = CollectionOperation(lines, MetaOpId::MetaOperation_StreamMembers, &MetaDefaultStreamMembers, userData);
    }
    return result;
}

int32_t DlgNodeExchange::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                    void* userData) {
    return object ? VisitChoreHandle(static_cast<DlgNodeExchange*>(object)->mhChore, userData) : eMetaOp_Succeed;
}

// Goes by the pointers, not the flags, and so never creates a collection. The results of the
// single steps are dropped, and the answer is success in every case.
int32_t DlgNodeExchange::MetaOperation_CollectTyped(void* object, MetaClassDescription* type,
                                                    MetaMemberEntry* member, void* userData) {
    auto* exchange = static_cast<DlgNodeExchange*>(object);
    CollectTypedDefault(object, type, member, userData);
    if (exchange->mpNotes)
        CollectionOperation(exchange->mpNotes, MetaOpId::MetaOperation_CollectTyped, &CollectTypedDefault, userData);
    if (exchange->mpLines)
        CollectionOperation(exchange->mpLines, MetaOpId::MetaOperation_CollectTyped, &CollectTypedDefault, userData);
    return eMetaOp_Succeed;
}

// ---- Text ---------------------------------------------------------------------------------------------------

int32_t DlgNodeText::CollectLangResIDs(Set<int>& ids) {
    // Answers 1 even when the set already held the id, counting sources as the exchange does.
    ids.insert(static_cast<int>(mLangResProxy.mID));
    return 1;
}

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<DlgNodeExchangeEntry>::Describe(MetaTypeBuilder<DlgNodeExchangeEntry>& b) {
    b.Member("mID", &DlgNodeExchangeEntry::mID);
    b.Member("mType", &DlgNodeExchangeEntry::mType, MetaMemberFlag_EnumValue)
        .EnumValue("eNote", DlgNodeExchangeEntry::eNote)
        .EnumValue("eLine", DlgNodeExchangeEntry::eLine);
}

// The chore's own members are stored before its node part.
void MetaTypeSetUp<DlgNodeChore>::Describe(MetaTypeBuilder<DlgNodeChore>& b) {
    DescribeDlgNodeKind(b);
    b.Member("mChore", &DlgNodeChore::mChore);
    b.Member("mPriority", &DlgNodeChore::mPriority);
    b.Member("mLooping", &DlgNodeChore::mLooping);
    b.Base<DlgNode>();
    b.Operation(MetaOperation_StreamMembers, &DlgNodeChore::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_VisitHandles, &DlgNodeChore::MetaOperation_VisitHandles);
}

void MetaTypeSetUp<DlgNodeExchange>::Describe(MetaTypeBuilder<DlgNodeExchange>& b) {
    DescribeDlgNodeKind(b);
    b.Member("mPriority", &DlgNodeExchange::mPriority);
    b.Member("mhChore", &DlgNodeExchange::mhChore);
    b.Base<DlgNode>();
    b.Member("mEntries", &DlgNodeExchange::mEntries, 0x20);
    // The notes and lines are not described as members, so the default streaming does not reach
    // them. This operation and the collecting one below bring them in.
    b.Operation(MetaOperation_StreamMembers, &DlgNodeExchange::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_VisitHandles, &DlgNodeExchange::MetaOperation_VisitHandles);
    b.Operation(MetaOperation_CollectTyped, &DlgNodeExchange::MetaOperation_CollectTyped);
}

// Named values chain from the last one given: "eOverride" leads the lists.
void MetaTypeSetUp<DlgNodeIdle>::Describe(MetaTypeBuilder<DlgNodeIdle>& b) {
    using I = DlgNodeIdle;
    DescribeDlgNodeKind(b);
    // Here the node part comes before the kind's own members, whereas the chore and the exchange
    // put some of theirs first. The order of these calls is the stored order, so making the kinds
    // uniform would change the data's layout.
    b.Base<DlgNode>();
    b.Member("mhIdle", &I::mhIdle);
    b.Member("mOverrideOptionTime", &I::mOverrideOptionTime, MetaMemberFlag_EnumValue)
        .EnumValue("eUseDefaults", I::eUseDefaults)
        .EnumValue("eOverride", I::eOverride);
    b.Member("mOverrideOptionStyle", &I::mOverrideOptionStyle, MetaMemberFlag_EnumValue)
        .EnumValue("eUseDefaults", I::eUseDefaults)
        .EnumValue("eOverride", I::eOverride);
    b.Member("mTransitionTimeOverride", &I::mTransitionTimeOverride);
    b.Member("mTransitionStyleOverride", &I::mTransitionStyleOverride, 0x20);
    b.Member("mIdleSlot", &I::mIdleSlot, 0x20);
}

void MetaTypeSetUp<DlgNodeText>::Describe(MetaTypeBuilder<DlgNodeText>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mLangResProxy", &DlgNodeText::mLangResProxy, 0x20);
}
