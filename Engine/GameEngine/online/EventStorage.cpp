/*
 * Keeps logged events on disk as a store file plus numbered page files. Incoming frames are
 * filtered, renumbered and copied into an in-memory page; when that page fills, it is written to
 * its own file, an entry with its highest number joins the store's list, and the store file is
 * saved again. Look-ups and deletions use that list to find the page file to read back. The
 * store's lock covers the list, the numbering and the page being filled, and is taken again by
 * nested calls. The functions at the end bind stores and pages to the engine's resource
 * operations.
 */
#include "GameEngine/online/EventStorage.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogFileBudget.h"
#include "GameEngine/online/EventLogKeyFilter.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/OnlineContainers.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <new>

namespace {

// The resource default of an id. A store writes itself and its pages through its own location (Save,
// FlushPage, with the file budget): a save through a record (68) writes the same store file, its pages being
// on disk since their flush, so it takes the default (outside the budget's count). A page copied alone (70)
// takes the default too; a store's copy brings its pages (EventStorage::MetaOperation_CopyResource).
template <int32_t Id>
int32_t ResourceDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    // The default is looked up at each call, and an operation without one answers not applicable.
    // The id is a template argument because the operation table takes a plain function pointer,
    // with no room for extra data.
    const MetaOperationFn fn = MetaGetDefaultOperation(Id);
    return fn ? fn(object, type, member, userData) : eMetaOp_NotApplicable;
}

// The page constructor takes the page size.
void* NewPage() { return EngineNew<EventStoragePage>(EventStoragePage::kDefaultPageSize); }
// Builds the page in memory the caller already holds; a null address is ignored.
void ConstructPage(void* object) {
    if (object) new (object) EventStoragePage(EventStoragePage::kDefaultPageSize);
}

// Only creation and in-place construction need functions of their own, since both must pass a page
// size; deletion, copy and destruction come from the generic table.
constexpr MetaLifetimeTable kPageLifetime{
    &NewPage,
    MetaLifetime<EventStoragePage>::kTable.mDelete,
    &ConstructPage,
    MetaLifetime<EventStoragePage>::kTable.mCopyConstruct,
    MetaLifetime<EventStoragePage>::kTable.mDestroy,
    nullptr,
};

// The engine's start time, so new stores made in one run share a session number. Reading a store
// file afterwards replaces it with the stored one.
uint64_t SessionID() {
    return uint64_t(ProgramServices::Get().GetStartTime());
}

// Clamped at zero because the values are unsigned: position 120 in a stream of 100 bytes would
// otherwise give a huge remainder and defeat the count check in the page's Stream.
uint64_t BytesLeft(MetaStream& stream) {
    const uint64_t size = stream.StreamSize(), position = stream.StreamPosition();
    return size > position ? size - position : 0;
}

