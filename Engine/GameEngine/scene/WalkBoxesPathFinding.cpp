// Path finding over walk boxes: an A* search whose nodes are crossings of triangle edges (portals), then
// the found chain of crossings turned into straight segments from the goal backwards.

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr const char* kPathFindingChannel = "WalkBoxes";

// Ground this close to level (rise over run between the current point and the start) lets the path cut
// across crossings; the bound is just under 0.01.
constexpr float kLevelSlope = 0.009999f;


// One node of the search: the crossing of a portal (edge mEdgeIndex of triangle mTriIndex).
struct SearchElement {
    int32_t mTriIndex = -1;
    int32_t mNextTriIndex = -1; // start entries: the start triangle itself; otherwise the triangle entered
    int32_t mEdgeIndex = -1;
    float mCostSoFar = 0.0f;
    float mCostToGoal = 0.0f;
    SearchElement* mpParent = nullptr;
    Vector3 mCrossing;
    uint32_t mSerial = 0; // creation order within the search

    float F() const { return mCostToGoal + mCostSoFar; }

    // Orders by estimated total cost, equal costs in creation order. Dropping an entry whose cost equals an
    // open one's (the set keeps unique keys) would lose the only way into a triangle now and then.
    struct Compare {
        bool operator()(const SearchElement* a, const SearchElement* b) const {
            const float fa = a->F();
            const float fb = b->F();
            if (fa != fb) return fa < fb;
            return a->mSerial < b->mSerial;
        }
    };
};

} // namespace

// The state of one search: every entry it made (freed together) and the open set.
class WalkBoxes::PathSearch {
public:

    using OpenSet = Set<SearchElement*, SearchElement::Compare>;

    explicit PathSearch(WalkBoxes& boxes) : mBoxes(boxes) {}

    // A new entry, owned by the search. Throws std::bad_alloc.
    SearchElement* NewEntry() {
        if (mUsedInBlock == kBlockSize) {
            mBlocks.push_back(std::make_unique<SearchElement[]>(kBlockSize));
            mUsedInBlock = 0;
        }
        SearchElement* entry = &mBlocks.back()[mUsedInBlock++];
        *entry = SearchElement();
        entry->mSerial = mNextSerial++;
        return entry;
    }

    // Inserts unless the cost is not a number (which would break the set's order); answers whether it was
    // taken.
    bool Open(SearchElement* entry) {
        if (!std::isfinite(entry->F())) return false;
        return mOpen.insert(entry).second;
    }

    // The crossing of edge `edge` of triangle `tri` (radius inset) nearest the line from `from` to `to`.
    Vector3 Crossing(int tri, int edge, float radius, const Vector3& from, const Vector3& to) const {
        Vector3 a;
        Vector3 b;
        mBoxes.GetInsetEdge(tri, edge, radius, a, b);
        Vector3 crossing;
        ClosestPointsOnSegments(a, b, from, to, crossing, nullptr);
        return crossing;
    }

    bool Search(const Vector3& start, const Vector3& goal, int goalTri, float radius, WalkPath& path, bool retry);

private:
    static constexpr int kBlockSize = 256;

    WalkBoxes& mBoxes;
    std::vector<std::unique_ptr<SearchElement[]>> mBlocks;
    int mUsedInBlock = kBlockSize;
    uint32_t mNextSerial = 0;
    OpenSet mOpen;
};

