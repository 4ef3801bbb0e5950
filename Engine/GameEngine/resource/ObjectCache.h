#pragma once

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/PreloadTimer.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstddef>
#include <cstdint>

struct MetaClassDescription;

// Keeps the memory that loaded resources occupy inside the engine's budget. Every loaded resource sits in a
// handle record in the handle table; the cache never loads anything, it only decides which records give up
// their objects, in which order and when:
//   - the per-frame step (Update) keeps a queue of up to 1024 unload candidates filled, ranks it a little
//     more every frame and unloads from its front at most 8 objects a frame;
//   - the low-memory check (EndFrame, and before every load) forces unloading when less than 10 % of the
//     budget is available;
//   - reclaim passes (ReclaimHeap, ReclaimVram) free a requested amount in one call;
//   - whole-table passes (UnloadUnused, UnloadAll, UnloadFromLocation, UnloadStale) unload everything unused.
// The same class carries the load throttle that keeps the game alive during long loads (LoadThrottle.cpp)
// and the operations on named records (CacheOperations.cpp).
//
// Life of the cache: one instance, made during engine start-up after the type descriptions, the heap and
// the handle table; its constructor publishes it (Get) and makes the shared empty record. Every frame the
// engine calls EndFrame, then Update. Shutdown calls ClearNonPurgableFlags and UnloadAll, then destroys it;
// the destructor releases the shared empty record and unloads whatever is left.
//
// Main thread only: the queue takes no lock. Record visits run under the table's bucket locks.
//
// Memory figures are 64-bit byte counts.
class ObjectCache {
public:
    // A record that none of these bits marks, that has an object, no lock and was not stamped by the frame
    // being rendered may be unloaded.
    static constexpr uint32_t kKeepMask =
        HandleObjectInfo::eNonPurgable | HandleObjectInfo::eTransient | HandleObjectInfo::eLoading;
    static constexpr uint32_t kQueueCapacity = 1024;
    static constexpr uint32_t kQueueTrimAt = 896;
    static constexpr uint32_t kQueueTrimCount = 32;
    static constexpr int32_t kFillVisitBudget = 32;
    static constexpr int32_t kDrainLimit = 32;
    static constexpr int32_t kUnloadLimit = 8;
    // Records used within this many frames are never queued, and leave the queue only when their preload
    // time has passed.
    static constexpr int32_t kRecentFrames = 30;
    static constexpr float kDefaultPressureFraction = 0.15f;
    static constexpr float kFramePressureFraction = 0.18f;
    static constexpr float kPurgePressureFraction = 0.5f;

    // The unload candidates, front first, each holding one reference on its record and eCacheQueued set on
    // it; both are removed together whenever an entry leaves.
    struct UnloadQueue {
        HandleObjectInfoTable::VisitCursor mCursor; // where the next fill resumes
        int32_t mLane = 0;                          // strided sort lane, taken modulo 16
        int32_t mWindow = 0;                        // start of the sliding sort window
        int32_t mVisitBudget = 0;                   // records the current fill may still look at
        float mPressureFraction = kDefaultPressureFraction;
        bool mbAdmitEmbedded = false; // records with eHasEmbedded may be queued (during Purge)
        HandleObjectInfo* mRing[kQueueCapacity] = {};
        uint32_t mHead = 0; // next to unload
        uint32_t mTail = 0; // next free slot
        uint32_t mCount = 0;

        HandleObjectInfo*& At(uint32_t position) { return mRing[(mHead + position) % kQueueCapacity]; }
        HandleObjectInfo* Front() { return mRing[mHead]; }
    };

    ObjectCache();
    ~ObjectCache();
    ObjectCache(const ObjectCache&) = delete;
    ObjectCache& operator=(const ObjectCache&) = delete;

    // The one cache while it lives, else null.
    static ObjectCache* Get() { return spCache; }

    // From the engine heap; null when it has no room.
    static void* operator new(size_t size) noexcept { return EngineOperatorNew(size); }
    static void operator delete(void* block) noexcept { EngineOperatorDelete(block); }

    // ---- Memory management --------------------------------------------------------------------------------

