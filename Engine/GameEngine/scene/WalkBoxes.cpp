#include "GameEngine/scene/WalkBoxes.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/scene/WalkBoxesPointPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

namespace {

constexpr const char* kWalkBoxesChannel = "WalkBoxes";

// Vertices closer than this (squared) are one; pool vectors closer than this (squared) are shared.
constexpr float kVertMatch = 1e-12f;
constexpr float kNormalMatch = 1.0000001e-6f;
// The corner tests of the boundary pass work on the triangles shrunk by this radius.
constexpr float kBoundaryInset = 0.01f;
constexpr float kRebuiltMaxRadius = 100000.0f;
// Border edges whose directions differ by less than about 1e-5 radians count as one straight border.
constexpr float kParallelBorder = 1e-10f;
// Coordinates of this size and more are keyed by their exact bits in the point pools.
constexpr double kGridLimit = 1000000.0;

} // namespace

// ---- Point pool -----------------------------------------------------------------------------------------

// A float test that passes puts the points within the radius up to rounding: a reach a hundredth larger
// covers it.
WalkBoxes::PointPool::PointPool(float radius, float squaredBound)
    : mInverseCell(1.0 / (double(radius) * 4.0)),
      mReach(double(radius) * 1.01),
      mShift(double(radius) * 2.0),
      mSquaredBound(squaredBound) {}

void WalkBoxes::PointPool::Reserve(size_t count) {
    size_t slots = 64;
    while (slots < count * 2) slots *= 2;
    mSlots.assign(slots, Slot());
    mNodes.reserve(count * 2);
}

namespace {

// floor() of a value well inside the int64 range, without a library call.
int64_t FloorToInt(double x) {
    const int64_t i = static_cast<int64_t>(x);
    return x < double(i) ? i - 1 : i;
}

} // namespace

int64_t WalkBoxes::PointPool::KeyOf(float c) const {
    if (std::fabs(double(c)) <= kGridLimit) return FloorToInt((double(c) + mShift) * mInverseCell);
    return int64_t(1) << 62 | int64_t(std::bit_cast<uint32_t>(c));
}

int WalkBoxes::PointPool::KeysNear(float c, int64_t keys[2]) const {
    if (std::fabs(double(c)) > kGridLimit) {
        keys[0] = KeyOf(c);
        return 1;
    }
    keys[0] = FloorToInt((double(c) + mShift - mReach) * mInverseCell);
    keys[1] = FloorToInt((double(c) + mShift + mReach) * mInverseCell);
    return keys[1] == keys[0] ? 1 : 2;
}

void WalkBoxes::PointPool::Grow() {
    std::vector<Slot> old;
    old.swap(mSlots);
    mSlots.assign(old.empty() ? 64 : old.size() * 2, Slot());
    for (const Slot& slot : old)
        if (slot.mHead >= 0) mSlots[SlotOf(slot.mKey)] = slot;
}

int WalkBoxes::PointPool::FindFirst(const Vector3& p, const Vector3* points, int count) const {
    if (!IsFinite(p)) return -1;
    if (mbPlainScan) {
        for (int i = 0; i < count; ++i)
            if ((points[i] - p).LengthSquared() < mSquaredBound) return i;
        return -1;
    }
    if (mSlots.empty()) return -1;
    const Slot& slot = mSlots[SlotOf(CellKey(KeyOf(p.x), KeyOf(p.y), KeyOf(p.z)))];
    // Oldest first: the first match of the list is the lowest.
    for (int32_t node = slot.mHead; node >= 0; node = mNodes[size_t(node)].mNext) {
        const int entry = mNodes[size_t(node)].mEntry;
        if (entry >= count) break;
        if ((points[entry] - p).LengthSquared() < mSquaredBound) return entry;
    }
    return -1;
}

