#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <cstdint>

class MetaStream;

// The route an agent follows: an owned chain of path segments. The path finder fills it from the goal
// backwards with straight segments over walk boxes; chores keep authored paths, curves included, by
// name. Clearing or destroying the path destroys its segments.
class WalkPath {
public:
    WalkPath() = default;
    // A path owns its segments: a copy gets copies of them (chores keep paths by value in maps), never
    // the same ones. Both throw std::bad_alloc when a segment cannot be copied; an assignment that fails
    // leaves the path as it was.
    WalkPath(const WalkPath& other);
    WalkPath& operator=(const WalkPath& other);
    ~WalkPath();

    // Destroys every segment and forgets the triangles.
    void Clear();
    // Takes the segment and links it in front; a straight segment made over a walk-box triangle adds that
    // triangle to the path's set.
    void AddSegmentAtFront(PathBase* segment);
    // Takes the segment and links it at the end.
    void AddSegmentAtBack(PathBase* segment);

    void SetRequestedEnds(const Vector3& start, const Vector3& end) {
        mRequestedStart = start;
        mRequestedEnd = end;
    }
    void SetPathEnds(const Vector3& start, const Vector3& end) {
        mPathStart = start;
        mPathEnd = end;
    }
    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes) { mhWalkBoxes = walkBoxes; }
    const Handle<WalkBoxes>& GetWalkBoxes() const { return mhWalkBoxes; }

    // The sum of the segments' lengths; 0 for an empty path. Kept once measured, until the path's own calls
    // change its segments: a segment is set up before it is added and left alone while the path holds it.
    float GetLength();
    // The point at a distance along the path and the index of the segment it lies on: a distance at a
    // joint lands at the start of the next segment; past the end answers the last segment's end; an empty
    // path answers the zero vector.
    Vector3 GetPositionAtDistance(float distance, int& segmentIndex);
    Vector3 GetPositionAtDistance(float distance) {
        int index = 0;
        return GetPositionAtDistance(distance, index);
    }
    // The points at two distances, the second not before the first, in one walk over the segments: the same
    // points as two calls of GetPositionAtDistance.
    void GetPositionsAtDistances(float distance, float further, Vector3& at, Vector3& furtherAt);
    // Whether the path ends within 0.01 of the requested destination.
    bool ReachesDestination() const;

    int32_t GetNumSegments() const { return mSegments.GetCount(); }
    PathBase* GetFirstSegment() const { return mSegments.GetHead(); }
    PathBase* GetLastSegment() const { return mSegments.GetTail(); }
    const Set<int>& GetTriangles() const { return mTriangles; }
    Set<int>::const_iterator TrianglesBegin() const { return mTriangles.begin(); }
    Set<int>::const_iterator TrianglesEnd() const { return mTriangles.end(); }

    // Operation 74: the name, the segment count, then each segment as its type's name hash and its own
    // stored form. Answers the first failure.
    static int32_t Serialize(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
    // One stored segment appended at the end: 1, or 0 for a type that is unknown or is no path segment,
    // 3 when it cannot be made, or the segment's own failing result. A failed segment is never appended.
    int32_t ReadSegment(MetaStream& stream);
    int32_t WriteSegment(MetaStream& stream, PathBase& segment);

    LinkedList<PathBase, 0> mSegments;
    Set<int> mTriangles;
    Handle<WalkBoxes> mhWalkBoxes;
    Vector3 mRequestedStart;
    Vector3 mRequestedEnd;
    Vector3 mPathStart;
    Vector3 mPathEnd;
    Vector3 mPathStartDir;
    Vector3 mPathEndDir;
    String mName;
    // The measured sum of the segments' lengths; below zero while not measured since they last changed.
    float mLength = -1.0f;
};

template <>
struct MetaTypeName<WalkPath> {
    static constexpr auto kName = MetaName("WalkPath");
};
template <>
struct MetaTypeSetUp<WalkPath> {
    static void Describe(MetaTypeBuilder<WalkPath>& b);
};
