#pragma once

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/CatmullRom.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/ScriptEnum.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/render/RxVertexSampleData.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundEventName.h"

#include <cmath>
#include <cstdint>

// How each value type moves between keys. Keyframe tracks (KeyframedValue<T>) and compressed tracks
// (CompressedKeys<T>) run the same span logic and call these per-type operations:
//   Lerp(a, b, u)         the straight blend of two key values (u not clamped);
//   Reflect(a, b)         a reflected through b: the implied neighbour of a knot or undecided tangent;
//   Spline(p0..p3, u)     the curve from p1 (u = 0) to p2 (u = 1) through four control values; key times
//                         ride along for the numeric curves and are not read;
//   Empty()               what a track without keys answers.
// Numbers blend; names, texts, sounds and resources choose one of the keys, so their tracks switch from one
// value to the next. Whether an additive result is scaled is the result rule's business (AnimatedValueInterface.h).
template <class T>
struct KeyframedInterpolation {
    static constexpr bool kEvaluates = false;
};

namespace ValueInterpolationDetail {

// The curve parameter as every spline takes it: 0 for u <= 0, 1 for u > 1 or not a number.
inline float ClampSplineParam(float u) {
    if (u <= 0.0f) return 0.0f;
    if (!(u <= 1.0f)) return 1.0f;
    return u;
}

// Truncation toward zero that saturates at the int range and maps NaN to 0.
inline int32_t TruncToInt(float value) {
    if (value != value) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// 32-bit two's-complement sums and differences (key values come from files; they may overflow).
inline int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }

// The Catmull-Rom coefficients in single precision, highest power first.
inline void CatmullRomCoefficients(float p0, float p1, float p2, float p3, float c[4]) {
    c[0] = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    c[1] = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    c[2] = -0.5f * p0 + 0.5f * p2;
    c[3] = p1;
}

inline float Horner(const float c[4], float u) { return ((c[0] * u + c[1]) * u + c[2]) * u + c[3]; }

inline float Curve(float p0, float p1, float p2, float p3, float u) {
    return CatmullRomEval(p0, 0.0f, p1, 0.0f, p2, 0.0f, p3, 0.0f, u);
}

// The choosing types: a before the middle of the span, b from it on.
template <class T>
const T& SwitchAtHalf(const T& a, const T& b, float u) {
    return u < 0.5f ? a : b;
}

} // namespace ValueInterpolationDetail

// The shared empty answer: T's empty value in the slot the flags choose, with contribution 0 (an additive
// rotation then comes out as the identity, turned from it by nothing).
template <class T>
void WriteEmptyComputedValue(ComputedValue<T>& result, uint32_t flags) {
    WriteComputedValue(result, KeyframedInterpolation<T>::Empty(), flags, 0.0f);
}

// ---- Numbers ------------------------------------------------------------------------------------------------

template <>
struct KeyframedInterpolation<float> {
    static constexpr bool kEvaluates = true;
    static float Lerp(const float& a, const float& b, float u) { return a + u * (b - a); }
    static float Reflect(const float& a, const float& b) { return 2.0f * b - a; }
    static float Spline(const float& p0, float t0, const float& p1, float t1, const float& p2, float t2,
                        const float& p3, float t3, float u) {
        return CatmullRomEval(p0, t0, p1, t1, p2, t2, p3, t3, u);
    }
    static float Empty() { return 0.0f; }
};

// Differences in 32-bit integers, products in float, truncated toward zero.
template <>
struct KeyframedInterpolation<int> {
    static constexpr bool kEvaluates = true;
    static int Lerp(const int& a, const int& b, float u) {
        using namespace ValueInterpolationDetail;
        return WrapAdd(a, TruncToInt(float(WrapSub(b, a)) * u));
    }
    static int Reflect(const int& a, const int& b) {
        using namespace ValueInterpolationDetail;
        return WrapSub(WrapAdd(b, b), a);
    }
    // Coefficients truncated to integers before the cubic is evaluated: a curve of whole steps.
    static int Spline(const int& p0, float, const int& p1, float, const int& p2, float, const int& p3, float,
                      float u) {
        using namespace ValueInterpolationDetail;
        float c[4];
        CatmullRomCoefficients(float(p0), float(p1), float(p2), float(p3), c);
        for (float& coefficient : c) coefficient = float(TruncToInt(coefficient));
        return TruncToInt(Horner(c, ClampSplineParam(u)));
    }
    static int Empty() { return 0; }
};

