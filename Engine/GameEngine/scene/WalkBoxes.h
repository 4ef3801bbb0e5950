#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/meta/MetaTypeName.h"
#include "GameEngine/sound/SoundFootsteps.h"

#include <cstdint>
#include <span>

class MetaStream;
class WalkPath;
struct MetaClassDescription;
struct MetaMemberEntry;

// A scene's walkable floor (".wbox"): triangles over shared vertices, on which agents stand and between
// which paths are found. y is up. Besides the authored triangles and vertices the walk boxes keep derived
// data that the queries need, rebuilt as a whole by UpdateDerivedData: a unit normal per triangle,
// neighbour links across shared edges, edge directions, and per triangle corner an inset direction and
// scale that shrink the triangle by an agent's radius. Normals, edge directions and inset directions are
// unit vectors shared by index in one pool, mNormals.
//
// Life of walk boxes: created empty; filled by streaming (the stored quads turn into triangle pairs and
// everything is rebuilt) or by AddTri; afterwards only flag words change at run time (disabled through
// scripts and areas, visited through the path search). A vertex moved directly (the script function that
// sets a vertex position) leaves the derived data as they were until the next rebuild.
//
// A triangle is usable when neither eWalkTriDisabled nor eWalkTriDegenerate is set. The inset triangle of
// radius r has its corner c at pos(c) + r * s(c) * d(c), with s the corner's mVertScales entry and d the
// mNormals entry named by its mVertOffsets entry.
//
// Triangle and vertex indices given to the members are trusted: callers keep them in range. Stored walk
// boxes are checked when they are read, so every stored triangle and quad names existing vertices at
// finite positions.
class WalkBoxes {
public:
    // Bits of a triangle's mFlags.
    enum : uint32_t {
        eWalkTriSelected = 0x1,
        eWalkTriVisited = 0x10,    // closed by the running path search, which clears it everywhere first
        eWalkTriDisabled = 0x20,   // not walkable; set and cleared by scripts and areas; stored
        eWalkTriDegenerate = 0x40, // its first two edges nearly parallel; set and cleared by the rebuild
        eWalkTriNoPick = 0x800,    // ignored by PickTri
        kWalkTriUnusable = eWalkTriDisabled | eWalkTriDegenerate,
    };
    // Bits of a vertex's mFlags.
    enum : uint32_t {
        eWalkVertSelected = 0x1,
        eWalkVertSplit = 0x4, // a copy made by SplitSelectedVerts; never snapped
    };
    // Bits of an edge's mEdgeFlags.
    enum : int32_t {
        eWalkEdgeLinked = 0x2, // shared with another triangle: mEdgeDest and mEdgeDestEdge are valid
    };

    // Edge k of a triangle runs from corner k to corner (k + 1) % 3. mEdgeFlags is not stored.
    struct Edge {
        int32_t mEdgeFlags = 0;
        int32_t mV1 = 0;
        int32_t mV2 = 0;
        int32_t mEdgeDest = -1;
        int32_t mEdgeDestEdge = 0;
        int32_t mEdgeDir = 0;
        float mMaxRadius = 0.0f; // carried through loading; nothing reads it

        bool IsLinked() const { return (mEdgeFlags & eWalkEdgeLinked) != 0; }
    };

    struct Vert {
        Flags mFlags;
        Vector3 mPos;
    };

    // An authored quad: two triangles (q0, q1, q2) and (q3, q2, q1) once read.
    struct Quad {
        SArray<int, 4> mVerts;
    };

    struct Tri {
        SoundFootsteps::EnumMaterial mFootstepMaterial;
        Flags mFlags;
        int32_t mNormal = -1;
        int32_t mQuadBuddy = -1;
        float mMaxRadius = 0.0f; // the rebuild sets 100000
        SArray<int, 3> mVerts;
        SArray<Edge, 3> mEdgeInfo;
        SArray<int, 3> mVertOffsets;
        SArray<float, 3> mVertScales;

        bool IsUsable() const { return !mFlags.Test(kWalkTriUnusable); }
    };

    WalkBoxes() = default;
    WalkBoxes(const WalkBoxes&) = default;
    WalkBoxes& operator=(const WalkBoxes&) = default;
    ~WalkBoxes() = default;

    // ---- Building ---------------------------------------------------------------------------------------

