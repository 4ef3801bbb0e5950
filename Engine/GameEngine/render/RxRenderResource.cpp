#include "GameEngine/render/RxRenderResource.h"

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RenderFrameManager.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// The counters live outside the registry object: they count every resource from its construction to its
// destruction, so they stay right whenever the registry comes and goes.
std::atomic<int64_t> gTotalBytes{0};
std::atomic<int64_t> gCategoryBytes[RxRenderResource::kCategoryCount];

// Where a notification walk of the live list goes next. A notification may release or delete any
// resource, the next one included; unlinking one moves every walk that was about to visit it on to its
// successor, so a walk never follows a freed or moved link. Cursors live on the walking thread's stack
// and are touched only under lock 0 (recursive, so the notified code may unlink under it).
struct WalkCursor {
    RxRenderResource* mpNext = nullptr;
    WalkCursor* mpOuter = nullptr;
};

struct RegistryData {
    CriticalSection mLocks[RenderResourceRegistry::kListCount];
    RenderResourceRegistry::ResourceList mLists[RenderResourceRegistry::kListCount];
    std::atomic<int32_t> mDeviceLostDepth{0};
    WalkCursor* mpLiveWalks = nullptr;
};

// Calls `notify` on every resource of the live list, in order, while the calls may take any resource off
// it. The caller holds lock 0.
template <class Notify>
void WalkLiveList(RegistryData& registry, Notify notify) {
    WalkCursor cursor;
    cursor.mpOuter = registry.mpLiveWalks;
    registry.mpLiveWalks = &cursor;
    for (RxRenderResource* resource = registry.mLists[0].GetHead(); resource; resource = cursor.mpNext) {
        cursor.mpNext = RenderResourceRegistry::ResourceList::Next(resource);
        notify(resource);
    }
    registry.mpLiveWalks = cursor.mpOuter;
}

std::atomic<RegistryData*> gpRegistry{nullptr};

bool ValidCategory(int32_t category) { return category >= 0 && category < RxRenderResource::kCategoryCount; }

void DeleteResource(RxRenderResource* resource) { EngineDelete(resource); }

// The frame being built, and frames handed to "RenderThread", may still draw with a resource the game
// thread lets go of (not every use stamps it): it waits until a frame built after the release has run.
void HoldForFramesInFlight(RxRenderResource* resource) {
    if (!RenderFrameManager::Get()) return;
    const uint64_t frame = RenderFrameManager::CurrentFrameNumber();
    if (resource->GetLastUsedFrame() < frame) resource->SetLastUsedFrame(frame);
}

// The list a resource stands on is read without that list's lock (to find which lock to take) while another
// thread moves the resource under the lock.
int32_t LoadList(const int32_t& list) { return std::atomic_ref<const int32_t>(list).load(std::memory_order_acquire); }
void StoreList(int32_t& list, int32_t value) { std::atomic_ref<int32_t>(list).store(value, std::memory_order_release); }

} // namespace

// ---- Names and sizes ------------------------------------------------------------------------------------------

const char* RenderResourceCategoryName(int32_t category) {
    static const char* const kNames[RxRenderResource::kCategoryCount] = {
        "Unknown",        "Render Target",   "Diffuse Texture", "Normalmap Texture", "Lightmap Texture", "Detail Texture",
        "AO Texture",     "Font Texture",    "Particle Texture", "Misc Texture",     "Static Mesh",      "Text Mesh",
        "Dynamic Mesh",   "Particle Mesh",   "Effect",           "Effect Parameter"};
    return ValidCategory(category) ? kNames[category] : "Unknown";
}

RxTextureFormatInfo FormatBlockInfo(int32_t format) {
    RxTextureFormatInfo info;
    auto Set = [&](uint32_t blockWidth, uint32_t blockHeight, uint32_t bitsPerBlock, uint32_t bitsPerPixel, uint32_t bytes) {
        info.mBlockWidth = blockWidth;
        info.mBlockHeight = blockHeight;
        info.mBitsPerBlock = bitsPerBlock;
        info.mBitsPerPixel = bitsPerPixel;
        info.mBytesPerBlock = bytes;
    };
    switch (format) {
    case 0: case 5: case 20: case 33: case 35: case 38: case 49: case 51: case 52: case 128: Set(1, 1, 32, 32, 4); break;
    case 1: case 34: case 36: Set(1, 1, 64, 64, 8); break;
    case 2: case 3: case 4: case 18: case 19: case 32: case 48: case 50: Set(1, 1, 16, 16, 2); break;
    case 16: case 17: Set(1, 1, 8, 8, 1); break;
    case 37: Set(1, 1, 128, 128, 16); break;
    case 64: case 67: case 69: case 112: case 113: case 114: Set(4, 4, 64, 4, 8); break;
    case 65: case 66: case 68: case 70: case 71: case 115: Set(4, 4, 128, 8, 16); break;
    case 80: case 82: Set(4, 8, 64, 2, 32); break;
    case 81: case 83: Set(4, 4, 64, 4, 32); break;
    case 96: Set(4, 4, 64, 4, 8); break;
    case 97: case 98: Set(4, 4, 128, 8, 16); break;
    default: break;
    }
    return info;
}

