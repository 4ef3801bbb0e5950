#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/RxAllocator.h"

#include <atomic>
#include <cstdint>

class MetaStream;

// What a vertex-sample value holds: positions or normals, three floats a vertex either way.
struct RxPositionSampleData {};
struct RxNormalSampleData {};

// One block of per-vertex samples shared by counted pointers (copy on write): the allocator of its bytes,
// the count of holders, the number of samples and their size, and the bytes. Headers come from the
// "RxVertexSampleDataBase" pool and go back to it, bytes and all, when the last holder lets go.
class RxVertexSampleDataBase {
public:
    RxVertexSampleDataBase(const RxVertexSampleDataBase&) = delete;
    RxVertexSampleDataBase& operator=(const RxVertexSampleDataBase&) = delete;

    // A new empty block (no samples) of that allocator and sample size, held by nobody yet; null when the
    // pool has no header left.
    static RxVertexSampleDataBase* Create(const IRxAllocator* allocator, int32_t vertSize = 12);

    // Adds to the count atomically; at 0 the bytes go back to their allocator and the header to its pool.
    int32_t ModifyRefCount(int32_t delta);
    static void RefCountHook(RxVertexSampleDataBase* data, int delta) { data->ModifyRefCount(delta); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // Makes room for count samples, zero-filled past the old ones (which are kept as far as they fit).
    // False, and the block as it was, when the bytes cannot be had.
    bool Resize(int32_t count);
    float* GetFloats() { return static_cast<float*>(mpSamples); }
    // The address of sample i.
    void* GetSample(int32_t i) { return static_cast<uint8_t*>(mpSamples) + size_t(i) * size_t(mVertSize); }

    // The sample arithmetic treats a sample as its first three floats. Each operation with another block
    // grows this one to hold start + the other's count first, and answers false (changing nothing) when
    // that cannot be had or either sample size is below three floats.
    // Sample start + i moves towards the other's sample i by t.
    bool Lerp(const RxVertexSampleDataBase& other, float t, int32_t start = 0);
    // Sample start + i gains the other's sample i.
    bool Add(const RxVertexSampleDataBase& other, int32_t start = 0);
    // Sample start + i gains w times the other's sample i.
    bool AddScaled(const RxVertexSampleDataBase& other, float w, int32_t start = 0);
    // Every sample scaled to unit length; one of squared length below 1e-20 stays as it is.
    void Normalize();
    // The same count, sample size and bytes.
    bool Equals(const RxVertexSampleDataBase& other) const;

    // Operation 74: the two counts by the default member streaming, then the sample bytes. Reading refuses
    // counts whose bytes the stream cannot hold and fails when they cannot be had; a read that fails leaves
    // the block empty (no samples, count 0).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    const IRxAllocator* mpAllocator = nullptr;
    std::atomic<int32_t> mRefCount{0};
    int32_t mNumVerts = 0;
    int32_t mVertSize = 12;
    void* mpSamples = nullptr;

private:
    explicit RxVertexSampleDataBase(const IRxAllocator* allocator, int32_t vertSize)
        : mpAllocator(allocator), mVertSize(vertSize) {}
    ~RxVertexSampleDataBase() = default;
    void FreeSamples();
};

// The copy-on-write steps on a counted slot, with heap-backed blocks.
namespace RxVertexSampleData {
// The slot's block made private: a block held twice or more is replaced by a copy (null when that cannot be
// had: the slot keeps the shared block); an empty slot gets a new empty block.
RxVertexSampleDataBase* MakeUnique(Ptr<RxVertexSampleDataBase>& slot);
// The slot's block; an empty slot first gets a new empty block.
RxVertexSampleDataBase* GetOrCreate(Ptr<RxVertexSampleDataBase>& slot);
// The slot's block made private, sized to the source's count and holding its bytes (no samples for none).
bool CopySamples(Ptr<RxVertexSampleDataBase>& slot, const RxVertexSampleDataBase* source);
// A new empty block of that allocator (sample size 12) replaces the slot's block; false, slot emptied, when
// no header is left.
bool Create(Ptr<RxVertexSampleDataBase>& slot, const IRxAllocator* allocator);
// As MakeUnique, but copies and new blocks take the calling thread's scratch stack: they are valid until
// the stack is rewound below them.
RxVertexSampleDataBase* MakeUniqueScratch(Ptr<RxVertexSampleDataBase>& slot);
// The slot's block; an empty slot first gets a new empty scratch block.
RxVertexSampleDataBase* GetOrCreateScratch(Ptr<RxVertexSampleDataBase>& slot);
// The slot's block made private (scratch) and given the other block's samples; an empty other slot first
// gets a new empty heap block. False when memory ran out (the slot then holds what it could).
bool CopyFrom(Ptr<RxVertexSampleDataBase>& slot, Ptr<RxVertexSampleDataBase>& other);
} // namespace RxVertexSampleData

// The animated value type of mesh vertices: one counted reference to a sample block, or none. Copies share
// the block; a value is made unique before it is written.
template <class Data, class Allocator>
struct RxVertexBufferSample {
    Ptr<RxVertexSampleDataBase> mpData;