void WalkBoxes::PointPool::Add(int index, const Vector3& p) {
    if (mbPlainScan || !IsFinite(p)) return;
    int64_t xs[2], ys[2], zs[2];
    const int nx = KeysNear(p.x, xs), ny = KeysNear(p.y, ys), nz = KeysNear(p.z, zs);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                if ((mUsedSlots + 1) * 2 > mSlots.size()) Grow();
                const uint64_t key = CellKey(xs[i], ys[j], zs[k]);
                const int32_t node = int32_t(mNodes.size());
                mNodes.push_back(Node{index, -1});
                Slot& slot = mSlots[SlotOf(key)];
                if (slot.mHead < 0) {
                    slot = Slot{key, node, node};
                    ++mUsedSlots;
                } else {
                    mNodes[size_t(slot.mTail)].mNext = node;
                    slot.mTail = node;
                }
            }
}

// ---- Building -------------------------------------------------------------------------------------------

int WalkBoxes::AddVert(float x, float y, float z, bool forceNew) {
    const Vector3 p(x, y, z);
    if (!forceNew) {
        for (int i = 0; i < mVerts.GetSize(); ++i)
            if ((mVerts[i].mPos - p).LengthSquared() < kVertMatch) return i;
    }
    Vert* vert = mVerts.AddElement();
    if (!vert) return -1;
    vert->mPos = p;
    return mVerts.GetSize() - 1;
}

int WalkBoxes::AddNormal(const Vector3& v) {
    for (int i = 0; i < mNormals.GetSize(); ++i)
        if ((mNormals[i] - v).LengthSquared() < kNormalMatch) return i;
    if (mNormals.GetSize() == mNormals.GetCapacity() &&
        !mNormals.Reserve(mNormals.GetCapacity() + std::max(mNormals.GetCapacity(), 10)))
        return -1;
    return mNormals.Push(v) ? mNormals.GetSize() - 1 : -1;
}

int WalkBoxes::AddTri(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool forceNewVerts) {
    const int vertsBefore = mVerts.GetSize();
    int corners[3];
    const Vector3* positions[3] = {&p0, &p1, &p2};
    for (int i = 0; i < 3; ++i) {
        corners[i] = AddVert(positions[i]->x, positions[i]->y, positions[i]->z, forceNewVerts);
        if (corners[i] < 0) {
            while (mVerts.GetSize() > vertsBefore) mVerts.Pop();
            return -1;
        }
    }
    Tri* tri = mTris.AddElement();
    if (!tri) {
        while (mVerts.GetSize() > vertsBefore) mVerts.Pop();
        return -1;
    }
    for (int i = 0; i < 3; ++i) tri->mVerts[i] = corners[i];
    const int index = mTris.GetSize() - 1;
    if (!UpdateDerivedData()) {
        mTris.Pop();
        while (mVerts.GetSize() > vertsBefore) mVerts.Pop();
        return -1;
    }
    return index;
}

