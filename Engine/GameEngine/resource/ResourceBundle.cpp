/*
 * Reads, edits, writes and copies bundles: one file holding a table of named entries and a payload
 * region with their bytes. Edits only change entry states in memory; Write then gathers the bytes
 * for each entry, builds a whole new bundle and makes the object describe it. Saving and copying
 * hand their bytes to the stream manager, whose completion on the main thread finishes the file
 * and updates the bundle. A bundle location gives the rest of the resource system access to the
 * entries, through a bundle it owns or one found by handle.
 */
#include "GameEngine/resource/ResourceBundle.h"

#include "GameEngine/meta/MetaRegistration.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <algorithm>
#include <cstring>

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "GameEngine/stream/DataStreamMemory.h"

// Counts saves and copies under way. It is raised before a request is handed to the stream
// manager, because the completion lowers it.
std::atomic<int32_t> ResourceBundle::sJobsInFlight{0};

namespace {
// Null until SetKeptSource is called. It is asked at the moment of writing, through the meta
// operations, for the bundle whose bytes the kept entries take over.
ResourceBundle* (*gpKeptSource)() = nullptr;

// Resources whose records carry embedded resources when they sit in a bundle (a saved game's metadata).
bool IsSaveMetadataName(const Symbol& name) {
    static const Symbol save("metadata_save.prop"), slot("metadata_slot.prop");
    return name == save || name == slot;
}
} // namespace

namespace {

// Older bundles store their table as a member of the object, with each entry's name and type Symbols as
// members the entries no longer have. The stream hands those members here, in stored order.
struct LegacyTable {
    DCArray<ResourceBundle::ResourceInfo> mEntries;
    // Names and types run parallel to mEntries by index; ReadBody joins the three lists once the
    // stream has been read.
    std::vector<Symbol> mNames;
    std::vector<Symbol> mTypes;
    size_t mNext = 0; // the entry whose type comes next
    bool mbFailed = false;
};

// Returning true tells the stream that the member has been consumed, false that it should skip it.
// A failed read therefore also returns true and is reported through mbFailed, which ReadBody
// checks afterwards.
bool ReadLegacyMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member, void* userData) {
    LegacyTable& table = *static_cast<LegacyTable*>(userData);
    if (member->mName == "mResourceInfo") {
        MetaClassDescription* type = TypeDescriptionOf<DCArray<ResourceBundle::ResourceInfo>>();
        if (MetaPerformOperation(&table.mEntries, type, nullptr, MetaOperation_StreamMembers, stream) != eMetaOp_Succeed)
            table.mbFailed = true;
        return true;
    }
    const bool name = member->mName == "mResName";
    if (!name && member->mName != "mDescSymbol") return false; // anything else is skipped by the stream
    Symbol value;
    if (!stream->ValueSymbol(&value)) {
        table.mbFailed = true;
        return true;
    }
    std::vector<Symbol>& into = name ? table.mNames : table.mTypes;
    // Grows the list up to the current entry, so an entry that lacked a name or a type leaves an
    // empty Symbol and later ones keep their index.
    if (into.size() <= table.mNext) into.resize(table.mNext + 1);
    into[table.mNext] = value;
    // The type closes an entry. Its name is stored first, so for the third entry both go to index
    // 2 and only then does mNext become 3.
    if (!name) ++table.mNext;
    return true;
}

} // namespace

// The entries of older bundles: their table is read here and no longer through a member of its own.
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<ResourceBundle::ResourceInfo>);

namespace {
// Whether the stream stores the bundle with a layout other than the running one (an older file).
bool StoredInAnotherLayout(MetaStream& stream, MetaClassDescription* type) {
    // A stream with no version entry for the type is read as the current layout, and so is one
    // whose stored version hash equals the running one.
    const MetaVersionInfo* entry = type ? stream.VersionEntryForType(type) : nullptr;
    if (!entry) return false;
    const SerializedVersionInfo* running = MetaGetVersionInfo(type);
    return running && running->mVersionCrc != entry->mVersionCrc;
}
} // namespace

void ResourceBundle::SetKeptSource(ResourceBundle* (*source)()) { gpKeptSource = source; }

auto ResourceBundle::GetKeptSource() -> ResourceBundle* (*)() { return gpKeptSource; }

namespace {

// Copies [offset, offset + size) of the source into the stream's current section. False unless every
// byte was read back and written: an entry must never carry bytes that were not read.
bool CopyInto(MetaStream& stream, const Ptr<DataStream>& source, uint64_t offset, uint64_t size) {
    // Copies in pieces of at most 65536 bytes through the stack: 150000 bytes go as 65536, 65536
    // and 18928.
    uint8_t buffer[0x10000];
    while (size > 0) {
        DataStreamOp op;
        op.mpBuffer = buffer;
        op.mSize = uint32_t(std::min<uint64_t>(size, sizeof(buffer)));
        op.mOffset = offset;
        if (!source->Read(op) || op.mTransferred != op.mSize) return false;
        if (stream.WriteBytes(buffer, op.mSize) != op.mSize) return false;
        offset += op.mSize;
        size -= op.mSize;
    }
    return true;
}

} // namespace

ResourceBundle::ResourceBundle() = default;

// A save's copy into the file, running on the stream manager's workers.
struct PendingBundleSave {
    // Set to null when the bundle forgets the save or goes away; Finish then still completes the
    // file but reports to nobody.
    ResourceBundle* mpBundle = nullptr;
    Ptr<DataStream> mpOutput;
    // The full length of the bundle made in memory; a copy that moved any other number of bytes
    // counts as failed.
    uint64_t mSize = 0;
    uint32_t mRequest = 0;

    // On the main thread: a copy that did not complete abandons the new file, so the old one stays.
    static void Finish(AsyncStreamResult* result) {
        PendingBundleSave* pending = static_cast<PendingBundleSave*>(result->mInfo.mpUserData);
        if (!pending) return;
        bool whole = result->mResult == eAsyncStream_Success && result->mTransferred == pending->mSize;
        // Abandon has to come before Complete. In the next statement Complete stands on the left
        // of &&, so it runs for a failed copy too.
        if (!whole) DataStreamFile_Win::Abandon(pending->mpOutput);
        // The file goes in place now, so a move that fails is this save's failure too.
        whole = DataStreamFile_Win::Complete(pending->mpOutput) && whole;
        // The bundle may have started a newer save since. Comparing the request and the pending
        // pointer keeps a late completion from clearing the newer save's state or overwriting its
        // result.
        if (ResourceBundle* bundle = pending->mpBundle) {
            if (bundle->mPendingRequest == pending->mRequest) bundle->mPendingRequest = 0;
            if (bundle->mpPendingSave == pending) {
                bundle->mpPendingSave = nullptr;
                bundle->mbLastSaveWhole = whole;
            }
        }
        ResourceBundle::sJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
        // Once a request is accepted, its completion owns this object and deletes it here.
        EngineDelete(pending);
    }
};

// The background read of a copied bundle's payload into memory.
struct PendingBundleCopy {
    ResourceBundle* mpBundle = nullptr;
    // Becomes the bundle's payload once the read has delivered all its bytes; until then the copy
    // still uses the source's stream.
    Ptr<DataStream> mpBytes; // the memory the payload is read into
    ConcreteLocationRef mpDestination; // where the copy is saved when its record has no location
    uint64_t mSize = 0;
    uint32_t mRequest = 0;

