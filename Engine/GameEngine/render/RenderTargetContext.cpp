/*
 * Tracks the render targets that passes use: fixed ones by ids below kTargetCount, dynamic ones by
 * ids counted up in mNextId, with records in a linear heap. Init comes first, as it clears
 * everything and sets that heap. A dynamic record sits in one of two lists, in use or released,
 * and releasing it only offers it to a later request of the same shape. When a target table is
 * set, dynamic targets are registered there on creation and fixed ones when their index is first
 * asked for. RenderTargetOwner receives finished external targets under a lock and counts those
 * still pending.
 */
#include "GameEngine/render/RenderTargetContext.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxRenderResource.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// "eRenderTargetID_BackBufferHDR"
constexpr int32_t kBackBufferHDR = 1;

} // namespace

// Records delivered but never taken still belong to the owner. The lock is not held here, so no
// other thread may be delivering any more.
RenderTargetOwner::~RenderTargetOwner() {
    for (PooledRenderTarget* record : mReceived) RenderTargetPool::DeleteDetached(record);
}

// Hands out the oldest record first, and ownership with it: the destructor deletes only what is
// still in the list. Null means nothing has arrived yet, not that nothing is pending.
PooledRenderTarget* RenderTargetOwner::Take() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mReceived.empty()) return nullptr;
    PooledRenderTarget* record = mReceived.front();
    mReceived.erase(mReceived.begin());
    return record;
}

// A null record still lowers the pending count, so an owner is not left waiting for a target that
// never came.
void RenderTargetOwner::Receive(PooledRenderTarget* record) {
    if (record) {
        std::lock_guard<std::mutex> lock(mLock);
        mReceived.push_back(record);
    }
    // Published after the record, so that an owner seeing the count drop finds it.
    mPending.fetch_sub(1, std::memory_order_acq_rel);
}

void RenderTargetContext::List::Append(DynamicRenderTarget* record) {
    record->mpPrev = mpTail;
    record->mpNext = nullptr;
    if (mpTail)
        mpTail->mpNext = record;
    else
        mpHead = record;
    mpTail = record;
    ++mCount;
}

void RenderTargetContext::List::Remove(DynamicRenderTarget* record) {
    if (record->mpPrev)
        record->mpPrev->mpNext = record->mpNext;
    else
        mpHead = record->mpNext;
    if (record->mpNext)
        record->mpNext->mpPrev = record->mpPrev;
    else
        mpTail = record->mpPrev;
    record->mpPrev = record->mpNext = nullptr;
    --mCount;
}

// Assigning a fresh context also forgets the table and the sizes, so SetTargetTable has to follow
// Init. Old records are not destroyed one by one; their memory belongs to the heap they came from.
void RenderTargetContext::Init(LinearHeap* heap) {
    *this = RenderTargetContext();
    mpHeap = heap;
}

void RenderTargetContext::MarkNeeded(const RenderTargetPairs& targets) {
    for (int32_t slot = 0; slot < 4; ++slot) SetNeeded(targets.mColor[slot][0]);
    SetNeeded(targets.mDepth);
}

void RenderTargetContext::SetNeeded(int32_t id) {
    // Ids out of range are ignored, so empty slots and dynamic ids can be passed in unchecked.
    if (id >= 0 && id < kTargetCount) mFixed[id].mbNeeded = true;
}

void RenderTargetContext::AddUse(int32_t id) {
    if (id < 0) return;
    if (id < kTargetCount) {
        ++mFixed[id].mUseCount;
        return;
    }
    if (DynamicRenderTarget* record = Find(id)) ++record->mUseCount;
}

// Counts per attachment, not per pass: a target bound to two colour slots gains two uses.
void RenderTargetContext::AddPassUses(const RenderTargetPairs& targets) {
    for (int32_t slot = 0; slot < 4; ++slot) AddUse(targets.mColor[slot][0]);
    AddUse(targets.mDepth);
}

int32_t RenderTargetContext::GetUseCount(int32_t id) const {
    if (id >= 0 && id < kTargetCount) return mFixed[id].mUseCount;
    const DynamicRenderTarget* record = Find(id);
    return record ? record->mUseCount : 0;
}

