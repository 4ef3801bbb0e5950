/*
 * Checks the geometry of straight and curved path segments, the measuring and lookup a path does
 * over its chain of segments, and the stored form of a path. Segments tested alone are held by an
 * owning pointer, while those added to a path belong to that path. Expected values come from
 * simple shapes worked out by hand, from summing the chain independently, or from doing one
 * combined query as two single ones. The stream tests also write malformed paths by hand, to see
 * what a failed read leaves behind.
 */
#include "WalkBoxesTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkPath.h"

#include <cmath>
#include <functional>

namespace walkpathtest {

using namespace scenetest;

class WalkPathTest : public MetaTest {};

// Segments come from the engine heap.
struct EngineDeleter {
    template <class T>
    void operator()(T* object) const {
        // Memory from EngineNew has to go back through EngineDelete; the default deleter of
        // unique_ptr would use plain delete.
        EngineDelete(object);
    }
};
template <class T>
using Owned = std::unique_ptr<T, EngineDeleter>;

// Returns a raw pointer that the caller must either wrap in Owned or hand to a path, not both, or
// the segment would be freed twice.
PathSegment* Straight(const Vector3& from, const Vector3& to, int triangle = -1) {
    PathSegment* segment = EngineNew<PathSegment>();
    segment->SetStart(from);
    segment->SetEnd(to);
    segment->SetTriangle(triangle);
    return segment;
}

// The directions are Hermite tangents, so their length matters as well as their heading: longer
// tangents make the curve swing out further.
HermiteCurvePathSegment* Curve(const Vector3& from, const Vector3& to, const Vector3& startDir, const Vector3& endDir) {
    HermiteCurvePathSegment* curve = EngineNew<HermiteCurvePathSegment>();
    curve->SetStart(from);
    curve->SetEnd(to);
    curve->SetStartDirection(startDir);
    curve->SetEndDirection(endDir);
    return curve;
}

TEST_F(WalkPathTest, StraightSegments) {
    Owned<PathSegment> segment(Straight(Vector3(0, 0, 0), Vector3(3, 4, 0)));
    EXPECT_FLOAT_EQ(segment->GetLength(), 5.0f);
    struct Case {
        float distance;
        Vector3 point;
    };
    // The segment is 5 long, so 2.5 is its middle, (1.5, 2, 0). Distances below 0 or above 5 are
    // clamped to the nearer end.
    const Case cases[] = {{2.5f, Vector3(1.5f, 2, 0)}, {-1, Vector3(0, 0, 0)}, {7, Vector3(3, 4, 0)}, {5, Vector3(3, 4, 0)}};
    for (const Case& k : cases) ExpectVector(segment->GetPositionAtDistance(k.distance), k.point, 1e-6f);

    // With equal ends the length is 0, and dividing by it would give no usable point; every
    // distance must answer the one point there is.
    Owned<PathSegment> point(Straight(Vector3(1, 2, 3), Vector3(1, 2, 3)));
    for (float d : {0.0f, 1.0f, -1.0f}) ExpectVector(point->GetPositionAtDistance(d), Vector3(1, 2, 3));

    float toQuery = 0;
    float along = 0;
    // The query lies straight out from the segment's end along z, so the closest point is that
    // end: 10 away from the query and the full 5 along.
    ExpectVector(segment->FindClosestPoint(Vector3(3, 4, 10), toQuery, along), Vector3(3, 4, 0));
    EXPECT_FLOAT_EQ(toQuery, 10.0f);
    EXPECT_FLOAT_EQ(along, 5.0f);

    // The end direction of a segment is where the next one heads.
    WalkPath path;
    PathSegment* first = Straight(Vector3(0, 0, 0), Vector3(1, 0, 0));
    path.AddSegmentAtBack(first);
    // With no segment after it, the direction is the segment's own, end minus start.
    ExpectVector(first->GetEndDirection(), Vector3(1, 0, 0));
    path.AddSegmentAtBack(Straight(Vector3(1, 0, 0), Vector3(1, 0, 2)));
    // Now it is the next segment's end minus start, (0, 0, 2), which also shows that the direction
    // is not normalised.
    ExpectVector(first->GetEndDirection(), Vector3(0, 0, 2));
}

TEST_F(WalkPathTest, RaysPassingNearASegment) {
    Owned<PathSegment> segment(Straight(Vector3(0, 0, 0), Vector3(10, 0, 0)));
    struct Case {
        const char* name;
        Vector3 origin;
        Vector3 direction;
        bool hits;
    };
    // The vertical rays pass the segment at x = 5, and z alone sets the gap: 0.05 counts as a hit,
    // 0.2 does not. The direction's length counts too: (0, -1, 0) gets down from y = 10, while (0,
    // -0.001, 0) does not.
    const Case cases[] = {
        {"0.05 away", Vector3(5, 10, 0.05f), Vector3(0, -1, 0), true},
        {"0.2 away", Vector3(5, 10, 0.2f), Vector3(0, -1, 0), false},
        {"pointing away", Vector3(5, 10, 0), Vector3(0, 1, 0), false},
        {"too short to reach", Vector3(5, 10, 0), Vector3(0, -0.001f, 0), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // No hit can give a distance of -1, so finding it afterwards proves that the miss wrote
        // nothing.
        float distance = -1;
        Vector3 point = Vector3(9, 9, 9);
        EXPECT_EQ(segment->IntersectRay(k.origin, k.direction, distance, point), k.hits);
        if (k.hits) {
            // The distance is the gap between ray and segment, 0.05 in the first case, not the 10
            // units travelled along the ray.
            EXPECT_NEAR(distance, std::fabs(k.origin.z), 1e-5f);
            ExpectVector(point, Vector3(5, 0, 0), 1e-4f);
        } else {
            EXPECT_EQ(distance, -1.0f) << "a miss leaves the outputs";
        }
    }
}

TEST_F(WalkPathTest, HermiteCurves) {
    // A straight curve: 32 equal pieces after the first sample, and its length is the chord.
    Owned<HermiteCurvePathSegment> line(
        Curve(Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(10, 0, 0), Vector3(10, 0, 0)));
    // Tangents equal to the chord turn the Hermite curve into a straight line run at constant
    // speed, so the length must be 10.
    EXPECT_NEAR(line->GetLength(), 10.0f, 1e-4f);
    // 32 pieces have 33 boundaries, so the last sample is at index 32.
    ASSERT_EQ(line->GetDistanceTable().GetNumSamples(), 33);
    EXPECT_EQ(line->GetDistanceTable().mSamples[0].mTime, 0.0f);
    EXPECT_EQ(line->GetDistanceTable().mSamples[32].mValue, 1.0f);
    for (const KeyframedSample<float>& sample : line->GetDistanceTable().mSamples) EXPECT_EQ(sample.mTangentMode, eTangentKnot);
    ExpectVector(line->GetPositionAtDistance(2.5f), Vector3(2.5f, 0, 0), 1e-4f);
    ExpectVector(line->GetPositionAtDistance(-3), Vector3(0, 0, 0));
    ExpectVector(line->GetPositionAtDistance(30), Vector3(10, 0, 0));

    // A bent curve: longer than its chord, subdivided where it bends, points in order along it.
    Owned<HermiteCurvePathSegment> bend(
        Curve(Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 0, 20), Vector3(0, 0, -20)));
    // Kept for the checks below, including the one after the end has moved.
    const float length = bend->GetLength();
    // The curve passes through (5, 0, 5), and two straight lines from the ends to that point
    // already add up to about 14.1.
    EXPECT_GT(length, 12.0f);
    EXPECT_GT(bend->GetDistanceTable().GetNumSamples(), 33);
    ExpectVector(bend->GetPositionAtDistance(length), Vector3(10, 0, 0), 1e-4f);
    // At its halfway parameter a Hermite curve is the middle of the ends plus an eighth of the
    // difference of the tangents: (5, 0, 0) + (0, 0, 40) / 8 = (5, 0, 5). The curve is symmetric,
    // so half its length falls on the same point.
    ExpectVector(bend->GetPositionAtDistance(length / 2), Vector3(5, 0, 5), 0.05f);
    float toQuery = 0;
    float along = 0;
    // The query is straight beyond the top of the arch, so the closest point is the top, halfway
    // along and about 15 away.
    const Vector3 closest = bend->FindClosestPoint(Vector3(5, 0, 20), toQuery, along);
    EXPECT_NEAR(closest.x, 5.0f, 0.05f);
    EXPECT_NEAR(along, length / 2, 0.1f);
    EXPECT_NEAR(toQuery, 20.0f - closest.z, 1e-4f);

    // A change makes the curve rebuild on the next measure.
    bend->SetEnd(Vector3(20, 0, 0));
    // Were the old distance table still in use, the length would come out unchanged and this would
    // fail.
    EXPECT_GT(bend->GetLength(), length);

    // Equal tangents: the ray test is the straight one between the ends.
    Owned<HermiteCurvePathSegment> sameDirs(
        Curve(Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 0, 5), Vector3(0, 0, 5)));
    float distance = -1;
    Vector3 point;
    EXPECT_TRUE(sameDirs->IntersectRay(Vector3(5, 10, 0.05f), Vector3(0, -1, 0), distance, point));
    // A bent curve is hit where the ray meets its plane near the curve; a ray parallel to that plane is
    // refused.
    distance = -1;
    // Taken after SetEnd, so this is a point on the curve as it is now. The whole curve lies in
    // the plane y = 0.
    const Vector3 top = bend->GetPositionAtDistance(bend->GetLength() / 2);
    EXPECT_TRUE(bend->IntersectRay(top + Vector3(0, 10, 0), Vector3(0, -1, 0), distance, point));
    EXPECT_LT(distance, 0.1f);
    distance = -1;
    // This ray runs sideways at y = 10 and so never meets the plane of the curve.
    EXPECT_FALSE(bend->IntersectRay(top + Vector3(0, 10, 0), Vector3(1, 0, 0), distance, point));
    EXPECT_EQ(distance, -1.0f);
}