namespace {

// 1 when every portal from `first` back to `stop` (exclusive) is crossed by the ground line from a to b,
// 2 when one is not (both of its ends on one side), 0 when there was none to test.
int CheckPortals(const WalkBoxes& boxes, const Vector3& a, const Vector3& b, const SearchElement* first,
                 float radius, const SearchElement* stop) {
    float dx = b.x - a.x;
    float dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length >= 1e-6f) {
        dx /= length;
        dz /= length;
    }
    bool tested = false;
    for (const SearchElement* k = first; k && k != stop; k = k->mpParent) {
        Vector3 ends[2];
        boxes.GetInsetEdge(k->mTriIndex, k->mEdgeIndex, radius, ends[0], ends[1]);
        bool side[2];
        for (int i = 0; i < 2; ++i) {
            float vx = ends[i].x - a.x;
            float vz = ends[i].z - a.z;
            const float vLength = std::sqrt(vx * vx + vz * vz);
            if (vLength >= 1e-6f) {
                vx /= vLength;
                vz /= vLength;
            }
            side[i] = vx * -dz + vz * dx > 0.0f;
        }
        if (side[0] == side[1]) return 2;
        tested = true;
    }
    return tested ? 1 : 0;
}

// The start of the segment that ends at p, where e is the entry whose crossing p is (the goal entry when p
// is the goal): a waypoint and the entry at it, or null when the waypoint is the start.
const SearchElement* NextWaypoint(const WalkBoxes& boxes, const Vector3& p, const Vector3& start,
                                  const SearchElement* e, float radius, Vector3& waypoint) {
    const SearchElement* parent = e->mpParent;
    if (parent) waypoint = parent->mCrossing;
    const float slope = GroundSlope(p, start);
    int lastCheck = 0;
    if (std::fabs(slope) < kLevelSlope && parent) {
        while (const SearchElement* further = parent->mpParent) {
            lastCheck = CheckPortals(boxes, p, further->mCrossing, e, radius, further);
            if (lastCheck != 1) break;
            waypoint = further->mCrossing;
            parent = further;
        }
    }
    if (!parent) {
        waypoint = start;
        return nullptr;
    }
    if (lastCheck == 1 && !parent->mpParent && CheckPortals(boxes, p, start, e, radius, nullptr) == 1) {
        waypoint = start;
        return nullptr;
    }
    return parent;
}

// The path from the goal backwards: each segment is added in front, so the path reads start to goal.
// Throws std::bad_alloc (the path then holds the segments added so far; the caller clears it).
void BuildSegments(const WalkBoxes& boxes, const SearchElement* goalEntry, const Vector3& start,
                   const Vector3& goal, float radius, WalkPath& path) {
    auto addSegment = [&](const Vector3& from, const Vector3& to, int triangle) {
        PathSegment* segment = EngineNew<PathSegment>();
        if (!segment) throw std::bad_alloc();
        segment->SetTriangle(triangle);
        segment->SetEnd(to);
        segment->SetStart(from);
        path.AddSegmentAtFront(segment);
    };
    Vector3 waypoint;
    const SearchElement* at = NextWaypoint(boxes, goal, start, goalEntry, radius, waypoint);
    addSegment(waypoint, goal, goalEntry->mNextTriIndex);
    while (at) {
        const Vector3 end = at->mCrossing;
        const int triangle = at->mTriIndex;
        at = NextWaypoint(boxes, end, start, at, radius, waypoint);
        addSegment(at ? waypoint : start, end, triangle);
    }
}

} // namespace