// Writes a described object through a binary stream into the named file of the location.
// With the budget, older event files make room first and the new size is counted; a file that does not fit
// is not written.
template <class T>
bool WriteFile(const Ptr<ResourceConcreteLocation>& location, const String& name, T& object, bool budgeted) {
    // The object is first streamed into memory, so its exact size is known before the budget is
    // asked, and a failure while streaming leaves a file already on disk untouched.
    if (!location) return false;
    MetaStream stream;
    if (!stream.OpenForWrite(ResourceAddress(Symbol(name), eResourceScheme_Memory), nullptr)) return false;
    const bool streamed = object.Stream(stream);
    Ptr<DataStream> out;
    // The stream is closed even when the object failed to stream; both results are checked
    // afterwards.
    stream.CloseToStream(&out);
    if (!streamed || !out) return false;
    String bytes;
    bytes.resize(size_t(out->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    if (!bytes.empty() && (!out->Read(op) || op.mTransferred != bytes.size())) return false;
    // The budget counts in signed 32 bits, so a larger size is held at INT32_MAX instead of
    // turning negative.
    const int32_t size = int32_t(std::min<size_t>(bytes.size(), INT32_MAX));
    // These defaults let the write go ahead uncounted when no budget was asked for, or when it is
    // absent or disabled.
    bool counted = false, fits = true;
    if (budgeted)
        EventLogFileBudget::With([&](EventLogFileBudget* budget) {
            if (budget == nullptr || !budget->IsEnabled()) return;
            counted = true;
            fits = budget->MakeRoom(name, size);
        });
    if (!fits) {
        ConsoleMessage(0, "Network", "The event file \"%s\" does not fit in its quota", name.c_str());
        return false;
    }
    if (!NetworkWriteWholeFile(location.Get(), name, bytes.data(), bytes.size())) return false;
    // Counted only once the file is written, so a failed write uses up no quota. The budget is
    // fetched again and may be gone by now, hence the second null check.
    if (counted)
        EventLogFileBudget::With([&](EventLogFileBudget* budget) {
            if (budget != nullptr) budget->RecordWrite(name, size);
        });
    return true;
}

// Fails on a null location, a missing file or content that does not stream. The object may then be
// partly filled, so callers throw it away, as Load and LoadPage do.
template <class T>
bool ReadFile(const Ptr<ResourceConcreteLocation>& location, const String& name, T& object) {
    if (!location) return false;
    Ptr<DataStream> file = location->OpenResource(Symbol(name), eResourceAccess_Read, 0);
    if (!file) return false;
    MetaStream stream;
    if (!stream.Open(file, eMetaStream_Read, nullptr)) {
        stream.Close();
        return false;
    }
    const bool ok = object.Stream(stream);
    stream.Close();
    return ok;
}

} // namespace

// ---- Pages ------------------------------------------------------------------------------------------------

EventStoragePage::EventStoragePage(int32_t pageSize)
    : mPageSize(pageSize),
      mpHeap(std::make_unique<LinearHeap>(uint32_t(pageSize > 0 ? pageSize : kDefaultPageSize))) {}

// Destroying the unique_ptr needs the complete LinearHeap type, which is included here.
EventStoragePage::~EventStoragePage() = default;

// The frame lives in the page's arena and gets the same arena for its entries, so it is never
// deleted singly. Callers handle a null result.
EventLoggerEvent* EventStoragePage::NewFrame() { return mpHeap->New<EventLoggerEvent>(mpHeap.get()); }

// The map and the list must change together. The frame's number has to be final before this call,
// because it is the map key; with a repeated number the map points to the newer frame while the
// list holds both.
void EventStoragePage::Index(EventLoggerEvent* frame) {
    mIndex[frame->mEventID] = frame;
    mFrames.push_back(frame);
}

// Copies the frame with the keys the filter passes. False when no key passes or the arena gives no
// frame.
bool EventStoragePage::AddEvent(EventStorage& store, const EventLogKeyFilter& filter, const EventLoggerEvent& frame) {
    if (!filter.PassesAnyKey(frame)) return false;
    // Comes after the filter, so a rejected frame uses up no number. Zero stands for no parent,
    // here and in the check below.
    const uint32_t parent = frame.mpParent != nullptr ? store.MapParentID(frame.mpParent->mEventID) : 0;
    EventLoggerEvent* copy = NewFrame();
    if (copy == nullptr) return false;
    copy->mMaxSeverity = frame.mMaxSeverity;
    copy->mMuteCount = frame.mMuteCount;
    copy->mEventID = store.MapOwnID(frame.mEventID);
    for (const EventEntry* entry = frame.FirstEntry(); entry != nullptr; entry = entry->mpNext)
        if (filter.PassesKey(entry->mKey)) copy->AppendEntryCopy(*entry);
    // The parent link is stored as an ordinary value holding the store's number, not the logger's,
    // and the key filter can leave it out like any other key.
    static const Symbol kParentKey("EventParentID");
    if (parent != 0 && filter.PassesKey(kParentKey))
        copy->AddValue(kParentKey, EventValue::OfInt64(parent, 0), eEventValue_Add);
    Index(copy);
    return true;
}

// Both conditions are needed: the arena must have grown to its page limit, and little room may be
// left in it.
bool EventStoragePage::IsFull() const {
    return mpHeap->PageCount() >= kFullArenaPages && mpHeap->BytesLeft() < kFullBytesLeft;
}

// With all false, frees the oldest arena pages until the page no longer counts as full; with all
// true, goes on until no frame is left. Both breaks end the loop when the arena has nothing more
// to give back.
void EventStoragePage::Trim(bool all) {
    while (IsFull() || (all && !mFrames.empty())) {
        const int32_t oldest = mpHeap->FirstPageId();
        if (oldest < 0) break;
        // A frame's entries follow it in the arena, so a frame that starts in the oldest page has nothing in
        // a later one that outlives it.
        std::vector<EventLoggerEvent*> kept;
        // Frames of the oldest arena page leave the map and the list before its memory is freed,
        // otherwise both would hold dangling pointers.
        for (EventLoggerEvent* frame : mFrames) {
            if (mpHeap->PageIdOf(frame) == oldest) mIndex.erase(frame->mEventID);
            else kept.push_back(frame);
        }
        mFrames.swap(kept);
        if (!mpHeap->FreeFirstPage()) break;
        if (mFrames.empty() && all) mpHeap->Reset();
    }
}

const EventLoggerEvent* EventStoragePage::FindEvent(uint32_t id) const {
    auto it = mIndex.find(id);
    return it != mIndex.end() ? it->second : nullptr;
}

// Only unlinks the frame. Its memory stays in the arena until that arena page or the whole page
// goes.
void EventStoragePage::RemoveEvent(const EventLoggerEvent* frame) {
    if (frame == nullptr) return;
    mIndex.erase(frame->mEventID);
    mFrames.erase(std::remove(mFrames.begin(), mFrames.end(), frame), mFrames.end());
}

// Appends to whatever frames are already here. The name on disk is not copied, which is why
// CopyCurrentPage sets it itself. After a failure the copy is incomplete and must be dropped.
bool EventStoragePage::CopyFrom(const EventStoragePage& other) {
    mVersion = other.mVersion;
    mSessionID = other.mSessionID;
    for (const EventLoggerEvent* source : other.mFrames) {
        EventLoggerEvent* copy = NewFrame();
        if (copy == nullptr || !copy->CopyFrom(*source)) return false;
        Index(copy);
    }
    return true;
}

// One routine for both directions, so reading and writing keep the same layout: the described
// members, the frame count, then the frames.
bool EventStoragePage::Stream(MetaStream& stream) {
    const bool reading = stream.mMode == eMetaStream_Read;
    if (MetaDefaultStreamMembers(this, TypeDescriptionOf<EventStoragePage>(), nullptr, &stream) != eMetaOp_Succeed)
        return false;
    int32_t count = reading ? 0 : int32_t(mFrames.size());
    stream.Value32(&count);
    // A stored frame takes at least its two members and its block's size, count and reserved word.
    if (reading && (stream.ReadFailed() || count < 0 || uint64_t(count) * 20 > BytesLeft(stream))) return false;
    stream.EnterNamedObject("Events", 0);
    stream.MarkArray();
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        EventLoggerEvent* frame = reading ? NewFrame() : mFrames[size_t(i)];
        if (frame == nullptr) {
            ok = false;
            break;
        }
        const int32_t id = stream.EnterAnonObject(frame);
        ok = frame->Stream(stream);
        // Left even when the frame failed, so that enter and leave stay paired.
        stream.LeaveAnonObject(id);
        // Indexed only after its content is read, because the number used as key comes from the
        // stream.
        if (ok && reading) Index(frame);
    }
    stream.LeaveNamedObject("Events");
    return ok && !stream.ReadFailed();
}

