// Walk boxes, each beside a plain baseline in the same run:
// - FindPath between random points of a floor of about 10,000 triangles with holes, against a plain A*
//   over the same triangle graph (binary heap, centroid distances, start and goal triangles given).
//   Goal: within 3x of its mean; the 99th percentile of both is reported.
// - Loading a ".wbox" of 2,000 quads (read, quads turned into triangles, one rebuild), against reading its
//   members through the meta stream alone. Goal: within 5x.
// - FindTriangle and ClosestPoint on 10,000 triangles, against a plain loop of the same point-in-triangle
//   test over packed positions. Goal: within 2x.
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <thread>
#include <vector>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        return true;
    }();
    (void)started;
}

// A floor of w x h unit cells as authored quads, with a share of the cells left out and gentle hills.
void AuthorGrid(WalkBoxes& boxes, int w, int h, int holePercent, uint32_t seed) {
    // The generator's sequence is fixed by the C++ standard and is reduced with % below, so a
    // given seed leaves out the same cells with any standard library.
    std::mt19937 random(seed);
    for (int z = 0; z <= h; ++z)
        for (int x = 0; x <= w; ++x)
            boxes.mVerts.AddElement()->mPos = Vector3(float(x), 0.05f * std::sin(x * 0.3f) * std::cos(z * 0.2f), float(z));
    // Vertices were added row by row, w + 1 to a row, and this must match that order. With w = 75,
    // corner (2, 1) is vertex 2 + 76 = 78.
    auto at = [&](int x, int z) { return x + z * (w + 1); };
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            if (int(random() % 100) < holePercent) continue;
            WalkBoxes::Quad* quad = boxes.mQuads.AddElement();
            // The corners go row by row, not around the outline. With w = 75, the cell at (0, 0)
            // gets vertices 1, 0, 77, 76.
            quad->mVerts[0] = at(x + 1, z);
            quad->mVerts[1] = at(x, z);
            quad->mVerts[2] = at(x + 1, z + 1);
            quad->mVerts[3] = at(x, z + 1);
        }
}

Ptr<DataStream> Stored(WalkBoxes& boxes) {
    return SerializeResourceToMemory(&boxes, TypeDescriptionOf<WalkBoxes>(),
                                     ResourceAddress(Symbol("bench.wbox"), eResourceScheme_Memory), false);
}

// Reads walk boxes through the stream operation (or, when membersOnly, the default member stream alone).
bool ReadWalkBoxes(const Ptr<DataStream>& data, WalkBoxes& boxes, bool membersOnly) {
    MetaStream stream;
    if (!stream.Open(data, eMetaStream_Read, nullptr)) return false;
    MetaClassDescription* type = TypeDescriptionOf<WalkBoxes>();
    const int32_t result = membersOnly ? MetaDefaultStreamMembers(&boxes, type, nullptr, &stream)
                                       : MetaPerformOperation(&boxes, type, nullptr, MetaOperation_StreamMembers, &stream);
    // The result is kept until after Close, so the stream is closed on failure as well as on
    // success.
    stream.Close();
    return result == eMetaOp_Succeed;
}

Vector3 Centroid(const WalkBoxes& boxes, int tri) {
    return (boxes.CornerPos(tri, 0) + boxes.CornerPos(tri, 1) + boxes.CornerPos(tri, 2)) * (1.0f / 3.0f);
}

// ---- Path finding ---------------------------------------------------------------------------------------

