#include "WalkBoxesTestSupport.h"

#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkPath.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace scenetest;

class WalkBoxesPathTest : public MetaTest {
protected:
    // A floor of w x h cells with holes, as loaded.
    std::unique_ptr<WalkBoxes> Floor(int w, int h, const std::vector<int>& holes = {}, float slope = 0.0f) {
        WalkBoxes authored;
        Grid(authored, w, h, holes, slope);
        std::unique_ptr<WalkBoxes> floor = Reloaded(authored);
        EXPECT_TRUE(floor);
        return floor;
    }
};

struct Leg {
    Vector3 start;
    Vector3 end;
    int triangle;
};

std::vector<Leg> Legs(const WalkPath& path) {
    std::vector<Leg> legs;
    for (PathBase* segment = path.GetFirstSegment(); segment; segment = segment->mpNext) {
        EXPECT_EQ(segment->GetTypeDescription(), TypeDescriptionOf<PathSegment>());
        legs.push_back({segment->GetStart(), segment->GetEnd(), static_cast<PathSegment*>(segment)->GetTriangle()});
    }
    return legs;
}

// Start and goal in one triangle: one segment over that triangle, wherever the line runs. Ends over a
// triangle are taken as they are; only ends over no triangle are moved onto the floor.
TEST_F(WalkBoxesPathTest, OneTriangleGivesOneSegment) {
    WalkBoxes boxes;
    Tri(boxes, Vector3(0, 0, 0), Vector3(0, 0, 10), Vector3(10, 0, 0));
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath(Vector3(0.1f, 2, 0.1f), Vector3(8, -1, 0.5f), 3.0f, path, false));
    const std::vector<Leg> legs = Legs(path);
    ASSERT_EQ(legs.size(), 1u);
    ExpectVector(legs[0].start, Vector3(0.1f, 2, 0.1f));
    ExpectVector(legs[0].end, Vector3(8, -1, 0.5f));
    EXPECT_EQ(legs[0].triangle, 0);
    EXPECT_EQ(path.GetTriangles(), (Set<int>{0}));
    EXPECT_TRUE(path.ReachesDestination());
}

TEST_F(WalkBoxesPathTest, ANeighbouringGoalIsOneSegmentOverTheStartTriangle) {
    std::unique_ptr<WalkBoxes> floor = Floor(1, 1);
    const Vector3 start(0.2f, 0, 0.8f);
    const Vector3 goal(0.8f, 0, 0.2f);
    const int startTri = floor->FindTriangle(start);
    ASSERT_NE(startTri, floor->FindTriangle(goal));
    WalkPath path;
    ASSERT_TRUE(floor->FindPath(start, goal, 0.0f, path, false));
    const std::vector<Leg> legs = Legs(path);
    ASSERT_EQ(legs.size(), 1u);
    ExpectVector(legs[0].start, start, 1e-6f);
    ExpectVector(legs[0].end, goal, 1e-6f);
    EXPECT_EQ(legs[0].triangle, startTri);
    EXPECT_TRUE(path.ReachesDestination());
}

