#include "GameEngine/render/ShadowCulling.h"

#include "GameEngine/core/JobGroup.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/scene/Camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace ShadowHexahedron;

namespace {

Vector3 SafeNormalizeCull(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared < 1e-20f ? v : v / std::sqrt(lengthSquared);
}

void GrowCullBox(Vector3& lo, Vector3& hi, const Vector3& p) {
    lo = Min(lo, p);
    hi = Max(hi, p);
}

// The clipper's working set: points and edges (pairs of point indices), bounded.
struct ShadowClipSet {
    Vector3 mPoints[kMaxPoints];
    int32_t mEdges[kMaxEdges][2];
    int32_t mPointCount = 0;
    int32_t mEdgeCount = 0;

    bool AddPoint(const Vector3& p, int32_t& index) {
        if (mPointCount == kMaxPoints) return false;
        index = mPointCount;
        mPoints[mPointCount++] = p;
        return true;
    }
    bool AddEdge(int32_t a, int32_t b) {
        if (mEdgeCount == kMaxEdges) return false;
        mEdges[mEdgeCount][0] = a;
        mEdges[mEdgeCount][1] = b;
        ++mEdgeCount;
        return true;
    }
};

// Closes the cut made by one plane: links the new points (all on the plane) into one cycle around the cut's
// outline. The cut of a convex solid is a convex polygon, so walking its points in the order of their angle
// about their mean, seen along the plane's normal, follows its outline. (Walking them along one axis, below a
// line through the first and back above it, crosses the outline for many cuts: a later plane then misses the
// outline's true edges and the bounds lose part of the solid.)
bool LinkCapEdges(ShadowClipSet& set, int32_t firstNew, const Vector3& normal) {
    const int32_t count = set.mPointCount - firstNew;
    if (count < 2) return true;
    if (count == 2) return set.AddEdge(firstNew, firstNew + 1);
    Vector3 mean;
    for (int32_t i = firstNew; i < set.mPointCount; ++i) mean += set.mPoints[i];
    mean = mean / float(count);
    // Two axes across the plane, from the world axis least along the normal.
    const Vector3 n(std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z));
    const Vector3 axis = n.x <= n.y && n.x <= n.z ? Vector3(1, 0, 0) : (n.y <= n.z ? Vector3(0, 1, 0) : Vector3(0, 0, 1));
    const Vector3 across = SafeNormalizeCull(Cross(normal, axis));
    const Vector3 up = Cross(normal, across);
    int32_t order[kMaxPoints];
    float angle[kMaxPoints];
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 offset = set.mPoints[firstNew + i] - mean;
        order[i] = i;
        angle[i] = std::atan2(Dot(offset, up), Dot(offset, across));
    }
    // A cut crosses few edges: an insertion sort beats the general one.
    for (int32_t i = 1; i < count; ++i) {
        const int32_t index = order[i];
        int32_t j = i - 1;
        for (; j >= 0 && angle[order[j]] > angle[index]; --j) order[j + 1] = order[j];
        order[j + 1] = index;
    }
    for (int32_t k = 0; k < count; ++k)
        if (!set.AddEdge(firstNew + order[k], firstNew + order[(k + 1) % count])) return false;
    return true;
}

// One plane's cut of `in` into `out`: -1 nothing left, 0 out of working storage, 1 done, 2 nothing cut (out
// untouched).
int32_t CutShadowClipSet(const ShadowClipSet& in, ShadowClipSet& out, const ShadowGridPlane& plane, bool closeCut) {
    float distance[kMaxPoints];
    int32_t remap[kMaxPoints];
    int32_t kept = 0;
    for (int32_t i = 0; i < in.mPointCount; ++i) {
        distance[i] = plane.Distance(in.mPoints[i]);
        if (distance[i] >= 0.0f) ++kept;
    }
    if (kept == 0) return -1;
    if (kept == in.mPointCount) return 2;
    out.mPointCount = out.mEdgeCount = 0;
    for (int32_t i = 0; i < in.mPointCount; ++i) {
        remap[i] = -1;
        if (distance[i] >= 0.0f) out.AddPoint(in.mPoints[i], remap[i]);
    }
    const int32_t firstNew = out.mPointCount;
    for (int32_t e = 0; e < in.mEdgeCount; ++e) {
        const int32_t a = in.mEdges[e][0], b = in.mEdges[e][1];
        const float da = distance[a], db = distance[b];
        const bool keepA = da >= 0.0f, keepB = db >= 0.0f;
        if (keepA && keepB) {
            if (!out.AddEdge(remap[a], remap[b])) return 0;
        } else if (keepA || keepB) {
            const Vector3& pa = in.mPoints[a];
            const Vector3 cut = pa + (in.mPoints[b] - pa) * (da / (da - db));
            int32_t index = -1;
            if (!out.AddPoint(cut, index)) return 0;
            if (!(keepA ? out.AddEdge(remap[a], index) : out.AddEdge(index, remap[b]))) return 0;
        }
    }
    // After the last plane only the points count.
    return !closeCut || LinkCapEdges(out, firstNew, plane.mNormal) ? 1 : 0;
}

} // namespace