// Keys switch at the middle of a span; a curve is true once any of its coefficients is.
template <>
struct KeyframedInterpolation<bool> {
    static constexpr bool kEvaluates = true;
    static bool Lerp(const bool& a, const bool& b, float u) { return ValueInterpolationDetail::SwitchAtHalf(a, b, u); }
    static bool Reflect(const bool&, const bool& b) { return b; }
    static bool Spline(const bool& p0, float, const bool& p1, float, const bool& p2, float, const bool& p3, float,
                       float u) {
        using namespace ValueInterpolationDetail;
        float c[4];
        CatmullRomCoefficients(p0 ? 1.0f : 0.0f, p1 ? 1.0f : 0.0f, p2 ? 1.0f : 0.0f, p3 ? 1.0f : 0.0f, c);
        for (float& coefficient : c) coefficient = coefficient != 0.0f ? 1.0f : 0.0f;
        return Horner(c, ClampSplineParam(u)) != 0.0f;
    }
    static bool Empty() { return false; }
};

template <>
struct KeyframedInterpolation<Vector3> {
    static constexpr bool kEvaluates = true;
    static Vector3 Lerp(const Vector3& a, const Vector3& b, float u) {
        return Vector3(a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z));
    }
    static Vector3 Reflect(const Vector3& a, const Vector3& b) {
        return Vector3(a.x + 2.0f * (b.x - a.x), a.y + 2.0f * (b.y - a.y), a.z + 2.0f * (b.z - a.z));
    }
    static Vector3 Spline(const Vector3& p0, float, const Vector3& p1, float, const Vector3& p2, float,
                          const Vector3& p3, float, float u) {
        return Vector3CatmullRom(p0, p1, p2, p3).Evaluate(u);
    }
    static Vector3 Empty() { return Vector3(0.0f, 0.0f, 0.0f); }
};

// All four channels, alpha included.
template <>
struct KeyframedInterpolation<Color> {
    static constexpr bool kEvaluates = true;
    static Color Lerp(const Color& a, const Color& b, float u) {
        return Color(a.r + u * (b.r - a.r), a.g + u * (b.g - a.g), a.b + u * (b.b - a.b), a.a + u * (b.a - a.a));
    }
    static Color Reflect(const Color& a, const Color& b) {
        return Color(a.r + 2.0f * (b.r - a.r), a.g + 2.0f * (b.g - a.g), a.b + 2.0f * (b.b - a.b),
                     a.a + 2.0f * (b.a - a.a));
    }
    static Color Spline(const Color& p0, float, const Color& p1, float, const Color& p2, float, const Color& p3,
                        float, float u) {
        using ValueInterpolationDetail::Curve;
        return Color(Curve(p0.r, p1.r, p2.r, p3.r, u), Curve(p0.g, p1.g, p2.g, p3.g, u),
                     Curve(p0.b, p1.b, p2.b, p3.b, u), Curve(p0.a, p1.a, p2.a, p3.a, u));
    }
    static Color Empty() { return Color(0.0f, 0.0f, 0.0f, 0.0f); }
};

// Per component; the angles are not wrapped.
template <>
struct KeyframedInterpolation<Polar> {
    static constexpr bool kEvaluates = true;
    static Polar Lerp(const Polar& a, const Polar& b, float u) {
        return Polar(a.mR + u * (b.mR - a.mR), a.mTheta + u * (b.mTheta - a.mTheta), a.mPhi + u * (b.mPhi - a.mPhi));
    }
    static Polar Reflect(const Polar& a, const Polar& b) {
        return Polar(a.mR + 2.0f * (b.mR - a.mR), a.mTheta + 2.0f * (b.mTheta - a.mTheta),
                     a.mPhi + 2.0f * (b.mPhi - a.mPhi));
    }
    static Polar Spline(const Polar& p0, float, const Polar& p1, float, const Polar& p2, float, const Polar& p3,
                        float, float u) {
        using ValueInterpolationDetail::Curve;
        return Polar(Curve(p0.mR, p1.mR, p2.mR, p3.mR, u), Curve(p0.mTheta, p1.mTheta, p2.mTheta, p3.mTheta, u),
                     Curve(p0.mPhi, p1.mPhi, p2.mPhi, p3.mPhi, u));
    }
    static Polar Empty() { return Polar(0.0f, 0.0f, 0.0f); }
};

