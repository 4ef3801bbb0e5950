#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <boost/intrusive/set_hook.hpp>

#include <atomic>
#include <cstdint>

class MemoryPool;
class PreloadTimer;

// The links of a record in its table bucket: parent (with the node colour in its lowest bit), left, right.
using HandleObjectInfoSetHook =
    boost::intrusive::set_base_hook<boost::intrusive::optimize_size<true>,
                                    boost::intrusive::link_mode<boost::intrusive::safe_link>>;

// The one record behind every handle to a resource address: the name, the concrete location that holds the
// bytes, the loaded object and its type, the flag word and the counters that decide whether the object may
// be dropped.
//
// Life of a record:
//   made       by the handle table (HandleObjectInfoTable::CreateEntry), which links it and holds one
//              reference, or by NewHandleObjectInfo for records outside the table (the shared empty one);
//   dormant / waiting / loaded / failed
//              Load (on first access, GetObjectPointer), Unload (object cache), MarkForLoad, SetObject,
//              ReplaceObject (asynchronous loads) move it between these (see the flags);
//   unlinked   by HandleObjectInfoTable::RemoveIfUnreferenced, a visit's answer 2 or 3, or the last release
//              of an eTransient record's handle; it lives on while references remain;
//   gone       the count reaches 0: the destructor runs and the element returns to the "HandleObjectInfo"
//              pool. The object is not touched: whoever unloads it detaches and destroys it first.
//
// Threads: mRefCount and mLockCount change atomically on any thread. Loads, unloads and saves run on the
// main thread, or under a table bucket lock in the object cache's visits; other threads reach Load only
// through LoadOrQueue. A lock taken off the main thread does not pin the object against an unload running
// at that moment: the unload tests the lock count and then detaches, so another thread must lock before
// the main thread may unload (a loader thread's own objects, or work the main thread waits for). The fields other threads read on the access path (object, flags, stamps) are relaxed
// or acquire/release atomics, which cost on x86 what the plain words cost.
class HandleObjectInfo : public HandleObjectInfoSetHook {
public:
    enum Flag : uint32_t {
        eNonPurgable = 0x1,        // never dropped: the object cache skips it and Unload refuses
        eInTable = 0x2,            // made and linked by the handle table
        eTransient = 0x4,          // in-memory object's record: leaves the table when only the table refers to it
        eLoadOnDemand = 0x1000,    // the next access that finds no object loads the resource
        eLoadFailed = 0x2000,      // the last load failed; sticky until MarkForLoad
        eLoaded = 0x4000,          // the attached object is current
        eUnloaded = 0x8000,        // the object was unloaded; the next access reloads it
        eLoading = 0x10000,        // a load of this record is running
        eLocatedByName = 0x200000, // the location is found by name and may be dropped and looked up again
        eCacheObject = 0x400000,   // an "oxcache" record: the object lives only in memory
        eHasEmbedded = 0x800000,   // the object's attach operation registered embedded resources
        eDetached = 0x1000000,     // the object has been detached already
        eGeneratedName = 0x2000000, // the name was made from the object's address and type
        eCacheQueued = 0x4000000,  // in the object cache's unload queue (the cache's own bit)
    };
    // Clearing the load state removes these; the second form keeps eLoaded.
    static constexpr uint32_t kLoadStateMask = eLoadOnDemand | eLoadFailed | eLoaded | eUnloaded | eDetached;
    static constexpr uint32_t kLoadStateMaskKeepLoaded = kLoadStateMask & ~uint32_t(eLoaded);
    // Either bit makes an access load.
    static constexpr uint32_t kLoadOnAccessMask = eLoadOnDemand | eUnloaded;
    // The description flag of types whose records are never located by name at construction.
    static constexpr uint32_t kTypeFlagNotLocatedByName = 0x1000000;
    static constexpr uint32_t kMaxSizeKB = 65535;

    // Construction from (address, type, optional object): the name is the address's; the location by the
    // address's scheme: "oxcache" is in memory only, "locator" is found by name, another scheme names its
    // location directly.
    HandleObjectInfo(const ResourceAddress& address, MetaClassDescription* type, void* object = nullptr);
    // Releases the preload timer, drops the location. Does not touch the object.
    ~HandleObjectInfo();
    HandleObjectInfo(const HandleObjectInfo&) = delete;
    HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