void ComputeMipDimensions(uint32_t width, uint32_t height, uint32_t level, uint32_t& levelWidth, uint32_t& levelHeight) {
    for (uint32_t i = 0; i < level && (width > 1 || height > 1); ++i) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    levelWidth = std::max(width, 1u);
    levelHeight = std::max(height, 1u);
}

uint32_t MipCountForFormat(RxSurfaceFormat format, uint32_t width, uint32_t height) {
    const RxTextureFormatInfo info = FormatBlockInfo(format);
    uint32_t levels = 1;
    width /= 2;
    height /= 2;
    while (width >= info.mBlockWidth && height >= info.mBlockHeight) {
        ++levels;
        width /= 2;
        height /= 2;
    }
    return levels;
}

// ---- Resources ------------------------------------------------------------------------------------------------

// Linking waits for the creation step: from the base constructor another thread could reach the resource
// through the registry while its derived part is still being built.
RxRenderResource::RxRenderResource() = default;

void RxRenderResource::PublishAfterConstruction() {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    if (!registry || LoadList(mStateList) >= 0) return;
    RenderResourceRegistry::Link(this, registry->mDeviceLostDepth.load(std::memory_order_acquire) > 0 ? 1 : 0);
}

void RxRenderResource::WithdrawBeforeDestruction() { RenderResourceRegistry::Unlink(this); }

RxRenderResource::~RxRenderResource() {
    RenderResourceRegistry::Unlink(this);
    const uint64_t size = mSize.load(std::memory_order_relaxed);
    if (size != 0) RenderResourceRegistry::Account(mCategory, -int64_t(size));
    RenderFrameManager::RemovePendingResource(this);
}

void RxRenderResource::SetCategory(int32_t category) {
    if (category == mCategory || !ValidCategory(category)) return;
    const int64_t size = int64_t(mSize.load(std::memory_order_relaxed));
    RenderResourceRegistry::Account(mCategory, -size);
    mCategory = category;
    RenderResourceRegistry::Account(category, size);
}

void RxRenderResource::SetSize(uint64_t bytes) {
    const uint64_t before = mSize.exchange(bytes, std::memory_order_relaxed);
    if (before != bytes) RenderResourceRegistry::Account(mCategory, int64_t(bytes) - int64_t(before));
}

void RxRenderResource::AddSize(int64_t delta) {
    mSize.fetch_add(uint64_t(delta), std::memory_order_relaxed);
    RenderResourceRegistry::Account(mCategory, delta);
}

uint64_t RxRenderResource::MarkUsedThisFrame() {
    const uint64_t frame = RenderFrameManager::CurrentFrameNumber();
    SetLastUsedFrame(frame);
    return frame;
}

void RxRenderResource::RequestRelease() {
    mFlags.fetch_or(kFlagReleaseRequested, std::memory_order_relaxed);
    OnReleaseRequested();
}

void RxRenderResource::Release(RxRenderResource* resource) {
    if (!resource) return;
    const int32_t thread = ThreadContext::Index();
    if (thread == ThreadContext::kRenderIndex || !RenderFrameManager::IsRunning() || !RenderResourceRegistry::Exists()) {
        DeleteResource(resource);
        return;
    }
    RenderResourceRegistry::Unlink(resource);
    if (thread == ThreadContext::kMainIndex) {
        RenderFrameManager::ForgetInCurrentUpdateQueue(resource);
        HoldForFramesInFlight(resource);
        resource->RequestRelease();
        RenderResourceRegistry::Link(resource, 2);
    } else {
        RenderResourceRegistry::Link(resource, 3);
    }
}

void RxRenderResource::RefCountHook(RxRenderResource* resource, int delta) {
    if (resource->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) Release(resource);
}

// ---- The registry ---------------------------------------------------------------------------------------------

void RenderResourceRegistry::Create() {
    if (gpRegistry.load(std::memory_order_acquire)) return;
    gpRegistry.store(new RegistryData(), std::memory_order_release);
}

void RenderResourceRegistry::Destroy() {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    if (!registry) return;
    // Any thread still inside a list is let out first; a resource still alive stands on no list afterwards,
    // so that its destructor touches no freed list.
    for (int32_t i = 0; i < kListCount; ++i) {
        ScopedCriticalSection lock(registry->mLocks[i]);
        while (RxRenderResource* resource = registry->mLists[i].PopFront()) StoreList(resource->mStateList, -1);
    }
    gpRegistry.store(nullptr, std::memory_order_release);
    delete registry;
}

bool RenderResourceRegistry::Exists() { return gpRegistry.load(std::memory_order_acquire) != nullptr; }

uint64_t RenderResourceRegistry::TotalBytes64() {
    if (!Exists()) return 0;
    const int64_t total = gTotalBytes.load(std::memory_order_relaxed);
    return total > 0 ? uint64_t(total) : 0;
}

uint32_t RenderResourceRegistry::TotalBytes() {
    return uint32_t(std::min<uint64_t>(TotalBytes64(), std::numeric_limits<uint32_t>::max()));
}