bool ShadowVolumePlanes::Add(const Vector3& normal, float d) {
    if (mCount == kMaxPlanes) return false;
    mPlanes[mCount].mNormal = normal;
    mPlanes[mCount].mD = d;
    ++mCount;
    return true;
}

void BuildSilhouettePlanes(ShadowVolumePlanes& planes, const Vector3 corners[8], const Vector3& d, float length) {
    planes.Clear();
    uint32_t facing = 0;
    for (int32_t f = 0; f < 6; ++f) {
        const Vector3& c0 = corners[kFaces[f][0]];
        const Vector3 normal = SafeNormalizeCull(Cross(corners[kFaces[f][1]] - c0, corners[kFaces[f][3]] - c0));
        if (Dot(normal, d) > -0.000001f) facing |= 1u << uint32_t(f);
    }
    const Vector3 sweep = d * length;
    for (const auto& edge : kEdges) {
        const uint32_t mask = uint32_t(edge[2]);
        const uint32_t s = mask & facing;
        if (s == 0 || s == mask) continue;
        Vector3 a = corners[edge[0]], b = corners[edge[1]];
        if (s == (1u << uint32_t(edge[3]))) std::swap(a, b);
        const Vector3 normal = SafeNormalizeCull(Cross(b - a, sweep));
        planes.Add(normal, -Dot(normal, a));
    }
}

void BuildConePlanes(ShadowVolumePlanes& planes, const Matrix4& lightToGrid, float coneAngle) {
    planes.Clear();
    const float h = coneAngle * 0.5f;
    const Vector3 yAxis(0.0f, 1.0f, 0.0f), xAxis(-1.0f, 0.0f, 0.0f);
    const Vector3 normals[4] = {Quaternion::FromAxisAngle(yAxis, h).Rotate(Vector3(-1.0f, 0.0f, 0.0f)),
                                Quaternion::FromAxisAngle(yAxis, -h).Rotate(Vector3(1.0f, 0.0f, 0.0f)),
                                Quaternion::FromAxisAngle(xAxis, h).Rotate(Vector3(0.0f, -1.0f, 0.0f)),
                                Quaternion::FromAxisAngle(xAxis, -h).Rotate(Vector3(0.0f, 1.0f, 0.0f))};
    const Vector3 apex = lightToGrid.TransformPoint(Vector3());
    for (const Vector3& local : normals) {
        const Vector3 normal = lightToGrid.TransformDirection(local);
        planes.Add(normal, -Dot(normal, apex));
    }
}

namespace {

// The clipper with working storage of the caller's, so that a job sets it up once for all its tiles.
bool ClipHexahedronIn(ShadowClipSet (&sets)[2], const ShadowVolumePlanes& planes, Vector3& boxMin, Vector3& boxMax,
                      const Vector3 corners[8]) {
    boxMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    boxMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const int32_t planeCount = std::min(planes.mCount, ShadowVolumePlanes::kMaxPlanes);
    // Most slices lie wholly outside one plane or wholly inside all of them: no cut is needed for those. The
    // slice's box settles most planes with two products; only a plane passing near the box counts corners.
    Vector3 cellMin(FLT_MAX, FLT_MAX, FLT_MAX), cellMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int32_t i = 0; i < 8; ++i) GrowCullBox(cellMin, cellMax, corners[i]);
    const Vector3 middle = (cellMin + cellMax) * 0.5f, half = (cellMax - cellMin) * 0.5f;
    // The planes that cross the slice; one that holds all of it holds every part of it too.
    int32_t crossing[ShadowVolumePlanes::kMaxPlanes];
    int32_t crossingCount = 0;
    for (int32_t p = 0; p < planeCount; ++p) {
        const ShadowGridPlane& plane = planes.mPlanes[p];
        const Vector3& n = plane.mNormal;
        const float reach = std::fabs(n.x) * half.x + std::fabs(n.y) * half.y + std::fabs(n.z) * half.z;
        const float atMiddle = plane.Distance(middle);
        // Wide enough for the rounding of either way of measuring, so both agree.
        const float slack = 1e-5f * (std::fabs(n.x * middle.x) + std::fabs(n.y * middle.y) +
                                     std::fabs(n.z * middle.z) + std::fabs(plane.mD) + reach) + 1e-30f;
        if (atMiddle + reach < -slack) return false;
        if (atMiddle - reach > slack) continue;
        int32_t inside = 0;
        for (int32_t i = 0; i < 8; ++i) inside += plane.Distance(corners[i]) >= 0.0f ? 1 : 0;
        if (inside == 0) return false;
        if (inside < 8) crossing[crossingCount++] = p;
    }
    if (crossingCount == 0) {
        boxMin = cellMin;
        boxMax = cellMax;
        return true;
    }
    ShadowClipSet* current = &sets[0];
    ShadowClipSet* next = &sets[1];
    current->mPointCount = current->mEdgeCount = 0;
    for (int32_t i = 0; i < 8; ++i) current->mPoints[i] = corners[i];
    current->mPointCount = 8;
    for (const auto& edge : kEdges) current->AddEdge(edge[0], edge[1]);
    for (int32_t k = 0; k < crossingCount; ++k) {
        const int32_t cut = CutShadowClipSet(*current, *next, planes.mPlanes[crossing[k]], k + 1 < crossingCount);
        if (cut == 2) continue;
        if (cut < 0) return false;
        if (cut == 0) {
            // Out of working storage: the whole slice, which is never too little.
            for (int32_t i = 0; i < 8; ++i) GrowCullBox(boxMin, boxMax, corners[i]);
            return true;
        }
        std::swap(current, next);
    }
    for (int32_t i = 0; i < current->mPointCount; ++i) GrowCullBox(boxMin, boxMax, current->mPoints[i]);
    return true;
}

} // namespace