TEST_F(WalkPathTest, PositionsAlongAPath) {
    WalkPath path;
    // An empty path has no point to offer and answers the zero vector.
    ExpectVector(path.GetPositionAtDistance(3), Vector3());
    EXPECT_EQ(path.GetLength(), 0.0f);

    // Both are added at the front, so the second call puts its segment before this one: the path
    // runs 2 along x, then 3 along z, 5 in all.
    path.AddSegmentAtFront(Straight(Vector3(2, 0, 0), Vector3(2, 0, 3), 7));
    path.AddSegmentAtFront(Straight(Vector3(0, 0, 0), Vector3(2, 0, 0), 4));
    EXPECT_EQ(path.GetNumSegments(), 2);
    EXPECT_FLOAT_EQ(path.GetLength(), 5.0f);
    EXPECT_EQ(path.GetTriangles(), (Set<int>{4, 7}));
    struct Case {
        float distance;
        Vector3 point;
        int segment;
    };
    // The index tells which segment the point is on. 3.5 is 1.5 into the second segment, hence
    // index 1. From the full length of 5 onwards the index is 2, the number of segments, one past
    // the last valid index.
    const Case cases[] = {
        {-1, Vector3(0, 0, 0), 0},  {1, Vector3(1, 0, 0), 0},   {2, Vector3(2, 0, 0), 1}, // a joint: the next
        {3.5f, Vector3(2, 0, 1.5f), 1}, {5, Vector3(2, 0, 3), 2}, {50, Vector3(2, 0, 3), 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.distance);
        int index = -1;
        ExpectVector(path.GetPositionAtDistance(k.distance, index), k.point, 1e-6f);
        EXPECT_EQ(index, k.segment);
    }

    struct Reach {
        float gap;
        bool reaches;
    };
    // The limit itself does not count: a gap of 0.0099 reaches the destination, a gap of 0.01 does
    // not.
    for (const Reach& k : {Reach{0.0f, true}, Reach{0.0099f, true}, Reach{0.01f, false}, Reach{1.0f, false}}) {
        // The two set ends are what is compared, not the segments, whose chain still finishes at
        // (2, 0, 3).
        path.SetRequestedEnds(Vector3(), Vector3(0, 0, k.gap));
        path.SetPathEnds(Vector3(), Vector3(0, 0, 0));
        EXPECT_EQ(path.ReachesDestination(), k.reaches) << k.gap;
    }
    path.Clear();
    EXPECT_EQ(path.GetNumSegments(), 0);
    EXPECT_TRUE(path.GetTriangles().empty());
}