    // The per-frame step: advances the preload timer, then one queue step at the frame's pressure fraction.
    void Update();
    // The end-of-frame hook: the low-memory check.
    void EndFrame();
    // Forces unloading when less than 10 % of the budget is available: a purge, then rounds of reclaims of
    // 20 % of the budget, at most once per 5 seconds unless extra > 0. Guards itself against re-entry and
    // does nothing off the main thread. Answers 0.
    static uint32_t CheckMemoryPressure(uint32_t extra);
    // Quick relief through the unload queue for at most 0.05 seconds; answers whether more than `want`
    // bytes are available afterwards. Refused (false) off the main thread.
    bool Purge(float fraction, uint64_t want);
    void StepUnloadQueue(UnloadQueue& queue);
    // Every entry leaves the queue without unloading.
    void DrainUnloadQueue(UnloadQueue& queue);
    // Unloads unused records until `bytes` are freed: first those used before the previous frame, the most
    // recently used first (equal: the smaller first), then, when asked, the recent ones and those holding
    // embedded resources. Answers whether in use fell under the target. Main thread only.
    static bool ReclaimHeap(uint64_t bytes, bool includeRecent);
    // Unloads at most one record among the types that hold video memory (the most recently used, then the one
    // holding the fewest video bytes); answers false.
    static bool ReclaimVram(uint64_t bytes, bool includeRecent);
    // Unloads every unloadable record of the type (any type for null) and removes unreferenced records
    // without object; answers the count unloaded.
    static uint32_t UnloadUnused(MetaClassDescription* type);
    // Drains the queue, unloads until nothing more unloads and removes unreferenced records without object;
    // answers how many were removed at the end.
    uint32_t UnloadAll();
    // UnloadUnused for the records held by the concrete location of that address.
    static uint32_t UnloadFromLocation(const ResourceAddress& locationAddress);
    // After a scene open: unloads records unused for at least minimumAge frames (and, with the batch test,
    // kept for an earlier preload batch).
    static void UnloadStale(int32_t minimumAge, bool batchTest);
    // Shutdown: nothing counts as in use by the frame being rendered, nothing is pinned.
    static void ClearNonPurgableFlags();

    static uint64_t Budget();
    // Engine heap bytes plus render resource bytes.
    static uint64_t BytesInUse();
    // Budget minus in use, or 0.
    static uint64_t BytesAvailable();

    // Whether record a is unloaded before record b: near preload ends first (the furthest past first), then
    // old records, then records wanted in the future (the latest wish first), then recent ones; old and
    // recent by age, the more recently used first.
    static bool CompareUnloadCandidates(const HandleObjectInfo* a, const HandleObjectInfo* b);
    // The unload test shared by every pass.
    static bool IsUnloadable(const HandleObjectInfo* record);
    // mSizeKB in bytes, plus the video memory the object holds when its type says it holds any.
    static uint64_t RecordBytes(const HandleObjectInfo* record);
    static uint64_t VideoBytes(const HandleObjectInfo* record);

    UnloadQueue& GetUnloadQueue() { return mUnloadQueue; }
    PreloadTimer& GetPreloadTimer() { return mPreloadTimer; }
    // Called with the int32 value 0 by the throttle's active branch.
    Callbacks& GetLoadCallbacks() { return mLoadCallbacks; }

    // ---- Load throttle and loading call (LoadThrottle.cpp) ------------------------------------------------

    // Keeps the game visibly alive during long main-thread work, at most every 0.15 seconds: idle frames
    // for the first 3 seconds of a loading window, then also the load callbacks and the platform pump, or
    // the loading call while a loading scope is open. Answers true only when it ran the loading call.
    static bool LoadThrottle(bool forceWindow);
    static void SetLoadingCall(const String& text);
    static String GetLoadingCall();
    static bool HasLoadingCall();
    static void ApplyPendingLoadingCall();
    static void ClearLoadingCall();
    static void SetLoadingScope(bool open);
    static bool RunLoadingCall();
    // The shell tells that the game was suspended or resumed: the keep-alive clock starts again.
    static void NoteKeepAlive();
    // Back to the state at program start (tests and engine restart); the loading call is kept.
    static void ResetLoadThrottle();

    // ---- Operations on named records (CacheOperations.cpp) ------------------------------------------------

    static bool HasObjectInfo(const ResourceAddress& address);
    static void RenameResource(const ResourceAddress& address, const Symbol& newName);
    static void FindRecordByObject(HandleBase& out, const void* object);

    // The record of the text's address, with the type registered for its extension; the empty handle when
    // no type is registered for it.
    static void HandleFromName(HandleBase& out, const ResourceAddressString& text);
    // Binds an in-memory object to a bare name and keeps it: pinned and locked once more per call. A record
    // that is already loaded is only pinned and locked.
    static void HandleFromSymbol(HandleBase& out, const Symbol& name, void* object, MetaClassDescription* type);
    // Undoes one HandleFromSymbol.
    static void DetachSymbolObject(const Symbol& name);
    static void DetachRecordObject(HandleObjectInfo* record);
    static bool UnloadObject(const HandleBase& handle);
    static bool UnloadRecord(HandleObjectInfo* record);
    static bool IsUnreferencedEmpty(const HandleObjectInfo* record);
    // Empties the handle and removes its record from the table when nothing else refers to it.
    static bool DiscardHandle(HandleBase& handle);
    static bool DiscardRecord(HandleObjectInfo* record);
    // Deletes the stored resource from its location, then unloads and forgets the record.
    static bool DeleteResource(HandleBase& handle);
    static bool DeleteResourceOfRecord(HandleObjectInfo* record);
    // Copies the handle's resource to the destination address (an "oxcache" destination holds the copy in
    // memory, pinned).
    static bool CopyResource(const HandleBase& handle, const ResourceAddressString& destination);
    static void LocateAll();
    static void ResetFailedLoads();
    // Scripts ask for the tools' cache behaviour (ToolModeSet); the game's cache has none to switch to.
    static void SetToolMode() {}

private:
    static inline ObjectCache* spCache = nullptr;

    Callbacks mLoadCallbacks;
    PreloadTimer mPreloadTimer;
    UnloadQueue mUnloadQueue;
};
