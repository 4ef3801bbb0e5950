#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class LinearHeap;
class RenderTargetTable;
struct PooledRenderTarget;
struct RenderTargetPairs;

// An outside owner of frame targets (a picture taken of a frame): how many of its targets frames still owe
// it, and the targets they handed over. A handed-over target left the render-target pool: its texture is the
// owner's until the owner lets it go.
//
// Threads: the main thread registers targets; the thread that draws hands them over when their frame ends;
// the owner takes them on any thread once the count says they are there.
class RenderTargetOwner {
public:
    RenderTargetOwner() = default;
    ~RenderTargetOwner();
    RenderTargetOwner(const RenderTargetOwner&) = delete;
    RenderTargetOwner& operator=(const RenderTargetOwner&) = delete;

    // Targets registered and not handed over yet.
    int32_t GetPendingCount() const { return mPending.load(std::memory_order_acquire); }
    // The oldest target handed over, now the caller's (delete it with RenderTargetPool::DeleteDetached); null
    // when none is waiting.
    PooledRenderTarget* Take();

    // The frame's side.
    void AddPending() { mPending.fetch_add(1, std::memory_order_acq_rel); }
    // The record's texture is kept; the count drops by one (a null record: the frame had no texture for it).
    void Receive(PooledRenderTarget* record);

private:
    std::atomic<int32_t> mPending{0};
    std::mutex mLock;
    std::vector<PooledRenderTarget*> mReceived;
};

// The values a dynamic target clears to; two targets share an id only when these are equal too.
struct DynamicTargetSettings {
    float mClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;

    bool operator==(const DynamicTargetSettings&) const = default;
};

// A target of one frame beyond the fixed ones (a render texture's colour and depth), in the frame heap.
struct DynamicRenderTarget {
    DynamicRenderTarget* mpPrev = nullptr;
    DynamicRenderTarget* mpNext = nullptr;
    const char* mpName = nullptr;
    int32_t mId = -1;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mFormat = 0;
    DynamicTargetSettings mSettings;
    // A target that an outside owner keeps past the frame.
    RenderTargetOwner* mpOwner = nullptr;
    int32_t mUseCount = 0;
    // Its entry in the frame's target table, -1 while none.
    int32_t mTableIndex = -1;
};

// The main thread's count of the render targets of the frame being built. Fixed ids 0-30 are the engine's
// standard targets sized from the back buffer; ids from 31 up are handed out for dynamic targets, and a
// released dynamic target's id goes to the next request of the same size, format and settings. The post
// effects also mark here which fixed targets already hold this frame's contents.
//
// Lifecycle: Init in the frame heap when the frame build starts; ReleaseAllDynamic when the frame is finished,
// after which the table is built from it; dies with the frame heap.
class RenderTargetContext {
public:
    static constexpr int32_t kTargetCount = 31;
    static constexpr int32_t kFirstDynamicId = 31;

    void Init(LinearHeap* heap);

    // Needed flags of the fixed targets; other ids have none.
    void MarkNeeded(const RenderTargetPairs& targets);
    void SetNeeded(int32_t id);
    bool IsNeeded(int32_t id) const { return id >= 0 && id < kTargetCount && mFixed[id].mbNeeded; }

    // One more pass that draws into or reads the target.
    void AddUse(int32_t id);
    void AddPassUses(const RenderTargetPairs& targets);
    // The fixed slot's or the dynamic record's use count; 0 for an unknown id.
    int32_t GetUseCount(int32_t id) const;

    // -1 when the frame heap cannot hold another record.
    int32_t AcquireDynamic(int32_t width, int32_t height, int32_t format, const DynamicTargetSettings& settings);
    // A target an outside owner keeps: one use, and the owner counts it as pending until the frame ends and
    // hands it over (RenderTargetTable::EndFrame).
    int32_t RegisterExternal(RenderTargetOwner* owner, int32_t width, int32_t height, int32_t format,
                             const DynamicTargetSettings& settings);
    // The name is formatted into the frame heap (at most 1024 characters); fixed ids have no record.
    void SetDynamicName(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void ReleaseDynamic(int32_t id);
    // Every in-use record to the released list, the most recent first.
    void ReleaseAllDynamic();
    // The record of an id, released ones first; null for fixed ids and unknown ones.
    const DynamicRenderTarget* FindDynamic(int32_t id) const;
    const DynamicRenderTarget* GetFirstReleased() const { return mReleased.mpHead; }
    int32_t GetInUseCount() const { return mInUse.mCount; }
    int32_t GetReleasedCount() const { return mReleased.mCount; }
    int32_t GetNextId() const { return mNextId; }

    // Fixed ids scale the back buffer; dynamic ones have their own size. Both are halved per mip level.
    void SetBackBufferSize(int32_t width, int32_t height);
    bool GetSize(int32_t id, int32_t mipLevel, int32_t& width, int32_t& height) const;
    // The largest width and height over the pass's colour targets (their slice as mip level) and its depth
    // target; 0 x 0 when none is known.
    void GetPassSize(const RenderTargetPairs& targets, int32_t& width, int32_t& height) const;

    // Post effects: the fixed targets that already hold this frame's contents.
    bool IsReady(int32_t target) const { return target >= 0 && target < kTargetCount && mbReady[target]; }
    // Ids of 31 and above (and negative ones) are ignored.
    void MarkReady(int32_t target);
    void ClearReady();
    // A target the pass being built reads; counted per id.
    void RegisterPassInput(int32_t target);
    int32_t GetPassInputCount(int32_t target) const;

    // The frame's target table and the back-buffer size the fixed targets scale from.
    void SetTargetTable(RenderTargetTable* table, int32_t width, int32_t height);
    RenderTargetTable* GetTargetTable() const { return mpTable; }
    // The table index of an id: a fixed id is registered at its size and usage on first use this frame, a
    // dynamic one when it was acquired; -1 for an unknown id or without a table.
    int32_t GetTargetIndex(int32_t target);

private:
    struct FixedSlot {
        int32_t mUseCount = 0;
        bool mbNeeded = false;
    };
    struct List {
        int32_t mCount = 0;
        DynamicRenderTarget* mpHead = nullptr;
        DynamicRenderTarget* mpTail = nullptr;

        void Append(DynamicRenderTarget* record);
        void Remove(DynamicRenderTarget* record);
    };

    DynamicRenderTarget* Find(int32_t id) const;
    DynamicRenderTarget* NewRecord(int32_t width, int32_t height, int32_t format, const DynamicTargetSettings& settings);

    LinearHeap* mpHeap = nullptr;
    FixedSlot mFixed[kTargetCount];
    List mInUse;
    List mReleased;
    int32_t mNextId = kFirstDynamicId;
    bool mbReady[kTargetCount] = {};
    int32_t mPassInputs[kTargetCount] = {};
    RenderTargetTable* mpTable = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};