// Triangles B0 - A0 - B1 - A1 in a strip of two cells: three portals from start to goal. Ground whose rise
// over run from start to goal is under 0.01 either way is level (the grid's slope times 0.949 here): the
// gentle slopes on both sides of that bound tell it apart.
TEST_F(WalkBoxesPathTest, ThreePortalsOnASlopeGiveThreeSegmentsAndOnLevelGroundOne) {
    for (float slope : {0.5f, 0.0f, 0.009f, -0.009f, 0.0125f, -0.0125f}) {
        SCOPED_TRACE(slope);
        const Vector3 start(0.1f, 0.1f * slope, 0.8f);
        const Vector3 goal(1.9f, 1.9f * slope, 0.2f);
        std::unique_ptr<WalkBoxes> floor = Floor(2, 1, {}, slope);
        const int b0 = floor->FindTriangle(start);
        const int a0 = floor->FindTriangle(Vector3(0.8f, 0, 0.2f));
        const int a1 = floor->FindTriangle(goal);
        WalkPath path;
        ASSERT_TRUE(floor->FindPath(start, goal, 0.0f, path, false));
        const std::vector<Leg> legs = Legs(path);
        const Vector3& s = start;
        const Vector3& g = goal;
        if (std::fabs(slope) * 0.949f >= 0.01f) {
            // Every crossing but the one into the goal's triangle is a waypoint.
            ASSERT_EQ(legs.size(), 3u);
            ExpectVector(legs[0].start, s, 1e-5f);
            EXPECT_EQ(legs[0].triangle, b0);
            EXPECT_EQ(legs[1].triangle, a0);
            EXPECT_EQ(legs[2].triangle, a1);
            EXPECT_NEAR(legs[1].end.x, 1.0f, 1e-5f) << "the second crossing lies on the cells' shared edge";
            ExpectVector(legs[2].end, g, 1e-5f);
        } else {
            // The straight line crosses every portal: one segment from start to goal.
            ASSERT_EQ(legs.size(), 1u);
            ExpectVector(legs[0].start, s, 1e-5f);
            ExpectVector(legs[0].end, g, 1e-5f);
        }
        for (size_t i = 1; i < legs.size(); ++i) ExpectVector(legs[i].start, legs[i - 1].end);
    }
}

TEST_F(WalkBoxesPathTest, ALevelCorridorBendsOnlyWhereTheLineOfSightIsBlocked) {
    // An L: the bottom row and the right column of a 3 x 3 floor.
    std::unique_ptr<WalkBoxes> floor = Floor(3, 3, {3, 4, 6, 7});
    WalkPath path;
    ASSERT_TRUE(floor->FindPath(Vector3(0.2f, 0, 0.5f), Vector3(2.5f, 0, 2.8f), 0.0f, path, false));
    const std::vector<Leg> legs = Legs(path);
    ASSERT_GE(legs.size(), 2u);
    EXPECT_LE(legs.size(), 3u);
    // The bend is at the inner corner (2, 1).
    ExpectVector(legs[0].end, Vector3(2, 0, 1), 1e-5f);
    for (const Leg& leg : legs)
        for (float t = 0; t <= 1.0f; t += 0.05f) EXPECT_TRUE(OnUsableFloor(*floor, leg.start + (leg.end - leg.start) * t));
}

TEST_F(WalkBoxesPathTest, AGoalOnADisabledTriangleEndsClampedIntoTheNearestReachedTriangle) {
    std::unique_ptr<WalkBoxes> floor = Floor(3, 3);
    const Vector3 goal(1.3f, 0, 1.7f);
    const int goalTri = floor->FindTriangle(goal);
    floor->mTris[goalTri].mFlags.Set(WalkBoxes::eWalkTriDisabled);
    WalkPath path;
    ASSERT_TRUE(floor->FindPath(Vector3(0.2f, 0, 0.1f), goal, 0.0f, path, false));
    // The retry stores the clamped goal as the requested end, so the path reaches it.
    EXPECT_TRUE(path.ReachesDestination());
    EXPECT_GT((path.mRequestedEnd - goal).Length(), 0.01f);
    ExpectVector(path.GetLastSegment()->GetEnd(), path.mPathEnd);
    EXPECT_TRUE(OnUsableFloor(*floor, path.mPathEnd));
    EXPECT_EQ(path.GetTriangles().count(goalTri), 0u);
    // The clamped goal lies on an edge of the disabled triangle, next to the goal.
    EXPECT_TRUE(floor->ClampToTriangle(goalTri, path.mPathEnd, 0.0f, nullptr, false));
    EXPECT_LT((path.mPathEnd - goal).Length(), 0.5f);
}

TEST_F(WalkBoxesPathTest, EndsOffTheFloorSnapOntoIt) {
    std::unique_ptr<WalkBoxes> floor = Floor(2, 2);
    WalkPath path;
    ASSERT_TRUE(floor->FindPath(Vector3(-3, 0, 0.5f), Vector3(1.5f, 0, 5), 0.0f, path, false));
    ExpectVector(path.mPathStart, Vector3(0, 0, 0.5f), 1e-5f);
    ExpectVector(path.GetFirstSegment()->GetStart(), Vector3(0, 0, 0.5f), 1e-5f);
    ExpectVector(path.mPathEnd, Vector3(1.5f, 0, 2), 1e-5f);
    ExpectVector(path.mRequestedStart, Vector3(-3, 0, 0.5f));
    EXPECT_FALSE(path.ReachesDestination());
}

