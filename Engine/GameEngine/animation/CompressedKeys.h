#pragma once

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/animation/ValueInterpolation.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

// Where a compressed track keeps its values: small plain values in the loading animation's arena, beside
// the key times and tangent codes; everything else (values that own something, or are large) in one block
// of the engine heap that the track owns.
template <class T>
struct CompressedKeysInArena {
    static constexpr bool value = std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_same_v<T, bool> ||
                                  std::is_same_v<T, Vector3> || std::is_same_v<T, Quaternion> ||
                                  std::is_same_v<T, Color> || std::is_same_v<T, Polar>;
};

namespace CompressedKeysDetail {
// Whether n keys (each at least keyBytes, plus the packed tangent codes) fit in what is left of the stream's
// block or section; an error is added to the stream when they do not.
bool KeysFit(MetaStream& stream, uint32_t n, uint32_t keyBytes, const char* typeName);
// Splits count (first, second) pairs of 4-byte words, at any alignment, into two arrays, bits unchanged.
void SplitPairs(const void* pairs, uint32_t count, void* first, float* second);
// A stored truth byte: 0 and '0' are false, anything else true.
bool ReadTruthByte(MetaStream& stream, bool& value);
} // namespace CompressedKeysDetail

// The read-only key track: the keys of one animated value in three parallel arrays (values, times, packed
// 2-bit tangent codes), read once from animation data by ReadKeys and then only evaluated. The span logic is
// the keyframe track's; each value type blends by its own rules (ValueInterpolation.h).
//
// Life of a track:
//   made       empty, by its description while an animation loads (name and flags come from Serialize);
//   read       ReadKeys with the animation's load context: times and codes (and small values) are carved
//              from the context's arena, which outlives the track; other values get one heap block;
//   evaluated  ComputeValue, any number of times, never changing the track;
//   destroyed  every value destroyed, the arrays it owns (mStorageFlags) returned to the heap.
// A copy owns all three of its arrays, so copies and the original never free the same memory.
template <class T>
class CompressedKeys : public AnimationValueInterfaceBase {
public:
    // Bits of mStorageFlags: the arrays this track allocated and frees.
    static constexpr uint16_t eOwnsValues = 0x1;
    static constexpr uint16_t eOwnsTimes = 0x2;
    static constexpr uint16_t eOwnsTangentCodes = 0x4;

    CompressedKeys() = default;
    // A copy of the keys in arrays of its own; without memory for them, a copy without keys.
    CompressedKeys(const CompressedKeys& other);
    CompressedKeys& operator=(const CompressedKeys& other);
    ~CompressedKeys() override { ReleaseKeys(); }

    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<T>(); }
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<CompressedKeys>(); }

    // Reads the keys from the context's stream, at the track's data: a 16-bit key count, per key the value
    // (T's own stream form; bool as one byte) and the time as a float, then the tangent codes, four keys a
    // byte. Old keys are released first. A count the data cannot hold, an arena too small, a value array
    // the heap refuses or a failed read rejects the track: no keys, nothing held, the arena as it was, an
    // error in the stream; answers eMetaOp_Fail. Otherwise eMetaOp_Succeed.
    virtual int32_t ReadKeys(AnimationLoadContext& context, int32_t unused);

    int32_t GetNumKeys() const { return mNumKeys; }
    // The tangent mode of key i (eTangentStepped .. eTangentFlat).
    int32_t GetTangentMode(int32_t i) const { return ((mpTangentCodes[i >> 2] >> ((i & 3) * 2)) & 3) + 1; }

    T* mpValues = nullptr;
    float* mpTimes = nullptr;
    uint8_t* mpTangentCodes = nullptr;
    uint16_t mNumKeys = 0;
    uint16_t mStorageFlags = 0;

private:
    void ReleaseKeys();
    static uint32_t CodeBytes(uint32_t n) { return (n + 3) / 4; }
    // A heap block for n values, constructed by default; null when refused.
    static T* NewHeapValues(uint32_t n);
    T Evaluate(float time) const;
};

// ---- Descriptions ---------------------------------------------------------------------------------------------

template <class T>
struct MetaTypeName<CompressedKeys<T>> {
    static constexpr auto kName = MetaTemplateName("CompressedKeys", MetaTypeName<T>::kName);
};
// Only the base part (name and flags) is described: the keys travel through ReadKeys.
template <class T>
struct MetaTypeSetUp<CompressedKeys<T>> {
    static void Describe(MetaTypeBuilder<CompressedKeys<T>>& b) {
        b.Lifetime(&kAnimationValueLifetime<CompressedKeys<T>>);
        b.template Base<AnimationValueInterfaceBase>();
    }
};

// ---- Members ----------------------------------------------------------------------------------------------------