// A* over the triangles: nodes are triangles, steps cost the distance between centroids.
class PlainAStar {
public:
    explicit PlainAStar(const WalkBoxes& boxes) {
        const int n = boxes.mTris.GetSize();
        mCentroids.resize(size_t(n));
        // Three slots per triangle, edge e of triangle t at t * 3 + e. A slot stays -1 when the
        // edge has no link or leads to an unusable triangle, so Find needs only a sign test. The
        // table is a copy: later changes to the boxes do not reach it.
        mNeighbours.resize(size_t(n) * 3, -1);
        for (int t = 0; t < n; ++t) {
            mCentroids[size_t(t)] = Centroid(boxes, t);
            for (int e = 0; e < 3; ++e) {
                const WalkBoxes::Edge& edge = boxes.mTris[t].mEdgeInfo[e];
                if (edge.IsLinked() && boxes.mTris[edge.mEdgeDest].IsUsable()) mNeighbours[size_t(t) * 3 + size_t(e)] = edge.mEdgeDest;
            }
        }
        // Working arrays are sized once and reused by each Find, which spares allocations but
        // means that two searches must not run on one object at the same time.
        mCost.resize(size_t(n));
        mClosed.resize(size_t(n));
        mParent.resize(size_t(n));
    }

    // The number of triangles on the path found; 0 when there is none.
    int Find(int start, int goal) {
        std::fill(mCost.begin(), mCost.end(), std::numeric_limits<float>::max());
        std::fill(mClosed.begin(), mClosed.end(), 0);
        using Entry = std::pair<float, int>;
        // Entries are ordered by cost so far plus the straight distance to the goal, smallest
        // first. That distance cannot exceed the length of a route through further centroids, so
        // when the goal is first taken from the queue its path is the shortest in this graph.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        const Vector3& target = mCentroids[size_t(goal)];
        mCost[size_t(start)] = 0;
        mParent[size_t(start)] = -1;
        open.push({(mCentroids[size_t(start)] - target).Length(), start});
        while (!open.empty()) {
            const int t = open.top().second;
            open.pop();
            // A triangle is pushed again whenever a cheaper way to it turns up, and its older
            // entries stay queued. They surface after it is closed and are dropped here.
            if (mClosed[size_t(t)]) continue;
            mClosed[size_t(t)] = 1;
            if (t == goal) {
                int count = 0;
                // Follows the parents back to the start, whose parent is -1. Both ends count, so
                // neighbouring triangles give 2 and start == goal gives 1. mParent is not cleared
                // between searches, which is harmless because the chain holds only triangles
                // reached in this one.
                for (int at = t; at >= 0; at = mParent[size_t(at)]) ++count;
                return count;
            }
            for (int e = 0; e < 3; ++e) {
                const int n = mNeighbours[size_t(t) * 3 + size_t(e)];
                if (n < 0 || mClosed[size_t(n)]) continue;
                const float cost = mCost[size_t(t)] + (mCentroids[size_t(n)] - mCentroids[size_t(t)]).Length();
                if (cost >= mCost[size_t(n)]) continue;
                mCost[size_t(n)] = cost;
                mParent[size_t(n)] = t;
                open.push({cost + (mCentroids[size_t(n)] - target).Length(), n});
            }
        }
        return 0;
    }

private:
    std::vector<Vector3> mCentroids;
    std::vector<int> mNeighbours;
    std::vector<float> mCost;
    std::vector<char> mClosed;
    std::vector<int> mParent;
};

struct PathFixture {
    WalkBoxes boxes;
    std::unique_ptr<PlainAStar> plain;
    struct Pair {
        Vector3 start, goal;
        int startTri, goalTri;
    };
    std::vector<Pair> pairs;

    PathFixture() {
        StartUp();
        WalkBoxes authored;
        AuthorGrid(authored, 75, 75, 10, 35);
        // The authored quads go through their stored form, and the full stream operation gives the
        // triangles and links that PlainAStar copies next. The order of these steps therefore
        // matters.
        ReadWalkBoxes(Stored(authored), boxes, false);
        plain = std::make_unique<PlainAStar>(boxes);
        std::mt19937 random(3535);
        const int n = boxes.mTris.GetSize();
        // Keeps drawing until there are 256 pairs of different triangles with a path between them,
        // so neither search is timed on a hopeless query. It relies on the floor having enough
        // connected triangles.
        while (pairs.size() < 256) {
            const int a = int(random() % uint32_t(n));
            const int b = int(random() % uint32_t(n));
            if (a == b || !plain->Find(a, b)) continue;
            pairs.push_back({Centroid(boxes, a), Centroid(boxes, b), a, b});
        }
    }
};