TEST_F(WalkBoxesPathTest, WhatFindsNoPath) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::unique_ptr<WalkBoxes> floor = Floor(2, 2);
    struct Case {
        const char* name;
        Vector3 start;
        Vector3 goal;
    };
    const Case cases[] = {
        {"goal not a number", Vector3(0.5f, 0, 0.5f), Vector3(1, nan, 1)},
        {"infinite start", Vector3(inf, 0, 0.5f), Vector3(1, 0, 1)},
        {"infinite goal", Vector3(0.5f, 0, 0.5f), Vector3(1, 0, -inf)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WalkPath path;
        path.AddSegmentAtFront(EngineNew<PathSegment>());
        EXPECT_FALSE(floor->FindPath(k.start, k.goal, 0.0f, path, false));
        EXPECT_EQ(path.GetNumSegments(), 0) << "a failed search leaves no segments";
    }
    WalkBoxes empty;
    WalkPath path;
    EXPECT_FALSE(empty.FindPath(Vector3(), Vector3(1, 0, 1), 0.0f, path, false));
    // Every triangle around the start disabled: no entry is ever taken, so there is no retry either.
    std::unique_ptr<WalkBoxes> walled = Floor(3, 1);
    const int startTri = walled->FindTriangle(Vector3(0.8f, 0, 0.2f));
    for (int i = 0; i < walled->mTris.GetSize(); ++i)
        if (i != startTri) walled->mTris[i].mFlags.Set(WalkBoxes::eWalkTriDisabled);
    EXPECT_FALSE(walled->FindPath(Vector3(0.8f, 0, 0.2f), Vector3(2.5f, 0, 0.5f), 0.0f, path, false));
}

// Random floors with holes and disabled cells: every path found starts at the snapped start, its segments
// join, it ends where it says, and it never runs over an unusable triangle or off the floor.
TEST_F(WalkBoxesPathTest, PathsOnRandomFloorsStayOnUsableTriangles) {
    std::mt19937 random(3535);
    int found = 0;
    int tried = 0;
    for (int round = 0; round < 12; ++round) {
        const int w = 4 + int(random() % 6);
        const int h = 4 + int(random() % 6);
        std::vector<int> holes;
        for (int cell = 0; cell < w * h; ++cell)
            if (random() % 5 == 0) holes.push_back(cell);
        const float slope = round % 3 == 0 ? 0.2f : 0.0f;
        std::unique_ptr<WalkBoxes> floor = Floor(w, h, holes, slope);
        ASSERT_TRUE(floor);
        if (floor->mTris.IsEmpty()) continue;
        for (WalkBoxes::Tri& tri : floor->mTris)
            if (random() % 10 == 0) tri.mFlags.Set(WalkBoxes::eWalkTriDisabled);
        std::vector<int> usable;
        for (int i = 0; i < floor->mTris.GetSize(); ++i)
            if (floor->mTris[i].IsUsable()) usable.push_back(i);
        if (usable.empty()) continue;
        std::uniform_real_distribution<float> coord(-0.5f, float(std::max(w, h)) + 0.5f);
        for (int pair = 0; pair < 20; ++pair) {
            const int from = usable[random() % usable.size()];
            const Vector3 start = (floor->CornerPos(from, 0) + floor->CornerPos(from, 1) + floor->CornerPos(from, 2)) / 3.0f;
            const float goalX = coord(random);
            const Vector3 goal(goalX, goalX * slope, coord(random));
            WalkPath path;
            ++tried;
            if (!floor->FindPath(start, goal, 0.0f, path, false)) continue;
            ++found;
            SCOPED_TRACE(testing::Message() << "round " << round << " pair " << pair);
            const std::vector<Leg> legs = Legs(path);
            ASSERT_FALSE(legs.empty());
            ExpectVector(legs.front().start, path.mPathStart);
            ExpectVector(path.mPathStart, start, 1e-5f);
            ExpectVector(legs.back().end, path.mPathEnd);
            for (size_t i = 1; i < legs.size(); ++i) ExpectVector(legs[i].start, legs[i - 1].end);
            for (const Leg& leg : legs) {
                ASSERT_GE(leg.triangle, 0);
                EXPECT_TRUE(floor->mTris[leg.triangle].IsUsable());
                for (float t = 0; t <= 1.0f; t += 0.1f)
                    EXPECT_TRUE(OnUsableFloor(*floor, leg.start + (leg.end - leg.start) * t)) << t;
            }
            for (int triangle : path.GetTriangles()) EXPECT_TRUE(floor->mTris[triangle].IsUsable());
            // Where the goal lies on a usable triangle of the start's region the path ends there; otherwise it
            // ends at the goal clamped onto the floor, which the retry records as the requested end.
            const int goalTri = floor->FindTriangle(path.mRequestedEnd);
            if (goalTri >= 0 && floor->mTris[goalTri].IsUsable()) {
                EXPECT_TRUE(path.ReachesDestination() || std::fabs(path.mRequestedEnd.y - path.mPathEnd.y) > 0.01f);
            }
        }
    }
    EXPECT_GT(found, tried / 2);
}