bool WalkBoxes::PathSearch::Search(const Vector3& start, const Vector3& goal, int goalTri, float radius,
                                   WalkPath& path, bool retry) {
    float best = 9999999.0f;
    int bestTri = -1;
    while (!mOpen.empty()) {
        SearchElement* current = *mOpen.begin();
        mOpen.erase(mOpen.begin());
        mBoxes.mTris[current->mTriIndex].mFlags.Set(eWalkTriVisited);
        if (current->mCostToGoal < best) best = current->mCostToGoal;
        if (current->mCostToGoal == best) bestTri = current->mNextTriIndex;

        const int entered = mBoxes.mTris[current->mTriIndex].mEdgeInfo[current->mEdgeIndex].mEdgeDest;
        if (entered == goalTri) {
            // The search passes radius 0: the line-of-sight checks see whole triangle edges.
            BuildSegments(mBoxes, current, start, goal, 0.0f, path);
            return true;
        }
        const Tri& tri = mBoxes.mTris[entered];
        for (int e = 0; e < 3; ++e) {
            const Edge& edge = tri.mEdgeInfo[e];
            if (!edge.IsLinked()) continue;
            const Tri& next = mBoxes.mTris[edge.mEdgeDest];
            if (!next.IsUsable() || next.mFlags.Test(eWalkTriVisited)) continue;
            SearchElement* entry = NewEntry();
            entry->mTriIndex = entered;
            entry->mNextTriIndex = edge.mEdgeDest;
            entry->mEdgeIndex = e;
            entry->mpParent = current;
            entry->mCrossing = Crossing(entered, e, radius, current->mCrossing, goal);
            entry->mCostSoFar = current->mCostSoFar + (current->mCrossing - entry->mCrossing).Length();
            entry->mCostToGoal = (entry->mCrossing - goal).Length();
            Open(entry);
        }
    }
    // No route into the goal's triangle: once, head for the goal clamped into the reachable triangle that
    // came nearest it.
    if (bestTri > -1 && !retry) {
        Vector3 nearer;
        if (mBoxes.ClampToTriangle(bestTri, goal, radius, &nearer, false)) {
            mOpen.clear();
            mBlocks.clear();
            mUsedInBlock = kBlockSize;
            return mBoxes.FindPath(start, nearer, radius, path, true, bestTri);
        }
    }
    return false;
}

bool WalkBoxes::FindPath(const Vector3& start, const Vector3& goal, float radius, WalkPath& path, bool retry,
                         int goalHint) {
    path.Clear();
    for (Tri& tri : mTris) tri.mFlags.Clear(eWalkTriVisited);
    path.SetRequestedEnds(start, goal);
    if (!IsFinite(start) || !IsFinite(goal) || !std::isfinite(radius)) return false;

    auto snap = [&](const Vector3& point, Vector3& snapped) {
        snapped = point;
        int tri = FindTriangle(snapped);
        if (tri == -1) {
            ClosestPoint(point, radius, &snapped, false, -1.0f);
            tri = FindTriangle(snapped);
        }
        return tri;
    };
    Vector3 s;
    Vector3 g;
    const int startTri = snap(start, s);
    int goalTri = snap(goal, g);
    // The clamped goal lies on the reached triangle's border; a tie with the triangle beyond (which the
    // lookup would give, being lower) must not send the retry back into what it could not enter.
    if (goalHint >= 0 && goalTri != goalHint && ClampToTriangle(goalHint, g, 0.0f, nullptr, false)) goalTri = goalHint;
    if (startTri == -1 || goalTri == -1 || !IsFinite(s) || !IsFinite(g)) return false;
    path.SetPathEnds(s, g);

    try {
        if (startTri == goalTri) {
            PathSegment* segment = EngineNew<PathSegment>();
            if (!segment) throw std::bad_alloc();
            segment->SetStart(s);
            segment->SetEnd(g);
            segment->SetTriangle(startTri);
            path.AddSegmentAtFront(segment);
            return true;
        }

        PathSearch search(*this);
        const Tri& first = mTris[startTri];
        for (int e = 0; e < 3; ++e) {
            const Edge& edge = first.mEdgeInfo[e];
            if (!edge.IsLinked() || !mTris[edge.mEdgeDest].IsUsable()) continue;
            SearchElement* entry = search.NewEntry();
            entry->mTriIndex = startTri;
            entry->mNextTriIndex = startTri;
            entry->mEdgeIndex = e;
            entry->mCrossing = search.Crossing(startTri, e, radius, s, g);
            entry->mCostSoFar = (s - entry->mCrossing).Length();
            entry->mCostToGoal = (entry->mCrossing - g).Length();
            search.Open(entry);
        }
        return search.Search(s, g, goalTri, radius, path, retry);
    } catch (const std::bad_alloc&) {
        ConsoleMessage(1, kPathFindingChannel, "Out of memory finding a path over walk boxes \"%s\"", mName.c_str());
        path.Clear();
        return false;
    }
}
