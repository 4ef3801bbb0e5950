#pragma once

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/meta/MetaTypeName.h"

#include <cstdint>

struct MetaClassDescription;
struct MetaMemberEntry;

// One piece of a walk path: a straight PathSegment or a cubic HermiteCurvePathSegment. A walk path owns
// its segments and chains them through the ListNode links. Distances are in scene units along the path.
class PathBase : public ListNode<PathBase, 0> {
public:
    PathBase() = default;
    PathBase(const PathBase&) = default;
    PathBase& operator=(const PathBase&) = default;
    virtual ~PathBase() = default;

    virtual Vector3 GetStart() = 0;
    virtual Vector3 GetEnd() = 0;
    virtual float GetLength() = 0;
    // The point at a distance from the start, clamped to the segment.
    virtual Vector3 GetPositionAtDistance(float distance) = 0;
    virtual void SetStart(const Vector3& start) = 0;
    virtual void SetEnd(const Vector3& end) = 0;
    virtual Vector3 GetStartDirection() = 0;
    virtual void SetStartDirection(const Vector3& direction) = 0;
    virtual Vector3 GetEndDirection() = 0;
    virtual void SetEndDirection(const Vector3& direction) = 0;
    // The point of the segment closest to query, with its distance from the query and from the start
    // measured along the segment.
    virtual Vector3 FindClosestPoint(const Vector3& query, float& distanceToQuery, float& distanceAlong) = 0;
    // Whether the ray passes within 0.1 of the segment: the gap and the segment's point then; the outputs
    // are untouched otherwise. The ray reaches 1000 times the direction given.
    virtual bool IntersectRay(const Vector3& origin, const Vector3& direction, float& distance, Vector3& point);
    // Refreshes what the segment caches from its points.
    virtual void Update() {}
    virtual MetaClassDescription* GetTypeDescription() const = 0;
    // A copy of the segment on the engine heap, on no list; null when out of memory.
    virtual PathBase* Clone() const = 0;
    void* GetObjectPtr() { return this; }

    // The lifetime slot that turns a segment seen through a PathBase description into its own type.
    static MetaClassDescription* CastToConcrete(void** object, MetaClassDescription** type);
};

// A straight segment. Its length is kept current by SetStart, SetEnd and reading.
class PathSegment : public PathBase {
public:
    PathSegment() = default;

    Vector3 GetStart() override { return mStart; }
    Vector3 GetEnd() override { return mEnd; }
    float GetLength() override { return mLength; }
    Vector3 GetPositionAtDistance(float distance) override;
    void SetStart(const Vector3& start) override;
    void SetEnd(const Vector3& end) override;
    Vector3 GetStartDirection() override { return mEnd - mStart; }
    // A straight segment's directions follow from its ends: they cannot be set.
    void SetStartDirection(const Vector3&) override {}
    // The next segment's start direction when there is one: the direction the walker turns to at the end.
    Vector3 GetEndDirection() override;
    void SetEndDirection(const Vector3&) override {}
    Vector3 FindClosestPoint(const Vector3& query, float& distanceToQuery, float& distanceAlong) override;
    void Update() override;
    MetaClassDescription* GetTypeDescription() const override;
    PathBase* Clone() const override;

    // The walk-box triangle in which the path finder made the segment; -1 for none.
    void SetTriangle(int triangle) { mTriangle = triangle; }
    int GetTriangle() const { return mTriangle; }

    // Operation 74: the members, then the length from the points read.
    static int32_t Serialize(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;
    int32_t mTriangle = -1;
};

// A cubic Hermite curve P(t) = ((A t + B) t + C) t + D, t in [0, 1], from mStart to mEnd with the
// tangents mStartDir and mEndDir. Points along it are found by arc length through a table built by
// subdivision: a keyframe track of knot keys whose times are distances along the curve and whose values
// are curve parameters, so it maps a distance to a parameter piecewise linearly. The curve is rebuilt
// lazily: after construction and after any setter it is dirty, and the next measure rebuilds it.
class HermiteCurvePathSegment : public PathBase {
public:
    HermiteCurvePathSegment() = default;

    Vector3 GetStart() override { return mStart; }
    Vector3 GetEnd() override { return mEnd; }
    float GetLength() override;
    Vector3 GetPositionAtDistance(float distance) override;
    void SetStart(const Vector3& start) override;
    void SetEnd(const Vector3& end) override;
    Vector3 GetStartDirection() override { return mStartDir; }
    void SetStartDirection(const Vector3& direction) override;
    Vector3 GetEndDirection() override { return mEndDir; }
    void SetEndDirection(const Vector3& direction) override;
    Vector3 FindClosestPoint(const Vector3& query, float& distanceToQuery, float& distanceAlong) override;
    bool IntersectRay(const Vector3& origin, const Vector3& direction, float& distance, Vector3& point) override;
    void Update() override;
    MetaClassDescription* GetTypeDescription() const override;
    PathBase* Clone() const override;

    // The curve at parameter t, clamped to [0, 1].
    Vector3 Evaluate(float t) const;
    const KeyframedValue<float>& GetDistanceTable() const { return mDistanceToParameter; }

    // Operation 74: the members; the curve stays dirty and rebuilds on first use.
    static int32_t Serialize(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDir;
    Vector3 mEndDir;
    Vector3 mCoefficients[4]; // A, B, C, D
    KeyframedValue<float> mDistanceToParameter;
    bool mbDirty = true;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;

private:
    float BuildDistanceTable(float a, float b, int depth, float covered);
    // A knot key of the table; the keys are put in order and recomputed once the table is built.
    void AddDistanceSample(float distance, float parameter);
};

template <>
struct MetaTypeName<PathBase> {
    static constexpr auto kName = MetaName("PathBase");
};
template <>
struct MetaTypeSetUp<PathBase> {
    static void Describe(MetaTypeBuilder<PathBase>& b);
};
template <>
struct MetaTypeName<PathSegment> {
    static constexpr auto kName = MetaName("PathSegment");
};
template <>
struct MetaTypeSetUp<PathSegment> {
    static void Describe(MetaTypeBuilder<PathSegment>& b);
};
template <>
struct MetaTypeName<HermiteCurvePathSegment> {
    static constexpr auto kName = MetaName("HermiteCurvePathSegment");
};
template <>
struct MetaTypeSetUp<HermiteCurvePathSegment> {
    static void Describe(MetaTypeBuilder<HermiteCurvePathSegment>& b);
};