bool ClipHexahedron(const ShadowVolumePlanes& planes, Vector3& boxMin, Vector3& boxMax, const Vector3 corners[8]) {
    ShadowClipSet sets[2];
    return ClipHexahedronIn(sets, planes, boxMin, boxMax, corners);
}

namespace {

// Four float lanes for the slice bounds: a quad's four corners, or four of a box's, side by side. The
// compiler's vector extensions map them to the machine's 128-bit registers; every operation is lane-wise.
namespace ShadowSliceLanes {

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 Splat(float f) { return F4{f, f, f, f}; }
inline F4 Load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline F4 Bits(I4 v) { return __builtin_bit_cast(F4, v); }
inline I4 Mask(F4 v) { return __builtin_bit_cast(I4, v); }
// Lane-wise p < q ? p : q (and its mirror): a NaN in p gives q, so a lane made NaN drops out of a running bound.
#if defined(__SSE__)
inline F4 Lesser(F4 p, F4 q) {
    return __builtin_bit_cast(F4, _mm_min_ps(__builtin_bit_cast(__m128, p), __builtin_bit_cast(__m128, q)));
}
inline F4 Greater(F4 p, F4 q) {
    return __builtin_bit_cast(F4, _mm_max_ps(__builtin_bit_cast(__m128, p), __builtin_bit_cast(__m128, q)));
}
#else
inline F4 Lesser(F4 p, F4 q) {
    const I4 less = p < q;
    return Bits((Mask(p) & less) | (Mask(q) & ~less));
}
inline F4 Greater(F4 p, F4 q) {
    const I4 more = p > q;
    return Bits((Mask(p) & more) | (Mask(q) & ~more));
}
#endif
// The lanes whose mask is clear become NaN (all bits set).
inline F4 KeepOnly(I4 mask, F4 v) { return Bits(Mask(v) | ~mask); }
// One bit per lane whose mask is set.
inline int32_t LaneBits(I4 mask) {
#if defined(__SSE__)
    return _mm_movemask_ps(__builtin_bit_cast(__m128, mask));
#else
    return (mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8);
#endif
}
// Each quad corner's successor around its quad: lanes 1, 2, 3, 0.
inline F4 Next(F4 v) { return __builtin_shufflevector(v, v, 1, 2, 3, 0); }
inline float Least(F4 v) { return std::min(std::min(v[0], v[1]), std::min(v[2], v[3])); }
inline float Most(F4 v) { return std::max(std::max(v[0], v[1]), std::max(v[2], v[3])); }

struct Points {
    F4 x, y, z;
};

// Four corners, stored as x, y, z one after the other, regrouped into one vector per axis.
inline Points LoadQuad(const Vector3* c) {
    static_assert(sizeof(Vector3) == 3 * sizeof(float), "corners are packed floats");
    const float* f = &c[0].x;
    const F4 a = Load(f), b = Load(f + 4), e = Load(f + 8); // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
    const F4 ab = __builtin_shufflevector(a, b, 0, 3, 6, 1);  // x0 x1 x2 y0
    const F4 abz = __builtin_shufflevector(a, b, 2, 5, 4, 7); // z0 z1 y1 y2
    const F4 y = __builtin_shufflevector(ab, abz, 3, 6, 7, 7);  // y0 y1 y2 y2
    return Points{__builtin_shufflevector(ab, e, 0, 1, 2, 5), __builtin_shufflevector(y, e, 0, 1, 2, 6),
                  __builtin_shufflevector(abz, e, 0, 1, 4, 7)};
}

// Bounds of the points of a + d t in the lanes where t is not NaN.
struct Bounds {
    F4 lo[3] = {Splat(FLT_MAX), Splat(FLT_MAX), Splat(FLT_MAX)};
    F4 hi[3] = {Splat(-FLT_MAX), Splat(-FLT_MAX), Splat(-FLT_MAX)};