int32_t EventStoragePage::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                      void* userData) {
    auto* page = static_cast<EventStoragePage*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (page == nullptr || stream == nullptr) return eMetaOp_Fail;
    return page->Stream(*stream) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Stores -----------------------------------------------------------------------------------------------

EventStorage::EventStorage(void* owner) : mSessionID(SessionID()), mpOwner(owner) {}

// Nothing is saved here; frames still in the current page reach the disk only through an earlier
// Save.
EventStorage::~EventStorage() = default;

// Gives a parent its number before the parent itself is stored, and remembers it. In an empty
// store, logger frame 900 with parent 800 makes 800 number 1 and 900 number 2; when 800 arrives
// later, MapOwnID finds 1, so the child's link matches.
uint32_t EventStorage::MapParentID(uint32_t eventID) {
    auto it = mIdMap.find(eventID);
    if (it != mIdMap.end()) return it->second;
    const uint32_t id = ++mLastEventID;
    mIdMap[eventID] = id;
    return id;
}

// Uses the number a child has already reserved, else takes the next one. A fresh number is not
// added to the map; only MapParentID writes there.
uint32_t EventStorage::MapOwnID(uint32_t eventID) {
    auto it = mIdMap.find(eventID);
    return it != mIdMap.end() ? it->second : ++mLastEventID;
}

void EventStorage::AddEvent(const EventLogKeyFilter& filter, const EventLoggerEvent& frame) {
    // Held through FlushPage, Save and Stream, each of which locks again, so mLock has to be
    // recursive.
    LockScope lock(mLock);
    // Pages are made on demand: a store without frames, or one just flushed, has none.
    if (!mpCurrentPage) {
        mpCurrentPage = std::make_unique<EventStoragePage>(PageSize());
        mpCurrentPage->mSessionID = mSessionID;
    }
    mpCurrentPage->AddEvent(*this, filter, frame);
    // Page files are written on the main thread only; a page filled elsewhere waits for its next frame there.
    if (mpCurrentPage->IsFull() && IsMainThread()) FlushPage();
}

// Takes the logger's frame, not the stored copy, since the map is keyed by logger numbers. Without
// this the map would keep each parent it has seen.
void EventStorage::ForgetStoredID(const EventLoggerEvent& frame) {
    LockScope lock(mLock);
    mIdMap.erase(frame.mEventID);
}

// Store "run.estore" and number 42 give "run_Page42.epage"; a name without a dot is used whole.
// The name is rebuilt at each use and not read from the entry, so the store's name and the entry's
// number must stay those the page was written under. The longest suffix is 21 characters and fits
// the buffer.
String EventStorage::PageFileName(uint32_t maxEventID) const {
    String base = mName;
    const size_t dot = base.rfind('.');
    if (dot != String::npos) base.resize(dot);
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_Page%u.epage", maxEventID);
    return base + suffix;
}

bool EventStorage::WritePage(EventStoragePage& page, const String& name) {
    return WriteFile(mpLocation, name, page, mbUseFileBudget);
}

void EventStorage::FlushPage() {
    LockScope lock(mLock);
    if (!mpCurrentPage) return;
    if (!mpLocation) {
        // Not on disk: only the newest frames are kept.
        mpCurrentPage->Trim(false);
        return;
    }
    // No number was given out since the last flush, so the file name would be that of the last
    // page and overwrite it. The page stays in memory.
    if (mPages.GetSize() > 0 && mPages[mPages.GetSize() - 1].mMaxEventID >= mLastEventID) return;
    PageEntry entry;
    entry.mMaxEventID = mLastEventID;
    const String name = PageFileName(mLastEventID);
    // Set before writing so that it is stored inside the page file; FindEvent compares it to tell
    // which page it has loaded.
    mpCurrentPage->mFlushedNameOnDisk = name;
    // A page that cannot be written is dropped with its frames; the entry stays without a page.
    if (WritePage(*mpCurrentPage, name)) entry.mhPage.SetName(ResourceAddress(Symbol(name)));
    mPages.Push(entry);
    // Dropped before Save, because the store file embeds the current page and would otherwise hold
    // the same frames as the page file.
    mpCurrentPage.reset();
    Save();
}

// Writes the list, the counters and the page being filled. A store without a name or location is
// not written and answers false.
bool EventStorage::Save() {
    LockScope lock(mLock);
    return !mName.empty() && WriteFile(mpLocation, mName, *this, mbUseFileBudget);
}

std::unique_ptr<EventStorage> EventStorage::Load(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    auto store = std::make_unique<EventStorage>();
    if (!ReadFile(location, name, *store)) return nullptr;
    // Set after reading, so the name the file was opened by replaces the stored one; page file
    // names are derived from it.
    store->mpLocation = location;
    store->mName = name;
    return store;
}

// Takes no lock itself; its callers in this file hold it. Null when the store has no location or
// the page cannot be read.
std::unique_ptr<EventStoragePage> EventStorage::LoadPage(uint32_t maxEventID) {
    auto page = std::make_unique<EventStoragePage>(EventStoragePage::kDefaultPageSize);
    if (!ReadFile(mpLocation, PageFileName(maxEventID), *page)) return nullptr;
    return page;
}

// Reads a fresh page from disk at each call and leaves the look-up's cached page alone; the caller
// owns the result.
std::unique_ptr<EventStoragePage> EventStorage::LoadFlushedPage(int32_t index) {
    LockScope lock(mLock);
    if (index < 0 || index >= mPages.GetSize()) return nullptr;
    return LoadPage(mPages[index].mMaxEventID);
}

// A deep copy in an arena of its own, made under the lock, so the caller can read it while other
// threads go on adding frames.
std::unique_ptr<EventStoragePage> EventStorage::CopyCurrentPage() {
    LockScope lock(mLock);
    if (!mpCurrentPage) return nullptr;
    auto copy = std::make_unique<EventStoragePage>(mpCurrentPage->mPageSize);
    if (!copy->CopyFrom(*mpCurrentPage)) return nullptr;
    copy->mFlushedNameOnDisk = mpCurrentPage->mFlushedNameOnDisk;
    return copy;
}

// The result belongs to the cached page or the page being filled. A later look-up, deletion or
// flush can free it, so it must not be kept.
const EventLoggerEvent* EventStorage::FindEvent(uint32_t id) {
    LockScope lock(mLock);
    if (id == 0 || id > mLastEventID) return nullptr;
    // Entries are in ascending order of their last number: the page that may hold the id is found by halving,
    // so a look-up costs the same in a long session log as in a short one.
    int32_t low = 0, high = mPages.GetSize();
    // Finds the first entry whose last number is not below the id. With entries 40, 95 and 130 and
    // id 60, middle 1 (95) moves high to 1, then middle 0 (40) moves low to 1, the page ending at
    // 95.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (mPages[middle].mMaxEventID < id) low = middle + 1;
        else high = middle;
    }
    for (int32_t i = low; i < mPages.GetSize(); ++i) {
        const String name = PageFileName(mPages[i].mMaxEventID);
        // One page stays loaded between calls, so repeated look-ups in it read its file once. A
        // page that cannot be read is passed over.
        if (!mpLoadedPage || mpLoadedPage->mFlushedNameOnDisk != name) {
            mpLoadedPage = LoadPage(mPages[i].mMaxEventID);
            if (!mpLoadedPage) continue;
        }
        return mpLoadedPage->FindEvent(id);
    }
    return mpCurrentPage ? mpCurrentPage->FindEvent(id) : nullptr;
}