    // Saves the bundle over the bytes read (main thread).
    static void Finish(AsyncStreamResult* result) {
        PendingBundleCopy* pending = static_cast<PendingBundleCopy*>(result->mInfo.mpUserData);
        if (!pending) return;
        ResourceBundle* bundle = pending->mpBundle;
        // False when the destructor has cut the link, so no save begins for a bundle that is being
        // destroyed.
        if (bundle && bundle->mpPendingCopy == pending) {
            bundle->mpPendingCopy = nullptr;
            if (bundle->mPendingRequest == pending->mRequest) bundle->mPendingRequest = 0;
            if (result->mResult == eAsyncStream_Success && result->mTransferred == pending->mSize) {
                // Must be set before SaveCopy, which writes the entries from mpDataStream. From
                // here on the copy no longer depends on the source bundle's stream.
                bundle->mpDataStream = pending->mpBytes;
                bundle->SaveCopy(pending->mpDestination);
            }
        }
        // Lowered only after SaveCopy, which raises the counter for its own write, so a save that
        // gets that far leaves no moment at zero between the read and the write.
        ResourceBundle::sJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
        EngineDelete(pending);
    }
};

// Blocks until the outstanding request is done and answers whether the last save is whole in its
// file. Finish clears mpPendingSave and sets mbLastSaveWhole, so a pointer still set after the
// wait means that no result arrived.
bool ResourceBundle::WaitForSave() {
    if (mPendingRequest != 0)
        if (AsyncStreamManager* manager = GetAsyncStreamManager()) manager->WaitForRequest(mPendingRequest);
    // A completion that never came (the request was dropped) leaves the copy unfinished.
    if (mpPendingSave) return false;
    return mbLastSaveWhole;
}

// A copy whose completion has not run yet no longer refers to this bundle.
void ResourceBundle::ForgetPendingSave() {
    // Cuts the link on both sides but does not stop the copy. The pending object stays alive,
    // since its completion still has to finish the file and delete it.
    if (mpPendingSave) mpPendingSave->mpBundle = nullptr;
    mpPendingSave = nullptr;
    mPendingRequest = 0;
}

ResourceBundle::~ResourceBundle() {
    // A copy's read still running finishes first, without saving a bundle that is going.
    if (mpPendingCopy) mpPendingCopy->mpBundle = nullptr;
    // The link is cut before the wait below, because waiting can run the completion, which would
    // otherwise start a save from inside the destructor.
    mpPendingCopy = nullptr;
    // The copy still running finishes first.
    if (mPendingRequest != 0)
        if (AsyncStreamManager* manager = GetAsyncStreamManager()) manager->WaitForRequest(mPendingRequest);
    // Needed in case the wait returned without the completion having run: the pending save would
    // keep a pointer to a destroyed bundle.
    ForgetPendingSave();
    for (ResourceInfo& entry : mResourceInfo) ReleaseEntry(entry);
}

// Finds or creates the handle record on first request and keeps it in the entry, so later calls
// return the same one. A bundle without a location, or an entry without a name, gets its handle
// back still empty.
HandleBase& ResourceBundle::EntryHandle(ResourceInfo& entry) {
    if (entry.mHandle.IsEmpty() && mpLocation && !entry.mResNameSymbol.IsEmpty()) {
        // The record's address is the bundle location's address with the entry's name put in,
        // which is how a load through the handle comes back to this bundle.
        entry.mHandle = HandleObjectInfoTable::FindOrCreate(mpLocation->GetAddress().Assign(entry.mResNameSymbol),
                                                            entry.mpType);
        HandleObjectInfo* record = entry.mHandle.GetHandleObjectInfo();
        if (record && record != HandleObjectInfo::EmptyRecord() && IsSaveMetadataName(entry.mResNameSymbol))
            record->SetHasEmbedded(true);
    }
    return entry.mHandle;
}

// Gives up what the entry holds and resets the row to its defaults. The row itself stays in the
// table, so the caller has to fill it again, remove it or replace the table.
void ResourceBundle::ReleaseEntry(ResourceInfo& entry) {
    HandleObjectInfo* record = entry.mHandle.GetHandleObjectInfo();
    // An added entry's handle names a resource that lives elsewhere, so its record is neither
    // unloaded nor changed here.
    if (record && record != HandleObjectInfo::EmptyRecord() && entry.mState != eEntry_Added) {
        // Undoes the pin set by CreateResource; without this the object could stay in memory after
        // its entry is gone.
        if (entry.mState == eEntry_Created) record->SetNonPurgable(false);
        if (record->GetObject() && ObjectCache::IsUnloadable(record)) ObjectCache::UnloadRecord(record);
    }
    entry = ResourceInfo();
}

HandleBase ResourceBundle::GetResourceHandle(const Symbol& name) {
    ResourceInfo* entry = FindResourceInfo(name);
    return entry ? EntryHandle(*entry) : HandleBase();
}

// Adds a resource by handle, or replaces the entry of that name in its old row, so the name index
// stays right. No bytes are taken now: WriteEntry serializes the object later.
bool ResourceBundle::AddResource(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    if (name.IsEmpty()) return false;
    ResourceInfo* entry = FindResourceInfo(name);
    if (entry)
        ReleaseEntry(*entry);
    else
        entry = &AppendEntry(name);
    // All fields are set again because ReleaseEntry has wiped a reused row, its name included.
    entry->mState = eEntry_Added;
    entry->mResNameSymbol = name;
    entry->mpType = handle.GetTypeDescription();
    entry->mTypeSymbol = entry->mpType ? entry->mpType->GetTypeSymbol() : Symbol();
    entry->mHandle = handle;
    // Only the handle's location can turn the Symbol back into text, so a handle without a
    // location sets no short name.
    if (ResourceConcreteLocation* location = handle.GetLocation().Get())
        MakeShortName(location->GetResourceName(name), entry->mShortName);
    return true;
}

// Marks an entry whose bytes are to come from another bundle at the next write, matched by name.
bool ResourceBundle::KeepResource(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    if (name.IsEmpty()) return false;
    if (ResourceInfo* existing = FindResourceInfo(name)) {
        // Only the state changes, which is enough for WriteEntry to prefer the kept source over
        // the bytes this bundle has.
        existing->mState = eEntry_Kept;
        return true;
    }
    ResourceInfo& entry = AppendEntry(name);
    entry.mState = eEntry_Kept;
    entry.mpType = handle.GetTypeDescription();
    entry.mTypeSymbol = entry.mpType ? entry.mpType->GetTypeSymbol() : Symbol();
    if (ResourceConcreteLocation* location = handle.GetLocation().Get())
        MakeShortName(location->GetResourceName(name), entry.mShortName);
    return true;
}

// Makes a new object that lives in the bundle and returns its handle. The bundle needs a location
// first, since the record is addressed through it. A name already present returns the existing
// entry's handle, whatever type was asked for.
HandleBase ResourceBundle::CreateResource(const String& name, MetaClassDescription* type) {
    if (!mpLocation || name.empty() || !type) return HandleBase();
    const Symbol symbol(name);
    if (ResourceInfo* existing = FindResourceInfo(symbol)) return EntryHandle(*existing);
    void* object = type->New();
    if (!object) return HandleBase();
    // A local copy, because the operation takes a plain void pointer and the parameter is const.
    String assigned = name;
    MetaPerformOperation(object, type, nullptr, MetaOperation_AssignName, &assigned);

    const ResourceAddress address = mpLocation->GetAddress().Assign(symbol);
    HandleBase handle = HandleObjectInfoTable::Find(address);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord()) {
        handle = HandleObjectInfoTable::FindOrCreateWithObject(address, object, type);
        record = handle.GetHandleObjectInfo();
    } else {
        // The name may still have a record, for example from an earlier load. That record is
        // reused so that handles already pointing at it see the new object.
        if (record->GetObject()) ObjectCache::UnloadRecord(record);
        record->MarkForLoad();
        record->SetFlags(HandleObjectInfo::eLoadOnDemand, false);
        // The record is marked loaded by hand, since the object was just made and nothing will be
        // read from a stream.
        record->SetFlags(HandleObjectInfo::eLoaded, true);
        record->SetObject(object);
    }
    // Also catches a record that ended up with a different object. The new object is deleted only
    // if no record holds it, which avoids freeing it twice.
    if (!record || record == HandleObjectInfo::EmptyRecord() || record->GetObject() != object) {
        // The table refused the record (another type holds the name): nothing was created.
        if (!record || record->GetObject() != object) type->Delete(object);
        return HandleBase();
    }
    // Kept in memory until the bundle has been written.
    record->SetNonPurgable(true);
    ResourceInfo& entry = AppendEntry(symbol);
    entry.mState = eEntry_Created;
    entry.mpType = type;
    entry.mTypeSymbol = type->GetTypeSymbol();
    MakeShortName(name, entry.mShortName);
    entry.mHandle = handle;
    return handle;
}

