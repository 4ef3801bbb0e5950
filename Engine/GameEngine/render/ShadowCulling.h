#pragma once

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/ShadowGrid.h"
#include "GameEngine/render/ShadowRecord.h"

#include <cstdint>

class ThreadPool;

// The caster culling jobs: each builds the shadow volume of one caster (its box swept along the light) or the
// light pyramid of one gobo in grid space, and for every screen tile with receivers that the volume's bounds
// touch, clips the tile's receiver slice by the volume; what is left widens the tile's entry in the result.
// Jobs run on pool threads, read only the frame's finished grids and write only their result, under its lock.

// Half-spaces bounding a volume: a point p is inside all of them when n.p + d >= 0 for each.
struct ShadowVolumePlanes {
    static constexpr int32_t kMaxPlanes = 8;
    ShadowGridPlane mPlanes[kMaxPlanes];
    int32_t mCount = 0;

    void Clear() { mCount = 0; }
    // False (nothing added) when full.
    bool Add(const Vector3& normal, float d);
};

// The box corners of a caster in mesh order, and the edges and faces of that order.
namespace ShadowHexahedron {
constexpr int32_t kEdgeCount = 12;
// Corner a, corner b, the two faces meeting there (a bit each), the reference face.
constexpr int32_t kEdges[kEdgeCount][4] = {{0, 1, 0x06, 2}, {1, 2, 0x24, 2}, {2, 3, 0x05, 2}, {3, 0, 0x14, 2},
                                           {5, 4, 0x0A, 3}, {4, 7, 0x18, 3}, {7, 6, 0x09, 3}, {6, 5, 0x28, 3},
                                           {0, 4, 0x12, 1}, {5, 1, 0x22, 1}, {2, 6, 0x21, 0}, {7, 3, 0x11, 0}};
// Faces: max y, min y, min x, max x, min z, max z; the normal of (c0, c1, c2, c3) is (c1 - c0) x (c3 - c0).
constexpr int32_t kFaces[6][4] = {{7, 3, 2, 6}, {4, 5, 1, 0}, {0, 1, 2, 3}, {4, 7, 6, 5}, {0, 3, 7, 4}, {1, 5, 6, 2}};
// Working storage of the clipper; past either the tile takes its whole slice.
constexpr int32_t kMaxPoints = 128;
constexpr int32_t kMaxEdges = 32;
} // namespace ShadowHexahedron

// The planes of a box (grid-space corners in mesh order) swept along the unit direction d by `length`, in both
// directions, without end caps: one plane per silhouette edge (4 when lit along an axis, 6 along a diagonal).
void BuildSilhouettePlanes(ShadowVolumePlanes& planes, const Vector3 corners[8], const Vector3& d, float length);

// The four side planes of a gobo's pyramid (full angle `coneAngle` about the light's +z), moved into grid space
// by the light's frame `lightToGrid`.
void BuildConePlanes(ShadowVolumePlanes& planes, const Matrix4& lightToGrid, float coneAngle);

// Clips the hexahedron (corners 0-3 and 4-7 two opposite quads, each cyclic, corner i joined to i + 4) by the
// planes; `box` becomes the bounds of what is left. False when nothing is left. Should the clipped solid need
// more working storage than the clipper has, the answer is the hexahedron's own bounds (true).
bool ClipHexahedron(const ShadowVolumePlanes& planes, Vector3& boxMin, Vector3& boxMax, const Vector3 corners[8]);

// A caster's shadow volume made ready for the tile loop: the silhouette planes of its grid-space box swept
// along d, and the box corners, through which the volume's edges run along d.
struct ShadowCasterPrism {
    ShadowVolumePlanes mPlanes;
    // The box corners, one array per axis, so that four of them load as one vector.
    float mCornerX[8] = {};
    float mCornerY[8] = {};
    float mCornerZ[8] = {};
    Vector3 mDirection;
    // The largest coordinate magnitude of the box, which sizes the rounding margins.
    float mScale = 0.0f;

    void Init(const Vector3 corners[8], const Vector3& d, float length);
};

// The bounds of the part of a tile's slice inside the prism, as ClipHexahedron finds them, without cutting the
// slice: the corners of that part lie on the slice's edges clipped by the prism's planes or on the prism's
// edges clipped by the slice, so the bounds of those segments' ends are the answer. The slice is a tile's: its
// near and far quads at constant depths, its sides on planes through the eye. Each plane is moved out by a
// margin above the rounding of either way, so the box holds every point of the slice inside the prism (a
// little more where a plane meets an edge at a grazing angle), and the answer is true wherever the cut's is.
bool BoundSliceInPrism(const ShadowCasterPrism& prism, const Vector3 slice[8], Vector3& boxMin, Vector3& boxMax);

// How far the ray from o along the unit direction r runs before it leaves the grid's frustum through a plane it
// starts inside of; false when it crosses none.
bool ShadowRayExitDistance(const ShadowGridContext& grid, const Vector3& o, const Vector3& r, float& distance);

void CullCasterVolume(ShadowGridResult& result, const ShadowCasterJob& job);
void CullGoboCone(ShadowGridResult& result, const GoboJob& job, float coneAngle);

// Pool work items: the culling, then the job's end on its group.
void RunShadowCasterJob(void* job);
void RunGoboJob(void* job);

// Hands every job of the context to the pool in one batch, each counted on the context's group first; without a
// pool (or when the pool cannot take the batch) the jobs run here. Answers the jobs handed over or run.
int32_t SubmitShadowJobs(ShadowContext& context, ThreadPool* pool);