bool EventStorage::DeleteEvents(uint32_t first, uint32_t end) {
    LockScope lock(mLock);
    // The cached page's file may be rewritten or deleted below, so the cache must not outlive this
    // call.
    mpLoadedPage.reset();
    int32_t index = -1;
    // The first entry that reaches the start of the range: with entries 40, 95 and 130 and first
    // 60, index 1. If none does, only the page in memory can hold such frames.
    for (int32_t i = 0; i < mPages.GetSize() && index < 0; ++i)
        if (mPages[i].mMaxEventID >= first) index = i;
    // Owns the page when it was read from disk and stays null for the page in memory; the check
    // further down uses this to decide whether a file must be updated.
    std::unique_ptr<EventStoragePage> flushed;
    EventStoragePage* page = nullptr;
    if (index < 0) {
        if (!mpCurrentPage || mLastEventID < first) return true;
        page = mpCurrentPage.get();
    } else {
        if (mpCurrentPage) mpCurrentPage->Trim(true);
        // Removed from the back, so index stays valid throughout.
        while (mPages.GetSize() > index + 1) {
            const uint32_t last = mPages[mPages.GetSize() - 1].mMaxEventID;
            if (mpLocation) mpLocation->DeleteResource(Symbol(PageFileName(last)));
            mPages.RemoveElement(mPages.GetSize() - 1);
        }
        flushed = LoadPage(mPages[index].mMaxEventID);
        if (!flushed) return false;
        page = flushed.get();
    }
    // Gathered first, because RemoveEvent changes the list this loop walks. The end is exclusive:
    // 60 to 63 removes 60, 61 and 62.
    std::vector<const EventLoggerEvent*> doomed;
    for (const EventLoggerEvent* frame : page->Frames())
        if (frame->mEventID >= first && frame->mEventID < end) doomed.push_back(frame);
    for (const EventLoggerEvent* frame : doomed) page->RemoveEvent(frame);
    if (flushed) {
        const String name = PageFileName(mPages[index].mMaxEventID);
        // A page left without frames loses its file and its entry; otherwise it is written again
        // under the same name, as its entry keeps its number.
        if (flushed->Frames().empty()) {
            if (mpLocation) mpLocation->DeleteResource(Symbol(name));
            mPages.RemoveElement(index);
        } else {
            WritePage(*flushed, name);
        }
    }
    if (mpLocation) Save();
    return true;
}

