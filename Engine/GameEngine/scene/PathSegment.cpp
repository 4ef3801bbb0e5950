/*
 * Provides the pieces a walk path is built from, a straight line and a cubic curve, both addressed
 * by distance travelled rather than by curve parameter. The line recomputes its length as soon as
 * an endpoint is set. The curve only marks itself dirty, and the next query for length, position,
 * closest point or ray hit rebuilds its coefficients and a table from distance to parameter. Only
 * the defining points and directions and the node ids are streamed, so both kinds derive the rest
 * again after loading.
 */
#include "GameEngine/scene/PathSegment.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// A NaN fails both comparisons and passes through, so callers must replace it first.
float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

} // namespace

// ---- PathBase -------------------------------------------------------------------------------------------

bool PathBase::IntersectRay(const Vector3& origin, const Vector3& direction, float& distance, Vector3& point) {
    const Vector3 far = origin + direction * 1000.0f;
    Vector3 onPath;
    Vector3 onRay;
    ClosestPointsOnSegments(GetStart(), GetEnd(), origin, far, onPath, &onRay);
    const float gap = (onPath - onRay).Length();
    if (!(gap < 0.1f)) return false;
    distance = gap;
    point = onPath;
    return true;
}

// The pointer must address a PathBase, since it is cast straight from void. Object and type are
// replaced as a pair, so that later work uses the real class with its matching address. A null
// object leaves the given type as it is.
MetaClassDescription* PathBase::CastToConcrete(void** object, MetaClassDescription** type) {
    if (!object || !*object) return type ? *type : nullptr;
    auto* segment = static_cast<PathBase*>(*object);
    MetaClassDescription* concrete = segment->GetTypeDescription();
    *object = segment->GetObjectPtr();
    if (type) *type = concrete;
    return concrete;
}

// ---- PathSegment ----------------------------------------------------------------------------------------

Vector3 PathSegment::GetPositionAtDistance(float distance) {
    float u = distance / mLength;
    // A zero length gives 0/0 for the start and infinity past it.
    if (!(u >= 0.0f)) u = 0.0f;
    if (u > 1.0f) u = 1.0f;
    return mStart + (mEnd - mStart) * u;
}

// Code that writes mStart or mEnd directly must call Update itself, or mLength goes stale.
void PathSegment::SetStart(const Vector3& start) {
    mStart = start;
    Update();
}

void PathSegment::SetEnd(const Vector3& end) {
    mEnd = end;
    Update();
}

// A segment ends facing the way the next one starts, so headings agree at the joint. The last
// segment uses its own start direction.
Vector3 PathSegment::GetEndDirection() {
    PathBase* next = mpNext;
    return next ? next->GetStartDirection() : GetStartDirection();
}

// On a straight piece the distance from the start is also the distance along it. From the origin
// to (10,0,0), a query at (3,4,0) gives the point (3,0,0), 4 away and 3 along.
Vector3 PathSegment::FindClosestPoint(const Vector3& query, float& distanceToQuery, float& distanceAlong) {
    Vector3 c;
    ClosestPointOnSegment(c, mStart, mEnd, query);
    distanceToQuery = (c - query).Length();
    distanceAlong = (c - mStart).Length();
    return c;
}

void PathSegment::Update() { mLength = (mEnd - mStart).Length(); }

MetaClassDescription* PathSegment::GetTypeDescription() const { return TypeDescriptionOf<PathSegment>(); }

PathBase* PathSegment::Clone() const { return EngineNew<PathSegment>(*this); }

int32_t PathSegment::Serialize(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    // The length is not a described member, so it is worked out again after reading; writing
    // changes nothing.
    if (stream->mMode == eMetaStream_Read) static_cast<PathSegment*>(object)->Update();
    return result;
}

// ---- HermiteCurvePathSegment ----------------------------------------------------------------------------

float HermiteCurvePathSegment::GetLength() {
    if (mbDirty) Update();
    return mLength;
}

// Only marks the curve, so setting both ends and both directions costs a single rebuild at the
// next query.
void HermiteCurvePathSegment::SetStart(const Vector3& start) {
    mStart = start;
    mbDirty = true;
}

void HermiteCurvePathSegment::SetEnd(const Vector3& end) {
    mEnd = end;
    mbDirty = true;
}

void HermiteCurvePathSegment::SetStartDirection(const Vector3& direction) {
    mStartDir = direction;
    mbDirty = true;
}

void HermiteCurvePathSegment::SetEndDirection(const Vector3& direction) {
    mEndDir = direction;
    mbDirty = true;
}