    // Makes the block its own, sized to the other's count, with the other's bytes; false (and the value as
    // it was, or emptied of samples) when memory runs out.
    bool CopySamples(const RxVertexBufferSample& other) { return RxVertexSampleData::CopySamples(mpData, other.mpData.Get()); }

    // Operation 74: makes the block its own, then streams the block; 1 when that succeeded, else 0.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData);
};

// Reading: the most raw bytes the stream can deliver from where it stands: what is left of the section (or
// the block), or the length of the document value that holds them.
uint64_t RxStreamBytesAvailable(MetaStream& stream);

// The body of the vertex-sample values' operation 74, on the value's counted slot.
int32_t RxVertexSampleStreamSlot(Ptr<RxVertexSampleDataBase>& slot, void* userData);

template <class Data, class Allocator>
int32_t RxVertexBufferSample<Data, Allocator>::MetaOperation_StreamMembers(void* object, MetaClassDescription*,
                                                                           MetaMemberEntry*, void* userData) {
    if (!object) return eMetaOp_Fail;
    return RxVertexSampleStreamSlot(static_cast<RxVertexBufferSample*>(object)->mpData, userData);
}

template <>
struct MetaTypeName<RxVertexSampleDataBase> {
    static constexpr auto kName = MetaName("RxVertexSampleDataBase");
};
template <>
struct MetaTypeSetUp<RxVertexSampleDataBase> {
    static void Describe(MetaTypeBuilder<RxVertexSampleDataBase>& b);
};
template <>
struct MetaTypeName<RxPositionSampleData> {
    static constexpr auto kName = MetaName("RxPositionSampleData");
};
template <>
struct MetaTypeName<RxNormalSampleData> {
    static constexpr auto kName = MetaName("RxNormalSampleData");
};
template <>
struct MetaTypeName<RxHeapAllocator> {
    static constexpr auto kName = MetaName("RxHeapAllocator");
};
template <class Data, class Allocator>
struct MetaTypeName<RxVertexBufferSample<Data, Allocator>> {
    static constexpr auto kName =
        MetaTemplateName("RxVertexBufferSample", MetaTypeName<Data>::kName, MetaTypeName<Allocator>::kName);
};
// Stored in a size block, as the block it refers to; no members are described.
template <class Data, class Allocator>
struct MetaTypeSetUp<RxVertexBufferSample<Data, Allocator>> {
    static void Describe(MetaTypeBuilder<RxVertexBufferSample<Data, Allocator>>& b) {
        b.Operation(MetaOperation_StreamMembers, &RxVertexBufferSample<Data, Allocator>::MetaOperation_StreamMembers);
    }
};