    void Add(const Points& a, const Points& d, F4 t) {
        const F4 p[3] = {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
        for (int32_t axis = 0; axis < 3; ++axis) {
            lo[axis] = Lesser(p[axis], lo[axis]);
            hi[axis] = Greater(p[axis], hi[axis]);
        }
    }
};

// Four edges a -> b at once, cut plane by plane to the part inside (da, db: the ends' distances to a
// plane): the kept part runs from `enter` to `leave` (fractions of the edge); `outside` marks edges with both
// ends outside some plane.
struct EdgeLanes {
    F4 enter = Splat(0.0f);
    F4 leave = Splat(1.0f);
    I4 outside = I4{0, 0, 0, 0};

    void Cut(F4 da, F4 db) {
        const I4 aOut = da < 0.0f, bOut = db < 0.0f;
        outside |= aOut & bOut;
        // Where the ends lie on both sides the divisor is not 0; the other lanes' quotients are masked off
        // (to 0 for the entry, to NaN, which leaves it alone, for the exit).
        const F4 t = da / (da - db);
        enter = Greater(Bits(Mask(t) & aOut), enter);
        leave = Lesser(KeepOnly(bOut & ~aOut, t), leave);
    }
    // The kept parts' ends into the bounds.
    void AddTo(Bounds& bounds, const Points& a, const Points& b) const {
        const I4 kept = (enter <= leave) & ~outside;
        if (LaneBits(kept) == 0) return;
        const Points d{b.x - a.x, b.y - a.y, b.z - a.z};
        bounds.Add(a, d, KeepOnly(kept, enter));
        bounds.Add(a, d, KeepOnly(kept, leave));
    }
};

} // namespace ShadowSliceLanes

// Every plane is moved out by this share of the magnitudes it is computed from: far above the few units in
// the last place that either way of finding the bounds can be off by.
constexpr float kSliceMargin = 2e-6f;

} // namespace

void ShadowCasterPrism::Init(const Vector3 corners[8], const Vector3& d, float length) {
    BuildSilhouettePlanes(mPlanes, corners, d, length);
    mDirection = d;
    mScale = 0.0f;
    for (int32_t k = 0; k < 8; ++k) {
        mCornerX[k] = corners[k].x;
        mCornerY[k] = corners[k].y;
        mCornerZ[k] = corners[k].z;
        mScale = std::max({mScale, std::fabs(corners[k].x), std::fabs(corners[k].y), std::fabs(corners[k].z)});
    }
}

namespace {

// The part of BoundSliceInPrism past its quick answers, apart so that those stay lean.
__attribute__((noinline)) bool BoundCrossedSlice(const ShadowCasterPrism& prism, const Vector3 slice[8],
                                                 const ShadowSliceLanes::Points& nearQuad,
                                                 const ShadowSliceLanes::Points& farQuad, float scale, Vector3& boxMin,
                                                 Vector3& boxMax) {
    using namespace ShadowSliceLanes;
    const float zNear = slice[0].z, zFar = slice[4].z;
    const float left = slice[4].x, right = slice[5].x, bottom = slice[4].y, top = slice[6].y;
    auto wholeSlice = [&] {
        boxMin = Vector3(Least(Lesser(nearQuad.x, farQuad.x)), Least(Lesser(nearQuad.y, farQuad.y)),
                         Least(Lesser(nearQuad.z, farQuad.z)));
        boxMax = Vector3(Most(Greater(nearQuad.x, farQuad.x)), Most(Greater(nearQuad.y, farQuad.y)),
                         Most(Greater(nearQuad.z, farQuad.z)));
        return true;
    };

    // The slice's edges cut by the planes that cross it: around the near quad, around the far quad, and near
    // to far. A plane with every corner outside leaves nothing, one with every corner inside cuts nothing.
    EdgeLanes nearEdges, farEdges, sideEdges;
    int32_t crossing = 0;
    const int32_t planeCount = std::min(prism.mPlanes.mCount, ShadowVolumePlanes::kMaxPlanes);
    for (int32_t p = 0; p < planeCount; ++p) {
        const ShadowGridPlane& plane = prism.mPlanes.mPlanes[p];
        const F4 nx = Splat(plane.mNormal.x), ny = Splat(plane.mNormal.y), nz = Splat(plane.mNormal.z);
        const F4 offset = Splat(plane.mD + kSliceMargin * (scale + std::fabs(plane.mD)));
        const F4 dn = nearQuad.x * nx + nearQuad.y * ny + nearQuad.z * nz + offset;
        const F4 df = farQuad.x * nx + farQuad.y * ny + farQuad.z * nz + offset;
        const int32_t outNear = LaneBits(dn < 0.0f), outFar = LaneBits(df < 0.0f);
        if ((outNear & outFar) == 0xF) return false;
        if ((outNear | outFar) == 0) continue;
        nearEdges.Cut(dn, Next(dn));
        farEdges.Cut(df, Next(df));
        sideEdges.Cut(dn, df);
        ++crossing;
    }
    if (crossing == 0) return wholeSlice();
    if (!(zFar > 0.0f) || !(zNear <= zFar)) return wholeSlice();
    Bounds bounds;
    nearEdges.AddTo(bounds, nearQuad, Points{Next(nearQuad.x), Next(nearQuad.y), Next(nearQuad.z)});
    farEdges.AddTo(bounds, farQuad, Points{Next(farQuad.x), Next(farQuad.y), Next(farQuad.z)});
    sideEdges.AddTo(bounds, nearQuad, farQuad);

    // The prism's edges (and lines inside it) through the box corners along d, cut to the slice: between its
    // depths, and inside its four sides, planes through the eye and the far quad's edges.
    const Vector3 d = prism.mDirection;
    const Points along{Splat(d.x), Splat(d.y), Splat(d.z)};
    // Inside where num + t x den >= 0: the two depths, then the sides (left, right, bottom, top).
    const float nearOffset = -zNear + kSliceMargin * (scale + std::fabs(zNear));
    const float farOffset = zFar + kSliceMargin * (scale + std::fabs(zFar));
    const float sideMargin[4] = {kSliceMargin * (zFar + std::fabs(left)) * scale,
                                 kSliceMargin * (zFar + std::fabs(right)) * scale,
                                 kSliceMargin * (zFar + std::fabs(bottom)) * scale,
                                 kSliceMargin * (zFar + std::fabs(top)) * scale};
    const float den[6] = {d.z, -d.z, zFar * d.x - left * d.z, right * d.z - zFar * d.x, zFar * d.y - bottom * d.z,
                          top * d.z - zFar * d.y};
    for (int32_t half = 0; half < 2; ++half) {
        const Points q{Load(prism.mCornerX + 4 * half), Load(prism.mCornerY + 4 * half), Load(prism.mCornerZ + 4 * half)};
        const F4 num[6] = {q.z + nearOffset,
                           Splat(farOffset) - q.z,
                           q.x * zFar - q.z * left + sideMargin[0],
                           q.z * right - q.x * zFar + sideMargin[1],
                           q.y * zFar - q.z * bottom + sideMargin[2],
                           q.z * top - q.y * zFar + sideMargin[3]};
        F4 enter = Splat(-FLT_MAX), leave = Splat(FLT_MAX);
        I4 never = I4{0, 0, 0, 0};
        for (int32_t k = 0; k < 6; ++k) {
            if (den[k] > 0.0f)
                enter = Greater(-num[k] / den[k], enter);
            else if (den[k] < 0.0f)
                leave = Lesser(-num[k] / den[k], leave);
            else
                never |= num[k] < 0.0f;
        }
        const I4 kept = (enter <= leave) & ~never;
        if (LaneBits(kept) == 0) continue;
        // A bounded slice bounds every line through it; an unbounded answer means rounding gone wild.
        if (LaneBits(kept & ((enter < -FLT_MAX * 0.5f) | (leave > FLT_MAX * 0.5f))) != 0) return wholeSlice();
        bounds.Add(q, along, KeepOnly(kept, enter));
        bounds.Add(q, along, KeepOnly(kept, leave));
    }

    boxMin = Vector3(Least(bounds.lo[0]), Least(bounds.lo[1]), Least(bounds.lo[2]));
    boxMax = Vector3(Most(bounds.hi[0]), Most(bounds.hi[1]), Most(bounds.hi[2]));
    const float ends[6] = {boxMin.x, boxMin.y, boxMin.z, boxMax.x, boxMax.y, boxMax.z};
    for (const float end : ends)
        if (std::isnan(end)) return wholeSlice();
    if (!(boxMin.x <= boxMax.x && boxMin.y <= boxMax.y && boxMin.z <= boxMax.z)) return false;
    for (const float end : ends)
        if (!std::isfinite(end)) return wholeSlice();
    const Vector3 margin(kSliceMargin * scale, kSliceMargin * scale, kSliceMargin * scale);
    boxMin = boxMin - margin;
    boxMax = boxMax + margin;
    return true;
}

} // namespace

bool BoundSliceInPrism(const ShadowCasterPrism& prism, const Vector3 slice[8], Vector3& boxMin, Vector3& boxMax) {
    using namespace ShadowSliceLanes;
    const float zNear = slice[0].z, zFar = slice[4].z;
    const float left = slice[4].x, right = slice[5].x, bottom = slice[4].y, top = slice[6].y;
    // The far quad holds the slice's largest coordinates.
    const float scale = std::max({prism.mScale, std::fabs(zFar), std::fabs(zNear), std::fabs(left), std::fabs(right),
                                  std::fabs(bottom), std::fabs(top)});
    const Points nearQuad = LoadQuad(slice), farQuad = LoadQuad(slice + 4);

    // Seen along d the volume is the box's outline, and a slice that passes beside it leaves a gap across the
    // slice's length, which no plane of the volume need show: look for it on the axis across both the light
    // and the slice's middle line from the eye. (Any axis across d may only find a gap that is there.)
    const Vector3 middle = (slice[0] + slice[2] + slice[4] + slice[6]) * 0.25f;
    const Vector3 across = Cross(middle, prism.mDirection);
    const float acrossSize = std::fabs(across.x) + std::fabs(across.y) + std::fabs(across.z);
    if (acrossSize > 0.0f) {
        const F4 ax = Splat(across.x), ay = Splat(across.y), az = Splat(across.z);
        const F4 sliceNear = nearQuad.x * ax + nearQuad.y * ay + nearQuad.z * az;
        const F4 sliceFar = farQuad.x * ax + farQuad.y * ay + farQuad.z * az;
        const F4 boxLow = Load(prism.mCornerX) * ax + Load(prism.mCornerY) * ay + Load(prism.mCornerZ) * az;
        const F4 boxHigh = Load(prism.mCornerX + 4) * ax + Load(prism.mCornerY + 4) * ay + Load(prism.mCornerZ + 4) * az;
        const float gap = 4.0f * kSliceMargin * scale * acrossSize;
        if (Least(Lesser(sliceNear, sliceFar)) > Most(Greater(boxLow, boxHigh)) + gap ||
            Least(Lesser(boxLow, boxHigh)) > Most(Greater(sliceNear, sliceFar)) + gap)
            return false;
    }

    return BoundCrossedSlice(prism, slice, nearQuad, farQuad, scale, boxMin, boxMax);
}

bool ShadowRayExitDistance(const ShadowGridContext& grid, const Vector3& o, const Vector3& r, float& distance) {
    distance = FLT_MAX;
    bool hit = false;
    for (const ShadowGridPlane& plane : grid.mPlanes) {
        const float nr = Dot(plane.mNormal, r);
        const float start = plane.Distance(o);
        if (nr < 0.0f && start >= 0.0f) {
            const float t = -start / nr;
            if (t >= 0.0f && t <= FLT_MAX) {
                distance = std::min(distance, t);
                hit = true;
            }
        }
    }
    return hit;
}

namespace {

// A run of caster jobs gathers its tiles here, without the lock, and merges them into the shared result once
// at its end: the casters of one cascaded light all write one result, and merging job by job kept the workers
// queueing for its lock.
struct ShadowTileGather {
    static constexpr int32_t kCapacity = ShadowGridContext::kColumns * ShadowGridContext::kRows;
    static constexpr float kBig = FLT_MAX;

