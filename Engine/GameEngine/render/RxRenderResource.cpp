#include "GameEngine/render/RxRenderResource.h"

#include "GameEngine/core/EngineHeap.h"

namespace {

std::atomic<int64_t> gCategoryBytes[RxRenderResource::kCategoryCount];

bool ValidCategory(int32_t category) { return category >= 0 && category < RxRenderResource::kCategoryCount; }

void Account(int32_t category, int64_t bytes) {
    if (ValidCategory(category)) gCategoryBytes[category].fetch_add(bytes, std::memory_order_relaxed);
}

} // namespace

RxRenderResource::~RxRenderResource() { Account(mCategory, -static_cast<int64_t>(mByteSize)); }

void RxRenderResource::SetCategory(RxRenderResource* resource, int32_t category) {
    if (!resource || resource->mCategory == category || !ValidCategory(category)) return;
    Account(resource->mCategory, -static_cast<int64_t>(resource->mByteSize));
    Account(category, static_cast<int64_t>(resource->mByteSize));
    resource->mCategory = category;
}

void RxRenderResource::Release(RxRenderResource* resource) { EngineDelete(resource); }

void RxRenderResource::SetByteSize(uint64_t bytes) {
    Account(mCategory, static_cast<int64_t>(bytes) - static_cast<int64_t>(mByteSize));
    mByteSize = bytes;
}

int64_t RxRenderResource::CategoryBytes(int32_t category) {
    return ValidCategory(category) ? gCategoryBytes[category].load(std::memory_order_relaxed) : 0;
}

void RxRenderResource::RefCountHook(RxRenderResource* resource, int delta) {
    if (resource->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) Release(resource);
}