// Removes the flushed pages only. The page being filled stays, and the store file is not rewritten
// here.
void EventStorage::DeletePageFiles() {
    LockScope lock(mLock);
    for (int32_t i = 0; i < mPages.GetSize(); ++i)
        if (mpLocation) mpLocation->DeleteResource(Symbol(PageFileName(mPages[i].mMaxEventID)));
    mPages.Clear();
    mpLoadedPage.reset();
}

// A refused size changes nothing. A page already being filled keeps the arena it was made with.
bool EventStorage::SetPageSize(int32_t size) {
    if (size <= 0 || size > EventStoragePage::kMaxPageSize) {
        ConsoleMessage(0, nullptr, "The event store \"%s\" refuses the page size %d (1 to %d bytes)", mName.c_str(), size,
                       EventStoragePage::kMaxPageSize);
        return false;
    }
    LockScope lock(mLock);
    mEventStoragePageSize = size;
    return true;
}

bool EventStorage::Stream(MetaStream& stream) {
    LockScope lock(mLock);
    const bool reading = stream.mMode == eMetaStream_Read;
    if (MetaDefaultStreamMembers(this, TypeDescriptionOf<EventStorage>(), nullptr, &stream) != eMetaOp_Succeed)
        return false;
    // Checked before the size from the file is used to make an arena below. Zero or less passes
    // here, since the page's constructor replaces it with the default for its heap.
    if (reading && mEventStoragePageSize > EventStoragePage::kMaxPageSize) {
        ConsoleMessage(0, nullptr, "The event store \"%s\" names a page size of %d bytes, past the limit of %d",
                       mName.c_str(), mEventStoragePageSize, EventStoragePage::kMaxPageSize);
        return false;
    }
    // The page being filled is not a described member, so a flag says whether it follows. On
    // reading, the flag comes from the stream and is used only once the read is known to have
    // worked.
    bool hasPage = !reading && mpCurrentPage != nullptr;
    stream.ValueBool(&hasPage);
    if (reading && stream.ReadFailed()) return false;
    if (!hasPage) {
        if (reading) mpCurrentPage.reset();
        return true;
    }
    if (reading) mpCurrentPage = std::make_unique<EventStoragePage>(PageSize());
    return mpCurrentPage->Stream(stream);
}

