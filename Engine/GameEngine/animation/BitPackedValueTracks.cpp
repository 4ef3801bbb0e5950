/*
 * Loads and evaluates key tracks of vectors, rotations and transforms from two packed blocks,
 * values and times. Serialize reads both blocks and checks them against the key count in the value
 * header. ComputeValue then finds the interval around the requested time, sets up a blend for it
 * when the interval has changed, and evaluates that blend. The time stream, window and segment are
 * changed by evaluation, so even a read of the track alters its state.
 */
#include "GameEngine/animation/BitPackedValueTracks.h"

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/BitBlockReading.h"
#include "GameEngine/animation/CatmullRom.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/core/String.h"

#include <cinttypes>

const float* BitPackedTrackTraits<Vector3>::RangeTable() { return KeyRangeTables::kVector3; }
const float* BitPackedTrackTraits<Quaternion>::RangeTable() { return KeyRangeTables::kQuaternion; }
const float* BitPackedTrackTraits<Transform>::RangeTable() { return KeyRangeTables::kTransform; }

// With t0 = 1 and t1 = 3, time 1.5 gives 0.25. Only the equal-times case is capped: time 4 gives
// 1.5, so a time past the end key extrapolates.
float KeyInterpolationFraction(float time, float t0, float t1) {
    float d = time - t0;
    // Written as a negated comparison so that a NaN, which fails every ordered comparison, also
    // becomes 0.
    if (!(d >= 0.0f)) d = 0.0f;
    if (t1 != t0) return d / (t1 - t0);
    return d > 1.0f ? 1.0f : d;
}

namespace {

// ---- Per value type: the key from the window, the blends and the empty result ------------------------------

Vector3 KeyValue(const float* v, Vector3*) { return Vector3(v[0], v[1], v[2]); }
Quaternion KeyValue(const float* v, Quaternion*) { return Quaternion(v[0], v[1], v[2], v[3]); }
// A transform key is seven floats: the rotation's four components first, then the translation's
// three.
Transform KeyValue(const float* v, Transform*) {
    return Transform(Quaternion(v[0], v[1], v[2], v[3]), Vector3(v[4], v[5], v[6]));
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float u) { return a + (b - a) * u; }
Quaternion Lerp(const Quaternion& a, const Quaternion& b, float u) {
    Quaternion out;
    return a.Slerp(b, u, out);
}
Transform Lerp(const Transform& a, const Transform& b, float u) {
    return Transform(Lerp(a.mRot, b.mRot, u), Lerp(a.mTrans, b.mTrans, u));
}

// The reflection of a about b: the control point that gives a knot end the chord's tangent.
Vector3 Reflect(const Vector3& a, const Vector3& b) { return b * 2.0f - a; }
// Interpolating to 2 goes as far past b as b is from a, the rotational counterpart of 2b - a.
Quaternion Reflect(const Quaternion& a, const Quaternion& b) { return Lerp(a, b, 2.0f); }
Transform Reflect(const Transform& a, const Transform& b) {
    return Transform(Reflect(a.mRot, b.mRot), Reflect(a.mTrans, b.mTrans));
}

// The Catmull-Rom value at u; rotations renormalised.
Vector3 SplineValue(const Vector3CatmullRom& spline, float u) { return spline.Evaluate(u); }
// Blending quaternion components does not keep unit length, so the result is normalised before use
// as a rotation.
Quaternion SplineValue(const QuaternionCatmullRom& spline, float u) { return spline.Evaluate(u).Normalize(); }
Transform SplineValue(const TransformCatmullRom& spline, float u) {
    return Transform(spline.mRotation.Evaluate(u).Normalize(), spline.mTranslation.Evaluate(u));
}

// A track without keys: zero vectors, the identity rotation; a plain transform result is all zero (its
// rotation too), an additive one the identity transform. Nothing counts.
void WriteEmpty(ComputedValue<Vector3>& result, bool additive) {
    (additive ? result.mAdditiveValue : result.mValue) = Vector3();
    result.mContribution = 0.0f;
}
void WriteEmpty(ComputedValue<Quaternion>& result, bool additive) {
    (additive ? result.mAdditiveValue : result.mValue) = Quaternion();
    result.mContribution = 0.0f;
}
void WriteEmpty(ComputedValue<Transform>& result, bool additive) {
    if (additive)
        result.mAdditiveValue = Transform();
    else
        result.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
    result.mContribution = 0.0f;
    // Transforms weigh rotation separately from translation, so both contributions must be
    // cleared.
    result.mRotationContribution = 0.0f;
}

// Names the track in load errors, with a fallback when the description or its name is null.
const char* TrackName(const AnimationValueInterfaceBase& track) {
    const MetaClassDescription* type = track.GetTypeDescription();
    return type && type->mTypeName ? type->mTypeName : "Bit-packed track";
}

} // namespace