// Adds the lengths from front to back, independently of the length the path keeps. The results are
// compared exactly, and float sums depend on the order of adding, so the order here matters.
float SumOfSegmentLengths(const WalkPath& path) {
    float sum = 0.0f;
    for (PathBase* segment = path.GetFirstSegment(); segment; segment = segment->mpNext) sum += segment->GetLength();
    return sum;
}

// The path keeps its length once measured: every change of its segments through its own calls measures anew.
TEST_F(WalkPathTest, LengthFollowsEveryChangeOfSegments) {
    WalkPath path;
    WalkPath other;
    other.AddSegmentAtBack(Straight(Vector3(0, 0, 0), Vector3(0, 0, 9)));
    struct Step {
        const char* change;
        std::function<void()> apply;
    };
    // The steps run in this order on the same path, each starting from what the last one left. The
    // first copy of the other path happens before that path has been measured, the second one
    // after.
    const Step steps[] = {
        {"added at the back", [&] { path.AddSegmentAtBack(Straight(Vector3(0, 0, 0), Vector3(3, 0, 4))); }},
        {"added in front", [&] { path.AddSegmentAtFront(Straight(Vector3(0, 0, -2), Vector3(0, 0, 0), 3)); }},
        {"curve added", [&] { path.AddSegmentAtBack(Curve(Vector3(3, 0, 4), Vector3(6, 0, 4), Vector3(3, 0, 0),
                                                          Vector3(0, 0, 3))); }},
        {"nothing added", [&] { path.AddSegmentAtBack(nullptr); }},
        {"replaced by another", [&] { path = other; }},
        {"another measured, then copied", [&] {
             // Brings the other path to 9 + 1 = 10 and measures it, so that the copy is made from
             // a path that already keeps a length.
             other.AddSegmentAtBack(Straight(Vector3(0, 0, 9), Vector3(0, 0, 10)));
             EXPECT_FLOAT_EQ(other.GetLength(), 10.0f);
             path = WalkPath(other);
         }},
        {"cleared", [&] { path.Clear(); }},
        {"added after clearing", [&] { path.AddSegmentAtFront(Straight(Vector3(1, 0, 0), Vector3(1, 0, 2))); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // This measurement also fills the kept length; without it, a change that failed to discard
        // an old value would go unnoticed.
        EXPECT_EQ(path.GetLength(), SumOfSegmentLengths(path)) << "measured before the change";
        step.apply();
        EXPECT_EQ(path.GetLength(), SumOfSegmentLengths(path));
        EXPECT_EQ(path.GetLength(), SumOfSegmentLengths(path)) << "kept";
    }
    // After the clearing only the last segment is left, from z = 0 to z = 2.
    EXPECT_FLOAT_EQ(path.GetLength(), 2.0f);
}

// Both points of the one walk are those of two walks of their own, to the bit: at joints, before the start,
// past the end, over a curve and over a segment of no length.
TEST_F(WalkPathTest, TwoPointsInOneWalkAreThoseOfTwoWalks) {
    WalkPath empty;
    // Starting at (1, 1, 1) shows that the call really writes both outputs, even for an empty
    // path.
    Vector3 at(1, 1, 1);
    Vector3 further(1, 1, 1);
    empty.GetPositionsAtDistances(1.0f, 2.0f, at, further);
    ExpectVector(at, Vector3());
    ExpectVector(further, Vector3());

    WalkPath path;
    path.AddSegmentAtBack(Straight(Vector3(0, 0, 0), Vector3(2, 0, 0)));
    // A segment of no length puts two joints at the same distance, 2, where a walk could stop on
    // either side.
    path.AddSegmentAtBack(Straight(Vector3(2, 0, 0), Vector3(2, 0, 0)));
    path.AddSegmentAtBack(Curve(Vector3(2, 0, 0), Vector3(4, 0, 2), Vector3(2, 0, 0), Vector3(0, 0, 2)));
    path.AddSegmentAtBack(Straight(Vector3(4, 0, 2), Vector3(4, 0, 5)));
    const float length = path.GetLength();
    struct Case {
        float distance;
        float further;
    };
    // In each pair the second distance is not below the first. 1.995 and 2.005 straddle the double
    // joint at 2; the last segment is 3 long, so length - 3.005 and length - 2.995 straddle the
    // joint after the curve; the pair around length straddles the end.
    const Case cases[] = {
        {-1.0f, -0.99f}, {0.0f, 0.01f},  {1.995f, 2.005f}, {2.0f, 2.01f},          {2.0f, 2.0f},
        {2.5f, 3.5f},    {1.0f, 4.0f},   {length - 3.005f, length - 2.995f},      {length - 0.005f, length + 0.005f},
        {length, length + 0.01f},        {length + 1.0f, length + 1.01f},          {0.5f, length + 5.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.distance << " and " << k.further);
        path.GetPositionsAtDistances(k.distance, k.further, at, further);
        const Vector3 expectAt = path.GetPositionAtDistance(k.distance);
        const Vector3 expectFurther = path.GetPositionAtDistance(k.further);
        // Compared component by component with EXPECT_EQ, since a comparison with a tolerance
        // would let small rounding differences through.
        EXPECT_EQ(at.x, expectAt.x);
        EXPECT_EQ(at.y, expectAt.y);
        EXPECT_EQ(at.z, expectAt.z);
        EXPECT_EQ(further.x, expectFurther.x);
        EXPECT_EQ(further.y, expectFurther.y);
        EXPECT_EQ(further.z, expectFurther.z);
    }
}

class WalkPathStreamTest : public MetaTest {
protected:
    // A stored path written field by field: a test-only writer of files the engine's writer never makes.
    static Ptr<DataStream> WriteCustom(int32_t count, const std::function<void(MetaStream&)>& segments) {
        MetaStream stream;
        EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("custom.path"), eResourceScheme_Memory), nullptr));
        WalkPath members;
        members.mName = "custom";
        EXPECT_EQ(MetaDefaultStreamMembers(&members, TypeDescriptionOf<WalkPath>(), nullptr, &stream), eMetaOp_Succeed);
        stream.Value32(&count);
        segments(stream);
        Ptr<DataStream> out;
        // Closing hands over the finished bytes, so everything has to be written before this call.
        stream.CloseToStream(&out);
        return out;
    }
    static void TypeHash(MetaStream& stream, MetaClassDescription* type) {
        // A segment's type is stored as the hash of its name, which the reader has to find among
        // the known types.
        Symbol name(type->mHash);
        stream.ValueSymbol(&name);
    }
    static void StraightBody(MetaStream& stream, const Vector3& a, const Vector3& b) {
        // A temporary on the stack is enough, as it is only written out and no path takes it over.
        PathSegment segment;
        segment.mStart = a;
        segment.mEnd = b;
        EXPECT_EQ(MetaPerformOperation(&segment, TypeDescriptionOf<PathSegment>(), nullptr,
                                       MetaOperation_StreamMembers, &stream),
                  eMetaOp_Succeed);
    }
    // Reads a path with the walk path's own operation; answers its result.
    static int32_t Read(const Ptr<DataStream>& data, WalkPath& path) {
        MetaStream stream;
        EXPECT_TRUE(stream.Open(data, eMetaStream_Read, nullptr));
        // Only the member streaming runs here, without the finish operation that Load performs
        // afterwards, so the path must be complete after this step alone.
        return MetaPerformOperation(&path, TypeDescriptionOf<WalkPath>(), nullptr, MetaOperation_StreamMembers, &stream);
    }
};

