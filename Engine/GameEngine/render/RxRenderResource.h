#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/render/RxSurfaceFormat.h"

#include <atomic>
#include <cstdint>

// The 16 memory categories of render resources (RenderResourceCategoryName gives their names).
enum RenderResourceCategory : int32_t {
    eRenderResource_Unknown = 0,
    eRenderResource_RenderTarget = 1,
    eRenderResource_DiffuseTexture = 2,
    eRenderResource_NormalmapTexture = 3,
    eRenderResource_LightmapTexture = 4,
    eRenderResource_DetailTexture = 5,
    eRenderResource_AOTexture = 6,
    eRenderResource_FontTexture = 7,
    eRenderResource_ParticleTexture = 8,
    eRenderResource_MiscTexture = 9,
    eRenderResource_StaticMesh = 10,
    eRenderResource_TextMesh = 11,
    eRenderResource_DynamicMesh = 12,
    eRenderResource_ParticleMesh = 13,
    eRenderResource_Effect = 14,
    eRenderResource_EffectParameter = 15,
};

const char* RenderResourceCategoryName(int32_t category);

// Everything that holds memory of the render device: textures, fonts, buffers, vertex arrays, effects.
//
// Lifecycle, in the order the hooks run:
//   - construction, then the creation step (PublishAfterConstruction, which EngineNew calls once the most
//     derived constructor has finished) links the resource into the registry's live list (list 1 while
//     device-lost notification is walking the live list; moved to the live list when it ends): a device
//     reset on the game thread never calls into a resource a loader thread is still building;
//   - SetCategory, SetSize and AddSize count its bytes in its category, atomically, from any thread;
//   - OnDeviceLost and OnDeviceReset (game thread, render thread idle) free and remake what lives in the
//     device's default pool;
//   - Release, the only way to let go: on the render thread, or while no render frame manager runs, the
//     resource is deleted at once; on the game thread it gets OnReleaseRequested and waits in list 2 until
//     the render thread has executed every frame that used it (its last-used frame); on other threads it
//     waits in list 3 until the game thread hands work to the render thread, then goes the game thread's way;
//   - deletion unlinks it before its destructors run (WithdrawBeforeDestruction, called by EngineDelete;
//     the destructor unlinks what is still linked) and takes its bytes out of the counters.
//
// Resources are also counted by Ptr: the last reference releases the resource.
class RxRenderResource : public ListNode<RxRenderResource, 0> {
public:
    static constexpr int32_t kCategoryCount = 16;
    static constexpr uint32_t kFlagReleaseRequested = 0x1;

    RxRenderResource();
    RxRenderResource(const RxRenderResource&) = delete;
    RxRenderResource& operator=(const RxRenderResource&) = delete;
    virtual ~RxRenderResource();

    // The owner has released the resource; its deletion is deferred.
    virtual void OnReleaseRequested() {}
    // The device is about to be reset: free what lives in its default pool.
    virtual void OnDeviceLost() {}
    // The device was reset: make again what OnDeviceLost freed.
    virtual void OnDeviceReset() {}

    // The creation step: links the fully built resource into the registry (nothing without a registry or when
    // it stands on a list already). EngineNew calls it; code that builds a resource another way calls it.
    void PublishAfterConstruction();
    // Takes the resource off its list before destruction begins. EngineDelete calls it.
    void WithdrawBeforeDestruction();

    // Moves the bytes to another category; nothing for the current one or one out of range.
    void SetCategory(int32_t category);
    void SetSize(uint64_t bytes);
    void AddSize(int64_t delta);
    void SetLastUsedFrame(uint64_t frame) { mLastUsedFrame.store(frame, std::memory_order_relaxed); }
    // Stamps the resource with the frame being built and answers it.
    uint64_t MarkUsedThisFrame();
    void RequestRelease();

    // Null is ignored.
    static void Release(RxRenderResource* resource);
    static void SetLastUsedFrame(RxRenderResource* resource, uint64_t frame) {
        if (resource) resource->SetLastUsedFrame(frame);
    }
    static uint64_t MarkUsedThisFrame(RxRenderResource* resource) { return resource ? resource->MarkUsedThisFrame() : 0; }

    int32_t GetCategory() const { return mCategory; }
    uint64_t GetSize() const { return mSize.load(std::memory_order_relaxed); }
    uint64_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_relaxed); }
    int32_t GetStateList() const { return mStateList; }
    uint32_t GetFlags() const { return mFlags.load(std::memory_order_relaxed); }

    static void RefCountHook(RxRenderResource* resource, int delta);

private:
    friend class RenderResourceRegistry;

    std::atomic<uint64_t> mLastUsedFrame{0};
    int32_t mCategory = 0;
    int32_t mStateList = -1;
    std::atomic<uint64_t> mSize{0};
    std::atomic<uint32_t> mFlags{0};
    std::atomic<int32_t> mRefCount{0};
};

// The global record of render resources: four state lists, each under its own lock, and the byte
// counters (64-bit inside; callers of TotalBytes see it saturated at 32 bits).
//
//   list 0: live resources; list 1: made while device-lost notification runs; list 2: released on the game
//   thread, waiting for the render thread; list 3: released on other threads, waiting for the game thread.
//
// Created by graphics start-up before any render resource exists, destroyed at the end of the full
// shutdown after the render device. The counters count every resource, also one made while no registry
// exists (tests, tools): they never drift, so creation does not zero them.
class RenderResourceRegistry {
public:
    using ResourceList = LinkedList<RxRenderResource, 0>;
    static constexpr int32_t kListCount = 4;

    static void Create();
    static void Destroy();
    static bool Exists();

    // The total, 0 without a registry, at most 0xFFFFFFFF.
    static uint32_t TotalBytes();
    static uint64_t TotalBytes64();
    static int64_t CategoryBytes(int32_t category);

    // Moves every resource of the caller's list, in order, to the tail of state list `index`.
    static void AppendList(ResourceList& list, int32_t index);
    // Takes the whole content of state list `index` into the caller's (empty) list.
    static void TakeList(ResourceList& list, int32_t index);
    static int32_t ListCount(int32_t index);

    static void NotifyDeviceLost();
    static void NotifyDeviceReset();

private:
    friend class RxRenderResource;
    static void Account(int32_t category, int64_t delta);
    static void Unlink(RxRenderResource* resource);
    static void Link(RxRenderResource* resource, int32_t index);
};

// Game thread, whenever it hands work to the render thread: resources released on other threads get their
// release request and join the deferred deletions.
void ProcessOffThreadReleases();
// The thread that executes frames, with the frame it executes: deletes every deferred resource last used
// before that frame.
void RunDeferredResourceDeletes(uint64_t frame);

// Width and height at a mip level: halved that many times, never below 1.
void ComputeMipDimensions(uint32_t width, uint32_t height, uint32_t level, uint32_t& levelWidth, uint32_t& levelHeight);
// Levels down to the format's block size (a 4 x 4 block-compressed texture has 1, a 256 x 64 plain one 7).
uint32_t MipCountForFormat(RxSurfaceFormat format, uint32_t width, uint32_t height);