// Built on first use, outside the timed loops, and never deleted, so no destructor runs for it
// when the process exits.
PathFixture& Paths() {
    static PathFixture* fixture = new PathFixture();
    return *fixture;
}

// Times every call and reports the mean and the 99th percentile in microseconds.
template <class Fn>
void TimedCalls(benchmark::State& state, size_t count, Fn&& call) {
    std::vector<double> times;
    size_t i = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        call(i);
        const auto end = std::chrono::steady_clock::now();
        // Storing the sample happens after the second clock reading. The counters therefore cover
        // the call alone, while the library's own time also includes the clock and the vector.
        times.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        if (++i == count) i = 0;
    }
    // Without samples the mean would divide by zero and the percentile would index an empty
    // vector.
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    state.counters["mean_us"] = sum / double(times.size());
    // Needs the sorted order from above: with 1000 samples this picks index 990, with a single
    // sample index 0.
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

void WalkBoxesFindPath(benchmark::State& state) {
    PathFixture& f = Paths();
    WalkPath path;
    int segments = 0;
    TimedCalls(state, f.pairs.size(), [&](size_t i) {
        f.boxes.FindPath(f.pairs[i].start, f.pairs[i].goal, 0.0f, path, false);
        segments += path.GetNumSegments();
    });
    state.counters["triangles"] = f.boxes.mTris.GetSize();
    benchmark::DoNotOptimize(segments);
}

void PlainAStarOverTriangles(benchmark::State& state) {
    PathFixture& f = Paths();
    int steps = 0;
    TimedCalls(state, f.pairs.size(), [&](size_t i) { steps += f.plain->Find(f.pairs[i].startTri, f.pairs[i].goalTri); });
    benchmark::DoNotOptimize(steps);
}

// ---- Loading --------------------------------------------------------------------------------------------

struct LoadFixture {
    Ptr<DataStream> stored;
    LoadFixture() {
        StartUp();
        WalkBoxes authored;
        // 50 * 40 cells with no holes make exactly 2000 quads. Only the stored bytes outlive the
        // constructor, and both loading benchmarks read them.
        AuthorGrid(authored, 50, 40, 0, 7);
        stored = Stored(authored);
    }
};

LoadFixture& Loads() {
    static LoadFixture* fixture = new LoadFixture();
    return *fixture;
}

void WalkBoxesLoad2000Quads(benchmark::State& state) {
    LoadFixture& f = Loads();
    int triangles = 0;
    for (auto _ : state) {
        // A fresh object in each round keeps one load from adding to the last. Its construction
        // and destruction are timed too, here and in the members-only benchmark.
        WalkBoxes boxes;
        ReadWalkBoxes(f.stored, boxes, false);
        triangles = boxes.mTris.GetSize();
    }
    state.counters["triangles"] = triangles;
}

void MetaStreamMembersOf2000Quads(benchmark::State& state) {
    LoadFixture& f = Loads();
    int quads = 0;
    for (auto _ : state) {
        WalkBoxes boxes;
        ReadWalkBoxes(f.stored, boxes, true);
        quads = boxes.mQuads.GetSize();
    }
    // Reports how many quads arrived, which should be 2000. The members-only path skips the type's
    // own stream operation, so the gap between the two benchmarks is the work done beyond reading.
    state.counters["quads"] = quads;
}

// ---- Point queries --------------------------------------------------------------------------------------

struct QueryFixture {
    WalkBoxes boxes;
    std::vector<float> packed; // nine floats per triangle
    std::vector<Vector3> points;