    ShadowGridResult* mpResult = nullptr;
    int32_t mFirst = kCapacity;
    int32_t mLast = -1;
    ShadowTileEntry mEntries[kCapacity];

    ShadowTileGather() { Clear(0, kCapacity - 1); }

    // Min and max of nothing, so that merging an untouched entry changes nothing.
    void Clear(int32_t first, int32_t last) {
        for (int32_t i = first; i <= last; ++i) mEntries[i] = ShadowTileEntry{kBig, kBig, -kBig, -kBig, kBig, -kBig};
    }
    // Takes `result` on, merging what was gathered for another first; false when its grid does not fit.
    bool Take(ShadowGridResult& result) {
        if (mpResult == &result) return true;
        Flush();
        if (result.mColumns * result.mRows > kCapacity) return false;
        mpResult = &result;
        return true;
    }
    void Add(const Vector3& boxMin, const Vector3& boxMax, int32_t column, int32_t row) {
        const int32_t index = row * mpResult->mColumns + column;
        mpResult->UpdateTileIn(mEntries, boxMin, boxMax, column, row);
        mFirst = std::min(mFirst, index);
        mLast = std::max(mLast, index);
    }
    void Flush() {
        if (mpResult && mLast >= mFirst) {
            std::lock_guard<std::mutex> hold(mpResult->mLock);
            for (int32_t i = mFirst; i <= mLast; ++i) ShadowGridResult::MergeEntry(mpResult->mpEntries[i], mEntries[i]);
        }
        if (mLast >= mFirst) Clear(mFirst, mLast);
        mpResult = nullptr;
        mFirst = kCapacity;
        mLast = -1;
    }
};

// Clips every tile with receivers inside the range by the volume (clip: slice corners, out box, answers
// whether anything is left), then merges what is left into the result under its lock, or into the run's
// gather when there is one. The clipping needs no lock, so jobs sharing a result (the casters of one cascaded
// light) clip side by side and only queue for the merge.
template <class Clip>
void CullTilesOfRange(ShadowGridResult& result, const ShadowTileRange& range, Clip clip, ShadowTileGather* gather) {
    struct TileHit {
        Vector3 mMin, mMax;
        int32_t mColumn, mRow;
    };
    constexpr int32_t kHitsPerMerge = 64;
    const ShadowReceiverGrid& receivers = *result.mpReceivers;
    if (gather && gather->Take(result)) {
        Vector3 boxMin, boxMax;
        for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row)
            for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
                const ShadowTileCell& cell = receivers.Cell(column, row);
                if (cell.mMaxDepth >= 0.0f && clip(cell.mCorners, boxMin, boxMax)) gather->Add(boxMin, boxMax, column, row);
            }
        return;
    }
    TileHit hits[kHitsPerMerge];
    int32_t hitCount = 0;
    auto merge = [&] {
        if (hitCount == 0) return;
        std::lock_guard<std::mutex> hold(result.mLock);
        for (int32_t i = 0; i < hitCount; ++i) result.UpdateTile(hits[i].mMin, hits[i].mMax, hits[i].mColumn, hits[i].mRow);
        hitCount = 0;
    };
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row)
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            const ShadowTileCell& cell = receivers.Cell(column, row);
            if (cell.mMaxDepth < 0.0f) continue;
            TileHit& hit = hits[hitCount];
            if (!clip(cell.mCorners, hit.mMin, hit.mMax)) continue;
            hit.mColumn = column;
            hit.mRow = row;
            if (++hitCount == kHitsPerMerge) merge();
        }
    merge();
}