// Searches both lists, so a target that was released still answers for its size, uses and table
// index.
DynamicRenderTarget* RenderTargetContext::Find(int32_t id) const {
    if (id < kFirstDynamicId) return nullptr;
    for (DynamicRenderTarget* record = mReleased.mpHead; record; record = record->mpNext)
        if (record->mId == id) return record;
    for (DynamicRenderTarget* record = mInUse.mpHead; record; record = record->mpNext)
        if (record->mId == id) return record;
    return nullptr;
}

const DynamicRenderTarget* RenderTargetContext::FindDynamic(int32_t id) const { return Find(id); }

DynamicRenderTarget* RenderTargetContext::NewRecord(int32_t width, int32_t height, int32_t format,
                                                    const DynamicTargetSettings& settings) {
    if (!mpHeap) return nullptr;
    DynamicRenderTarget* record = mpHeap->New<DynamicRenderTarget>();
    if (!record) return nullptr;
    record->mId = mNextId++;
    record->mWidth = width;
    record->mHeight = height;
    record->mFormat = format;
    record->mSettings = settings;
    // A record made while no table is set is not registered later, so the table has to be set
    // before the first dynamic target is requested.
    if (mpTable) {
        const float* c = settings.mClearColor;
        record->mTableIndex = mpTable->Register("RenderTarget", format, width, height, Color(c[0], c[1], c[2], c[3]),
                                                settings.mClearDepth, uint32_t(settings.mClearStencil));
        mpTable->FinishRegistration(record->mTableIndex);
    }
    return record;
}

// Reuses a released record only on an exact match: a free 512 x 512 target does not serve a 512 x
// 256 request. The reused record keeps its id, name and use count, so later uses add to the
// earlier ones. Answers -1 when no record can be made.
int32_t RenderTargetContext::AcquireDynamic(int32_t width, int32_t height, int32_t format,
                                            const DynamicTargetSettings& settings) {
    for (DynamicRenderTarget* record = mReleased.mpHead; record; record = record->mpNext) {
        // A target with an owner is never handed out again, since its contents are meant for that
        // owner.
        if (record->mWidth != width || record->mHeight != height || record->mFormat != format ||
            !(record->mSettings == settings) || record->mpOwner)
            continue;
        mReleased.Remove(record);
        mInUse.Append(record);
        return record->mId;
    }
    DynamicRenderTarget* record = NewRecord(width, height, format, settings);
    if (!record) return -1;
    mInUse.Append(record);
    return record->mId;
}

int32_t RenderTargetContext::RegisterExternal(RenderTargetOwner* owner, int32_t width, int32_t height, int32_t format,
                                              const DynamicTargetSettings& settings) {
    DynamicRenderTarget* record = NewRecord(width, height, format, settings);
    if (!record) return -1;
    record->mUseCount = 1;
    record->mpOwner = owner;
    // Counted only once the record exists; a failed registration would otherwise leave the owner
    // waiting for a delivery.
    if (owner) owner->AddPending();
    mInUse.Append(record);
    return record->mId;
}

void RenderTargetContext::SetDynamicName(int32_t id, const char* format, ...) {
    DynamicRenderTarget* record = Find(id);
    if (!record || !mpHeap) return;
    char text[1025];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (written < 0) return;
    // Measures the text as cut to the buffer: for a name of 2000 characters vsnprintf answers
    // 2000, but only 1024 were stored.
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(mpHeap->Alloc(uint32_t(length + 1), 1));
    if (!copy) return;
    std::memcpy(copy, text, length + 1);
    // The record and the table entry share this one heap copy, so both names last as long as the
    // heap's memory.
    record->mpName = copy;
    if (mpTable)
        if (RenderTargetTable::Entry* entry = mpTable->GetEntry(record->mTableIndex)) entry->mpName = copy;
}

// Looks only among the targets in use, so a second release of the same id does nothing.
void RenderTargetContext::ReleaseDynamic(int32_t id) {
    for (DynamicRenderTarget* record = mInUse.mpHead; record; record = record->mpNext)
        if (record->mId == id) {
            mInUse.Remove(record);
            mReleased.Append(record);
            return;
        }
}

void RenderTargetContext::ReleaseAllDynamic() {
    // Taken from the tail, so the targets enter the released list in reverse order of acquisition.
    while (DynamicRenderTarget* record = mInUse.mpTail) {
        mInUse.Remove(record);
        mReleased.Append(record);
    }
}

