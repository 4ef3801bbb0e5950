#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxVertexBuffer.h"

class GfxVertexLayout;

// What a vertex array keeps for one pass stream set of the effects that draw it: the pass's stream flags
// and the kind of device binding. The device's binding of the array's streams comes with the effects.
class RxVertexArrayEffectData {
public:
    RxVertexArrayEffectData(uint32_t streamFlags, Symbol kindSymbol) : mStreamFlags(streamFlags), mKindSymbol(kindSymbol) {}
    virtual ~RxVertexArrayEffectData() = default;

    uint32_t mStreamFlags = 0;
    Symbol mKindSymbol;
};

class RxVertexArrayEffectData_D3D : public RxVertexArrayEffectData {
public:
    explicit RxVertexArrayEffectData_D3D(uint32_t streamFlags)
        : RxVertexArrayEffectData(streamFlags, KindSymbol()) {}
    static Symbol KindSymbol() { return Symbol("RxVertexArrayEffectData_D3D"); }

    static constexpr int32_t kMaxStreams = 13;
    struct Stream {
        std::shared_ptr<GfxBuffer> mpBuffer;
        int32_t mStride = 0;
        uint32_t mFrequency = 1;
    };

    uint32_t mElementCrc = 0;
    // Shared with every binding of an equal element list.
    std::shared_ptr<GfxVertexLayout> mpLayout;
    std::shared_ptr<GfxBuffer> mpIndexBuffer;
    Stream mStreams[kMaxStreams];
    int32_t mStreamCount = 0;
};

class RxVertexArray;
// The vertex input of an array for a pass's stream flags: found in the array's set, or built and added.
RxVertexArrayEffectData_D3D* GetVertexArrayEffectData(RxVertexArray& array, uint32_t streamFlags);
RxVertexArrayEffectData_D3D* BuildVertexInput(const RxVertexArray& array, uint32_t streamFlags);
// The declarations alive in the cache.
int32_t VertexDeclarationCacheSize();

// Vertex buffers drawn together: one per attribute slot, an optional instance buffer and an index buffer.
// The array owns none of them (their owner releases them with it); it owns its effect data, ordered by
// stream flags, then kind.
class RxVertexArray : public RxRenderResource {
public:
    using EffectDataKey = std::pair<uint32_t, Symbol>;
    using EffectDataSet = std::map<EffectDataKey, RxVertexArrayEffectData*, std::less<EffectDataKey>,
                                   StdAllocator<std::pair<const EffectDataKey, RxVertexArrayEffectData*>>>;

    RxVertexArray() = default;
    // The slots and the index buffer; no instance buffer, no effect data.
    explicit RxVertexArray(const RxVertexArray& other);
    ~RxVertexArray() override;

    // Null is ignored. Binds the buffer to each slot it has a component for, except slots of the instance
    // buffer.
    void SetVertexBuffer(RxVertexBuffer* buffer);
    void SetInstanceBuffer(RxVertexBuffer* buffer);
    void SetIndexBuffer(RxIndexBuffer* buffer);
    void ClearEffectData();
    void OnDeviceLost() override { ClearEffectData(); }
    void Reset();

    // The record of those keys, or null (the caller then makes one and adds it).
    RxVertexArrayEffectData* FindEffectData(uint32_t streamFlags, Symbol kind) const;
    // Takes ownership; false (and the record is deleted) when one of those keys exists or memory runs out.
    bool AddEffectData(RxVertexArrayEffectData* data);
    const EffectDataSet& GetEffectData() const { return mEffectData; }

    RxVertexBuffer* GetVertexBuffer(int32_t slot) const {
        return slot >= 0 && slot < kVertexComponentCount ? mpStreams[slot] : nullptr;
    }
    RxVertexBuffer* GetInstanceBuffer() const { return mpInstanceBuffer; }
    RxIndexBuffer* GetIndexBuffer() const { return mpIndexBuffer; }

    // Per-frame geometry shares one buffer per format: where the array's vertices and indices start in the
    // buffers it binds (the instance buffer always starts at 0). Draws number both from there.
    void SetBase(int32_t vertex, int32_t index) {
        mBaseVertex = vertex;
        mBaseIndex = index;
    }
    int32_t GetBaseVertex() const { return mBaseVertex; }
    int32_t GetBaseIndex() const { return mBaseIndex; }

    // Renewed on creation and on every change of what the array binds (buffers, effect data): a device
    // binding made for one id is stale under another, even at the same address. Never 0.
    uint64_t GetBindingId() const { return mBindingId.load(std::memory_order_acquire); }

private:
    static uint64_t NextBindingId();
    void RenewBindingId() { mBindingId.store(NextBindingId(), std::memory_order_release); }

    // First: per-frame geometry writes the base with the frame stamp of the resource, in the same line.
    int32_t mBaseVertex = 0;
    int32_t mBaseIndex = 0;
    RxVertexBuffer* mpStreams[kVertexComponentCount] = {};
    RxVertexBuffer* mpInstanceBuffer = nullptr;
    RxIndexBuffer* mpIndexBuffer = nullptr;
    EffectDataSet mEffectData;
    std::atomic<uint64_t> mBindingId{NextBindingId()};
};