// Copies at most kShortNameBytes - 1 characters and leaves zeros after them, so the text is
// terminated. With 16 bytes, "ui_dialog_choice.prop" becomes "ui_dialog_choic". Shortened names
// can collide, which is why entries are looked up by Symbol.
void ResourceBundle::MakeShortName(const String& name, char (&shortName)[kShortNameBytes]) {
    std::memset(shortName, 0, kShortNameBytes);
    std::memcpy(shortName, name.c_str(), std::min<size_t>(name.size(), kShortNameBytes - 1));
}

// The index stores row numbers, so it has to match mResourceInfo: code that moves rows must call
// Reindex before the next look-up.
const ResourceBundle::ResourceInfo* ResourceBundle::Lookup(const Symbol& name) const {
    const auto found = mIndex.find(name);
    return found == mIndex.end() ? nullptr : &mResourceInfo[found->second];
}

// Takes the row number before growing: with three rows the new one is number 3. The returned
// reference is good only until the table grows again.
ResourceBundle::ResourceInfo& ResourceBundle::AppendEntry(const Symbol& name) {
    mIndex.emplace(name, mResourceInfo.size()); // an earlier entry of the name stays the one found
    ResourceInfo& entry = mResourceInfo.emplace_back();
    entry.mResNameSymbol = name;
    return entry;
}

void ResourceBundle::Reindex() {
    mIndex.clear();
    mIndex.reserve(mResourceInfo.size());
    // emplace ignores a name that is already there, so among duplicates the first row is the one
    // found, as in AppendEntry.
    for (size_t i = 0; i < mResourceInfo.size(); ++i) mIndex.emplace(mResourceInfo[i].mResNameSymbol, i);
}

ResourceBundle::ResourceInfo* ResourceBundle::FindResourceInfo(const Symbol& name) {
    return const_cast<ResourceInfo*>(Lookup(name));
}

// Adds raw bytes as a resource or replaces the entry of that name. The bytes are read only when
// the bundle is written, so the stream must still deliver them then.
bool ResourceBundle::AddResource(const String& name, const Ptr<DataStream>& bytes, MetaClassDescription* type) {
    if (name.empty() || !bytes) return false;
    const Symbol symbol(name);
    ResourceInfo* entry = FindResourceInfo(symbol);
    if (entry)
        ReleaseEntry(*entry);
    else
        entry = &AppendEntry(symbol);
    entry->mState = eEntry_Added;
    MakeShortName(name, entry->mShortName);
    entry->mResNameSymbol = symbol;
    entry->mpType = type;
    entry->mTypeSymbol = type ? type->GetTypeSymbol() : Symbol();
    entry->mpSource = bytes;
    return true;
}

bool ResourceBundle::KeepResource(const String& name, MetaClassDescription* type) {
    if (name.empty()) return false;
    const Symbol symbol(name);
    if (ResourceInfo* existing = FindResourceInfo(symbol)) {
        existing->mState = eEntry_Kept;
        return true;
    }
    ResourceInfo& entry = AppendEntry(symbol);
    entry.mState = eEntry_Kept;
    MakeShortName(name, entry.mShortName);
    entry.mpType = type;
    entry.mTypeSymbol = type ? type->GetTypeSymbol() : Symbol();
    return true;
}

// Removes all rows with the name, duplicates included. The bytes stay in the payload until the
// bundle is next written.
bool ResourceBundle::RemoveResource(const Symbol& name) {
    bool removed = false;
    for (size_t i = 0; i < mResourceInfo.size();) {
        if (mResourceInfo[i].mResNameSymbol != name) {
            ++i;
            continue;
        }
        // The last entry moves into the gap and is examined next.
        ReleaseEntry(mResourceInfo[i]);
        // Removing B from A, B, C, D leaves A, D, C, so row order is not kept. The test avoids
        // moving the last row onto itself.
        if (i + 1 != mResourceInfo.size()) mResourceInfo[i] = std::move(mResourceInfo.back());
        mResourceInfo.pop_back();
        removed = true;
    }
    // Until this runs the index may point at moved or missing rows, so no look-up may happen
    // inside the loop.
    if (removed) Reindex();
    return removed;
}

// Counts the names that were found, not the rows: a name with two rows adds one.
uint32_t ResourceBundle::RemoveResources(const ResourceSymbolSet& names) {
    uint32_t count = 0;
    for (const Symbol& name : names) count += RemoveResource(name) ? 1 : 0;
    return count;
}

// A null type collects all names. Entries whose type could not be resolved have a null mpType and
// appear only in that case.
void ResourceBundle::GetResourceSymbols(ResourceSymbolSet& names, MetaClassDescription* type) const {
    for (const ResourceInfo& entry : mResourceInfo)
        if (!type || entry.mpType == type) names.insert(entry.mResNameSymbol);
}

String ResourceBundle::GetShortName(const Symbol& name) const {
    const ResourceInfo* entry = Lookup(name);
    return entry ? String(entry->mShortName) : String();
}

// Answers 0 for an unknown name. A container that reports 0 stored bytes is ignored in favour of
// the entry's own size.
uint64_t ResourceBundle::GetStoredSize(const Symbol& name) const {
    const ResourceInfo* entry = Lookup(name);
    if (!entry) return 0;
    // What a container under the payload keeps for those bytes; their own size otherwise.
    if (mpDataStream && entry->mStreamSize != 0)
        if (const uint64_t stored =
                DataStream_Container::GetStoredSize(mpDataStream, entry->mStreamOffset, entry->mStreamSize))
            return stored;
    return entry->mStreamSize;
}

MetaClassDescription* ResourceBundle::GetResourceType(const Symbol& name) const {
    const ResourceInfo* entry = Lookup(name);
    return entry ? entry->mpType : nullptr;
}

// Opens only stored entries: for an added, created or kept one, the offsets do not yet describe
// its current contents, so it gives null until the bundle is written.
Ptr<DataStream> ResourceBundle::OpenResource(const Symbol& name) const {
    const ResourceInfo* entry = Lookup(name);
    // A sub-stream of size 0 would reach to the end of the region: an empty entry opens as nothing.
    if (!entry || entry->mState != eEntry_Stored || !mpDataStream || entry->mStreamSize == 0) return nullptr;
    return mpDataStream->CreateSubStream(entry->mStreamOffset, entry->mStreamSize);
}