TEST_F(WalkPathStreamTest, StraightAndCurvedSegmentsComeBack) {
    WalkPath path;
    path.mName = "to the door";
    path.AddSegmentAtBack(Straight(Vector3(0, 0, 0), Vector3(3, 0, 4)));
    path.AddSegmentAtBack(Curve(Vector3(3, 0, 4), Vector3(6, 0, 4), Vector3(3, 0, 0), Vector3(0, 0, 3)));
    // The cast is valid because the first segment added was a straight one. The id serves as a
    // mark to look for after the read.
    static_cast<PathSegment*>(path.GetFirstSegment())->mStartNodeId = 11;
    const float length = path.GetLength();

    WalkPath read;
    // Leaves a kept length of 0 in the path, which the read must discard for the later length
    // check to pass.
    EXPECT_EQ(read.GetLength(), 0.0f) << "measured empty before the read";
    ASSERT_EQ(Read(Store(path, "door.path"), read), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, String("to the door"));
    ASSERT_EQ(read.GetNumSegments(), 2);
    auto* straight = static_cast<PathSegment*>(read.GetFirstSegment());
    ASSERT_EQ(straight->GetTypeDescription(), TypeDescriptionOf<PathSegment>());
    EXPECT_FLOAT_EQ(straight->GetLength(), 5.0f) << "the length is computed from the points read";
    EXPECT_EQ(straight->mStartNodeId, 11u);
    auto* curve = static_cast<HermiteCurvePathSegment*>(read.GetLastSegment());
    // The type has to be confirmed before the curve's own fields are used, because the static cast
    // checks nothing.
    ASSERT_EQ(curve->GetTypeDescription(), TypeDescriptionOf<HermiteCurvePathSegment>());
    // Must come before the path is measured: the curve arrives marked as changed, and measuring it
    // rebuilds its table.
    EXPECT_TRUE(curve->mbDirty);
    EXPECT_FLOAT_EQ(read.GetLength(), length);
    ExpectVector(read.mPathStart, Vector3(0, 0, 0));
    ExpectVector(read.mPathEnd, Vector3(6, 0, 4));
    // The start direction is the straight segment's end minus start, (3, 0, 4); the end direction
    // is the curve's end tangent. The test sets neither by hand.
    ExpectVector(read.mPathStartDir, Vector3(3, 0, 4));
    ExpectVector(read.mPathEndDir, Vector3(0, 0, 3));
}