void CullCasterVolumeInto(ShadowGridResult& result, const ShadowCasterJob& job, ShadowTileGather* gather) {
    if (!result.mpContext || !result.mpReceivers || !result.mpEntries) return;
    const ShadowGridContext& grid = *result.mpContext;
    const Vector3 center = grid.mWorldToGrid.TransformPoint(job.mCenter);
    const Vector3 d = result.mLightDirection;
    float exit = 0.0f;
    if (!ShadowRayExitDistance(grid, center, d, exit)) return;
    const float length = 2.0f * (job.mCorners[0] - job.mCenter).Length() + exit;
    Vector3 corners[8];
    Vector3 lo = center, hi = center;
    for (int32_t k = 0; k < 8; ++k) {
        corners[k] = grid.mWorldToGrid.TransformPoint(job.mCorners[k]);
        GrowCullBox(lo, hi, corners[k]);
        GrowCullBox(lo, hi, corners[k] + d * length);
    }
    ShadowTileRange range;
    if (!result.mpReceivers->TileRange(range, lo, hi)) return;
    ShadowCasterPrism prism;
    prism.Init(corners, d, length);
    CullTilesOfRange(result, range, [&prism](const Vector3 slice[8], Vector3& boxMin, Vector3& boxMax) {
        return BoundSliceInPrism(prism, slice, boxMin, boxMax);
    }, gather);
}

} // namespace