namespace {

// The payload region after a table: every entry must lie inside it, and a bundle without one stores no bytes.
bool ReadPayloadRegion(MetaStream& stream, const std::vector<ResourceBundle::ResourceInfo>& table,
                       Ptr<DataStream>& data) {
    // Decides between the two legal shapes of a bundle: a payload section that holds the entries,
    // or none at all, in which case each entry must have size 0.
    if (stream.HasAsyncSection() && stream.EnterAsyncSection()) {
        const uint64_t size = stream.StreamSize();
        // The sum is made in 64 bits. In 32 bits an offset of 0xFFFFFFF0 and a size of 0x20 would
        // wrap to 0x10 and pass as inside the region.
        for (const ResourceBundle::ResourceInfo& entry : table)
            if (uint64_t(entry.mStreamOffset) + entry.mStreamSize > size) return false;
        // An empty region is valid and leaves data null, the state that OpenResource and
        // WriteEntry test for.
        if (size > 0) {
            stream.ReadSubStream(&data, size);
            if (!data) return false;
        }
        stream.LeaveAsyncSection();
    } else {
        for (const ResourceBundle::ResourceInfo& entry : table)
            if (entry.mStreamSize != 0) return false;
    }
    return !stream.ReadFailed();
}

} // namespace

// Reads the table and then the payload region. The table is built aside and moved in at the end,
// but an older layout writes mVersion before that, so callers read into a temporary bundle and
// take its state only on success.
bool ResourceBundle::ReadBody(MetaStream& stream, MetaClassDescription* type) {
    int32_t version = 0;
    std::vector<ResourceInfo> table;
    if (StoredInAnotherLayout(stream, type)) {
        LegacyTable legacy;
        if (!stream.PushMemberHandler(&ReadLegacyMember, &legacy)) return false;
        // Set first so that a file without the member counts as version 0.
        mVersion = 0;
        const int32_t result = MetaDefaultStreamMembers(this, type, nullptr, &stream);
        // The handler points at the local legacy table, so it is removed before any of the returns
        // below.
        stream.PopMemberHandler();
        if (result != eMetaOp_Succeed || legacy.mbFailed || mVersion < 0) return false;
        version = mVersion;
        for (int32_t i = 0; i < legacy.mEntries.GetSize(); ++i) {
            ResourceInfo& entry = table.emplace_back(legacy.mEntries[i]);
            // The bounds tests allow for a file with fewer names or types than entries; the rest
            // keep an empty Symbol.
            if (size_t(i) < legacy.mNames.size()) entry.mResNameSymbol = legacy.mNames[size_t(i)];
            if (size_t(i) < legacy.mTypes.size()) entry.mTypeSymbol = legacy.mTypes[size_t(i)];
            entry.mpType = entry.mTypeSymbol.IsEmpty() ? nullptr : MetaClassDescription::FindBySymbol(entry.mTypeSymbol);
            entry.mState = eEntry_Stored;
        }
    } else if (!stream.Value32(&version) || version < 0) {
        return false;
    }
    // Versions above 0 have their table right after the version, which replaces anything gathered
    // from members. At version 0 the members of an older layout are the table, and in the current
    // layout the table is empty.
    if (version > 0) {
        table.clear();
        int32_t count = 0;
        if (!stream.Value32(&count) || count < 0) return false;
        // Every entry takes at least kEntryBytes of the section: a larger count is a broken file.
        const uint64_t left = stream.StreamSize() - std::min(stream.StreamSize(), stream.StreamPosition());
        if (uint64_t(count) > left / kEntryBytes) return false;
        // Done only after the count has been checked against the bytes left, so a broken count
        // cannot ask for a huge table.
        table.resize(size_t(count));
        for (ResourceInfo& entry : table) {
            Symbol typeSymbol;
            if (!stream.ValueU32(&entry.mStreamOffset) || !stream.ValueU32(&entry.mStreamSize) ||
                !stream.RawBytes(entry.mShortName, kShortNameBytes) || !stream.ValueSymbol(&entry.mResNameSymbol) ||
                !stream.ValueSymbol(&typeSymbol))
                return false;
            entry.mShortName[kShortNameBytes - 1] = 0; // the name is read with a bound, never past 16 bytes
            // Kept even if no description is found for it, so writing the bundle again preserves
            // the type of a resource this program does not know.
            entry.mTypeSymbol = typeSymbol;
            entry.mpType = typeSymbol == Symbol() ? nullptr : MetaClassDescription::FindBySymbol(typeSymbol);
            entry.mState = eEntry_Stored;
        }
    }
    Ptr<DataStream> data;
    // The bundle's table and payload are still untouched here, so a bad payload region leaves them
    // as they were.
    if (!ReadPayloadRegion(stream, table, data)) return false;
    mVersion = version;
    mResourceInfo = std::move(table);
    Reindex();
    mpDataStream = std::move(data);
    return true;
}

// Moves the result of a successful read into this bundle and clears the temporary, whose
// destructor then has no entries to release.
void ResourceBundle::TakeReadState(ResourceBundle& read) {
    TakeEntries(read.mResourceInfo, read.mVersion, read.mpDataStream, &read.mIndex);
    read.mResourceInfo.clear();
    read.mIndex.clear();
    read.mpDataStream = nullptr;
}

// Replaces table, version and payload in one go. A null index means the current mIndex stays in
// use, which is right only if the new rows have the same names in the same order.
void ResourceBundle::TakeEntries(std::vector<ResourceInfo>& entries, int32_t version, Ptr<DataStream>& data,
                                 std::unordered_map<Symbol, size_t>* index) {
    // Entries keep their records in the bundle: a handle made for a name stays the one the bundle hands
    // out. An added handle names the resource where it came from: it moves to the copy in the bundle.
    // Entries in the bundle's own order, each name once, are their own first entries: no look-up is needed.
    const bool inPlace = !index && entries.size() == mResourceInfo.size() && mIndex.size() == mResourceInfo.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        ResourceInfo& entry = entries[i];
        ResourceInfo* old = inPlace ? &mResourceInfo[i] : FindResourceInfo(entry.mResNameSymbol);
        if (old && old->mState != eEntry_Added) {
            // Moved out of the old row so that releasing that row below does not unload an object
            // whose entry lives on.
            entry.mHandle = std::move(old->mHandle);
            old->mHandle = HandleBase();
        }
    }
    // Old rows that kept their handle are those with no successor of that name, or added ones.
    // Objects of vanished entries may be unloaded here; added records are left alone.
    for (ResourceInfo& entry : mResourceInfo) ReleaseEntry(entry);
    mVersion = version;
    mResourceInfo = std::move(entries);
    if (index) mIndex = std::move(*index);
    mpDataStream = std::move(data);
    if (mpLocation)
        for (ResourceInfo& entry : mResourceInfo) entry.mState = eEntry_Stored;
}

// Makes the bundle describe the bytes it has just written. Only the payload region is opened
// again; the table comes from WriteBody, which saves parsing it. On failure the bundle stays as it
// was.
bool ResourceBundle::AdoptWritten(const Ptr<DataStream>& written, std::vector<ResourceInfo>& table) {
    MetaStream stream;
    if (!stream.Open(written, eMetaStream_Read, nullptr)) return false;
    Ptr<DataStream> data;
    if (!ReadPayloadRegion(stream, table, data)) return false;
    // Each entry as a read of its table row makes it.
    for (ResourceInfo& entry : table) {
        entry.mShortName[kShortNameBytes - 1] = 0;
        // Looks the type up only when the pointer no longer agrees with the Symbol that was
        // written, since the Symbol is what a later read would use.
        if (entry.mTypeSymbol.IsEmpty())
            entry.mpType = nullptr;
        else if (!entry.mpType || entry.mpType->GetTypeSymbol() != entry.mTypeSymbol)
            entry.mpType = MetaClassDescription::FindBySymbol(entry.mTypeSymbol);
        entry.mState = eEntry_Stored;
        // The bytes are now in the new payload, so the entry lets go of its source stream and of
        // any handle to the place it came from.
        entry.mpSource = nullptr;
        entry.mHandle = HandleBase();
    }
    // The table was copied from the entries, so the index still fits it unless writing changed them.
    bool sameOrder = table.size() == mResourceInfo.size();
    for (size_t i = 0; sameOrder && i < table.size(); ++i)
        sameOrder = table[i].mResNameSymbol == mResourceInfo[i].mResNameSymbol;
    if (sameOrder) {
        // Version 1 is what WriteBody put in the file.
        TakeEntries(table, 1, data, nullptr);
        return true;
    }
    // Rows changed while writing, so the index is built anew, again with the first of any
    // duplicates winning.
    std::unordered_map<Symbol, size_t> index;
    index.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) index.emplace(table[i].mResNameSymbol, i);
    TakeEntries(table, 1, data, &index);
    return true;
}