    // Appends a triangle over three corner positions (vertices matched by position unless forced new),
    // rebuilds, and answers its index; -1 when memory ran out (nothing is added then).
    int AddTri(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool forceNewVerts);
    // The first vertex within squared distance 1e-12 of (x, y, z), or a new one (always when forced);
    // -1 when memory ran out.
    int AddVert(float x, float y, float z, bool forceNew);
    // The first pool entry within squared distance 1.0000001e-6 of v, or a new one; -1 when memory ran out.
    int AddNormal(const Vector3& v);
    // Rebuilds every derived field from the triangles and vertex positions. False, with nothing changed,
    // when the memory for the rebuild cannot be had.
    bool UpdateDerivedData();
    // The two boundary edges (edges without a neighbour) that meet at vertex v, for the corner of triangle
    // tri at v on its linked edge `edge`, as inset points at radius 0.01: p and p2 on the first boundary
    // edge (p at v), p3 and p4 on the second (p3 at v), ordered to suit the triangle. False when fewer than
    // two boundary edges touch v.
    bool GetBoundaryCorner(int tri, int edge, int v, Vector3& p, Vector3& p2, Vector3& p3, Vector3& p4) const;

    // ---- Queries ----------------------------------------------------------------------------------------

    // Clamps a point into one triangle shrunk by the radius (see the .cpp); false for a degenerate triangle.
    bool ClampToTriangle(int tri, const Vector3& point, float radius, Vector3* out, bool projectOnly) const;
    // The triangle whose plane is nearest among those the point lies over (disabled ones included); -1.
    int FindTriangle(const Vector3& point) const;
    // The closest point of the usable triangles shrunk by the radius; true when the point was already on
    // one. A height window other than -1 casts straight down instead. Empty walk boxes answer false and
    // leave out untouched.
    bool ClosestPoint(const Vector3& point, float radius, Vector3* out, bool includeUnusable,
                      float heightWindow) const;
    // Where the line through point along direction meets the triangles (see the .cpp).
    bool CastLine(const Vector3& point, const Vector3& direction, float radius, Vector3* out, bool includeUnusable,
                  float heightWindow) const;
    // The ends of a triangle edge moved inwards along it by distance from each end.
    void GetInsetEdge(int tri, int edge, float distance, Vector3& a, Vector3& b) const;
    // The position of the vertex at a triangle corner.
    const Vector3& CornerPos(int tri, int corner) const { return mVerts[mTris[tri].mVerts[corner]].mPos; }

    // ---- Enabling and script edits ----------------------------------------------------------------------

    // The edits scripts make by index. An index outside the arrays, or a position that is not finite,
    // changes nothing and answers false. A moved vertex leaves the derived data as they were.
    bool SetTriDisabled(int tri, bool disabled);
    bool SetVertPos(int vert, const Vector3& pos);
    // Over a triangle (FindTriangle, which never answers a degenerate one) that is not disabled.
    bool IsValidPosition(const Vector3& point) const;

    void EnableAll();
    // Sets (enable false) or clears eWalkTriDisabled on every triangle that touches the box placed by the
    // transform.
    void SetAreaEnabled(const BoundingBox& box, const Transform& transform, bool enable);

    // ---- Path finding -----------------------------------------------------------------------------------

    // Finds a walkable route from start to goal and writes it into path as straight segments. False when
    // either end has no triangle to snap to, an end is not a finite point, or no route exists even to the
    // reachable triangle nearest the goal. Callers pass retry false.
    bool FindPath(const Vector3& start, const Vector3& goal, float radius, WalkPath& path, bool retry) {
        return FindPath(start, goal, radius, path, retry, -1);
    }

    // ---- Editing ----------------------------------------------------------------------------------------

    int SelectVert(int vert, bool clearFirst);
    void SelectTri(int tri, bool clearFirst);
    void SelectTrisOfSelectedVerts();
    Set<int> GetTrisUsingVert(int vert) const;
    Set<int> GetSelectedTris() const;
    Set<int> GetSelectedVerts() const;
    Set<int> GetSelectedTriVerts() const;
    void WeldVerts();
    void RemoveOrphanVerts();
    void RemoveTri(int tri);
    void SplitSelectedVerts();
    void MoveSelectedVerts(const Vector3& offset);
    void SnapSelectionOffset(Vector3& offset, bool snap) const;
    int PickTri(const Vector3& origin, const Vector3& direction, float& distance) const;
    int PickVert(const Vector3& origin, const Vector3& direction, float& distance) const;
    int PickEdge(const Vector3& origin, const Vector3& direction, float& distance) const;
    Set<int> PickEdgeVerts(const Vector3& origin, const Vector3& direction, float& distance) const;
    bool IsOverTriangle(int tri, const Vector3& point) const;
    Vector3 ClosestPointOnInsetEdge(int tri, int edge, float distance, const Vector3& a, const Vector3& b) const;