void CullCasterVolume(ShadowGridResult& result, const ShadowCasterJob& job) { CullCasterVolumeInto(result, job, nullptr); }

void CullGoboCone(ShadowGridResult& result, const GoboJob& job, float coneAngle) {
    if (!result.mpContext || !result.mpReceivers || !result.mpEntries) return;
    const ShadowGridContext& grid = *result.mpContext;
    // A cone of no angle or of a half turn has no finite base.
    const float angle = std::clamp(std::isfinite(coneAngle) ? coneAngle : 0.0f, Camera::kMinViewAngle,
                                   3.14159265f - Camera::kMinViewAngle);
    Matrix4 lightFrame;
    lightFrame.Compose(job.mRotation, job.mPosition);
    const Matrix4 lightToGrid = lightFrame * grid.mWorldToGrid;
    const Vector3 apex = grid.mWorldToGrid.TransformPoint(job.mPosition);
    const Vector3 d = result.mLightDirection;
    float exit = 0.0f;
    if (!ShadowRayExitDistance(grid, apex, d, exit)) return;
    const Vector3 sx = SafeNormalizeCull(lightToGrid.TransformDirection(Vector3(-1.0f, 0.0f, 0.0f)));
    const Vector3 sy = SafeNormalizeCull(lightToGrid.TransformDirection(Vector3(0.0f, 1.0f, 0.0f)));
    const float radius = std::tan(angle * 0.5f) * exit;
    const Vector3 base = apex + d * exit;
    const Vector3 baseCorners[4] = {base + sx * radius + sy * radius, base - sx * radius + sy * radius,
                                    base - sx * radius - sy * radius, base + sx * radius - sy * radius};
    Vector3 lo = apex, hi = apex;
    GrowCullBox(lo, hi, base);
    for (const Vector3& q : baseCorners) {
        GrowCullBox(lo, hi, q);
        const Vector3 u = SafeNormalizeCull(q - apex);
        for (const ShadowGridPlane& plane : grid.mPlanes) {
            const float nu = Dot(plane.mNormal, u);
            const float start = plane.Distance(apex);
            if (nu < 0.0f && start >= 0.0f) {
                const float t = -start / nu;
                if (t >= 0.0f && t <= FLT_MAX) GrowCullBox(lo, hi, apex + u * t);
            }
        }
    }
    ShadowTileRange range;
    if (!result.mpReceivers->TileRange(range, lo, hi)) return;
    ShadowVolumePlanes planes;
    BuildConePlanes(planes, lightToGrid, angle);
    // One gobo per light: the full cut is cheap enough here.
    ShadowClipSet sets[2];
    CullTilesOfRange(result, range, [&](const Vector3 slice[8], Vector3& boxMin, Vector3& boxMax) {
        return ClipHexahedronIn(sets, planes, boxMin, boxMax, slice);
    }, nullptr);
}