    // A record in an element of the "HandleObjectInfo" pool, with count 0; null when the pool has none.
    static HandleObjectInfo* Create(const ResourceAddress& address, MetaClassDescription* type, void* object);
    static MemoryPool& Pool();

    // Loads the object when it is not loaded; answers whether it is. A given key replaces the shared default
    // cipher key for this load.
    bool Load(const Ptr<Blowfish>& key = nullptr);
    // Drops the object when nothing keeps it; answers whether it did.
    bool Unload();
    // On the main thread Load; elsewhere the asynchronous load queue takes the record.
    void LoadOrQueue(MetaStream* stream);
    // MarkForLoad then Load; answers true whatever the load did (a revert).
    bool LoadNow();
    // The object stays attached (stale) until the next Load replaces it. A Load that finds the resource
    // but cannot read it keeps the stale object as the current one.
    void MarkForLoad();
    // Attaches (operation 72) or detaches (operation 73) and answers the attach operation's result.
    int32_t SetObject(void* object);
    // An asynchronous load finished: takes the fresh object unless the record is loaded already.
    bool ReplaceObject(void* object, uint32_t sizeBytes);
    bool Save();
    bool ResourceExists();
    // Finds the location by name when it has none and may look one up.
    void EnsureLocation();
    void ForgetLocation();

    ResourceAddress GetResourceAddress() const;
    ResourceAddress GetLocationAddress() const;
    ConcreteLocationRef GetLocation() const { return mpLocation; }

