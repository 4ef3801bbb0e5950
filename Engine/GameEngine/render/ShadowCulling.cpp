#include "GameEngine/render/ShadowCulling.h"

#include "GameEngine/core/JobGroup.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/scene/Camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

using namespace ShadowHexahedron;

namespace {

Vector3 SafeNormalizeCull(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared < 1e-20f ? v : v / std::sqrt(lengthSquared);
}

float CullAxisOf(const Vector3& v, int32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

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

// Closes the cut made by one plane: links the new points (all on the plane) into one cycle, walking them in
// the order of their major axis, below the first point's split coordinate forward and the rest backward.
bool LinkCapEdges(ShadowClipSet& set, int32_t firstNew) {
    const int32_t count = set.mPointCount - firstNew;
    if (count < 2) return true;
    Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int32_t i = firstNew; i < set.mPointCount; ++i) GrowCullBox(lo, hi, set.mPoints[i]);
    const Vector3 extent = hi - lo;
    const int32_t major = (extent.z >= extent.x && extent.z >= extent.y) ? 2 : (extent.y >= extent.x ? 1 : 0);
    const int32_t minor = (extent.z < extent.x && extent.z < extent.y) ? 2 : (extent.y < extent.x ? 1 : 0);
    const int32_t split = 3 - major - minor;
    int32_t order[kMaxPoints];
    for (int32_t i = 0; i < count; ++i) order[i] = firstNew + i;
    // A cut crosses few edges: an insertion sort beats the general one.
    for (int32_t i = 1; i < count; ++i) {
        const int32_t index = order[i];
        const float key = CullAxisOf(set.mPoints[index], major);
        int32_t j = i - 1;
        for (; j >= 0 && CullAxisOf(set.mPoints[order[j]], major) > key; --j) order[j + 1] = order[j];
        order[j + 1] = index;
    }
    const int32_t first = order[0];
    const float f = CullAxisOf(set.mPoints[first], split);
    int32_t last = first;
    for (int32_t k = 1; k < count; ++k)
        if (CullAxisOf(set.mPoints[order[k]], split) < f) {
            if (!set.AddEdge(last, order[k])) return false;
            last = order[k];
        }
    for (int32_t k = count - 1; k >= 1; --k)
        if (CullAxisOf(set.mPoints[order[k]], split) >= f) {
            if (!set.AddEdge(last, order[k])) return false;
            last = order[k];
        }
    if (count > 2 && !set.AddEdge(last, first)) return false;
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
    return !closeCut || LinkCapEdges(out, firstNew) ? 1 : 0;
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

// Clips every tile with receivers inside the range by the volume, then merges what is left into the result
// under its lock. The clipping needs no lock, so jobs sharing a result (the casters of one cascaded light)
// clip side by side and only queue for the merge.
void CullTilesOfRange(ShadowGridResult& result, const ShadowTileRange& range, const ShadowVolumePlanes& planes) {
    struct TileHit {
        Vector3 mMin, mMax;
        int32_t mColumn, mRow;
    };
    constexpr int32_t kHitsPerMerge = 64;
    const ShadowReceiverGrid& receivers = *result.mpReceivers;
    ShadowClipSet sets[2];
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
            if (!ClipHexahedronIn(sets, planes, hit.mMin, hit.mMax, cell.mCorners)) continue;
            hit.mColumn = column;
            hit.mRow = row;
            if (++hitCount == kHitsPerMerge) merge();
        }
    merge();
}

} // namespace

void CullCasterVolume(ShadowGridResult& result, const ShadowCasterJob& job) {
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
    ShadowVolumePlanes planes;
    BuildSilhouettePlanes(planes, corners, d, length);
    CullTilesOfRange(result, range, planes);
}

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
    CullTilesOfRange(result, range, planes);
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

int32_t SubmitShadowJobs(ShadowContext& context, ThreadPool* pool) {
    WorkItemList batch;
    bool batched = pool != nullptr;
    for (ShadowCasterJob* job = context.mpFirstCasterJob; job; job = job->mpNext) {
        job->mpJobs = &context.mJobs;
        batched = batched && pool->AddToBatch(batch, &RunShadowCasterJob, job);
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