int32_t EventStorage::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                  void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (storage == nullptr || stream == nullptr) return eMetaOp_Fail;
    return storage->Stream(*stream) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t EventStorage::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (!storage || !name) return eMetaOp_Fail;
    // Running out of memory becomes a failed answer, so that no exception leaves the operation.
    try {
        storage->mName = *name;
    } catch (const std::bad_alloc&) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t EventStorage::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    if (!storage) return eMetaOp_Fail;
    MetaClassDescription* handleType = TypeDescriptionOf<Handle<EventStoragePage>>();
    for (int32_t i = 0; i < storage->mPages.GetSize(); ++i) {
        Handle<EventStoragePage>& handle = storage->mPages[i].mhPage;
        // An entry whose page could not be written has an empty handle and is skipped.
        if (!handle.IsEmpty())
            MetaPerformOperation(&handle, handleType, nullptr, MetaOpId::MetaOperation_VisitHandles, userData);
    }
    return eMetaOp_Succeed;
}

// Deletes the store file with its page files. Without an object the store is read from disk first
// to learn its pages; if that fails, only the store file itself is deleted.
int32_t EventStorage::MetaOperation_DeleteResource(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                   void* userData) {
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    ResourceConcreteLocation* location = request ? request->mpLocation.Get() : nullptr;
    if (!location) return eMetaOp_Fail;
    std::unique_ptr<EventStorage> read;
    auto* storage = static_cast<EventStorage*>(object);
    if (!storage) {
        read = Load(Ptr<ResourceConcreteLocation>(location), String(request->mName.ToNameText()));
        storage = read.get();
    }
    // Collected before the deletion, because the store file is what lists the pages.
    std::vector<String> pages;
    if (storage) {
        LockScope lock(storage->mLock);
        for (int32_t i = 0; i < storage->mPages.GetSize(); ++i)
            pages.push_back(storage->PageFileName(storage->mPages[i].mMaxEventID));
    }
    bool deleted = location->DeleteResource(request->mName);
    // The deletion stands left of the &&, so each page is still tried after one has failed.
    for (const String& page : pages) deleted = location->DeleteResource(Symbol(page)) && deleted;
    return deleted ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Works from the source's file, not from the object passed in, and answers with a new store at the
// destination.
int32_t EventStorage::MetaOperation_CopyResource(void*, MetaClassDescription* type, MetaMemberEntry*,
                                                 void* userData) {
    auto* request = static_cast<ResourceCopyRequest*>(userData);
    if (!request || !type) return eMetaOp_Fail;
    const Ptr<ResourceConcreteLocation> destination(request->mpDestinationLocation.Get());
    std::unique_ptr<EventStorage> source =
        Load(Ptr<ResourceConcreteLocation>(request->mpSourceLocation.Get()), String(request->mSourceName.ToNameText()));
    if (!source || !destination) {
        ConsoleMessage(0, nullptr, "Could not read the event store \"%s\" to copy it", request->mSourceName.ToNameText());
        return eMetaOp_Fail;
    }

    auto* copy = static_cast<EventStorage*>(type->New());
    if (!copy) return eMetaOp_Fail;
    request->mpObject = copy; // the caller's, success or not
    copy->mVersion = source->mVersion;
    copy->mLastEventID = source->mLastEventID;
    copy->mEventStoragePageSize = source->mEventStoragePageSize;
    // A copy is a session of its own.
    copy->mSessionID = uint64_t(std::time(nullptr));
    // Must come before the page loop, since the copy's page file names are built from it.
    copy->mName = request->mDestinationName;
    copy->mpLocation = destination;
    copy->mpCurrentPage = source->CopyCurrentPage();

    // The page files first, under the copy's name: a store file that names pages which are not there would
    // lose those frames. What this copy wrote goes again when any page fails.
    std::vector<String> written;
    bool copied = true;
    for (int32_t i = 0; i < source->mPages.GetSize() && copied; ++i) {
        PageEntry entry;
        entry.mMaxEventID = source->mPages[i].mMaxEventID;
        const String name = copy->PageFileName(entry.mMaxEventID);
        std::unique_ptr<EventStoragePage> page = source->LoadFlushedPage(i);
        if (page) {
            // Each page is restamped with the copy's session and file name; frame and page numbers
            // stay, so parent links and the order of entries still hold.
            page->mSessionID = copy->mSessionID;
            page->mFlushedNameOnDisk = name;
        }
        copied = page && WriteFile(destination, name, *page, false);
        if (!copied) {
            ConsoleMessage(0, nullptr, "Could not copy the page \"%s\" of the event store \"%s\"",
                           source->PageFileName(entry.mMaxEventID).c_str(), source->mName.c_str());
            break;
        }
        written.push_back(name);
        entry.mhPage.SetName(ResourceAddress(Symbol(name)));
        copy->mPages.Push(entry);
    }
    // The store file is written last, once all its pages are in place.
    if (copied && copy->Save()) return eMetaOp_Succeed;
    for (const String& name : written) destination->DeleteResource(Symbol(name));
    return eMetaOp_Fail;
}

int32_t EventStorage::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                     void* userData) {
    const int32_t answer = MetaDefaultAttachToHandle(object, type, member, userData);
    // The flag is raised only when the default attach succeeded and there is an info object to
    // mark.
    if (answer == eMetaOp_Succeed && userData) static_cast<HandleObjectInfo*>(userData)->SetHasEmbedded(true);
    return answer;
}