// Does not check mbDirty, so callers must have run Update first. It is used while the table is
// being built, when the coefficients are already new.
Vector3 HermiteCurvePathSegment::Evaluate(float t) const {
    t = Clamp01(t);
    return ((mCoefficients[0] * t + mCoefficients[1]) * t + mCoefficients[2]) * t + mCoefficients[3];
}

void HermiteCurvePathSegment::Update() {
    if (!mbDirty) return;
    mbDirty = false;
    const Vector3& p0 = mStart;
    const Vector3& p1 = mEnd;
    const Vector3& t0 = mStartDir;
    const Vector3& t1 = mEndDir;
    // These are the cubic Hermite coefficients, highest power first. At t = 0 only the last
    // remains, which is the start; at t = 1 the four add up to the end point.
    mCoefficients[0] = p0 * 2.0f - p1 * 2.0f + t0 + t1;
    mCoefficients[1] = p0 * -3.0f + p1 * 3.0f - t0 * 2.0f - t1;
    mCoefficients[2] = t0;
    mCoefficients[3] = p0;
    mDistanceToParameter.mSamples.Clear();
    // Each leaf records only its far end, so the start of the curve needs this sample of its own.
    AddDistanceSample(0.0f, 0.0f);
    mLength = BuildDistanceTable(0.0f, 1.0f, 0, 0.0f);
    DCArray<KeyframedSample<float>>& samples = mDistanceToParameter.mSamples;
    // Pieces of zero length share one distance. A stable sort keeps those samples in the order
    // they were added, which is rising parameter.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const KeyframedSample<float>& a, const KeyframedSample<float>& b) { return a.mTime < b.mTime; });
    mDistanceToParameter.RecomputeSamples();
}

void HermiteCurvePathSegment::AddDistanceSample(float distance, float parameter) {
    KeyframedSample<float> sample;
    sample.mTime = distance;
    sample.mValue = parameter;
    sample.mTangentMode = eTangentKnot;
    // Out of memory leaves a coarser table: the curve is then measured by fewer pieces.
    mDistanceToParameter.mSamples.Push(sample);
}

// Returns the measured length from a to b, where covered is the length before a. The left half
// must be done first, because its length is part of the right half's starting distance.
float HermiteCurvePathSegment::BuildDistanceTable(float a, float b, int depth, float covered) {
    const float m = (a + b) / 2.0f;
    auto split = [&]() {
        const float left = BuildDistanceTable(a, m, depth + 1, covered);
        return left + BuildDistanceTable(m, b, depth + 1, covered + left);
    };
    // The first five levels always split, giving at least 32 pieces. Without that, an S-shaped
    // curve whose midpoint lies on its chord would pass as straight.
    if (depth < 5) return split();
    const Vector3 pa = Evaluate(a);
    const Vector3 pb = Evaluate(b);
    const float chord = (pb - pa).Length();
    // A zero chord with no deviation gives 0/0, which is not above the bound: such a piece is a leaf.
    if (depth < 25 && (Evaluate(m) - (pa + pb) / 2.0f).Length() / chord > 0.005f) return split();
    // With 3 units covered, a chord of 0.5 and b at 0.25, the table gains distance 3.5 for
    // parameter 0.25.
    AddDistanceSample(covered + chord, b);
    return chord;
}

Vector3 HermiteCurvePathSegment::GetPositionAtDistance(float distance) {
    if (mbDirty) Update();
    const DCArray<KeyframedSample<float>>& samples = mDistanceToParameter.mSamples;
    float t = samples.GetSize() > 0 ? KeyframedInterpolate(samples.GetData(), samples.GetSize(), distance) : 0.0f;
    // Only a NaN differs from itself; it is sent to the end of the curve. An empty table gives the
    // start instead.
    if (t != t) t = 1.0f;
    return Evaluate(t);
}

// Searches the chords between neighbouring table samples, so the result lies on the measured
// polyline and is as close to the true curve as the table is fine.
Vector3 HermiteCurvePathSegment::FindClosestPoint(const Vector3& query, float& distanceToQuery,
                                                  float& distanceAlong) {
    if (mbDirty) Update();
    distanceToQuery = 1000000.0f;
    Vector3 result;
    const DCArray<KeyframedSample<float>>& samples = mDistanceToParameter.mSamples;
    for (int32_t i = 0; i + 1 < samples.GetSize(); ++i) {
        const KeyframedSample<float>& s0 = samples[i];
        const KeyframedSample<float>& s1 = samples[i + 1];
        const Vector3 a = Evaluate(s0.mValue);
        const Vector3 b = Evaluate(s1.mValue);
        Vector3 c;
        ClosestPointOnSegment(c, a, b, query);
        const float d = (query - c).Length();
        // The strict comparison keeps the earlier piece when two are equally near, as at a shared
        // end.
        if (distanceToQuery > d) {
            result = c;
            distanceToQuery = d;
            // The sample's time is the distance at which the piece starts: 0.2 into a piece
            // starting at 3 gives 3.2.
            distanceAlong = (c - a).Length() + s0.mTime;
        }
    }
    return result;
}