template <class T>
T* CompressedKeys<T>::NewHeapValues(uint32_t n) {
    void* block = EngineHeap::AllocCategory(eErrorAlloc, uint32_t(sizeof(T)) * n, 32);
    if (!block) return nullptr;
    T* values = static_cast<T*>(block);
    for (uint32_t i = 0; i < n; ++i) ::new (values + i) T();
    return values;
}

template <class T>
void CompressedKeys<T>::ReleaseKeys() {
    if (mpValues) {
        // Values are destroyed wherever they live; arena values need nothing more.
        if constexpr (!std::is_trivially_destructible_v<T>) std::destroy_n(mpValues, mNumKeys);
        if (mStorageFlags & eOwnsValues) EngineHeap::Free(mpValues);
    }
    if (mpTimes && (mStorageFlags & eOwnsTimes)) EngineHeap::Free(mpTimes);
    if (mpTangentCodes && (mStorageFlags & eOwnsTangentCodes)) EngineHeap::Free(mpTangentCodes);
    mpValues = nullptr;
    mpTimes = nullptr;
    mpTangentCodes = nullptr;
    mNumKeys = 0;
    mStorageFlags = 0;
}

template <class T>
CompressedKeys<T>::CompressedKeys(const CompressedKeys& other) : AnimationValueInterfaceBase(other) {
    const uint32_t n = other.mNumKeys;
    if (n == 0) return;
    T* values = static_cast<T*>(EngineHeap::AllocCategory(eErrorAlloc, uint32_t(sizeof(T)) * n, 32));
    float* times = static_cast<float*>(EngineHeap::AllocCategory(eErrorAlloc, 4 * n, 4));
    // Whole 32-bit words, as the arena rounds them.
    const uint32_t codeBytes = (CodeBytes(n) + 3) & ~3u;
    uint8_t* codes = static_cast<uint8_t*>(EngineHeap::AllocCategory(eErrorAlloc, codeBytes, 4));
    if (!values || !times || !codes) {
        EngineHeap::Free(values);
        EngineHeap::Free(times);
        EngineHeap::Free(codes);
        return;
    }
    std::uninitialized_copy_n(other.mpValues, n, values);
    std::memcpy(times, other.mpTimes, 4 * n);
    std::memset(codes, 0, codeBytes);
    std::memcpy(codes, other.mpTangentCodes, CodeBytes(n));
    mpValues = values;
    mpTimes = times;
    mpTangentCodes = codes;
    mNumKeys = uint16_t(n);
    mStorageFlags = eOwnsValues | eOwnsTimes | eOwnsTangentCodes;
}

template <class T>
CompressedKeys<T>& CompressedKeys<T>::operator=(const CompressedKeys& other) {
    if (this == &other) return *this;
    CompressedKeys copy(other);
    ReleaseKeys();
    AnimationValueInterfaceBase::operator=(other);
    std::swap(mpValues, copy.mpValues);
    std::swap(mpTimes, copy.mpTimes);
    std::swap(mpTangentCodes, copy.mpTangentCodes);
    std::swap(mNumKeys, copy.mNumKeys);
    std::swap(mStorageFlags, copy.mStorageFlags);
    return *this;
}