void MetaTypeSetUp<EventStoragePage>::Describe(MetaTypeBuilder<EventStoragePage>& b) {
    b.Extension("epage");
    b.Lifetime(&kPageLifetime);
    b.Member("mVersion", &EventStoragePage::mVersion);
    b.Member("mSessionID", &EventStoragePage::mSessionID);
    b.Member("mFlushedNameOnDisk", &EventStoragePage::mFlushedNameOnDisk);
    b.Operation(MetaOperation_SaveResource, &ResourceDefault<MetaOperation_SaveResource>);
    b.Operation(MetaOperation_LoadFromLocation, &ResourceDefault<MetaOperation_LoadFromLocation>);
    b.Operation(MetaOperation_DeleteResource, &ResourceDefault<MetaOperation_DeleteResource>);
    // The frames are no described member; this operation writes them after the members above.
    b.Operation(MetaOperation_StreamMembers, &EventStoragePage::MetaOperation_StreamMembers);
}

void MetaTypeSetUp<EventStorage::PageEntry>::Describe(MetaTypeBuilder<EventStorage::PageEntry>& b) {
    b.Member("mhPage", &EventStorage::PageEntry::mhPage);
    // The number alone is enough to find the page file, which is how look-ups, deletions and
    // copies reach it.
    b.Member("mMaxEventID", &EventStorage::PageEntry::mMaxEventID);
}