bool ResourceBundle::Read(const Ptr<DataStream>& file) {
    if (!file) return false;
    MetaStream stream;
    if (!stream.Open(file, eMetaStream_Read, nullptr)) return false;
    // Parsing goes into a temporary, so a damaged file leaves this bundle's entries usable.
    ResourceBundle read;
    if (!read.ReadBody(stream, TypeDescriptionOf<ResourceBundle>())) return false;
    TakeReadState(read);
    return true;
}

// Finds the bytes for one entry, trying in order: the kept bundle, a source stream, the object in
// memory, and the bytes this bundle already stores. True with nothing written means an empty
// entry; false makes WriteBody give up the whole bundle.
bool ResourceBundle::WriteEntry(MetaStream& stream, ResourceInfo& entry, const ResourceBundle* keptFrom) {
    if (entry.mState == eEntry_Kept) {
        if (!keptFrom) return true; // nothing to carry over: the entry stays empty
        const ResourceInfo* source = keptFrom->Lookup(entry.mResNameSymbol);
        // A name the other bundle lacks, or has without bytes, is carried over as an empty entry
        // and is not an error.
        if (!source || !keptFrom->mpDataStream || source->mStreamSize == 0) return true;
        return CopyInto(stream, keptFrom->mpDataStream, source->mStreamOffset, source->mStreamSize);
    }
    if (entry.mpSource) return CopyInto(stream, entry.mpSource, 0, entry.mpSource->GetSize());

    // The object in memory when its record holds one (an added handle's is loaded when needed).
    HandleBase& handle = entry.mState == eEntry_Added ? entry.mHandle : EntryHandle(entry);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    void* object = record ? record->GetObject() : nullptr;
    // Only added entries are loaded for writing. A stored one that is not in memory has its old
    // bytes copied below, without being loaded.
    if (!object && entry.mState == eEntry_Added) object = handle.GetObject();
    if (object) {
        MetaClassDescription* type = record->GetTypeDescription() ? record->GetTypeDescription() : entry.mpType;
        // Serialized to memory first, so an object that fails to serialize puts no partial bytes
        // into the section.
        const Ptr<DataStream> bytes = SerializeResourceToMemory(object, type, ResourceAddress(entry.mResNameSymbol), false);
        return bytes && CopyInto(stream, bytes, 0, bytes->GetSize());
    }
    if (entry.mState == eEntry_Added || entry.mState == eEntry_Created) return false; // its object is gone
    // An entry that never had bytes stays empty.
    if (!mpDataStream || entry.mStreamSize == 0) return true;
    return CopyInto(stream, mpDataStream, entry.mStreamOffset, entry.mStreamSize);
}

// Writes the payload section first and the version, count and table after it, because an entry's
// offset and size are known only once its bytes are out. When written is given, it receives the
// finished rows.
bool ResourceBundle::WriteBody(MetaStream& stream, const ResourceBundle* keptFrom,
                               std::vector<ResourceInfo>* written) {
    // The table is written from a copy: this bundle changes only when the written bytes are read back. The
    // copy takes the rows only, not the sources and records the entries hold.
    if (mResourceInfo.size() > size_t(INT32_MAX)) return false;
    std::vector<ResourceInfo> table(mResourceInfo.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const ResourceInfo& from = mResourceInfo[i];
        ResourceInfo& row = table[i];
        row.mState = from.mState;
        std::memcpy(row.mShortName, from.mShortName, kShortNameBytes);
        row.mResNameSymbol = from.mResNameSymbol;
        row.mStreamOffset = from.mStreamOffset;
        row.mStreamSize = from.mStreamSize;
        row.mTypeSymbol = from.mTypeSymbol;
        row.mpType = from.mpType;
    }
    if (!stream.EnterAsyncSection()) return false;
    for (size_t i = 0; i < table.size(); ++i) {
        ResourceInfo& entry = table[i];
        // Offsets are positions inside the section: if the first entry writes 300 bytes from
        // position 0 and the second 500, the rows get 0 and 300, then 300 and 500.
        const uint64_t start = stream.StreamPosition();
        // A resource whose bytes cannot be read back fails the whole bundle.
        if (!WriteEntry(stream, mResourceInfo[i], keptFrom)) {
            stream.LeaveAsyncSection();
            return false;
        }
        const uint64_t end = stream.StreamPosition();
        if (end > UINT32_MAX) {
            stream.LeaveAsyncSection();
            return false; // offsets are stored as 32-bit values
        }
        // Goes into the copied row. The bundle's own rows keep their old offsets, which WriteEntry
        // still needs to read from the old payload.
        entry.mStreamOffset = uint32_t(start);
        entry.mStreamSize = uint32_t(end - start);
    }
    stream.LeaveAsyncSection();
    int32_t version = 1;
    int32_t count = int32_t(table.size());
    // The order here and in the loop below has to match ReadBody field by field: version, count,
    // then offset, size, short name, name and type for each row.
    bool ok = stream.Value32(&version) && stream.Value32(&count);
    for (ResourceInfo& entry : table) {
        ok = ok && stream.ValueU32(&entry.mStreamOffset) && stream.ValueU32(&entry.mStreamSize) &&
             stream.RawBytes(entry.mShortName, kShortNameBytes) && stream.ValueSymbol(&entry.mResNameSymbol) &&
             stream.ValueSymbol(&entry.mTypeSymbol);
    }
    ok = ok && !stream.WriteFailed();
    // Handed over only after a full success, so the caller never gets rows for a broken stream.
    if (ok && written) *written = std::move(table);
    return ok;
}

// Builds the whole bundle in memory and returns its bytes, with the bundle itself switched over to
// them. Null means the write or the reopening failed, and the entries are then unchanged.
Ptr<DataStream> ResourceBundle::Write(const ResourceBundle* keptFrom) {
    MetaStream stream;
    if (!stream.OpenForWrite(ResourceAddress(Symbol(mName)), nullptr)) return nullptr;
    std::vector<ResourceInfo> table;
    if (!WriteBody(stream, keptFrom, &table)) {
        // The stream is closed on this path too; passing null drops what was written.
        stream.CloseToStream(nullptr);
        return nullptr;
    }
    Ptr<DataStream> written;
    stream.CloseToStream(&written);
    if (!written) return nullptr;
    // From now on the bundle describes the bytes just written; created objects may leave memory.
    std::vector<HandleObjectInfo*> created;
    // Collected now because AdoptWritten resets the states and moves the handles, after which
    // created entries can no longer be told apart.
    for (ResourceInfo& entry : mResourceInfo)
        if (entry.mState == eEntry_Created && entry.mHandle.GetHandleObjectInfo())
            created.push_back(entry.mHandle.GetHandleObjectInfo());
    if (!AdoptWritten(written, table)) return nullptr;
    // Lifted only after the bundle has taken over the new bytes, when a purged object can be read
    // back from them. If that step failed, the objects stay pinned.
    for (HandleObjectInfo* record : created) record->SetNonPurgable(false);
    return written;
}

