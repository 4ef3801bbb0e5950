/*
 * Groups the buffers of a draw and caches the device bindings built from them, one for each pair
 * of stream flags and kind. Setting a non-null buffer drops that cache, since its records describe
 * the old buffers. It also renews the binding id, so a binding made under an earlier id can be
 * recognised as stale.
 */
#include "GameEngine/render/RxVertexArray.h"

#include "GameEngine/core/EngineHeap.h"

#include <new>

uint64_t RxVertexArray::NextBindingId() {
    // One counter serves all arrays, so no two get the same id. Relaxed order is enough, as only
    // uniqueness matters.
    static std::atomic<uint64_t> sNext{0};
    return sNext.fetch_add(1, std::memory_order_relaxed) + 1;
}

RxVertexArray::RxVertexArray(const RxVertexArray& other) : RxRenderResource() {
    for (int32_t i = 0; i < kVertexComponentCount; ++i) mpStreams[i] = other.mpStreams[i];
    mpIndexBuffer = other.mpIndexBuffer;
}

RxVertexArray::~RxVertexArray() { ClearEffectData(); }

void RxVertexArray::SetVertexBuffer(RxVertexBuffer* buffer) {
    if (!buffer) return;
    ClearEffectData();
    for (int32_t k = 0; k < kVertexComponentCount; ++k) {
        if (buffer->mVertexComponents[k].mType == eVTypeNone) continue;
        // A slot bound to the instance buffer keeps it; any other slot that this buffer has a
        // component for is taken over.
        if (!mpInstanceBuffer || mpStreams[k] != mpInstanceBuffer) mpStreams[k] = buffer;
    }
}

void RxVertexArray::SetInstanceBuffer(RxVertexBuffer* buffer) {
    SetVertexBuffer(buffer);
    mpInstanceBuffer = buffer;
    RenewBindingId();
}

void RxVertexArray::SetIndexBuffer(RxIndexBuffer* buffer) {
    ClearEffectData();
    mpIndexBuffer = buffer;
}

void RxVertexArray::ClearEffectData() {
    for (auto& entry : mEffectData) EngineDelete(entry.second);
    mEffectData.clear();
    RenewBindingId();
}

void RxVertexArray::Reset() {
    ClearEffectData();
    for (RxVertexBuffer*& stream : mpStreams) stream = nullptr;
    mpInstanceBuffer = nullptr;
    mpIndexBuffer = nullptr;
    mBaseVertex = mBaseIndex = 0;
    RenewBindingId();
}

RxVertexArrayEffectData* RxVertexArray::FindEffectData(uint32_t streamFlags, Symbol kind) const {
    const auto found = mEffectData.find(EffectDataKey(streamFlags, kind));
    return found == mEffectData.end() ? nullptr : found->second;
}

bool RxVertexArray::AddEffectData(RxVertexArrayEffectData* data) {
    if (!data) return false;
    try {
        // emplace leaves an existing record in place, so pointers to it stay valid and the
        // newcomer is deleted.
        if (mEffectData.emplace(EffectDataKey(data->mStreamFlags, data->mKindSymbol), data).second) return true;
    } catch (const std::bad_alloc&) {
        // No room to keep it: the data is freed below like a duplicate.
    }
    EngineDelete(data);
    return false;
}