TEST_F(WalkPathStreamTest, SegmentsThatCannotBeReadAreNeverAppended) {
    struct Case {
        const char* name;
        int32_t count;
        std::function<void(MetaStream&)> segments;
        int32_t result;
        // How many segments the path holds after the read. Those read whole before the failure
        // stay in it.
        int32_t appended;
    };
    const Case cases[] = {
        {"an unknown type", 2,
         [](MetaStream& s) {
             // The first segment is sound and is kept; the unknown name in second place then stops
             // the read, which leaves 1.
             TypeHash(s, TypeDescriptionOf<PathSegment>());
             StraightBody(s, Vector3(), Vector3(1, 0, 0));
             Symbol unknown("NoSuchSegment");
             s.ValueSymbol(&unknown);
             StraightBody(s, Vector3(), Vector3(1, 0, 0));
         },
         eMetaOp_Fail, 1},
        {"a type that is no segment", 1,
         [](MetaStream& s) {
             // Vector3 is a known type but not a kind of segment. The body is well formed, so the
             // type alone must cause the refusal.
             TypeHash(s, TypeDescriptionOf<Vector3>());
             StraightBody(s, Vector3(), Vector3(1, 0, 0));
         },
         eMetaOp_Fail, 0},
        {"the abstract base cannot be made", 1,
         [](MetaStream& s) {
             TypeHash(s, TypeDescriptionOf<PathBase>());
             StraightBody(s, Vector3(), Vector3(1, 0, 0));
         },
         3, 0},
        {"a segment cut short", 2,
         [](MetaStream& s) {
             TypeHash(s, TypeDescriptionOf<PathSegment>());
             StraightBody(s, Vector3(), Vector3(1, 0, 0));
             TypeHash(s, TypeDescriptionOf<PathSegment>());
             float half = 1.0f;
             // A single float where a whole body is due. The segment under construction must be
             // dropped, leaving just the one before it.
             s.ValueFloat(&half);
         },
         eMetaOp_Fail, 1},
        {"a count far beyond the data", 0x7FFFFFFF,
         [](MetaStream& s) {
             // Although this segment is sound, none is appended: the count is refused before any
             // segment is read. In the cut-short case, by contrast, the first one is kept.
             TypeHash(s, TypeDescriptionOf<PathSegment>());
             StraightBody(s, Vector3(), Vector3(1, 0, 0));
         },
         eMetaOp_Fail, 0},
        {"a negative count", -3, [](MetaStream&) {}, eMetaOp_Fail, 0},
    };
    // Takes in the console lines of this channel while the broken files are read.
    ConsoleRecorder quiet("MetaStream");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WalkPath read;
        const int32_t result = Read(WriteCustom(k.count, k.segments), read);
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(read.GetNumSegments(), k.appended);
        // Walking the chain also shows that it is still properly linked after a failed read.
        for (PathBase* segment = read.GetFirstSegment(); segment; segment = segment->mpNext)
            EXPECT_EQ(segment->GetTypeDescription(), TypeDescriptionOf<PathSegment>());
    }
    // ReadSegment's own answer for an unknown name hash.
    MetaStream stream;
    ASSERT_TRUE(stream.Open(WriteCustom(1, [](MetaStream& s) {
                                Symbol unknown("NoSuchSegment");
                                s.ValueSymbol(&unknown);
                            }),
                            eMetaStream_Read, nullptr));
    WalkPath members;
    // The members and then the count must be consumed first, so that the stream stands at the type
    // hash where ReadSegment begins.
    MetaDefaultStreamMembers(&members, TypeDescriptionOf<WalkPath>(), nullptr, &stream);
    int32_t count = 0;
    stream.Value32(&count);
    EXPECT_EQ(members.ReadSegment(stream), 0);
}

} // namespace walkpathtest