// ---- Rotations and transforms -----------------------------------------------------------------------------

template <>
struct KeyframedInterpolation<Quaternion> {
    static constexpr bool kEvaluates = true;
    // Along the shorter arc, not renormalised.
    static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float u) {
        Quaternion out;
        return a.Slerp(b, u, out);
    }
    // One arc beyond B.
    static Quaternion Reflect(const Quaternion& a, const Quaternion& b) { return Lerp(a, b, 2.0f); }
    static Quaternion Spline(const Quaternion& p0, float, const Quaternion& p1, float, const Quaternion& p2, float,
                             const Quaternion& p3, float, float u) {
        QuaternionCatmullRom segment;
        segment.Set(p0, p1, p2, p3);
        return segment.Evaluate(u).Normalize();
    }
    static Quaternion Empty() { return Quaternion(0.0f, 0.0f, 0.0f, 0.0f); }
};

template <>
struct KeyframedInterpolation<Transform> {
    static constexpr bool kEvaluates = true;
    static Transform Lerp(const Transform& a, const Transform& b, float u) {
        return Transform(KeyframedInterpolation<Quaternion>::Lerp(a.mRot, b.mRot, u),
                         a.mTrans + (b.mTrans - a.mTrans) * u);
    }
    static Transform Reflect(const Transform& a, const Transform& b) {
        return Transform(KeyframedInterpolation<Quaternion>::Reflect(a.mRot, b.mRot), b.mTrans * 2.0f - a.mTrans);
    }
    static Transform Spline(const Transform& p0, float t0, const Transform& p1, float t1, const Transform& p2,
                            float t2, const Transform& p3, float t3, float u) {
        Transform result;
        TransformCatmullRomEval(result, p0, t0, p1, t1, p2, t2, p3, t3, u);
        result.mRot.Normalize();
        return result;
    }
    static Transform Empty() { return Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)); }
};

// ---- Values that switch between keys ----------------------------------------------------------------------

// A curve keeps the control value before the span: the key before the lower key of a smooth tangent, the
// upper key of a flat one.
template <>
struct KeyframedInterpolation<Symbol> {
    static constexpr bool kEvaluates = true;
    static Symbol Lerp(const Symbol& a, const Symbol& b, float u) { return ValueInterpolationDetail::SwitchAtHalf(a, b, u); }
    static Symbol Reflect(const Symbol&, const Symbol& b) { return b; }
    static Symbol Spline(const Symbol& p0, float, const Symbol&, float, const Symbol&, float, const Symbol&, float,
                         float) {
        return p0;
    }
    static Symbol Empty() { return Symbol(); }
};

// As names; a result keeps the track's own name kind.
template <int N>
struct KeyframedInterpolation<SoundEventName<N>> {
    using Name = SoundEventName<N>;
    static constexpr bool kEvaluates = true;
    static Name Lerp(const Name& a, const Name& b, float u) { return ValueInterpolationDetail::SwitchAtHalf(a, b, u); }
    static Name Reflect(const Name&, const Name& b) { return b; }
    static Name Spline(const Name& p0, float, const Name&, float, const Name&, float, const Name&, float, float) {
        return p0;
    }
    static Name Empty() { return Name(); }
};

// Lower key before the middle of the span, upper key from it on, whatever the tangents.
template <>
struct KeyframedInterpolation<AnimOrChore> {
    static constexpr bool kEvaluates = true;
    static AnimOrChore Lerp(const AnimOrChore& a, const AnimOrChore& b, float u) {
        return ValueInterpolationDetail::SwitchAtHalf(a, b, u);
    }
    static AnimOrChore Reflect(const AnimOrChore&, const AnimOrChore& b) { return b; }
    static AnimOrChore Spline(const AnimOrChore&, float, const AnimOrChore& p1, float, const AnimOrChore& p2, float,
                              const AnimOrChore&, float, float u) {
        return ValueInterpolationDetail::SwitchAtHalf(p1, p2, u);
    }
    static AnimOrChore Empty() { return AnimOrChore(); }
};

// A lip-sync key holds through a straight span; a curved span answers the default key.
template <>
struct KeyframedInterpolation<PhonemeKey> {
    static constexpr bool kEvaluates = true;
    static PhonemeKey Lerp(const PhonemeKey& a, const PhonemeKey&, float) { return a; }
    static PhonemeKey Reflect(const PhonemeKey& a, const PhonemeKey&) { return a; }
    static PhonemeKey Spline(const PhonemeKey&, float, const PhonemeKey&, float, const PhonemeKey&, float,
                             const PhonemeKey&, float, float) {
        return PhonemeKey::DefaultKey();
    }
    static PhonemeKey Empty() { return PhonemeKey::DefaultKey(); }
};