// The map of logger numbers is not described, so a store read back starts with an empty one and
// goes on counting from mLastEventID. The location is not stored either; Load and the copy set it.
void MetaTypeSetUp<EventStorage>::Describe(MetaTypeBuilder<EventStorage>& b) {
    b.Extension("estore");
    b.Member("mVersion", &EventStorage::mVersion);
    b.Member("mSessionID", &EventStorage::mSessionID);
    b.Member("mPages", &EventStorage::mPages);
    b.Member("mName", &EventStorage::mName);
    b.Member("mLastEventID", &EventStorage::mLastEventID);
    b.Member("mEventStoragePageSize", &EventStorage::mEventStoragePageSize);
    b.Operation(MetaOperation_SaveResource, &ResourceDefault<MetaOperation_SaveResource>);
    // Loading from a location is bound to the copy, so the store's page files come along under the
    // new name.
    b.Operation(MetaOperation_LoadFromLocation, &EventStorage::MetaOperation_CopyResource);
    b.Operation(MetaOperation_DeleteResource, &EventStorage::MetaOperation_DeleteResource);
    b.Operation(MetaOperation_StreamMembers, &EventStorage::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_AssignName, &EventStorage::MetaOperation_AssignName);
    b.Operation(MetaOperation_OnAttachToHandle, &EventStorage::MetaOperation_OnAttachToHandle);
    b.Operation(MetaOperation_VisitHandles, &EventStorage::MetaOperation_VisitHandles);
}