void RenderTargetContext::SetBackBufferSize(int32_t width, int32_t height) {
    mWidth = width;
    mHeight = height;
}

// On false the outputs are left untouched. A negative mip level counts as level 0.
bool RenderTargetContext::GetSize(int32_t id, int32_t mipLevel, int32_t& width, int32_t& height) const {
    uint32_t w = 0, h = 0;
    if (id >= 0 && id < kTargetCount) {
        const RxRenderTargetDesc* desc = GetRenderTargetDesc(id);
        if (!desc) return false;
        // The fraction is cut off: a width of 1366 at scale 0.25 is 341.5 and becomes 341.
        // Clamping comes before the cast because converting a negative float to unsigned is
        // undefined.
        w = uint32_t(std::max(0.0f, float(mWidth) * desc->widthScale));
        h = uint32_t(std::max(0.0f, float(mHeight) * desc->heightScale));
    } else if (const DynamicRenderTarget* record = Find(id)) {
        w = uint32_t(std::max(record->mWidth, 0));
        h = uint32_t(std::max(record->mHeight, 0));
    } else {
        return false;
    }
    uint32_t mipWidth = 0, mipHeight = 0;
    ComputeMipDimensions(w, h, uint32_t(std::max(mipLevel, 0)), mipWidth, mipHeight);
    width = int32_t(mipWidth);
    height = int32_t(mipHeight);
    return true;
}

// Takes the largest width and the largest height separately, so the two may come from different
// attachments. Slots without a target are skipped, and a pass with none gets 0 x 0.
void RenderTargetContext::GetPassSize(const RenderTargetPairs& targets, int32_t& width, int32_t& height) const {
    width = height = 0;
    int32_t w = 0, h = 0;
    for (int32_t slot = 0; slot < 4; ++slot)
        if (GetSize(targets.mColor[slot][0], targets.mColor[slot][1], w, h)) {
            width = std::max(width, w);
            height = std::max(height, h);
        }
    if (GetSize(targets.mDepth, 0, w, h)) {
        width = std::max(width, w);
        height = std::max(height, h);
    }
}

void RenderTargetContext::MarkReady(int32_t target) {
    if (target >= 0 && target < kTargetCount) mbReady[target] = true;
}

void RenderTargetContext::ClearReady() { std::fill(std::begin(mbReady), std::end(mbReady), false); }

void RenderTargetContext::RegisterPassInput(int32_t target) {
    if (target >= 0 && target < kTargetCount) ++mPassInputs[target];
}

int32_t RenderTargetContext::GetPassInputCount(int32_t target) const {
    return target >= 0 && target < kTargetCount ? mPassInputs[target] : 0;
}

void RenderTargetContext::SetTargetTable(RenderTargetTable* table, int32_t width, int32_t height) {
    mpTable = table;
    mWidth = width;
    mHeight = height;
}

int32_t RenderTargetContext::GetTargetIndex(int32_t target) {
    if (!mpTable || target < 0) return -1;
    if (target >= kTargetCount) {
        const DynamicRenderTarget* record = Find(target);
        return record ? record->mTableIndex : -1;
    }
    int32_t index = mpTable->FindFixed(target);
    // A target already registered returns before the size is worked out, so a later
    // SetBackBufferSize does not alter its entry here.
    if (index >= 0) return index;
    const RxRenderTargetDesc* desc = GetRenderTargetDesc(target);
    if (!desc) return -1;
    int32_t width = 0, height = 0;
    GetRenderTargetSize(*desc, mWidth, mHeight, 0, width, height);
    Color clear(desc->clearColor[0], desc->clearColor[1], desc->clearColor[2], desc->clearColor[3]);
    // The HDR target is the full path's back buffer: where no object draws, the window's background shows
    // through the post effects as it does on the simple path.
    if (target == kBackBufferHDR) clear = GetWindowBackgroundColor();
    index = mpTable->Register(desc->name, desc->usage, width, height, clear, desc->clearDepth, uint32_t(desc->clearStencil));
    // Nothing is remembered on failure, so the next call tries to register again.
    if (index < 0) return -1;
    mpTable->FinishRegistration(index);
    mpTable->SetFixed(target, index);
    return index;
}
