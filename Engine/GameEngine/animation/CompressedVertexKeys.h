#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/BitBuffer.h"
#include "GameEngine/animation/KeyTimeStream.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/RxVertexSampleData.h"

#include <cstdint>

// The bit-packed per-vertex tracks of a mesh: a position (or a normal) for every vertex at each key, blended
// linearly between two keys (VertexKeyDecoding.h has the key format). A track keeps two decoded keys, the
// current key i and the next, and decodes forward; an earlier key rewinds to key 0.
//
// Stored as: the value block (a plain 16-bit byte count, then the bytes), the key count and the vertex count
// (16 bits each), then the key-time block. A track has at least two keys. The whole track is decoded once
// when it loads, so damaged keys fail the load and evaluation never meets one.
//
// Copies share the two decoded keys; each track makes a key its own before it decodes into it.
template <class Data>
class CompressedVertexKeys : public AnimationValueInterfaceBase {
public:
    using Sample = RxVertexBufferSample<Data, RxHeapAllocator>;

    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<Sample>(); }
    // Answers 1, or 0 with a message in the stream's error list (the track is then empty).
    int32_t Serialize(AnimationLoadContext& context, int32_t unused) override;
    // `result` is a ComputedValue<Sample>: its own sample block (made unique) receives the blend of the two
    // keys around the time, or the last key after it; its contribution is the caller's. The additive flag is
    // not read. A track that cannot get the memory for its samples leaves the value as it was and gives
    // contribution 0.
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;

    uint16_t GetKeyCount() const { return mKeyCount; }
    uint16_t GetVertexCount() const { return mVertexCount; }

protected:
    // Decodes key 0 into the current key and key 1 into the next; false when the samples cannot be had or the
    // keys are damaged.
    bool Rewind();
    // Decodes the key after the next one into the next, the next becoming the current.
    bool Step();
    bool DecodeFirst(RxVertexSampleDataBase& out);
    bool DecodeAgainst(RxVertexSampleDataBase& out, RxVertexSampleDataBase& reference);

    KeyTimeStream mTimes;
    BitBuffer mBits;
    Ptr<RxVertexSampleDataBase> mpCurrent;
    Ptr<RxVertexSampleDataBase> mpNext;
    uint16_t mKeyCount = 0;
    uint16_t mVertexCount = 0;
    uint16_t mCurrentKey = 0;
    bool mbReady = false; // the two keys hold keys i and i + 1
};

class CompressedVertexPositionKeys final : public CompressedVertexKeys<RxPositionSampleData> {
public:
    MetaClassDescription* GetTypeDescription() const override;
};

class CompressedVertexNormalKeys final : public CompressedVertexKeys<RxNormalSampleData> {
public:
    MetaClassDescription* GetTypeDescription() const override;
};

extern template class CompressedVertexKeys<RxPositionSampleData>;
extern template class CompressedVertexKeys<RxNormalSampleData>;

template <>
struct MetaTypeName<CompressedVertexPositionKeys> {
    static constexpr auto kName = MetaName("CompressedVertexPositionKeys");
};
template <>
struct MetaTypeSetUp<CompressedVertexPositionKeys> {
    static void Describe(MetaTypeBuilder<CompressedVertexPositionKeys>& b);
};
template <>
struct MetaTypeName<CompressedVertexNormalKeys> {
    static constexpr auto kName = MetaName("CompressedVertexNormalKeys");
};
template <>
struct MetaTypeSetUp<CompressedVertexNormalKeys> {
    static void Describe(MetaTypeBuilder<CompressedVertexNormalKeys>& b);
};