int64_t RenderResourceRegistry::CategoryBytes(int32_t category) {
    return ValidCategory(category) ? gCategoryBytes[category].load(std::memory_order_relaxed) : 0;
}

void RenderResourceRegistry::Account(int32_t category, int64_t delta) {
    if (delta == 0) return;
    gTotalBytes.fetch_add(delta, std::memory_order_relaxed);
    if (ValidCategory(category)) gCategoryBytes[category].fetch_add(delta, std::memory_order_relaxed);
}

void RenderResourceRegistry::Unlink(RxRenderResource* resource) {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    for (;;) {
        const int32_t index = LoadList(resource->mStateList);
        if (index < 0) return;
        if (!registry) {
            StoreList(resource->mStateList, -1);
            return;
        }
        ScopedCriticalSection lock(registry->mLocks[index]);
        // Moved to another list meanwhile: follow it.
        if (LoadList(resource->mStateList) != index) continue;
        if (index == 0)
            for (WalkCursor* walk = registry->mpLiveWalks; walk; walk = walk->mpOuter)
                if (walk->mpNext == resource) walk->mpNext = ResourceList::Next(resource);
        registry->mLists[index].Remove(resource);
        StoreList(resource->mStateList, -1);
        return;
    }
}

void RenderResourceRegistry::Link(RxRenderResource* resource, int32_t index) {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    if (!registry) return;
    ScopedCriticalSection lock(registry->mLocks[index]);
    registry->mLists[index].PushBack(resource);
    StoreList(resource->mStateList, index);
}

void RenderResourceRegistry::AppendList(ResourceList& list, int32_t index) {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    if (list.IsEmpty() || !registry || index < 0 || index >= kListCount) return;
    ScopedCriticalSection lock(registry->mLocks[index]);
    while (RxRenderResource* resource = list.PopFront()) {
        registry->mLists[index].PushBack(resource);
        StoreList(resource->mStateList, index);
    }
}

void RenderResourceRegistry::TakeList(ResourceList& list, int32_t index) {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    if (!registry || index < 0 || index >= kListCount) return;
    {
        ScopedCriticalSection lock(registry->mLocks[index]);
        // A live-list walk in progress has nothing left to visit.
        if (index == 0)
            for (WalkCursor* walk = registry->mpLiveWalks; walk; walk = walk->mpOuter) walk->mpNext = nullptr;
        while (RxRenderResource* resource = registry->mLists[index].PopFront()) {
            list.PushBack(resource);
            StoreList(resource->mStateList, -1);
        }
    }
}

int32_t RenderResourceRegistry::ListCount(int32_t index) {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    if (!registry || index < 0 || index >= kListCount) return 0;
    ScopedCriticalSection lock(registry->mLocks[index]);
    return registry->mLists[index].GetCount();
}

void RenderResourceRegistry::NotifyDeviceLost() {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    if (!registry) return;
    registry->mDeviceLostDepth.fetch_add(1, std::memory_order_acq_rel);
    {
        ScopedCriticalSection lock(registry->mLocks[0]);
        WalkLiveList(*registry, [](RxRenderResource* resource) { resource->OnDeviceLost(); });
    }
    registry->mDeviceLostDepth.fetch_sub(1, std::memory_order_acq_rel);
    // Those made during the walk join the live list under both locks: a thread deleting one meanwhile always
    // finds it on a list.
    ScopedCriticalSection live(registry->mLocks[0]);
    ScopedCriticalSection made(registry->mLocks[1]);
    while (RxRenderResource* resource = registry->mLists[1].PopFront()) {
        registry->mLists[0].PushBack(resource);
        StoreList(resource->mStateList, 0);
    }
}

void RenderResourceRegistry::NotifyDeviceReset() {
    RegistryData* registry = gpRegistry.load(std::memory_order_acquire);
    if (!registry) return;
    ScopedCriticalSection lock(registry->mLocks[0]);
    WalkLiveList(*registry, [](RxRenderResource* resource) { resource->OnDeviceReset(); });
}

void ProcessOffThreadReleases() {
    RenderResourceRegistry::ResourceList taken;
    RenderResourceRegistry::TakeList(taken, 3);
    if (taken.IsEmpty()) return;
    for (RxRenderResource* resource = taken.GetHead(); resource; resource = RenderResourceRegistry::ResourceList::Next(resource)) {
        HoldForFramesInFlight(resource);
        resource->RequestRelease();
    }
    RenderResourceRegistry::AppendList(taken, 2);
}

void RunDeferredResourceDeletes(uint64_t frame) {
    RenderResourceRegistry::ResourceList taken;
    RenderResourceRegistry::TakeList(taken, 2);
    for (RxRenderResource* resource = taken.GetHead(); resource;) {
        RxRenderResource* next = RenderResourceRegistry::ResourceList::Next(resource);
        if (resource->GetLastUsedFrame() < frame) {
            taken.Remove(resource);
            DeleteResource(resource);
        }
        resource = next;
    }
    RenderResourceRegistry::AppendList(taken, 2);
}