// Writes the bundle to a path and copies it there before returning, without the stream manager.
bool ResourceBundle::Save(const String& path, const ResourceBundle* keptFrom) {
    sJobsInFlight.fetch_add(1, std::memory_order_acq_rel);
    bool saved = false;
    // The file is opened only once the bytes exist, so a bundle that cannot be written does not
    // touch the path.
    if (Ptr<DataStream> written = Write(keptFrom)) {
        // The old file stays until the new one is complete.
        Ptr<DataStream> file = DataStreamFile_Win::OpenReplacing(path, DataStreamFile_Win::eAccess_Write);
        if (file) {
            saved = ResourceConcreteLocation::CopyWhole(written, file);
            if (!saved) DataStreamFile_Win::Abandon(file);
        }
    }
    sJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
    return saved;
}

// ---- Through handle records -----------------------------------------------------------------------------

int32_t ResourceBundle::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                    void* userData) {
    ResourceBundle* bundle = static_cast<ResourceBundle*>(object);
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (!bundle || !stream) return eMetaOp_Fail;
    // Reading goes through a temporary, so a failure leaves the object as it was.
    if (stream->mMode == eMetaStream_Read) {
        ResourceBundle read;
        if (!read.ReadBody(*stream, type)) return eMetaOp_Fail;
        bundle->TakeReadState(read);
        return eMetaOp_Succeed;
    }
    // Writes the current entries without adopting the result: states, pins and payload stay as
    // they are, unlike after Write.
    return bundle->WriteBody(*stream, gpKeptSource ? gpKeptSource() : nullptr) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Ties a loaded bundle to its handle record and gives it a location, after which its entries can
// have handles of their own. The default attach runs first and its failure stops the rest.
int32_t ResourceBundle::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                       void* userData) {
    ResourceBundle* bundle = static_cast<ResourceBundle*>(object);
    HandleObjectInfo* record = static_cast<HandleObjectInfo*>(userData);
    if (!bundle || !record) return eMetaOp_Fail;
    if (MetaOperationFn attach = MetaGetDefaultOperation(MetaOpId::MetaOperation_OnAttachToHandle)) {
        const int32_t result = attach(object, type, member, userData);
        if (result != eMetaOp_Succeed) return result;
    }
    record->SetHasEmbedded(true);
    bundle->mpOwnRecord = record;
    // Null when the record has no location, as for a bundle that exists only in memory. Its name
    // is then made from the object's address, which differs between live bundles.
    ResourceConcreteLocation* holder = record->GetLocation().Get();
    bundle->mName = holder ? holder->GetResourceName(record->GetObjectName())
                           : String(std::to_string(reinterpret_cast<uintptr_t>(bundle)).c_str());
    const Symbol name = ResourceConcreteLocation_Bundle::MakeName(holder, bundle->mName, bundle);
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(name);
    if (!location) {
        ScopedCriticalSection lock(ResourceSystemLock());
        // Asked again under the lock: another thread may have made the location since the first
        // look, and two of the same name must not arise.
        location = ResourceConcreteLocation::FindByName(name);
        if (!location) {
            const ResourceAddress address = holder ? record->GetResourceAddress().Resolve()
                                                   : ResourceAddress(record->GetObjectName(), eResourceScheme_OxCache);
            // Gets no bundle pointer, so the location does not own the bundle and Acquire reaches
            // it through its record instead.
            auto* made = ResourceLogicalLocation::New<ResourceConcreteLocation_Bundle>(name, address, nullptr);
            if (made && holder) made->SetHolder(holder->GetName(), record->GetObjectName());
            location = made ? Ptr<ResourceConcreteLocation>(made) : nullptr;
        }
    }
    bundle->mpLocation = location;
    for (ResourceInfo& entry : bundle->mResourceInfo) entry.mState = eEntry_Stored;
    return eMetaOp_Succeed;
}