// A resource track takes the upper key as soon as a span begins (a resource is wanted before it shows).
template <class R>
struct KeyframedInterpolation<Handle<R>> {
    static constexpr bool kEvaluates = true;
    static Handle<R> Lerp(const Handle<R>&, const Handle<R>& b, float) { return b; }
    static Handle<R> Reflect(const Handle<R>&, const Handle<R>& b) { return b; }
    static Handle<R> Spline(const Handle<R>&, float, const Handle<R>&, float, const Handle<R>&, float,
                            const Handle<R>& p3, float, float) {
        return p3;
    }
    static Handle<R> Empty() { return Handle<R>(); }
};

// Texts switch at the middle of every interpolated span; the outer control values are not used.
template <>
struct KeyframedInterpolation<String> {
    static constexpr bool kEvaluates = true;
    static String Lerp(const String& a, const String& b, float u) { return u >= 0.5f ? b : a; }
    static String Reflect(const String&, const String& b) { return b; }
    static String Spline(const String&, float, const String& p1, float, const String& p2, float, const String&,
                         float, float u) {
        return u >= 0.5f ? p2 : p1;
    }
    static String Empty() { return String(); }
};

template <>
struct KeyframedInterpolation<ScriptEnum> {
    static constexpr bool kEvaluates = true;
    static ScriptEnum Lerp(const ScriptEnum& a, const ScriptEnum& b, float u) { return u >= 0.5f ? b : a; }
    static ScriptEnum Reflect(const ScriptEnum&, const ScriptEnum& b) { return b; }
    static ScriptEnum Spline(const ScriptEnum&, float, const ScriptEnum& p1, float, const ScriptEnum& p2, float,
                             const ScriptEnum&, float, float u) {
        return u >= 0.5f ? p2 : p1;
    }
    static ScriptEnum Empty() { return ScriptEnum(); }
};

// ---- Vertex sets --------------------------------------------------------------------------------------------

// The blends of shared vertex-sample blocks (VertexSetBlend.cpp). Keys' blocks are never written: a blend
// answers a block of its own, or a key's block shared when no blend was needed.
namespace VertexSetBlend {
// a moved toward b by t, element by element: the result grows to b's count (new elements start at zero);
// elements past b's count keep a's values. No block in b counts as an empty one. When t > 0.999999 and a
// has no block, b's block itself.
Ptr<RxVertexSampleDataBase> Lerp(const Ptr<RxVertexSampleDataBase>& a, const Ptr<RxVertexSampleDataBase>& b, float t);
// Per element the uniform Catmull-Rom curve of the four blocks when all four are there with the same count
// and layout; otherwise the blend from p1 to p2. The result is always a private block; normals (each
// element's first three floats) are scaled back to unit length.
Ptr<RxVertexSampleDataBase> Spline(const Ptr<RxVertexSampleDataBase>& p0, const Ptr<RxVertexSampleDataBase>& p1,
                                   const Ptr<RxVertexSampleDataBase>& p2, const Ptr<RxVertexSampleDataBase>& p3,
                                   float u, bool normals);
} // namespace VertexSetBlend

template <class Data, class Allocator>
struct KeyframedInterpolation<RxVertexBufferSample<Data, Allocator>> {
    using Sample = RxVertexBufferSample<Data, Allocator>;
    static constexpr bool kEvaluates = true;
    static Sample Lerp(const Sample& a, const Sample& b, float u) {
        Sample out;
        out.mpData = VertexSetBlend::Lerp(a.mpData, b.mpData, u);
        return out;
    }
    static Sample Reflect(const Sample& a, const Sample& b) { return Lerp(a, b, 2.0f); }
    static Sample Spline(const Sample& p0, float, const Sample& p1, float, const Sample& p2, float, const Sample& p3,
                         float, float u) {
        Sample out;
        out.mpData = VertexSetBlend::Spline(p0.mpData, p1.mpData, p2.mpData, p3.mpData, u,
                                            std::is_same_v<Data, RxNormalSampleData>);
        return out;
    }
    static Sample Empty() { return Sample(); }
};