    // The counted-reference hook of Ptr<HandleObjectInfo>.
    static void RefCountHook(HandleObjectInfo* record, int delta) { record->ModifyRefCount(delta); }
    // Adds delta; answers the new count. A release that leaves only the table's reference on an eTransient
    // record removes it from the table and destroys it (answer 0); a count of 0 destroys the record.
    int32_t ModifyRefCount(int32_t delta) {
        if (delta < 0 && (mFlags.load(std::memory_order_relaxed) & eTransient)) return ReleaseTransient(delta);
        const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
        if (count == 0) Destroy(this);
        return count;
    }
    int32_t ModifyLockCount(int32_t delta) {
        return mLockCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    int32_t GetLockCount() const { return mLockCount.load(std::memory_order_acquire); }

    // The access path behind HandleBase::GetObject: stamps the frame, answers an attached object at once
    // (even a stale one), loads on demand otherwise.
    void* GetObjectPointer() {
        // The object is read before the stamp is written (a relaxed store may move past an acquire load
        // anyway): the read issued behind the store to the same line waited for it.
        void* object = mpObject.load(std::memory_order_acquire);
        mFrameUsed.store(EngineCounters::FrameCounter(), std::memory_order_relaxed);
        return object ? object : LoadOnAccess();
    }
    // GetObjectPointer for a resource the game may lack: when no location has it, null without a console
    // line of failure (a routine one says so), and the record counts as failed, as after a failed load,
    // until MarkForLoad.
    void* GetObjectPointerIfPresent();
    // The render layer's stamp: used in this frame and by the frame being rendered.
    void Touch() {
        mFrameUsed.store(EngineCounters::FrameCounter(), std::memory_order_relaxed);
        mGenerationUsed.store(EngineCounters::CacheGeneration(), std::memory_order_relaxed);
    }

    void SetNonPurgable(bool on) { SetFlags(eNonPurgable, on); }
    void SetInTable(bool on) { SetFlags(eInTable, on); }
    void SetHasEmbedded(bool on) { SetFlags(eHasEmbedded, on); }
    // (bytes + 1023) / 1024, at most 65535.
    void SetSizeKB(uint32_t bytes);
    static uint32_t SizeKBFor(uint32_t bytes);

    bool IsLoaded() const { return HasFlags(eLoaded); }
    uint32_t GetFlags() const { return mFlags.load(std::memory_order_relaxed); }
    bool HasFlags(uint32_t bits) const { return (GetFlags() & bits) == bits; }
    bool HasAnyFlag(uint32_t bits) const { return (GetFlags() & bits) != 0; }
    void AddFlags(uint32_t bits) { mFlags.fetch_or(bits, std::memory_order_relaxed); }
    void ClearFlags(uint32_t bits) { mFlags.fetch_and(~bits, std::memory_order_relaxed); }
    void SetFlags(uint32_t bits, bool on) { on ? AddFlags(bits) : ClearFlags(bits); }

    const Symbol& GetObjectName() const { return mObjectName; }
    // The name as console messages show it: its text when the record's location or the Symbol names know
    // it, else '#' and the Symbol's number.
    String GetNameForMessage() const { return HandleLocationServices::NameForMessage(mpLocation.Get(), mObjectName); }
    void* GetObject() const { return mpObject.load(std::memory_order_acquire); }
    MetaClassDescription* GetTypeDescription() const { return mpObjectDescription; }
    int32_t GetFrameUsed() const { return mFrameUsed.load(std::memory_order_relaxed); }
    void SetFrameUsed(int32_t frame) { mFrameUsed.store(frame, std::memory_order_relaxed); }
    int32_t GetGenerationUsed() const { return mGenerationUsed.load(std::memory_order_relaxed); }
    void SetGenerationUsed(int32_t generation) { mGenerationUsed.store(generation, std::memory_order_relaxed); }
    uint32_t GetSizeKB() const { return mSizeKB; }
    int32_t GetScriptRefCount() const { return mScriptRefCount; }

    // The name of an in-memory object's record: "res", the 8 bytes of the object's address in memory order as
    // 16 lower-case hex digits, ".", and the 8 bytes of the type's name hash in memory order.
    static String MakeGeneratedNameText(const void* object, const MetaClassDescription* type);
    static Symbol MakeGeneratedName(const void* object, const MetaClassDescription* type);

    // The shared empty record: made for the empty address when the object cache starts (eNonPurgable and
    // eLoadFailed), held by one global reference until the cache stops. Lookups that find nothing answer
    // it; null while it does not exist.
    static HandleObjectInfo* EmptyRecord() { return spEmptyRecord.load(std::memory_order_acquire); }
    static bool CreateEmptyRecord();
    static void ReleaseEmptyRecord();

    Symbol mObjectName;
    ConcreteLocationRef mpLocation;
    std::atomic<void*> mpObject{nullptr};
    MetaClassDescription* mpObjectDescription = nullptr;
    std::atomic<uint32_t> mFlags{0};
    std::atomic<int32_t> mFrameUsed{-1};
    std::atomic<int32_t> mGenerationUsed;
    int32_t mPreloadBatch = 0;
    float mNeededTime = 0.0f;  // game time at which a preload wants the object; 0 none
    float mPreloadTime = 0.0f; // time on mPreloadTimer until which the object is wanted; 0 none
    WeakPtr<PreloadTimer> mPreloadTimer;
    std::atomic<int32_t> mRefCount{0};
    std::atomic<int32_t> mLockCount{0};
    uint32_t mSizeKB = 0;
    int32_t mScriptRefCount = 0;
    // The pending entry of the asynchronous load queue: written by loader threads under the queue's lock,
    // tested by Load on the main thread without it.
    std::atomic<void*> mpAsyncLoad{nullptr};

private:
    friend class HandleObjectInfoTable;

    void* LoadOnAccess();
    // Detach (73) and destroy (76) a stale object, mark it detached and clear it.
    void DropStaleObject(bool throughDestroyOperation);
    int32_t ReleaseTransient(int32_t delta);
    static void Destroy(HandleObjectInfo* record);

    static constinit inline std::atomic<HandleObjectInfo*> spEmptyRecord{nullptr};
};

// A record from the pool, counted; null when the pool has no element.
Ptr<HandleObjectInfo> NewHandleObjectInfo(const ResourceAddress& address, MetaClassDescription* type,
                                          void* object = nullptr);

#include "GameEngine/meta/MetaRegistration.h"

template <>
struct MetaTypeName<HandleObjectInfo> {
    static constexpr auto kName = MetaName("HandleObjectInfo");
};
// Operations 18 and 19 (script references), 23 and 24 (texts). Records are made only by the table, never
// through the description, so its lifetime slots are empty.
template <>
struct MetaTypeSetUp<HandleObjectInfo> {
    static void Describe(MetaTypeBuilder<HandleObjectInfo>& b);
};