    QueryFixture() {
        StartUp();
        WalkBoxes authored;
        AuthorGrid(authored, 71, 71, 0, 11);
        ReadWalkBoxes(Stored(authored), boxes, false);
        // Corners are packed in triangle order, so an index returned by PlainLoop names the same
        // triangle in boxes.
        for (int t = 0; t < boxes.mTris.GetSize(); ++t)
            for (int c = 0; c < 3; ++c) {
                const Vector3& p = boxes.CornerPos(t, c);
                packed.insert(packed.end(), {p.x, p.y, p.z});
            }
        std::mt19937 random(99);
        // The floor spans 0 to 71 on both axes and has no holes, so each point lies over it,
        // slightly inside the border.
        std::uniform_real_distribution<float> coord(0.01f, 70.99f);
        for (int i = 0; i < 1024; ++i) {
            // x and z are drawn in separate statements because the order in which function
            // arguments are evaluated is not fixed, and swapping them would change the points.
            const float x = coord(random);
            const float z = coord(random);
            // Repeats the height formula of AuthorGrid and adds 0.01, so the points sit just above
            // the hills. A change to one formula has to be made in both.
            points.push_back(Vector3(x, 0.05f * std::sin(x * 0.3f) * std::cos(z * 0.2f) + 0.01f, z));
        }
    }

    // The plain loop: every triangle tested, the first one holding the point kept (or, with stopAtFirst,
    // answered at once).
    int PlainLoop(const Vector3& p, bool stopAtFirst) const {
        const size_t n = packed.size() / 9;
        int found = -1;
        for (size_t t = 0; t < n; ++t) {
            const float* v = packed.data() + t * 9;
            if (IsPointInTriangle(p, Vector3(v[0], v[1], v[2]), Vector3(v[3], v[4], v[5]), Vector3(v[6], v[7], v[8]))) {
                if (stopAtFirst) return int(t);
                // Keeps the lowest index but goes on testing, so the cost does not depend on where
                // the point lies. The result is -1 when no triangle holds it.
                if (found < 0) found = int(t);
            }
        }
        return found;
    }
};

QueryFixture& Queries() {
    static QueryFixture* fixture = new QueryFixture();
    return *fixture;
}

void WalkBoxesFindTriangle(benchmark::State& state) {
    QueryFixture& f = Queries();
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        // Adding up the answers and handing the sum to DoNotOptimize keeps the calls from being
        // removed as unused.
        sum += f.boxes.FindTriangle(f.points[i]);
        if (++i == f.points.size()) i = 0;
    }
    state.counters["triangles"] = f.boxes.mTris.GetSize();
    benchmark::DoNotOptimize(sum);
}

void PlainPointInTriangleLoop(benchmark::State& state) {
    QueryFixture& f = Queries();
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        sum += f.PlainLoop(f.points[i], false);
        if (++i == f.points.size()) i = 0;
    }
    benchmark::DoNotOptimize(sum);
}

void WalkBoxesClosestPoint(benchmark::State& state) {
    QueryFixture& f = Queries();
    size_t i = 0;
    Vector3 out;
    int found = 0;
    for (auto _ : state) {
        found += f.boxes.ClosestPoint(f.points[i], 0.0f, &out, false, -1.0f);
        if (++i == f.points.size()) i = 0;
    }
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(out);
}

// Stops at the first hit, so the cost varies with the point: one test when the first triangle
// holds it, about 10,000 when the last one does. Cycling through the 1024 points averages this
// out.
void PlainPointInTriangleLoopToFirst(benchmark::State& state) {
    QueryFixture& f = Queries();
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        sum += f.PlainLoop(f.points[i], true);
        if (++i == f.points.size()) i = 0;
    }
    benchmark::DoNotOptimize(sum);
}

} // namespace

BENCHMARK(WalkBoxesFindPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainAStarOverTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkBoxesLoad2000Quads)->Unit(benchmark::kMicrosecond);
BENCHMARK(MetaStreamMembersOf2000Quads)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkBoxesFindTriangle)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainPointInTriangleLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkBoxesClosestPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainPointInTriangleLoopToFirst)->Unit(benchmark::kMicrosecond);