template <class T>
int32_t BitPackedValueTrack<T>::Serialize(AnimationLoadContext& context, int32_t) {
    mWindow = Window();
    mTimes = KeyTimeStream();
    // Dropping the cached segment matters on a repeated load: its key index could match an
    // interval of the new data and the old blend would be used.
    mSegment = Segment();
    const char* name = TrackName(*this);
    const String what = String::Format("%s values", name);
    // The value block comes before the time block in the stream, and the short circuit leaves the
    // times unread when the values fail.
    bool ok = ReadBitBlock(context, mValueBits, BitBlockFraming::eByteOrLong, what.c_str()) &&
              mTimes.ReadBlock(context) == 1;
    // The header supplies the key count that both checks below depend on, so it is read first.
    if (ok && !mWindow.ReadHeader(mValueBits, Traits::RangeTable())) {
        ReportDamagedKeys(context, what.c_str(), "the block is shorter than its header");
        ok = false;
    }
    if (ok && !mTimes.CheckKeys(mWindow.KeyCount())) {
        ReportDamagedKeys(context, String::Format("%s key times", name).c_str(),
                          String::Format("the block does not hold %u keys of the format", unsigned(mWindow.KeyCount()))
                              .c_str());
        ok = false;
    }
    if (ok && !mWindow.CheckKeys(mValueBits)) {
        ReportDamagedKeys(context, what.c_str(),
                          String::Format("the block does not hold %u keys of the format", unsigned(mWindow.KeyCount()))
                              .c_str());
        ok = false;
    }
    if (!ok) {
        // A damaged track stays empty: it evaluates to nothing and reads none of its bits.
        mWindow = Window();
        mTimes = KeyTimeStream();
        mValueBits.Release();
        // The segment was already reset at the top, and without keys ComputeValue writes the empty
        // result before any decoding.
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// Turns keys k and k + 1, with their tangent modes, into a ready-to-evaluate blend. The mode of k
// shapes the start of the interval and that of k + 1 its end; smooth ends also need key k - 1 or k
// + 2 from the window.
template <class T>
void BitPackedValueTrack<T>::SetUpSegment(int32_t k) {
    // Must run first: the modes and keys below are read from the window it positions.
    mWindow.Prepare(mValueBits, k);
    // A null pointer used only to pick the KeyValue overload for T; it is not dereferenced.
    T* tag = nullptr;
    Segment& segment = mSegment;
    segment.mKey = k;
    const int32_t mode = mWindow.TangentMode(k), nextMode = mWindow.TangentMode(k + 1);
    const T p1 = KeyValue(mWindow.Key(k), tag), p2 = KeyValue(mWindow.Key(k + 1), tag);
    segment.mP1 = p1;
    segment.mP2 = p2;
    // Two knot ends would give a cubic with the chord as both tangents. For vectors that is the
    // straight line: p1 = 1 and p2 = 3 give p0 = -1 and p3 = 5, a slope of 2 at each end. The
    // plain blend replaces it.
    if (mode == eTangentKnot && nextMode == eTangentKnot) {
        segment.mKind = Segment::eLerp;
        return;
    }
    // Only the first key's mode makes an interval stepped. A stepped key at the far end falls
    // through to the last case of p3 and is treated like a knot.
    if (mode == eTangentStepped) {
        segment.mKind = Segment::eStepped;
        return;
    }
    // A flat end gets a zero tangent, a smooth end the neighbouring key, a knot end the chord.
    const T p0 = mode == eTangentFlat ? p2 : mode == eTangentSmooth ? KeyValue(mWindow.Key(k - 1), tag) : Reflect(p2, p1);
    // A Catmull-Rom end tangent is half the difference of the keys on either side, so p3 = p1
    // makes it zero at p2, just as p0 = p2 does at p1.
    const T p3 = nextMode == eTangentFlat     ? p1
                 : nextMode == eTangentSmooth ? KeyValue(mWindow.Key(k + 2), tag)
                                              : Reflect(p1, p2);
    segment.mKind = Segment::eCubic;
    segment.mSpline.Set(p0, p1, p2, p3);
}

// Finds the interval, refreshes the segment if needed and blends. Times within one interval reuse
// the stored segment and change only the fraction.
template <class T>
[[gnu::always_inline]] inline T BitPackedValueTrack<T>::Evaluate(float time) {
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t k = mTimes.FindInterval(time, mWindow.KeyCount(), t0, t1);
    // The window only moves here, so a segment of the same interval was set up from the same keys.
    if (k != mSegment.mKey) SetUpSegment(k);
    // Computed from the times FindInterval has just returned, as the segment stores values but no
    // times.
    const float u = KeyInterpolationFraction(time, t0, t1);
    switch (mSegment.mKind) {
    case Segment::eLerp:
        return Lerp(mSegment.mP1, mSegment.mP2, u);
    case Segment::eStepped:
        return mSegment.mP1;
    default:
        return SplineValue(mSegment.mSpline, u);
    }
}

// Writes the track's value at the given time into the result, with its contribution. The result
// must really be a ComputedValue of this track's T, since the cast is unchecked.
template <class T>
void BitPackedValueTrack<T>::ComputeValue(void* result, PlaybackController*, float time, const float* contribution) {
    ComputedValue<T>& out = *static_cast<ComputedValue<T>*>(result);
    // Done before the additive flag is looked at, because mFlags is read again below for both the
    // empty and the normal result.
    if (mFlags & eValueNeedsSort) ResolveIfDirty(this);
    // Evaluate needs an interval to work in, so a track without keys, including one that failed to
    // load, leaves here.
    if (mWindow.KeyCount() == 0) {
        WriteEmpty(out, (mFlags & eValueAdditive) != 0);
        return;
    }
    const T value = Evaluate(time);
    WriteComputedValue(out, value, mFlags, ReadContribution(contribution));
}

// The header declares these instantiations extern and the member bodies exist only in this file,
// so a further value type needs its own line here to link.
template class BitPackedValueTrack<Vector3>;
template class BitPackedValueTrack<Quaternion>;
template class BitPackedValueTrack<Transform>;

// The shared base leaves this to the concrete classes; TrackName calls it virtually, which puts
// the concrete type's name into load errors.
MetaClassDescription* CompressedVector3Keys2::GetTypeDescription() const {
    return TypeDescriptionOf<CompressedVector3Keys2>();
}
MetaClassDescription* CompressedQuaternionKeys2::GetTypeDescription() const {
    return TypeDescriptionOf<CompressedQuaternionKeys2>();
}
MetaClassDescription* CompressedTransformKeys::GetTypeDescription() const {
    return TypeDescriptionOf<CompressedTransformKeys>();
}

// One member, the base part; the tracks read their blocks through their own Serialize.
void MetaTypeSetUp<CompressedVector3Keys2>::Describe(MetaTypeBuilder<CompressedVector3Keys2>& b) {
    // The lifetime entries are tied to the concrete class, so objects made through the description
    // have the right type and overrides.
    b.Lifetime(&kAnimationValueLifetime<CompressedVector3Keys2>);
    b.Base<AnimationValueInterfaceBase>();
}
void MetaTypeSetUp<CompressedQuaternionKeys2>::Describe(MetaTypeBuilder<CompressedQuaternionKeys2>& b) {
    b.Lifetime(&kAnimationValueLifetime<CompressedQuaternionKeys2>);
    b.Base<AnimationValueInterfaceBase>();
}
void MetaTypeSetUp<CompressedTransformKeys>::Describe(MetaTypeBuilder<CompressedTransformKeys>& b) {
    b.Lifetime(&kAnimationValueLifetime<CompressedTransformKeys>);
    b.Base<AnimationValueInterfaceBase>();
}
