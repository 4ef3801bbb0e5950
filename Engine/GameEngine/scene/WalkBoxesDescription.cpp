// The descriptions of the walk boxes and their records: the ".wbox" file layout.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/WalkBoxes.h"

namespace {

// A member flag that the stored quads carry; nothing in the engine reads it.
constexpr uint32_t kQuadsMemberFlag = 0x20;

} // namespace

// mEdgeFlags is left out, so a freshly read edge answers false from IsLinked until the rebuild
// that ends streaming has linked the triangles again.
void MetaTypeSetUp<WalkBoxes::Edge>::Describe(MetaTypeBuilder<WalkBoxes::Edge>& b) {
    b.Member("mV1", &WalkBoxes::Edge::mV1);
    b.Member("mV2", &WalkBoxes::Edge::mV2);
    b.Member("mEdgeDest", &WalkBoxes::Edge::mEdgeDest);
    b.Member("mEdgeDestEdge", &WalkBoxes::Edge::mEdgeDestEdge);
    b.Member("mEdgeDir", &WalkBoxes::Edge::mEdgeDir);
    b.Member("mMaxRadius", &WalkBoxes::Edge::mMaxRadius);
}

// Derived fields are described next to the authored ones. The numbers in mNormal and mVertOffsets
// are positions in the mNormals of the same walk boxes and mean nothing apart from that pool.
void MetaTypeSetUp<WalkBoxes::Tri>::Describe(MetaTypeBuilder<WalkBoxes::Tri>& b) {
    b.Member("mFootstepMaterial", &WalkBoxes::Tri::mFootstepMaterial);
    b.Member("mFlags", &WalkBoxes::Tri::mFlags);
    b.Member("mNormal", &WalkBoxes::Tri::mNormal);
    b.Member("mQuadBuddy", &WalkBoxes::Tri::mQuadBuddy);
    b.Member("mMaxRadius", &WalkBoxes::Tri::mMaxRadius);
    b.Member("mVerts", &WalkBoxes::Tri::mVerts);
    b.Member("mEdgeInfo", &WalkBoxes::Tri::mEdgeInfo);
    b.Member("mVertOffsets", &WalkBoxes::Tri::mVertOffsets);
    b.Member("mVertScales", &WalkBoxes::Tri::mVertScales);
}

void MetaTypeSetUp<WalkBoxes::Vert>::Describe(MetaTypeBuilder<WalkBoxes::Vert>& b) {
    b.Member("mFlags", &WalkBoxes::Vert::mFlags);
    b.Member("mPos", &WalkBoxes::Vert::mPos);
}

// Only the four corner indices are kept: a quad has no flags or footstep material of its own to
// pass on to its two triangles.
void MetaTypeSetUp<WalkBoxes::Quad>::Describe(MetaTypeBuilder<WalkBoxes::Quad>& b) {
    b.Member("mVerts", &WalkBoxes::Quad::mVerts);
}

void MetaTypeSetUp<WalkBoxes>::Describe(MetaTypeBuilder<WalkBoxes>& b) {
    b.Extension("wbox");
    b.Member("mName", &WalkBoxes::mName);
    b.Member("mTris", &WalkBoxes::mTris);
    b.Member("mVerts", &WalkBoxes::mVerts);
    b.Member("mNormals", &WalkBoxes::mNormals);
    b.Member("mQuads", &WalkBoxes::mQuads, kQuadsMemberFlag);
    // Describing the members is not enough for loading: the quads must become triangles and the
    // derived data be rebuilt, so streaming goes through the class's own StreamMembers.
    b.Operation(MetaOperation_StreamMembers, &WalkBoxes::StreamMembers)
        .Operation(MetaOperation_AssignName, &WalkBoxes::AssignName);
}

// These match the extern template declarations in the header. Dropping one would leave its users
// without a definition at link time.
template class DCArray<WalkBoxes::Tri>;
template class DCArray<WalkBoxes::Vert>;
template class DCArray<WalkBoxes::Quad>;
