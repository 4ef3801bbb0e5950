#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/BitBuffer.h"
#include "GameEngine/animation/CatmullRom.h"
#include "GameEngine/animation/KeyTimeStream.h"
#include "GameEngine/animation/PackedKeyWindow.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

// The bit-packed tracks that carry the positions, rotations and bone or node transforms of shipped
// animations. Each keeps two blocks in its animation's arena, the value bits (PackedKeyWindow.h) and the key
// times (KeyTimeStream.h), and decodes them forward as time advances: a frame that stays within an interval
// decodes nothing, the next interval one key; an earlier interval rewinds to key 0.
//
// Life of a track:
//   made       empty (no blocks, no keys) by its description's lifetime entries;
//   loaded     once, by Serialize while its animation reads it: the value block (a byte count, 255
//              announcing a 16-bit count, then the bytes), then the time block; both are decoded whole once
//              here, so a track whose blocks are damaged fails to load and never decodes outside them;
//   evaluated  any number of times by ComputeValue, which moves the decoding state kept in the track: one
//              thread evaluates a track at a time;
//   destroyed  through the virtual destructor; the blocks die with the animation's arena.
// A copy shares the blocks and continues from the same decoding state.

// What differs between the three value types.
template <class T>
struct BitPackedTrackTraits;

template <>
struct BitPackedTrackTraits<Vector3> {
    static constexpr int kComponents = 3;
    static constexpr bool kRotation = false;
    using Spline = Vector3CatmullRom;
    static const float* RangeTable();
};

template <>
struct BitPackedTrackTraits<Quaternion> {
    static constexpr int kComponents = 4;
    static constexpr bool kRotation = true;
    using Spline = QuaternionCatmullRom;
    static const float* RangeTable();
};

template <>
struct BitPackedTrackTraits<Transform> {
    static constexpr int kComponents = 7;
    static constexpr bool kRotation = true;
    using Spline = TransformCatmullRom;
    static const float* RangeTable();
};

// The share of the way from t0 to t1 at time t: d = t − t0 (0 when negative or not a number), then
// d/(t1 − t0), or d capped at 1 when both times are equal.
float KeyInterpolationFraction(float time, float t0, float t1);

// The body of the three track classes.
template <class T>
class BitPackedValueTrack : public AnimationValueInterfaceBase {
public:
    using Traits = BitPackedTrackTraits<T>;
    using Window = PackedKeyWindow<Traits::kComponents, Traits::kRotation>;

    BitPackedValueTrack() = default;
    BitPackedValueTrack(const BitPackedValueTrack&) = default;
    BitPackedValueTrack& operator=(const BitPackedValueTrack&) = default;

    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<T>(); }
    // Reads both blocks into the context's arena and checks them; answers 1, or 0 with a message in the
    // stream's error list when the stream comes up short, the arena is full or a block is damaged (the
    // track is then empty).
    int32_t Serialize(AnimationLoadContext& context, int32_t unused) override;
    // `result` is a ComputedValue<T>; the controller is not read.
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;

    uint16_t GetKeyCount() const { return mWindow.KeyCount(); }

protected:
    // The blend of one interval, set up from the window once: every later time inside the same interval
    // (the next frames, the interval's end key) only evaluates it.
    struct Segment {
        enum Kind : uint8_t { eLerp, eStepped, eCubic };
        int32_t mKey = -1; // the interval's first key; -1: none set up
        Kind mKind = eStepped;
        T mP1{}, mP2{};
        typename Traits::Spline mSpline;
    };

    // The value of the track at `time`, from the window around its interval.
    T Evaluate(float time);
    // Brings the window to interval k and sets the segment up from it.
    void SetUpSegment(int32_t k);

    KeyTimeStream mTimes;
    BitBuffer mValueBits;
    Window mWindow;
    Segment mSegment;
};

class CompressedVector3Keys2 final : public BitPackedValueTrack<Vector3> {
public:
    MetaClassDescription* GetTypeDescription() const override;
};

class CompressedQuaternionKeys2 final : public BitPackedValueTrack<Quaternion> {
public:
    MetaClassDescription* GetTypeDescription() const override;
};

class CompressedTransformKeys final : public BitPackedValueTrack<Transform> {
public:
    MetaClassDescription* GetTypeDescription() const override;
};

extern template class BitPackedValueTrack<Vector3>;
extern template class BitPackedValueTrack<Quaternion>;
extern template class BitPackedValueTrack<Transform>;

template <>
struct MetaTypeName<CompressedVector3Keys2> {
    static constexpr auto kName = MetaName("CompressedVector3Keys2");
};
template <>
struct MetaTypeSetUp<CompressedVector3Keys2> {
    static void Describe(MetaTypeBuilder<CompressedVector3Keys2>& b);
};
template <>
struct MetaTypeName<CompressedQuaternionKeys2> {
    static constexpr auto kName = MetaName("CompressedQuaternionKeys2");
};
template <>
struct MetaTypeSetUp<CompressedQuaternionKeys2> {
    static void Describe(MetaTypeBuilder<CompressedQuaternionKeys2>& b);
};
template <>
struct MetaTypeName<CompressedTransformKeys> {
    static constexpr auto kName = MetaName("CompressedTransformKeys");
};
template <>
struct MetaTypeSetUp<CompressedTransformKeys> {
    static void Describe(MetaTypeBuilder<CompressedTransformKeys>& b);
};