bool WalkBoxes::ConvertQuads() {
    const int quadCount = mQuads.GetSize();
    if (quadCount == 0) return true;
    if (quadCount > (INT32_MAX - mTris.GetSize()) / 2) return false;
    if (!mTris.Reserve(mTris.GetSize() + 2 * quadCount)) return false;
    // Every quad corner is an existing vertex, so matching by position never adds one: each corner
    // becomes the first vertex at its position, found once per vertex.
    std::vector<int> first;
    try {
        const int vertCount = mVerts.GetSize();
        first.resize(size_t(vertCount));
        std::vector<Vector3> positions;
        positions.resize(static_cast<size_t>(vertCount));
        PointPool pool(1e-6f, kVertMatch);
        pool.Reserve(size_t(vertCount));
        for (int i = 0; i < vertCount; ++i) {
            positions[size_t(i)] = mVerts[i].mPos;
            const int match = pool.FindFirst(positions[size_t(i)], positions.data(), i);
            first[size_t(i)] = match >= 0 ? match : i;
            if (match < 0) pool.Add(i, positions[size_t(i)]);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const Quad& quad : mQuads) {
        const int q[4] = {first[size_t(quad.mVerts[0])], first[size_t(quad.mVerts[1])], first[size_t(quad.mVerts[2])],
                          first[size_t(quad.mVerts[3])]};
        const int halves[2][3] = {{q[0], q[1], q[2]}, {q[3], q[2], q[1]}};
        for (const auto& corners : halves) {
            Tri* tri = mTris.AddElement();
            for (int i = 0; i < 3; ++i) tri->mVerts[i] = corners[i];
        }
    }
    mQuads.Clear();
    return true;
}

// ---- The rebuild ----------------------------------------------------------------------------------------

// The walk boxes as they stand: the edges' own first vertices and the triangles' own corner values.
struct WalkBoxes::StoredView {
    const WalkBoxes& mBoxes;
    int FirstVert(int tri, int edge) const { return mBoxes.mTris[tri].mEdgeInfo[edge].mV1; }
    Vector3 Inset(int tri, int corner, float radius) const {
        return mBoxes.InsetCorner(mBoxes.mTris[tri], corner, radius);
    }
};

bool WalkBoxes::GetBoundaryCorner(int tri, int edge, int v, Vector3& p, Vector3& p2, Vector3& p3,
                                  Vector3& p4) const {
    std::vector<int> touching;
    try {
        for (int t = 0; t < mTris.GetSize(); ++t)
            for (int e = 0; e < 3; ++e) {
                const Edge& boundary = mTris[t].mEdgeInfo[e];
                if (!boundary.IsLinked() && (boundary.mV1 == v || boundary.mV2 == v)) touching.push_back(t * 3 + e);
            }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return BoundaryCornerFrom(StoredView{*this}, tri, edge, v, touching, p, p2, p3, p4);
}

// The boundary edges arrive as triangle * 3 + edge in scan order. The first is boundary edge 1; each later
// triangle's first one replaces boundary edge 2 in turn, so edge 2 is the first of the last triangle that
// has one (the second edge when they all belong to one triangle). Found from the end, so that a vertex
// that many triangles share costs no more than one with few.
template <class View>
bool WalkBoxes::BoundaryCornerFrom(const View& view, int a, int b, int v, std::span<const int> boundaryEdges,
                                   Vector3& p, Vector3& p2, Vector3& p3, Vector3& p4) const {
    if (boundaryEdges.size() < 2) return false;
    const int edge1 = boundaryEdges[0];
    size_t lastGroup = boundaryEdges.size() - 1;
    while (lastGroup > 0 && boundaryEdges[lastGroup - 1] / 3 == boundaryEdges[lastGroup] / 3) --lastGroup;
    const int edge2 = lastGroup == 0 ? boundaryEdges[1] : boundaryEdges[lastGroup];
    const int t1 = edge1 / 3;
    const int t2 = edge2 / 3;

    auto insetPoints = [&](int packed, Vector3& atV, Vector3& other) {
        const int t = packed / 3;
        const int e = packed % 3;
        const bool startsAtV = view.FirstVert(t, e) == v;
        const int cornerAtV = startsAtV ? e : (e + 1) % 3;
        const int otherCorner = startsAtV ? (e + 1) % 3 : e;
        atV = view.Inset(t, cornerAtV, kBoundaryInset);
        other = view.Inset(t, otherCorner, kBoundaryInset);
    };
    insetPoints(edge1, p, p2);
    insetPoints(edge2, p3, p4);

    bool swap = false;
    if (a == t2) {
        swap = true;
    } else if (a != t1) {
        const Tri& tri = mTris[a];
        const Vector3& pv = mVerts[v].mPos;
        const bool firstEnd = tri.mVerts[b] == v;
        const Vector3& alongEdge = CornerPos(a, firstEnd ? (b + 1) % 3 : b);
        const Vector3& alongOther = CornerPos(a, (b + 2) % 3);
        const Vector3 r1End = pv + (alongEdge - pv).Normalized() * 10000.0f;
        const Vector3 r2End = pv + (alongOther - pv).Normalized() * 10000.0f;
        const Vector3 sEnd = p2 + (p - p2).Normalized() * 10000.0f;
        Vector3 z;
        Vector3 y;
        ClosestPointsOnSegments(pv, r1End, p2, sEnd, z, nullptr);
        ClosestPointsOnSegments(pv, r2End, p2, sEnd, y, nullptr);
        const bool keep = (z - pv).LengthSquared() < 0.001f ||
                          ((y - pv).LengthSquared() > 0.001f && (p2 - z).Length() > (p2 - y).Length());
        swap = !keep;
    }
    if (swap) {
        std::swap(p, p3);
        std::swap(p2, p4);
    }
    return true;
}

namespace {

// The normalized edge vectors p(k + 1) - p(k), and the same reversed, p(k) - p(k + 1), normalized: the
// reverse of a float difference, and its division by the same length, is the negation bit for bit except
// where the difference is a zero, whose sign the subtraction's own order decides (or not a number).
void EdgeDirections(const Vector3* const p[3], Vector3 dirs[3], Vector3 reversed[3]) {
    for (int k = 0; k < 3; ++k) {
        const Vector3& from = *p[k];
        const Vector3& to = *p[(k + 1) % 3];
        dirs[k] = (to - from).Normalized();
        const Vector3 back = from - to;
        if (IsFinite(back))
            reversed[k] = Vector3(back.x == 0.0f ? back.x : -dirs[k].x, back.y == 0.0f ? back.y : -dirs[k].y,
                                  back.z == 0.0f ? back.z : -dirs[k].z);
        else
            reversed[k] = back.Normalized(); // a NaN's sign is not the negation's to decide
    }
}

} // namespace

// What one rebuild works with besides the walk boxes themselves. The rebuild is worked out here in full
// before anything of the walk boxes changes, so a rebuild that runs out of memory changes nothing.
struct WalkBoxes::RebuildScratch {
    // An edge in its lower vertex's bucket.
    struct EdgeEnd {
        int32_t mOther; // the higher vertex
        int32_t mEdge;  // triangle * 3 + edge
    };
    // A boundary corner's values, replacing the corner's own from the triangle's bisector.
    struct CornerOverride {
        int32_t mCorner; // triangle * 3 + corner
        int32_t mOffset;
        float mScale;
    };
    std::vector<int> mEdgeStart; // per vertex, where the edges whose lower vertex it is start in mEdges
    std::vector<EdgeEnd> mEdges;
    std::vector<int> mBoundaryStart; // per vertex, where its boundary edges start in mBoundaryEdges
    std::vector<int> mBoundaryEdges; // triangle * 3 + edge
    std::vector<int> mFill;
    std::vector<int32_t> mFaceNormals;  // per triangle
    std::vector<uint8_t> mDegenerate;   // per triangle
    std::vector<int32_t> mEdgeDirs;     // per triangle edge
    std::vector<int32_t> mLinks;        // per triangle edge: the edge it links to (triangle * 3 + edge), or -1
    std::vector<int32_t> mCornerOffsets; // per triangle corner, from the bisectors
    std::vector<float> mCornerScales;
    std::vector<CornerOverride> mOverrides; // grows, in the order found: a later one wins
    std::vector<Vector3> mNormals;          // grows
};

// A rebuild under way: the edges' first vertices are the corners they start at, and the corner values the
// bisector pass found, over the vectors found so far.
struct WalkBoxes::RebuildView {
    const WalkBoxes& mBoxes;
    const RebuildScratch& mScratch;
    int FirstVert(int tri, int edge) const { return mBoxes.mTris[tri].mVerts[edge]; }
    Vector3 Inset(int tri, int corner, float radius) const {
        const Vector3& pos = mBoxes.mVerts[mBoxes.mTris[tri].mVerts[corner]].mPos;
        if (radius == 0.0f) return pos;
        const size_t at = size_t(tri) * 3 + size_t(corner);
        return pos + mScratch.mNormals[size_t(mScratch.mCornerOffsets[at])] * (radius * mScratch.mCornerScales[at]);
    }
};

int WalkBoxes::AddNormalIndexed(const Vector3& v, PointPool& pool, RebuildScratch& scratch) {
    auto& normals = scratch.mNormals;
    const int found = pool.FindFirst(v, normals.data(), int(normals.size()));
    if (found >= 0) return found;
    normals.push_back(v);
    const int index = int(normals.size()) - 1;
    pool.Add(index, v);
    return index;
}

bool WalkBoxes::UpdateDerivedData() {
    const int n = mTris.GetSize();
    const int vertCount = mVerts.GetSize();
    // The most vectors a rebuild adds: per triangle a normal, three edge directions, three corner
    // directions and one for each end of each linked edge.
    const int64_t mostNormals = int64_t(n) * 13;
    if (mostNormals > INT32_MAX) return false;

    RebuildScratch scratch;
    try {
        scratch.mEdgeStart.resize(size_t(vertCount) + 1);
        scratch.mEdges.resize(size_t(n) * 3);
        scratch.mBoundaryStart.resize(size_t(vertCount) + 1);
        scratch.mBoundaryEdges.reserve(size_t(n) * 6);
        scratch.mFill.resize(size_t(vertCount));
        scratch.mFaceNormals.resize(size_t(n));
        scratch.mDegenerate.resize(size_t(n));
        scratch.mEdgeDirs.resize(size_t(n) * 3);
        scratch.mLinks.resize(size_t(n) * 3);
        scratch.mCornerOffsets.resize(size_t(n) * 3);
        scratch.mCornerScales.resize(size_t(n) * 3);
        scratch.mNormals.reserve(std::min<size_t>(size_t(mostNormals), 1024));
    } catch (const std::bad_alloc&) {
        return false;
    }
    PointPool pool(1.00000005e-3f, kNormalMatch);
    try {
        pool.Reserve(1024);
    } catch (const std::bad_alloc&) {
        pool.UsePlainScan();
    }

    // When the pool's index cannot grow the pass runs again with the plain scan, which gives the same data.
    try {
        RebuildPass(pool, scratch);
    } catch (const std::bad_alloc&) {
        pool.UsePlainScan();
        try {
            RebuildPass(pool, scratch);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (!mNormals.Reserve(static_cast<int32_t>(scratch.mNormals.size()))) return false;
    CommitRebuild(scratch);
    return true;
}

void WalkBoxes::RebuildPass(PointPool& pool, RebuildScratch& scratch) const {
    const int n = mTris.GetSize();
    const int vertCount = mVerts.GetSize();
    scratch.mNormals.clear();
    scratch.mOverrides.clear();
    std::fill(scratch.mBoundaryStart.begin(), scratch.mBoundaryStart.end(), 0);

    // A triangle's edge directions, each way round (the face and corner passes both need them).
    auto edgeDirectionsOf = [&](const Tri& tri, Vector3 (&dirs)[3], Vector3 (&reversed)[3]) {
        const Vector3* corners[3] = {&mVerts[tri.mVerts[0]].mPos, &mVerts[tri.mVerts[1]].mPos,
                                     &mVerts[tri.mVerts[2]].mPos};
        EdgeDirections(corners, dirs, reversed);
    };

    // Faces: the normal, the degenerate flag and the edge directions.
    for (int i = 0; i < n; ++i) {
        const Tri& tri = mTris[i];
        Vector3 dirs[3];
        Vector3 reversed[3];
        edgeDirectionsOf(tri, dirs, reversed);
        // The first two edges from corner 0, towards corners 1 and 2.
        const Vector3& e1 = dirs[0];
        const Vector3& e2 = reversed[2];
        const Vector3 face = Cross(e1, e2);
        scratch.mFaceNormals[size_t(i)] = AddNormalIndexed(face.Normalized(), pool, scratch);
        // Nearly parallel first edges, or no area at all (a corner repeated, or all three on one line): a
        // triangle without a normal would take in every point.
        scratch.mDegenerate[size_t(i)] = Dot(e1, e2) >= 0.99999f || face.LengthSquared() < 1e-20f;
        for (int k = 0; k < 3; ++k)
            scratch.mEdgeDirs[size_t(i) * 3 + size_t(k)] = AddNormalIndexed(dirs[k], pool, scratch);
    }

    // Neighbours: edge t of triangle i links to the last edge (by triangle, then edge) of another triangle
    // that joins the same two vertices, as a scan of all pairs in index order would leave it. The edges are
    // put in buckets by their lower vertex, each bucket in scan order, and each bucket is sorted by the
    // higher vertex (then scan order) on its own.
    auto& edgeStart = scratch.mEdgeStart;
    auto& edges = scratch.mEdges;
    std::fill(edgeStart.begin(), edgeStart.end(), 0);
    for (const Tri& tri : mTris)
        for (int t = 0; t < 3; ++t) ++edgeStart[size_t(std::min(tri.mVerts[t], tri.mVerts[(t + 1) % 3])) + 1];
    for (int v = 0; v < vertCount; ++v) edgeStart[size_t(v) + 1] += edgeStart[size_t(v)];
    std::copy(edgeStart.begin(), edgeStart.end() - 1, scratch.mFill.begin());
    for (int i = 0; i < n; ++i) {
        const Tri& tri = mTris[i];
        for (int t = 0; t < 3; ++t) {
            const int va = tri.mVerts[t];
            const int vb = tri.mVerts[(t + 1) % 3];
            edges[size_t(scratch.mFill[size_t(std::min(va, vb))]++)] = {std::max(va, vb), i * 3 + t};
        }
    }
    std::fill(scratch.mLinks.begin(), scratch.mLinks.end(), -1);
    for (int v = 0; v < vertCount; ++v) {
        RebuildScratch::EdgeEnd* const first = edges.data() + edgeStart[size_t(v)];
        RebuildScratch::EdgeEnd* const last = edges.data() + edgeStart[size_t(v) + 1];
        std::sort(first, last, [](const RebuildScratch::EdgeEnd& x, const RebuildScratch::EdgeEnd& y) {
            return x.mOther != y.mOther ? x.mOther < y.mOther : x.mEdge < y.mEdge;
        });
        for (RebuildScratch::EdgeEnd* groupStart = first; groupStart < last;) {
            RebuildScratch::EdgeEnd* groupEnd = groupStart + 1;
            while (groupEnd < last && groupEnd->mOther == groupStart->mOther) ++groupEnd;
            const int32_t lastTri = (groupEnd - 1)->mEdge / 3;
            RebuildScratch::EdgeEnd* lastTriStart = groupEnd - 1;
            while (lastTriStart > groupStart && (lastTriStart - 1)->mEdge / 3 == lastTri) --lastTriStart;
            for (RebuildScratch::EdgeEnd* self = groupStart; self < groupEnd; ++self) {
                const RebuildScratch::EdgeEnd* dest = groupEnd - 1;
                if (self->mEdge / 3 == lastTri) {
                    if (lastTriStart == groupStart) continue; // no other triangle shares the edge
                    dest = lastTriStart - 1;
                }
                scratch.mLinks[size_t(self->mEdge)] = dest->mEdge;
            }
            groupStart = groupEnd;
        }
    }

    // Corners: the bisector with the scale that puts a corner moved by r * scale at distance r from both
    // of its edges.
    for (int i = 0; i < n; ++i) {
        const Tri& tri = mTris[i];
        Vector3 dirs[3];
        Vector3 reversed[3];
        edgeDirectionsOf(tri, dirs, reversed);
        for (int c = 0; c < 3; ++c) {
            // Towards the next corner and towards the one before.
            const Vector3& a = dirs[c];
            const Vector3& b = reversed[(c + 2) % 3];
            const float theta = std::acos(Dot(a, b));
            scratch.mCornerOffsets[size_t(i) * 3 + size_t(c)] = AddNormalIndexed((a + b).Normalized(), pool, scratch);
            scratch.mCornerScales[size_t(i) * 3 + size_t(c)] = 1.0f / std::sin(theta * 0.5f);
        }
    }

    // Boundary corners: where linked triangles meet at a vertex on the floor's border, the inset follows
    // the two border edges there instead of the triangle's own bisector. First the boundary edges that
    // touch each vertex, in scan order.
    auto& start = scratch.mBoundaryStart;
    auto& touchingEdges = scratch.mBoundaryEdges;
    const auto& links = scratch.mLinks;
    // Each vertex an unlinked edge touches, once per vertex: a count, then a fill, in the same order.
    auto forEachBoundaryTouch = [&](auto&& touch) {
        for (int i = 0; i < n; ++i) {
            const Tri& tri = mTris[i];
            for (int e = 0; e < 3; ++e) {
                if (links[size_t(i) * 3 + size_t(e)] >= 0) continue;
                const int v1 = tri.mVerts[e];
                const int v2 = tri.mVerts[(e + 1) % 3];
                touch(v1, i * 3 + e);
                if (v2 != v1) touch(v2, i * 3 + e);
            }
        }
    };
    forEachBoundaryTouch([&](int v, int) { ++start[size_t(v) + 1]; });
    for (int v = 0; v < vertCount; ++v) start[size_t(v) + 1] += start[size_t(v)];
    touchingEdges.resize(size_t(start[size_t(vertCount)])); // within the reserved room
    std::copy(start.begin(), start.end() - 1, scratch.mFill.begin());
    forEachBoundaryTouch([&](int v, int edge) { touchingEdges[size_t(scratch.mFill[size_t(v)]++)] = edge; });

    // Every read below sees the bisector corner values; the boundary ones are kept aside.
    const RebuildView view{*this, scratch};
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < 3; ++b) {
            if (links[size_t(a) * 3 + size_t(b)] < 0) continue;
            for (int end = 0; end < 2; ++end) {
                const int corner = (b + end) % 3;
                const int v = mTris[a].mVerts[corner];
                const std::span<const int> touching(touchingEdges.data() + start[size_t(v)],
                                                    size_t(start[size_t(v) + 1] - start[size_t(v)]));
                Vector3 p, p2, p3, p4;
                if (!BoundaryCornerFrom(view, a, b, v, touching, p, p2, p3, p4)) continue;
                // The corner of the floor's border shrunk by the inset radius: where the two border edges,
                // moved inwards, cross. Where the border runs straight through the vertex the moved edges
                // never cross, and the corner is the point of the moved edge beside the vertex.
                const Vector3 along1 = p - p2;
                const Vector3 along2 = p3 - p4;
                Vector3 f;
                if (Cross(along1, along2).LengthSquared() <
                    kParallelBorder * along1.LengthSquared() * along2.LengthSquared())
                    ClosestPointOnSegment(f, p2, p2 + along1 * 1000.0f, mVerts[v].mPos);
                else
                    ClosestPointsOnSegments(p2, p2 + along1 * 1000.0f, p4, p4 + along2 * 1000.0f, f, nullptr);
                const Vector3 d = f - mVerts[v].mPos;
                const float lengthSquared = d.LengthSquared();
                const float length = lengthSquared - 1e-20f < 0.0f ? 1.0f : std::sqrt(lengthSquared);
                const int offset = AddNormalIndexed(d / length, pool, scratch);
                scratch.mOverrides.push_back({a * 3 + corner, offset, length * 100.0f});
            }
        }
    }
}

void WalkBoxes::CommitRebuild(const RebuildScratch& scratch) {
    mNormals.Clear();
    for (const Vector3& normal : scratch.mNormals) mNormals.Push(normal);
    const int n = mTris.GetSize();
    for (int i = 0; i < n; ++i) {
        Tri& tri = mTris[i];
        tri.mNormal = scratch.mFaceNormals[size_t(i)];
        tri.mFlags.Assign(eWalkTriDegenerate, scratch.mDegenerate[size_t(i)] != 0);
        for (int c = 0; c < 3; ++c) {
            const size_t at = size_t(i) * 3 + size_t(c);
            Edge& edge = tri.mEdgeInfo[c];
            edge.mEdgeDir = scratch.mEdgeDirs[at];
            // An edge without a neighbour keeps the edge number it had.
            const int32_t link = scratch.mLinks[at];
            if (link >= 0) {
                edge.mEdgeFlags |= eWalkEdgeLinked;
                edge.mEdgeDest = link / 3;
                edge.mEdgeDestEdge = link % 3;
            } else {
                edge.mEdgeFlags &= ~eWalkEdgeLinked;
                edge.mEdgeDest = -1;
            }
            edge.mV1 = tri.mVerts[c];
            edge.mV2 = tri.mVerts[(c + 1) % 3];
            tri.mVertOffsets[c] = scratch.mCornerOffsets[at];
            tri.mVertScales[c] = scratch.mCornerScales[at];
        }
        tri.mMaxRadius = kRebuiltMaxRadius;
    }
    for (const RebuildScratch::CornerOverride& corner : scratch.mOverrides) {
        Tri& tri = mTris[corner.mCorner / 3];
        tri.mVertOffsets[corner.mCorner % 3] = corner.mOffset;
        tri.mVertScales[corner.mCorner % 3] = corner.mScale;
    }
}

// ---- Stored form ----------------------------------------------------------------------------------------

bool WalkBoxes::CheckStoredData(String* fault) const {
    const int vertCount = mVerts.GetSize();
    for (int v = 0; v < vertCount; ++v) {
        if (IsFinite(mVerts[v].mPos)) continue;
        if (fault) *fault = String::Format("vertex %d has a position that is not a finite number", v);
        return false;
    }
    for (int t = 0; t < mTris.GetSize(); ++t)
        for (int c = 0; c < 3; ++c) {
            const int v = mTris[t].mVerts[c];
            if (v >= 0 && v < vertCount) continue;
            if (fault) *fault = String::Format("triangle %d names vertex %d of %d", t, v, vertCount);
            return false;
        }
    for (int q = 0; q < mQuads.GetSize(); ++q)
        for (int c = 0; c < 4; ++c) {
            const int v = mQuads[q].mVerts[c];
            if (v >= 0 && v < vertCount) continue;
            if (fault) *fault = String::Format("quad %d names vertex %d of %d", q, v, vertCount);
            return false;
        }
    return true;
}

int32_t WalkBoxes::StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    WalkBoxes& boxes = *static_cast<WalkBoxes*>(object);
    const bool reading = stream->mMode == eMetaStream_Read;
    const Symbol* streamName = stream->StreamName();
    const String name = streamName ? streamName->AsString() : String();

    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) {
        ConsoleMessage(1, kWalkBoxesChannel, "Walk boxes %s could not be %s", name.c_str(), reading ? "read" : "written");
        return result;
    }
    String fault;
    if (!boxes.CheckStoredData(&fault)) {
        ConsoleMessage(1, kWalkBoxesChannel, "Walk boxes %s are not usable: %s", name.c_str(), fault.c_str());
        return eMetaOp_Fail;
    }
    if (!boxes.ConvertQuads()) {
        ConsoleMessage(1, kWalkBoxesChannel, "Out of memory turning the quads of walk boxes %s into triangles", name.c_str());
        return eMetaOp_Fail;
    }
    if (reading && streamName) boxes.mName = name;
    if (!boxes.UpdateDerivedData()) {
        ConsoleMessage(1, kWalkBoxesChannel, "Out of memory rebuilding walk boxes %s", name.c_str());
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t WalkBoxes::AssignName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* name = static_cast<const String*>(userData);
    if (!object || !name) return eMetaOp_Fail;
    static_cast<WalkBoxes*>(object)->mName = *name;
    return eMetaOp_Succeed;
}