void RunShadowCasterJob(void* data) {
    ShadowCasterJob& job = *static_cast<ShadowCasterJob*>(data);
    if (job.mpGridResult) CullCasterVolume(*job.mpGridResult, job);
    if (job.mpJobs) job.mpJobs->End(true);
}

void RunGoboJob(void* data) {
    GoboJob& job = *static_cast<GoboJob*>(data);
    if (job.mpGridResult) CullGoboCone(*job.mpGridResult, job, job.mConeAngle);
    if (job.mpJobs) job.mpJobs->End(true);
}

namespace {

// Consecutive caster jobs run by one work item. A caster's job is a few microseconds, about what handing an
// item from the pool's queue to a worker costs, so one item per caster kept extra workers busy queueing.
struct ShadowCasterJobRun {
    ShadowCasterJob* mpFirst;
    int32_t mCount;
};

void RunShadowCasterJobRun(void* data) {
    // The run and its jobs live in the frame's heap, which the frame's join may free once the last job has
    // ended: nothing of theirs is read after that.
    const ShadowCasterJobRun run = *static_cast<const ShadowCasterJobRun*>(data);
    ShadowTileGather gather;
    ShadowCasterJob* job = run.mpFirst;
    for (int32_t i = 0; i < run.mCount && job; ++i, job = job->mpNext)
        if (job->mpGridResult) CullCasterVolumeInto(*job->mpGridResult, *job, &gather);
    gather.Flush();
    // Only now are the run's tiles in their results.
    job = run.mpFirst;
    for (int32_t i = 0; i < run.mCount && job; ++i) {
        ShadowCasterJob* next = job->mpNext;
        if (job->mpJobs) job->mpJobs->End(true);
        job = next;
    }
}

// A few runs per worker, so that one slow run does not leave the others idle at the end.
constexpr int32_t kCasterRunsPerWorker = 4;

} // namespace

int32_t SubmitShadowJobs(ShadowContext& context, ThreadPool* pool) {
    WorkItemList batch;
    bool batched = pool != nullptr;
    for (ShadowCasterJob* job = context.mpFirstCasterJob; job; job = job->mpNext) job->mpJobs = &context.mJobs;
    if (batched) {
        const int32_t runs = std::max(1, pool->GetThreadCount() * kCasterRunsPerWorker);
        const int32_t runLength = std::max(1, (context.mCasterJobCount + runs - 1) / runs);
        ShadowCasterJob* job = context.mpFirstCasterJob;
        while (job && batched) {
            ShadowCasterJobRun* run = context.mpHeap ? context.mpHeap->New<ShadowCasterJobRun>() : nullptr;
            if (!run) {
                // No frame heap to hold runs: one item per caster.
                for (; job && batched; job = job->mpNext) batched = pool->AddToBatch(batch, &RunShadowCasterJob, job);
                break;
            }
            run->mpFirst = job;
            run->mCount = 0;
            while (job && run->mCount < runLength) {
                ++run->mCount;
                job = job->mpNext;
            }
            batched = pool->AddToBatch(batch, &RunShadowCasterJobRun, run);
        }
    }
    for (GoboJob* job = context.mpFirstGoboJob; job; job = job->mpNext) {
        job->mpJobs = &context.mJobs;
        batched = batched && pool->AddToBatch(batch, &RunGoboJob, job);
    }
    const int32_t count = context.mCasterJobCount + context.mGoboJobCount;
    // Every job is counted before any can end.
    for (int32_t i = 0; i < count; ++i) context.mJobs.Begin();
    if (batched) {
        pool->QueueBatch(batch);
        return count;
    }
    ThreadPool::DiscardBatch(batch);
    for (ShadowCasterJob* job = context.mpFirstCasterJob; job; job = job->mpNext) RunShadowCasterJob(job);
    for (GoboJob* job = context.mpFirstGoboJob; job; job = job->mpNext) RunGoboJob(job);
    return count;
}