template <class T>
int32_t CompressedKeys<T>::ReadKeys(AnimationLoadContext& context, int32_t) {
    ReleaseKeys();
    MetaStream* stream = context.mpStream;
    if (!stream) return eMetaOp_Fail;
    const char* typeName = TypeDescriptionOf<CompressedKeys>()->mTypeName;
    uint16_t count = 0;
    if (!stream->ValueU16(&count)) {
        stream->AddError(0, String::Format("A stored %s has no key count", typeName));
        return eMetaOp_Fail;
    }
    const uint32_t n = count;
    if (n == 0) return eMetaOp_Succeed;
    constexpr uint32_t kValueBytes = std::is_same_v<T, bool> ? 1u : CompressedKeysInArena<T>::value ? sizeof(T) : 0u;
    if (!CompressedKeysDetail::KeysFit(*stream, n, kValueBytes + 4, typeName)) return eMetaOp_Fail;

    const uint32_t arenaMark = context.mArenaUsed;
    auto reject = [&](const char* why) {
        ReleaseKeys();
        context.mArenaUsed = arenaMark;
        stream->AddError(0, String::Format("A stored %s of %u keys was refused: %s", typeName, unsigned(n), why));
        return eMetaOp_Fail;
    };

    // In a binary stream the keys of float and int are plain 8-byte pairs (value, time), read in blocks.
    bool rawPairs = false;
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int>) rawPairs = stream->StreamKind() == 0;

    T* values = nullptr;
    if constexpr (CompressedKeysInArena<T>::value) {
        void* block = context.Allocate(uint32_t(sizeof(T)) * n);
        if (!block) return reject("the animation's key memory is too small");
        values = static_cast<T*>(block);
        // Pairs overwrite every value (or the track is refused): no need to clear them first.
        if (!rawPairs)
            for (uint32_t i = 0; i < n; ++i) ::new (values + i) T();
    } else {
        values = NewHeapValues(n);
        if (!values) return reject("no memory for its values");
        mStorageFlags |= eOwnsValues;
    }
    mpValues = values;
    mNumKeys = uint16_t(n);
    mpTimes = static_cast<float*>(context.Allocate(4 * n));
    mpTangentCodes = static_cast<uint8_t*>(context.Allocate(CodeBytes(n)));
    if (!mpTimes || !mpTangentCodes) return reject("the animation's key memory is too small");

    bool keysRead = false;
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int>) {
        // Pairs the stream holds in memory are split where they lie, one pass from the data into the arrays.
        // The rest (a pair across a page, a stream that copies) come in blocks of twice the stream's buffer,
        // so that the reads go straight from the source into them rather than through the buffer.
        if (rawPairs) {
            constexpr uint32_t kChunkPairs = 2 * MetaStream::kBufferSize / 8;
            float pairs[2 * kChunkPairs];
            for (uint32_t i = 0; i < n;) {
                const void* held = nullptr;
                uint32_t chunk = stream->LendUnits(&held, n - i, 8);
                if (chunk == 0) {
                    chunk = n - i < kChunkPairs ? n - i : kChunkPairs;
                    if (!stream->RawBytes(pairs, chunk * 8)) return reject("a key could not be read");
                    held = pairs;
                }
                CompressedKeysDetail::SplitPairs(held, chunk, values + i, mpTimes + i);
                i += chunk;
            }
            keysRead = true;
        }
    }
    if (!keysRead) {
        MetaClassDescription* valueType = TypeDescriptionOf<T>();
        MetaOperationFn op = valueType->GetOperation(MetaOperation_StreamMembers);
        if (!op) op = &MetaDefaultStreamMembers;
        for (uint32_t i = 0; i < n; ++i) {
            bool ok;
            if constexpr (std::is_same_v<T, bool>)
                ok = CompressedKeysDetail::ReadTruthByte(*stream, values[i]);
            else
                ok = op(values + i, valueType, nullptr, stream) == eMetaOp_Succeed;
            if (!ok || !stream->ValueFloat(mpTimes + i)) return reject("a key could not be read");
        }
    }
    if (!stream->RawBytes(mpTangentCodes, CodeBytes(n)) || stream->ReadFailed())
        return reject("its tangent codes could not be read");
    return eMetaOp_Succeed;
}

template <class T>
T CompressedKeys<T>::Evaluate(float time) const {
    using Ops = KeyframedInterpolation<T>;
    const T* v = mpValues;
    const float* tau = mpTimes;
    const int32_t n = mNumKeys;
    if (n == 1 || time < tau[0]) return v[0];
    if (time >= tau[n - 1]) return v[n - 1];
    int32_t lo = 0;
    int32_t hi = n - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (time >= tau[mid])
            lo = mid;
        else
            hi = mid;
    }
    const float gap = tau[hi] - tau[lo];
    const float t = (time - tau[lo]) * (gap > 0.0001f ? 1.0f / gap : 0.0f);
    const int32_t lower = GetTangentMode(lo);
    const int32_t upper = GetTangentMode(hi);
    if (lower == eTangentKnot && upper == eTangentKnot) return Ops::Lerp(v[lo], v[hi], t);
    if (lower == eTangentStepped) return v[lo];

    const T& p0 = lower == eTangentFlat     ? v[hi]
                  : lower == eTangentSmooth ? v[lo > 0 ? lo - 1 : lo]
                                            : Ops::Lerp(v[hi], v[lo], 2.0f);
    const T& p3 = upper == eTangentFlat     ? v[lo]
                  : upper == eTangentSmooth ? v[hi < n - 1 ? hi + 1 : hi]
                                            : Ops::Lerp(v[lo], v[hi], 2.0f);
    return Ops::Spline(p0, tau[lo > 0 ? lo - 1 : lo], v[lo], tau[lo], v[hi], tau[hi], p3,
                       tau[hi < n - 1 ? hi + 1 : hi], t);
}

template <class T>
void CompressedKeys<T>::ComputeValue(void* result, PlaybackController*, float time, const float* contribution) {
    if (mFlags & eValueNeedsSort) ResolveIfDirty(this);
    ComputedValue<T>& out = *static_cast<ComputedValue<T>*>(result);
    if (mNumKeys == 0 || !mpValues) {
        WriteEmptyComputedValue(out, mFlags);
        return;
    }
    WriteComputedValue(out, Evaluate(time), mFlags, ReadContribution(contribution));
}