// Saves the bundle to the location in the request. Success means that the copy was made or has
// been queued; the outcome of a queued one is known from WaitForSave.
int32_t ResourceBundle::MetaOperation_SaveResource(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                   void* userData) {
    ResourceBundle* bundle = static_cast<ResourceBundle*>(object);
    ResourceSaveRequest* request = static_cast<ResourceSaveRequest*>(userData);
    if (!bundle || !request || !request->mpLocation) return eMetaOp_Fail;
    ResourceConcreteLocation* location = request->mpLocation.Get();
    AsyncStreamManager* manager = GetAsyncStreamManager();
    // A copy still in flight never lands after this one.
    if (bundle->mPendingRequest != 0 && manager) manager->CancelRequest(bundle->mPendingRequest);
    bundle->ForgetPendingSave();
    // Cleared at the start, so an early failure below does not leave the previous save's good
    // result standing.
    bundle->mbLastSaveWhole = false;
    // The whole bundle is made in memory first; the file is touched only when that worked.
    const Ptr<DataStream> written = bundle->Write(gpKeptSource ? gpKeptSource() : nullptr);
    if (!written) return eMetaOp_Fail;
    // The location's replacing stream: the old file stays until the new one is whole. A new file is
    // made by the same stream, so a save that fails leaves no empty file behind either.
    Ptr<DataStream> output;
    if (!location->HasResource(request->mName)) {
        // A new file needs its name as text. The bundle's own name is preferred, and the request's
        // Symbol serves only when that is empty.
        const String text = bundle->mName.empty() ? request->mName.AsString() : bundle->mName;
        output = ResourceConcreteLocation::OpenResourceStream(location, text, eResourceAccess_ReadWrite);
    } else {
        output = location->OpenResource(request->mName, eResourceAccess_ReadWrite, 1);
    }
    if (!output) return eMetaOp_Fail;

    if (manager) {
        if (PendingBundleSave* pending = EngineNew<PendingBundleSave>()) {
            pending->mpBundle = bundle;
            pending->mpOutput = output;
            pending->mSize = written->GetSize();
            AsyncStreamRequestInfo info;
            info.mpStream = output;
            info.mpSource = written;
            info.mCompletionMode = 0;
            info.mCompletionQueue = 0;
            info.mpCallback = &PendingBundleSave::Finish;
            info.mpUserData = pending;
            // Raised before the request, because a completion lowers it; the refused case below
            // lowers it by hand.
            sJobsInFlight.fetch_add(1, std::memory_order_acq_rel);
            pending->mRequest = manager->CopyAsync(info);
            if (pending->mRequest != 0) {
                // Stored in the bundle so that a later save, a delete or the destructor can find
                // this copy and cancel it, wait for it or cut its link.
                bundle->mPendingRequest = pending->mRequest;
                bundle->mpPendingSave = pending;
                return eMetaOp_Succeed;
            }
            // Request number 0 means the manager took nothing, so no completion will come to free
            // the object or lower the counter.
            sJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
            EngineDelete(pending);
        }
    }
    // No stream manager (tools, tests) or no room for a request: the copy is made now.
    sJobsInFlight.fetch_add(1, std::memory_order_acq_rel);
    bool saved = ResourceConcreteLocation::CopyWhole(written, output);
    if (!saved) DataStreamFile_Win::Abandon(output);
    // Complete runs even after Abandon, as in PendingBundleSave::Finish, and its failure turns the
    // result into a failure.
    saved = DataStreamFile_Win::Complete(output) && saved;
    bundle->mbLastSaveWhole = saved;
    sJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
    return saved ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Writes a freshly copied bundle out. The location of its own record wins if it has one by now;
// otherwise the destination named in the copy request is used.
void ResourceBundle::SaveCopy(const ConcreteLocationRef& fallback) {
    ResourceSaveRequest save;
    save.mpRecord = mpOwnRecord;
    save.mpLocation = mpOwnRecord && mpOwnRecord->GetLocation().Get() ? mpOwnRecord->GetLocation() : fallback;
    save.mName = Symbol(mName);
    if (MetaOperation_SaveResource(this, TypeDescriptionOf<ResourceBundle>(), nullptr, &save) != eMetaOp_Succeed)
        return;
    // Runs only when the save was accepted. Asking for the objects loads the two metadata
    // resources if the bundle has them, and EntryHandle marks their records as carrying embedded
    // resources.
    for (const char* name : {"metadata_save.prop", "metadata_slot.prop"})
        if (ResourceInfo* entry = FindResourceInfo(Symbol(name))) EntryHandle(*entry).GetObject();
}

// Makes a second bundle under a new name from a loaded one. The rows are copied at once, while the
// payload is read into memory in the background and saved from there when it has arrived.
int32_t ResourceBundle::MetaOperation_CopyResource(void*, MetaClassDescription* type, MetaMemberEntry*,
                                                   void* userData) {
    ResourceCopyRequest* request = static_cast<ResourceCopyRequest*>(userData);
    if (!request || !request->mpSourceRecord || !type) return eMetaOp_Fail;
    auto* source = static_cast<ResourceBundle*>(request->mpSourceRecord->GetObjectPointer());
    ResourceConcreteLocation* destination = request->mpDestinationLocation.Get();
    if (!source || !destination || request->mDestinationName.empty()) return eMetaOp_Fail;
    // The name is made in the target location now, so that the record's location finds it; a stream that
    // creates it replaces nothing that is there already.
    if (!destination->HasResource(Symbol(request->mDestinationName)) &&
        !ResourceConcreteLocation::OpenResourceStream(destination, request->mDestinationName, eResourceAccess_Write))
        return eMetaOp_Fail;

    auto* copy = static_cast<ResourceBundle*>(type->New());
    if (!copy) return eMetaOp_Fail;
    copy->mVersion = 1;
    copy->mName = request->mDestinationName;
    copy->mResourceInfo = source->mResourceInfo;
    // The copied handles refer to records of the source bundle; emptied, they are made anew under
    // the copy's own location.
    for (ResourceInfo& entry : copy->mResourceInfo) entry.mHandle = HandleBase();
    copy->Reindex();
    copy->mpDataStream = source->mpDataStream;
    // Given to the caller before the payload is read. Until the read completes, the copy serves
    // its entries from the source's stream.
    request->mpObject = copy;
    if (!copy->mpDataStream) {
        // Nothing stored to read: the copy is whole already.
        copy->SaveCopy(request->mpDestinationLocation);
        return eMetaOp_Succeed;
    }

    // The payload goes to memory and not straight to the file, because SaveCopy builds a new
    // bundle around it.
    Ptr<DataStream> bytes =
        CreateMemoryStream(copy->mpDataStream->GetResourceAddress(), 0, eMemoryStreamAlloc_EngineHeap);
    PendingBundleCopy* pending = bytes ? EngineNew<PendingBundleCopy>() : nullptr;
    if (!pending) return eMetaOp_Fail;
    pending->mpBundle = copy;
    pending->mpBytes = bytes;
    pending->mpDestination = request->mpDestinationLocation;
    pending->mSize = copy->mpDataStream->GetSize();
    AsyncStreamManager* manager = GetAsyncStreamManager();
    if (manager) {
        AsyncStreamRequestInfo info;
        info.mpStream = pending->mpBytes;
        info.mpSource = copy->mpDataStream;
        info.mCompletionMode = 0;
        info.mCompletionQueue = 0;
        info.mpCallback = &PendingBundleCopy::Finish;
        info.mpUserData = pending;
        sJobsInFlight.fetch_add(1, std::memory_order_acq_rel);
        // Set before the request is made, so that the completion recognises the bundle as still
        // waiting for it.
        copy->mpPendingCopy = pending;
        pending->mRequest = manager->CopyAsync(info);
        if (pending->mRequest != 0) {
            copy->mPendingRequest = pending->mRequest;
            return eMetaOp_Succeed;
        }
        copy->mpPendingCopy = nullptr;
        sJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
        EngineDelete(pending);
        return eMetaOp_Fail;
    }
    // No stream manager (tools, tests): the payload is read and the copy saved now.
    sJobsInFlight.fetch_add(1, std::memory_order_acq_rel);
    // The size is compared as well, so that a short read is not saved as a complete bundle.
    const bool read = ResourceConcreteLocation::CopyWhole(copy->mpDataStream, pending->mpBytes) &&
                      pending->mpBytes->GetSize() == pending->mSize;
    if (read) {
        copy->mpDataStream = pending->mpBytes;
        copy->SaveCopy(request->mpDestinationLocation);
    }
    sJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
    EngineDelete(pending);
    return read ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Deletes the bundle's file from the location. The object is optional: without it there is just no
// pending copy to stop.
int32_t ResourceBundle::MetaOperation_DeleteResource(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                     void* userData) {
    ResourceSaveRequest* request = static_cast<ResourceSaveRequest*>(userData);
    if (!request || !request->mpLocation) return eMetaOp_Fail;
    ResourceConcreteLocation* location = request->mpLocation.Get();
    // A copy still queued must not bring the file back.
    if (ResourceBundle* bundle = static_cast<ResourceBundle*>(object); bundle && bundle->mPendingRequest != 0) {
        if (AsyncStreamManager* manager = GetAsyncStreamManager()) manager->CancelRequest(bundle->mPendingRequest);
        bundle->ForgetPendingSave();
    }
    // What was loaded from inside the bundle goes with it.
    ObjectCache::UnloadFromLocation(
        location->GetAddress().Assign(request->mName).MakeContainerAddress(eResourceScheme_Bundle));
    // Comes last, after the cancelled copy and the unloading of objects whose address lies inside
    // the bundle.
    return location->DeleteResource(request->mName) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- The bundle location --------------------------------------------------------------------------------

ResourceConcreteLocation_Bundle::ResourceConcreteLocation_Bundle(const Symbol& name,
                                                                 const ResourceAddress& bundleAddress,
                                                                 std::shared_ptr<ResourceBundle> bundle)
    : ResourceConcreteLocation(name), mBundleAddress(bundleAddress),
      mLocationAddress(bundleAddress.MakeContainerAddress(eResourceScheme_Bundle)), mpBundle(std::move(bundle)) {}

ResourceConcreteLocation_Bundle::~ResourceConcreteLocation_Bundle() = default;

// Returns the bundle the location owns, or else loads the one at mBundleAddress through its handle
// record. The caller's lock must live as long as the pointer is used, since in the second case it
// is what holds the bundle.
ResourceBundle* ResourceConcreteLocation_Bundle::Acquire(HandleLock<ResourceBundle>& lock) {
    if (mpBundle) return mpBundle.get();
    lock.SetObjectInfoFromAddress(mBundleAddress, TypeDescriptionOf<ResourceBundle>());
    HandleObjectInfo* record = lock.GetHandleObjectInfo();
    // An empty record means that nothing is known at the address; callers treat the null as a
    // location without resources.
    if (!record || record == HandleObjectInfo::EmptyRecord()) return nullptr;
    // Loaded on access (and stamped as used this frame).
    return lock.GetObject();
}

// Builds the name under which the location is registered: holder "<Data>/" and file "pack.bundle"
// give "<Data>/pack.bundle/". Without a holder, the bundle's address as a decimal number takes the
// place of the file name.
Symbol ResourceConcreteLocation_Bundle::MakeName(ResourceConcreteLocation* holder, const String& fileName,
                                                 const void* bundle) {
    if (!holder) {
        Symbol name("<Cache>/");
        name.Concat(std::to_string(reinterpret_cast<uintptr_t>(bundle)).c_str());
        return name.Concat("/");
    }
    Symbol name = holder->GetName();
    name.Concat(fileName.c_str());
    return name.Concat("/");
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Bundle::Create(ResourceConcreteLocation* holder,
                                                                      const String& fileName,
                                                                      const Ptr<DataStream>& file) {
    auto bundle = std::make_shared<ResourceBundle>();
    // With a holder the name depends only on holder and file, so a bundle that is already
    // registered is found before its file is read again.
    const Symbol name = MakeName(holder, fileName, bundle.get());
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) return existing;
    if (!bundle->Read(file)) return nullptr;
    bundle->mName = fileName;
    ScopedCriticalSection lock(ResourceSystemLock());
    // Reading happened outside the lock, so another thread may have registered the same name
    // meanwhile. Its location is used, and the bundle read here is freed on return.
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) return existing;
    const ResourceAddress bundleAddress =
        holder ? holder->GetAddress().Assign(Symbol(fileName)) : file->GetResourceAddress();
    auto* location = New<ResourceConcreteLocation_Bundle>(name, bundleAddress, std::move(bundle));
    if (location && holder) {
        // Kept by name, not by pointer; GetResourceInfo looks the holder up each time and copes if
        // it is gone.
        location->mHolderName = holder->GetName();
        location->mFileName = Symbol(fileName);
    }
    return location ? Ptr<ResourceConcreteLocation>(location) : nullptr;
}

bool ResourceConcreteLocation_Bundle::GetResourceSymbols(ResourceSymbolSet& names, const String& pattern) {
    HandleLock<ResourceBundle> keep;
    ResourceBundle* bundle = Acquire(keep);
    if (!bundle) return false;
    // Taken after Acquire in this and the methods below, so a load of the bundle does not run
    // while the mutex is held.
    std::lock_guard<std::mutex> hold(mLock);
    if (pattern.empty()) {
        bundle->GetResourceSymbols(names);
        return true;
    }
    // Accepts only the form "*." and an extension: "*.prop" looks up the type for "prop", while
    // "*." alone is too short and fails.
    if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return false;
    MetaClassDescription* type = MetaClassDescription::FindByExtension(pattern.c_str() + 2);
    if (!type) return false;
    bundle->GetResourceSymbols(names, type);
    return true;
}

ResourceAddress ResourceConcreteLocation_Bundle::GetAddress() { return mLocationAddress; }

bool ResourceConcreteLocation_Bundle::HasResource(const Symbol& name) {
    HandleLock<ResourceBundle> keep;
    ResourceBundle* bundle = Acquire(keep);
    if (!bundle) return false;
    std::lock_guard<std::mutex> hold(mLock);
    return bundle->FindResourceInfo(name) != nullptr;
}

uint32_t ResourceConcreteLocation_Bundle::GetAccess(const Symbol& name) {
    return HasResource(name) ? eResourceAccess_ReadWrite : eResourceAccess_None;
}

// The four fixed answers reflect that access inside a bundle cannot be changed name by name.
bool ResourceConcreteLocation_Bundle::SetAccess(const Symbol&, uint32_t) { return false; }
bool ResourceConcreteLocation_Bundle::MakeWritable(const Symbol&) { return false; }
bool ResourceConcreteLocation_Bundle::ReservedTest(const Symbol&) { return false; }
bool ResourceConcreteLocation_Bundle::ReservedPairTest(const Symbol&, const Symbol&) { return false; }

bool ResourceConcreteLocation_Bundle::GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) {
    HandleLock<ResourceBundle> keep;
    ResourceBundle* bundle = Acquire(keep);
    if (!bundle) return false;
    std::lock_guard<std::mutex> hold(mLock);
    const ResourceBundle::ResourceInfo* entry = bundle->FindResourceInfo(name);
    if (!entry) return false;
    // Has to come first: it fills info for the bundle file, and the lines below narrow that to the
    // entry. A file offset of 4096 and an entry offset of 300 give 4396.
    if (Ptr<ResourceConcreteLocation> holder = FindByName(mHolderName)) holder->GetResourceInfo(mFileName, info);
    info.mSize = entry->mStreamSize;
    info.mOffset += entry->mStreamOffset;
    info.mPreloadSize = 0;
    return true;
}

String ResourceConcreteLocation_Bundle::GetResourceName(const Symbol& name) {
    HandleLock<ResourceBundle> keep;
    ResourceBundle* bundle = Acquire(keep);
    if (!bundle) return String();
    std::lock_guard<std::mutex> hold(mLock);
    return bundle->GetShortName(name);
}

// Serves reads only; any other access gives null, although GetAccess reports read and write for
// names that exist.
Ptr<DataStream> ResourceConcreteLocation_Bundle::OpenResource(const Symbol& name, uint32_t access, int32_t) {
    if (access != eResourceAccess_Read) return nullptr;
    HandleLock<ResourceBundle> keep;
    ResourceBundle* bundle = Acquire(keep);
    if (!bundle) return nullptr;
    std::lock_guard<std::mutex> hold(mLock);
    return bundle->OpenResource(name);
}

// Takes the entry out of the bundle in memory; the file changes when the bundle is next saved.
bool ResourceConcreteLocation_Bundle::DeleteResource(const Symbol& name) {
    HandleLock<ResourceBundle> keep;
    ResourceBundle* bundle = Acquire(keep);
    if (!bundle) return false;
    std::lock_guard<std::mutex> hold(mLock);
    return bundle->RemoveResource(name);
}

Ptr<DataStream> ResourceConcreteLocation_Bundle::CreateResource(const String&, uint32_t) { return nullptr; }

namespace {
// Names and handle visits: a bundle has nothing to do for either.
int32_t BundleNothingToDo(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }
} // namespace

// The short name, type and handle are not described here. ReadBody and WriteBody handle the rows
// of the current layout by hand, and this description serves the array in older files.
void MetaTypeSetUp<ResourceBundle::ResourceInfo>::Describe(MetaTypeBuilder<ResourceBundle::ResourceInfo>& b) {
    b.Member("mResNameSymbol", &ResourceBundle::ResourceInfo::mResNameSymbol);
    b.Member("mStreamOffset", &ResourceBundle::ResourceInfo::mStreamOffset);
    b.Member("mStreamSize", &ResourceBundle::ResourceInfo::mStreamSize);
}

// The table is written by the bundle's own operation 74, so only the version is a stored member.
void MetaTypeSetUp<ResourceBundle>::Describe(MetaTypeBuilder<ResourceBundle>& b) {
    b.Extension("bundle");
    b.Member("mVersion", &ResourceBundle::mVersion);
    b.Member("mName", &ResourceBundle::mName, MetaFlag_NotSerialized);
    // The copy operation is registered under the load-from-location id. Assigning a name does
    // nothing here, because a bundle takes its name from its record when it is attached.
    b.Operation(MetaOperation_SaveResource, &ResourceBundle::MetaOperation_SaveResource)
        .Operation(MetaOperation_LoadFromLocation, &ResourceBundle::MetaOperation_CopyResource)
        .Operation(MetaOperation_DeleteResource, &ResourceBundle::MetaOperation_DeleteResource)
        .Operation(MetaOperation_OnAttachToHandle, &ResourceBundle::MetaOperation_OnAttachToHandle)
        .Operation(MetaOperation_StreamMembers, &ResourceBundle::MetaOperation_StreamMembers)
        .Operation(MetaOperation_AssignName, &BundleNothingToDo)
        .Operation(MetaOperation_VisitHandles, &BundleNothingToDo);
}