    // ---- Stored form ------------------------------------------------------------------------------------

    // Operation 74: the members, then the quads turned into triangles and the derived data rebuilt. A read
    // that fails, or stored data that name missing vertices or non-finite positions, fails the operation
    // with a console message.
    static int32_t StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
    // Operation 22: the resource name (String user data).
    static int32_t AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

    // Whether every triangle and quad names existing vertices and every vertex position is finite; the
    // first fault is described in `fault`.
    bool CheckStoredData(String* fault) const;

    String mName;
    DCArray<Tri> mTris;
    DCArray<Vert> mVerts;
    DCArray<Vector3> mNormals;
    DCArray<Quad> mQuads;

private:
    class PathSearch;
    class PointPool;
    struct RebuildScratch;

    // The quads as triangle pairs, then mQuads emptied; false when memory ran out.
    bool ConvertQuads();
    // A corner of the inset triangle of a radius. Radius 0 is the corner itself, also where a sliver's scale
    // is infinite.
    Vector3 InsetCorner(const Tri& tri, int corner, float radius) const {
        const Vector3& pos = mVerts[tri.mVerts[corner]].mPos;
        if (radius == 0.0f) return pos;
        return pos + mNormals[tri.mVertOffsets[corner]] * (radius * tri.mVertScales[corner]);
    }
    // False only when the point is too far outside the inset triangle for a clamp to move it less than 1e-5.
    bool MayClampClosely(int tri, const Vector3& point, float radius) const;
    // The two boundary edges at a vertex, from the boundary edges that touch it in scan order. The view
    // gives the edges' first vertices and the inset corners: the walk boxes' own, or a rebuild's.
    template <class View>
    bool BoundaryCornerFrom(const View& view, int tri, int edge, int v, std::span<const int> boundaryEdges,
                            Vector3& p, Vector3& p2, Vector3& p3, Vector3& p4) const;
    struct StoredView;
    struct RebuildView;
    // The index of the first rebuilt vector within the match distance of v, added when there is none.
    static int AddNormalIndexed(const Vector3& v, PointPool& pool, RebuildScratch& scratch);
    // The retry heads for a goal clamped into a triangle it reached: that triangle is the goal's, also where
    // the clamped point lies on its border with a triangle that cannot be entered.
    bool FindPath(const Vector3& start, const Vector3& goal, float radius, WalkPath& path, bool retry, int goalTri);
    // The rebuild's passes, into the scratch alone; the scratch's growing tables and the pool's index
    // allocate (std::bad_alloc).
    void RebuildPass(PointPool& pool, RebuildScratch& scratch) const;
    // Puts a finished rebuild in place; mNormals has room for its vectors.
    void CommitRebuild(const RebuildScratch& scratch);
};

template <>
struct MetaTypeName<WalkBoxes> {
    static constexpr auto kName = MetaName("WalkBoxes");
};
template <>
struct MetaTypeSetUp<WalkBoxes> {
    static void Describe(MetaTypeBuilder<WalkBoxes>& b);
};
template <>
struct MetaTypeName<WalkBoxes::Tri> {
    static constexpr auto kName = MetaName("WalkBoxes::Tri");
};
template <>
struct MetaTypeSetUp<WalkBoxes::Tri> {
    static void Describe(MetaTypeBuilder<WalkBoxes::Tri>& b);
};
template <>
struct MetaTypeName<WalkBoxes::Edge> {
    static constexpr auto kName = MetaName("WalkBoxes::Edge");
};
template <>
struct MetaTypeSetUp<WalkBoxes::Edge> {
    static void Describe(MetaTypeBuilder<WalkBoxes::Edge>& b);
};
template <>
struct MetaTypeName<WalkBoxes::Vert> {
    static constexpr auto kName = MetaName("WalkBoxes::Vert");
};
template <>
struct MetaTypeSetUp<WalkBoxes::Vert> {
    static void Describe(MetaTypeBuilder<WalkBoxes::Vert>& b);
};
template <>
struct MetaTypeName<WalkBoxes::Quad> {
    static constexpr auto kName = MetaName("WalkBoxes::Quad");
};
template <>
struct MetaTypeSetUp<WalkBoxes::Quad> {
    static void Describe(MetaTypeBuilder<WalkBoxes::Quad>& b);
};

// Compiled once, with their stream operations, in WalkBoxesDescription.cpp.
extern template class DCArray<WalkBoxes::Tri>;
extern template class DCArray<WalkBoxes::Vert>;
extern template class DCArray<WalkBoxes::Quad>;
