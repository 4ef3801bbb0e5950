// Targets of the walk-box (".wbox") and walk-path readers. Each reads its input the way a resource load
// does; what was read is then used: every query and a path search must stay inside the arrays, and the
// object must write back. An object read that breaks an invariant aborts, so the fuzzer reports it.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdio>
#include <cstdlib>

namespace {

void RequireWalkBoxes(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "walk-box fuzz target: %s\n", what);
    std::abort();
}

// False means that the stream did not open or that an operation failed. The object may then be
// partly filled, so callers choose whether to look at it.
template <class T>
bool ReadObject(const uint8_t* data, size_t size, const char* name, T& object) {
    MetaStream stream;
    if (!stream.Open(FuzzStreamOf(data, size, name), eMetaStream_Read, nullptr)) return false;
    MetaClassDescription* type = TypeDescriptionOf<T>();
    int32_t result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &stream);
    // The finishing pass runs only over members that were read successfully; the stream is closed
    // either way.
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    return result == eMetaOp_Succeed;
}

// Checks the indices that queries follow without looking: normals, edge directions and corner
// vectors all point into mNormals, and links point into mTris.
void RequireDerivedDataInRange(const WalkBoxes& boxes) {
    const int normals = boxes.mNormals.GetSize();
    const int tris = boxes.mTris.GetSize();
    auto inNormals = [&](int i) { return i >= 0 && i < normals; };
    for (const WalkBoxes::Tri& tri : boxes.mTris) {
        RequireWalkBoxes(inNormals(tri.mNormal), "a face normal outside the pool");
        for (int k = 0; k < 3; ++k) {
            const WalkBoxes::Edge& edge = tri.mEdgeInfo[k];
            RequireWalkBoxes(inNormals(edge.mEdgeDir) && inNormals(tri.mVertOffsets[k]), "an edge or corner vector outside the pool");
            // Edge k runs from corner k to the next one, and the modulo closes the loop: edge 2
            // goes from corner 2 to corner 0.
            RequireWalkBoxes(edge.mV1 == tri.mVerts[k] && edge.mV2 == tri.mVerts[(k + 1) % 3], "edge ends that are not the corners");
            // The destination fields are held to a range only on linked edges; an unlinked edge
            // may carry other values there.
            if (edge.IsLinked())
                RequireWalkBoxes(edge.mEdgeDest >= 0 && edge.mEdgeDest < tris && edge.mEdgeDestEdge >= 0 && edge.mEdgeDestEdge < 3,
                        "a link to a triangle that does not exist");
        }
    }
}

// What start-up registration publishes for these readers: walk paths find their segments' types by hash.
void PublishTypes() {
    TypeDescriptionOf<WalkBoxes>();
    TypeDescriptionOf<PathSegment>();
    TypeDescriptionOf<HermiteCurvePathSegment>();
    TypeDescriptionOf<WalkPath>();
}

} // namespace

int FuzzWalkBoxes(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    PublishTypes();
    WalkBoxes boxes;
    // Malformed input is an expected outcome, not a finding, so it ends the run without an abort.
    if (!ReadObject(data, size, "fuzz.wbox", boxes)) return 0;
    RequireWalkBoxes(boxes.CheckStoredData(nullptr), "a floor read that names missing vertices or non-finite positions");
    RequireWalkBoxes(boxes.mQuads.IsEmpty(), "quads left after reading");
    RequireDerivedDataInRange(boxes);

    const int verts = boxes.mVerts.GetSize();
    const int tris = boxes.mTris.GetSize();
    // At most 16 vertices are probed, which bounds the time spent on a large floor.
    for (int i = 0; i < verts && i < 16; ++i) {
        // The offset moves the probe off the vertex, so the queries do not start exactly on a
        // corner.
        const Vector3 p = boxes.mVerts[i].mPos + Vector3(0.25f, 1.0f, 0.25f);
        const int found = boxes.FindTriangle(p);
        // An answer of -1 stands for no triangle and is accepted.
        RequireWalkBoxes(found >= -1 && found < tris, "a triangle found outside the array");
        Vector3 out;
        // The answers of these queries are not compared with anything; the calls are there to
        // exercise the array accesses on whatever floor was read.
        boxes.ClosestPoint(p, 0.5f, &out, false, -1.0f);
        boxes.ClosestPoint(p, 0.0f, &out, true, 2.0f);
        boxes.CastLine(p, Vector3(0.1f, -1.0f, 0.2f), 0.25f, &out, false, -1.0f);
        boxes.IsValidPosition(p);
    }
    // The first and last vertices serve as the two ends of the path, so at least two are needed.
    if (verts >= 2) {
        WalkPath path;
        const Vector3 from = boxes.mVerts[0].mPos;
        const Vector3 to = boxes.mVerts[verts - 1].mPos;
        if (boxes.FindPath(from, to, 0.0f, path, false)) {
            PathBase* previous = nullptr;
            for (PathBase* segment = path.GetFirstSegment(); segment; segment = segment->mpNext) {
                const int triangle = static_cast<PathSegment*>(segment)->GetTriangle();
                RequireWalkBoxes(triangle >= 0 && triangle < tris, "a path over a triangle that does not exist");
                // The gap must be exactly zero, without a tolerance: each segment has to start at
                // the very point where the one before it ended.
                RequireWalkBoxes(!previous || (previous->GetEnd() - segment->GetStart()).LengthSquared() == 0.0f,
                        "path segments that do not join");
                previous = segment;
            }
        }
        // The way back is searched with a non-zero third argument and into the same path object,
        // so a path that already holds segments is covered too.
        boxes.FindPath(to, from, 0.5f, path, false);
    }
    RequireWalkBoxes(SerializeResourceToMemory(&boxes, TypeDescriptionOf<WalkBoxes>(),
                                      ResourceAddress(Symbol("fuzz.wbox"), eResourceScheme_Memory), false) != nullptr,
            "a floor read that does not write back");
    return 0;
}

int FuzzWalkPath(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    PublishTypes();
    WalkPath path;
    // The result is ignored on purpose: a read that fails midway can leave some segments behind,
    // and that partial chain must meet the same checks.
    ReadObject(data, size, "fuzz.path", path);
    // Whatever was read is a chain of path segments that can be measured.
    int32_t count = 0;
    for (PathBase* segment = path.GetFirstSegment(); segment; segment = segment->mpNext) {
        RequireWalkBoxes(segment->GetTypeDescription()->IsDerivedFrom(TypeDescriptionOf<PathBase>()), "a segment that is no path segment");
        segment->GetLength();
        segment->GetPositionAtDistance(0.5f);
        ++count;
    }
    // The stored count must agree with the links, also for an empty chain, where both are 0.
    RequireWalkBoxes(count == path.GetNumSegments(), "a segment count that is not the chain's");
    path.GetPositionAtDistance(1.0f);
    return 0;
}