bool HermiteCurvePathSegment::IntersectRay(const Vector3& origin, const Vector3& direction, float& distance,
                                           Vector3& point) {
    if (mbDirty) Update();
    // Equal start and end directions make the curve count as straight, and the base class test
    // against the chord is used. Otherwise the ray is met with the plane through the start, the
    // end and the point halfway along.
    if ((GetStartDirection() - GetEndDirection()).LengthSquared() < 1e-12f)
        return PathBase::IntersectRay(origin, direction, distance, point);
    const Vector3 a = GetStart();
    const Vector3 b = GetEnd();
    const Vector3 mid = GetPositionAtDistance(mLength * 0.5f);
    const Vector3 n = Cross(b - a, mid - a).Normalized();
    const float offset = -Dot(n, a);
    const float along = Dot(n, direction);
    // The ray runs parallel to the plane; the division below would have a zero divisor.
    if (along == 0.0f) return false;
    // With the plane y = 0, an origin at height 5 and a direction straight down, the quotient is
    // -5, so the hit lies 5 units along the ray.
    const Vector3 hit = origin - direction * ((Dot(n, origin) + offset) / along);
    float gap = 0.0f;
    float distanceAlong = 0.0f;
    // The hit is anywhere on the plane, so it counts only when the curve itself passes within 0.1
    // of it.
    const Vector3 c = FindClosestPoint(hit, gap, distanceAlong);
    if (!(gap < 0.1f)) return false;
    distance = gap;
    point = c;
    return true;
}

// The distance table is copied too and may run out of memory; null tells the caller so instead of
// an exception.
PathBase* HermiteCurvePathSegment::Clone() const {
    try {
        return EngineNew<HermiteCurvePathSegment>(*this);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

MetaClassDescription* HermiteCurvePathSegment::GetTypeDescription() const {
    return TypeDescriptionOf<HermiteCurvePathSegment>();
}

int32_t HermiteCurvePathSegment::Serialize(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    // Set after writing as well as reading. After a read it is essential, since the coefficients,
    // table and length still belong to the old points; after a write it costs one needless rebuild
    // at most.
    static_cast<HermiteCurvePathSegment*>(object)->mbDirty = true;
    return result;
}

// ---- Descriptions ---------------------------------------------------------------------------------------

void MetaTypeSetUp<PathBase>::Describe(MetaTypeBuilder<PathBase>& b) {
    b.AddFlags(0x100000);
    // Registers CastToConcrete, through which a pointer to the base is resolved to the segment's
    // real class.
    b.Lifetime(&MetaLifetimeWithCast<PathBase, &PathBase::CastToConcrete>::kTable);
}

void MetaTypeSetUp<PathSegment>::Describe(MetaTypeBuilder<PathSegment>& b) {
    b.Lifetime(&MetaLifetimeWithCast<PathSegment, &PathBase::CastToConcrete>::kTable);
    b.Base<PathBase>();
    b.Member("mStart", &PathSegment::mStart);
    b.Member("mEnd", &PathSegment::mEnd);
    b.Member("mStartNodeId", &PathSegment::mStartNodeId);
    b.Member("mEndNodeId", &PathSegment::mEndNodeId);
    // Serialize wraps the default member streaming, because mLength is not in this list and has to
    // follow the loaded ends.
    b.Operation(MetaOperation_StreamMembers, &PathSegment::Serialize);
}

// The two ends and two directions define the curve completely. A new member that affects its shape
// has to be listed here as well, or it is lost when the segment is streamed.
void MetaTypeSetUp<HermiteCurvePathSegment>::Describe(MetaTypeBuilder<HermiteCurvePathSegment>& b) {
    b.Lifetime(&MetaLifetimeWithCast<HermiteCurvePathSegment, &PathBase::CastToConcrete>::kTable);
    b.Base<PathBase>();
    b.Member("mStart", &HermiteCurvePathSegment::mStart);
    b.Member("mEnd", &HermiteCurvePathSegment::mEnd);
    b.Member("mStartDir", &HermiteCurvePathSegment::mStartDir);
    b.Member("mEndDir", &HermiteCurvePathSegment::mEndDir);
    b.Member("mStartNodeId", &HermiteCurvePathSegment::mStartNodeId);
    b.Member("mEndNodeId", &HermiteCurvePathSegment::mEndNodeId);
    b.Operation(MetaOperation_StreamMembers, &HermiteCurvePathSegment::Serialize);
}