// On random floors with holes and disabled triangles, a search reaches a goal exactly when a plain
// breadth-first walk over the usable triangles joined by linked edges does: a reachable goal is reached
// (the path ends at it, no retry), any other is not.
TEST_F(WalkBoxesPathTest, EveryReachableGoalIsReachedAndNoOther) {
    std::mt19937 random(4242);
    int reachable = 0;
    int unreachable = 0;
    for (int round = 0; round < 30; ++round) {
        const int w = 4 + int(random() % 9);
        const int h = 4 + int(random() % 9);
        std::vector<int> holes;
        for (int cell = 0; cell < w * h; ++cell)
            if (random() % 5 == 0) holes.push_back(cell);
        const float slope = round % 4 == 0 ? 0.3f : 0.0f;
        std::unique_ptr<WalkBoxes> floor = Floor(w, h, holes, slope);
        ASSERT_TRUE(floor);
        const int count = floor->mTris.GetSize();
        if (count == 0) continue;
        for (WalkBoxes::Tri& tri : floor->mTris)
            if (random() % 8 == 0) tri.mFlags.Set(WalkBoxes::eWalkTriDisabled);
        std::vector<int> usable;
        for (int i = 0; i < count; ++i)
            if (floor->mTris[i].IsUsable()) usable.push_back(i);
        if (usable.empty()) continue;
        auto centre = [&](int tri) {
            return (floor->CornerPos(tri, 0) + floor->CornerPos(tri, 1) + floor->CornerPos(tri, 2)) / 3.0f;
        };
        for (int pair = 0; pair < 100; ++pair) {
            const int from = usable[random() % usable.size()];
            const int to = int(random() % uint32_t(count));
            std::vector<bool> seen(size_t(count), false);
            std::vector<int> queue{from};
            seen[size_t(from)] = true;
            for (size_t next = 0; next < queue.size(); ++next) {
                for (const WalkBoxes::Edge& edge : floor->mTris[queue[next]].mEdgeInfo) {
                    if (!edge.IsLinked() || seen[size_t(edge.mEdgeDest)] || !floor->mTris[edge.mEdgeDest].IsUsable())
                        continue;
                    seen[size_t(edge.mEdgeDest)] = true;
                    queue.push_back(edge.mEdgeDest);
                }
            }
            const Vector3 start = centre(from);
            const Vector3 goal = centre(to);
            WalkPath path;
            const bool found = floor->FindPath(start, goal, 0.0f, path, false);
            const bool reached = found && (path.mRequestedEnd - goal).Length() < 1e-5f &&
                                 (path.mPathEnd - goal).Length() < 1e-5f;
            EXPECT_EQ(reached, bool(seen[size_t(to)]))
                << "round " << round << " pair " << pair << ": from triangle " << from << " to " << to;
            ++(seen[size_t(to)] ? reachable : unreachable);
        }
    }
    EXPECT_GT(reachable, 1000);
    EXPECT_GT(unreachable, 100);
}

} // namespace
