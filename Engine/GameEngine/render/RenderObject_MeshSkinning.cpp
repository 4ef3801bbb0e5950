// The mesh object and its skeleton: which bones its palettes name, the box that follows the pose, and the
// skinning blocks its skinned triangle sets draw with.

#include "GameEngine/render/RenderObjectInterface.h"

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/EffectParameterBlocks.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"

#include <algorithm>
#include <cstring>

namespace {

// Largest finite float. Boxes start inverted, minimum at +kHuge and maximum at -kHuge, so the
// first point merged replaces both ends.
constexpr float kHuge = 3.4028235e38f;

// The box of the eight corners of a box moved by a matrix.
BoundingBox MovedBox(const BoundingBox& box, const Matrix4& m) {
    BoundingBox out(Vector3(kHuge, kHuge, kHuge), Vector3(-kHuge, -kHuge, -kHuge));
    for (int32_t c = 0; c < 8; ++c) {
        // The low three bits of c pick the corner: c = 5 (binary 101) takes maximum x, minimum y,
        // maximum z.
        const Vector3 p = m.TransformPoint(Vector3(c & 1 ? box.mMax.x : box.mMin.x, c & 2 ? box.mMax.y : box.mMin.y,
                                                   c & 4 ? box.mMax.z : box.mMin.z));
        out.mMin = Vector3(std::min(out.mMin.x, p.x), std::min(out.mMin.y, p.y), std::min(out.mMin.z, p.z));
        out.mMax = Vector3(std::max(out.mMax.x, p.x), std::max(out.mMax.y, p.y), std::max(out.mMax.z, p.z));
    }
    return out;
}

const Symbol& RootBoneName() {
    static const Symbol sRoot("root");
    return sRoot;
}

// The pose matrix of a bone, null while the skeleton has no pose or no such bone.
const Matrix4* PoseOf(const SkeletonInstance& skeleton, int32_t bone) {
    const Matrix4* pose = skeleton.GetSkinningMatrices();
    return pose && bone >= 0 && bone < skeleton.GetBoneCount() ? &pose[bone] : nullptr;
}

} // namespace

// The agent named by mSharedSkeletonAgentName comes first. An empty name, an agent that isn't
// found, or one without a skeleton all fall through to the object's own agent, so null means
// neither source had one.
SkeletonInstance* RenderObject_Mesh::GetSkeletonInstance() {
    if (!mSharedSkeletonAgentName.IsEmpty())
        if (Agent* shared = Agent::FindAgent(mSharedSkeletonAgentName))
            if (SkeletonInstance* skeleton = FindSkeletonInstance(shared)) return skeleton;
    Agent* agent = mpAgent.Get();
    return agent ? FindSkeletonInstance(agent) : nullptr;
}

// Places this object on a bone of the mesh its parent node belongs to. It applies just to a
// carrier posed by a shared skeleton, and finds the bone by the parent node's name. On false,
// world is left untouched, so the caller's value stands.
bool RenderObject_Mesh::FollowParentBone(Transform& world) {
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    Node* parent = node ? node->mpParent : nullptr;
    RenderObject_Mesh* carrier = parent && parent->mpAgent ? GetAgentMesh(parent->mpAgent) : nullptr;
    if (!carrier || carrier == this || carrier->mSharedSkeletonAgentName.IsEmpty()) return false;
    SkeletonInstance* skeleton = carrier->GetSkeletonInstance();
    SklNodeData* bone = skeleton ? skeleton->FindNode(parent->mName) : nullptr;
    if (!bone || !bone->mpNode) return false;
    const Transform& pose = bone->mpNode->GetGlobalTransform();
    const Transform owner = skeleton->mpAgent ? skeleton->mpAgent->GetWorldTransform() : Transform();
    const Quaternion toOwner = owner.mRot.Conjugate();
    // The bone's pose with the skeleton owner's placement taken out. With an unrotated owner at x
    // = 10 and the bone at x = 12, relative is 2 along x, which the next step applies from the
    // parent's place instead of the owner's.
    const Transform relative(toOwner * pose.mRot, toOwner.Rotate(pose.mTrans - owner.mTrans));
    world = node->mLocalXform * relative * parent->GetGlobalTransform();
    return true;
}

// Turns the bone names of the mesh into indices of this skeleton, so that per-frame code needs no
// name lookups. The result is kept until a different Skeleton arrives; calling again with the same
// one returns early.
void RenderObject_Mesh::BindSkeleton(MeshInstance& instance, SkeletonInstance& skeleton) {
    const Skeleton* bound = skeleton.GetSkeleton();
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!bound || !mesh || bound == instance.boundSkeleton) return;
    instance.bonePalettes.assign(size_t(mesh->mBonePalettes.GetSize()), {});
    for (int32_t p = 0; p < mesh->mBonePalettes.GetSize(); ++p) {
        const DCArray<D3DMesh::PaletteEntry>& palette = mesh->mBonePalettes[p];
        DCArray<int32_t>& indices = instance.bonePalettes[size_t(p)].boneIndices;
        // A palette whose list can't be resized is skipped. Readers therefore bound their loops by
        // the index list as well as by the palette.
        if (!indices.Resize(palette.GetSize())) continue;
        for (int32_t e = 0; e < palette.GetSize(); ++e) indices[e] = skeleton.FindBoneIndex(palette[e].mBoneName);
    }
    instance.boneIndices.resize(size_t(mesh->mBoneData.GetSize()));
    for (int32_t b = 0; b < mesh->mBoneData.GetSize(); ++b)
        instance.boneIndices[size_t(b)] = skeleton.FindBoneIndex(mesh->mBoneData[b].mBoneName);
    // Set last, as the key to the cached indices: GetBoneBounds refuses to use them with any other
    // Skeleton.
    instance.boundSkeleton = bound;
}

// Grows box by the bounding spheres of the posed palette entries and returns how many were merged.
// The box is not reset here, so the caller seeds it and can run several mesh instances into one.
// At 0 the box is unchanged.
int32_t RenderObject_Mesh::GetBoneBounds(MeshInstance& instance, SkeletonInstance& skeleton, BoundingBox& box) {
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || instance.boundSkeleton != skeleton.GetSkeleton()) return 0;
    int32_t merged = 0;
    for (int32_t p = 0; p < mesh->mBonePalettes.GetSize() && size_t(p) < instance.bonePalettes.size(); ++p) {
        const DCArray<D3DMesh::PaletteEntry>& palette = mesh->mBonePalettes[p];
        const DCArray<int32_t>& indices = instance.bonePalettes[size_t(p)].boneIndices;
        for (int32_t e = 0; e < palette.GetSize() && e < indices.GetSize(); ++e) {
            const Matrix4* pose = PoseOf(skeleton, indices[e]);
            // Entries that move no vertices would widen the box for nothing, and a bone the
            // skeleton lacks has no pose to place its sphere.
            if (palette[e].mNumVerts <= 0 || !pose) continue;
            const Vector3 c = pose->TransformPoint(palette[e].mBoundingSphere.mCenter);
            // The centre follows the pose while the radius is used as stored: a centre moved to x
            // = 3 with radius 0.5 covers 2.5 to 3.5.
            const float r = palette[e].mBoundingSphere.mRadius;
            box.mMin = Vector3(std::min(box.mMin.x, c.x - r), std::min(box.mMin.y, c.y - r), std::min(box.mMin.z, c.z - r));
            box.mMax = Vector3(std::max(box.mMax.x, c.x + r), std::max(box.mMax.y, c.y + r), std::max(box.mMax.z, c.z + r));
            ++merged;
        }
    }
    return merged;
}

// Updates the skeleton and the box together, at most once per frame unless forced. The first call
// in a frame thus settles the mode: a later unforced call with the other rootMode returns without
// effect. Indices are bound before the pose is read, since GetBoneBounds depends on them.
void RenderObject_Mesh::UpdateSkeletonBounds(SkeletonInstance& skeleton, bool rootMode, bool force) {
    const int32_t frame = FrameClock::Get().GetFrameNumber();
    if (frame == rootOffsetFrame && !force) return;
    for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) BindSkeleton(GetMeshInstance(m), skeleton);
    const int32_t root = skeleton.FindBoneIndex(RootBoneName());
    const Matrix4* before = rootMode ? PoseOf(skeleton, root) : nullptr;
    // Copied by value because Update may rewrite the matrices that before points into. After this
    // line before serves just to tell whether there was an old pose.
    const Matrix4 oldRoot = before ? *before : Matrix4();
    skeleton.Update(rootMode, force);
    // Multiply applies its left matrix first, so a root going from x = 2 to x = 5 shifts the box
    // by -2 and then by +5, 3 in all. If either pose is missing the box stays as it was.
    if (rootMode) {
        // Only the root moved the box: undo its old pose, apply the new one.
        if (const Matrix4* after = PoseOf(skeleton, root); after && before)
            currentBoundingBox = MovedBox(currentBoundingBox, Matrix4::Multiply(oldRoot.Inverse(), *after));
    } else {
        BoundingBox box(Vector3(kHuge, kHuge, kHuge), Vector3(-kHuge, -kHuge, -kHuge));
        int32_t merged = 0;
        for (int32_t m = 0; m < GetMeshInstanceCount(); ++m) merged += GetBoneBounds(GetMeshInstance(m), skeleton, box);
        // With nothing merged the box is still inverted, so the previous one is kept.
        if (merged > 0) currentBoundingBox = box;
    }
    rootOffsetFrame = frame;
}

// Returns one skinning block per bone palette, in palette order, allocated from the given heap. A
// null array means there is no mesh, no palettes or no memory; a null element means that one
// palette's block could not be made.
RxEffectParameterGroup** RenderObject_Mesh::BuildBonePaletteRecords(LinearHeap& heap, MeshInstance& instance,
                                                                     SkeletonInstance& skeleton) {
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || mesh->mBonePalettes.GetSize() == 0) return nullptr;
    BindSkeleton(instance, skeleton);
    const int32_t count = mesh->mBonePalettes.GetSize();
    auto** records = heap.NewArray<RxEffectParameterGroup*>(count);
    if (!records) return nullptr;
    const RxEffectParameterDesc& desc = ParameterTypes::Get(eEffectParameter_BufferSkinning);
    const int32_t roomBones = desc.floatCount / kSkinningFloatsPerBone;
    // The pose's bones by palette entry; an entry whose bone the skeleton lacks draws unbent.
    constexpr uint16_t kNoBone = 0xFFFF;
    for (int32_t p = 0; p < count; ++p) {
        // Cleared before anything can fail, so the continue below leaves a null element and not an
        // unset pointer.
        records[p] = nullptr;
        const DCArray<int32_t>* indices =
            size_t(p) < instance.bonePalettes.size() ? &instance.bonePalettes[size_t(p)].boneIndices : nullptr;
        // Entries beyond the block's capacity are dropped: a palette of 12 in a block with room
        // for 10 writes the first 10.
        const int32_t bones = std::min(mesh->mBonePalettes[p].GetSize(), roomBones);
        RxEffectParameterTypeSet types;
        types.Set(eEffectParameter_BufferSkinning);
        ParameterChain unused;
        RxEffectParameterGroup* group = RxEffectParameterGroup::Create(unused, heap, types);
        auto* rows = group ? static_cast<float*>(group->FindDirect(eEffectParameter_BufferSkinning)) : nullptr;
        auto* order = bones > 0 ? heap.NewArray<uint16_t>(bones) : nullptr;
        // A palette with no bones needs no order array, so a null order counts as a failure just
        // when bones is above zero.
        if (!rows || (bones > 0 && !order)) continue;
        for (int32_t b = 0; b < bones; ++b) {
            const int32_t bone = indices && b < indices->GetSize() ? (*indices)[b] : -1;
            // 0xFFFF is reserved as the marker, so the highest usable bone index is 65534.
            // Negative indices map to the marker too.
            order[b] = bone >= 0 && bone < 0xFFFF ? uint16_t(bone) : kNoBone;
        }
        WriteSkinningRows(skeleton.GetSkinningMatrices(), skeleton.GetBoneCount(), order, bones, rows);
        // Clears the rest of the block past the last written bone, so no leftover heap contents
        // remain in it.
        std::memset(rows + size_t(bones) * kSkinningFloatsPerBone, 0,
                    size_t(desc.floatCount - bones * kSkinningFloatsPerBone) * sizeof(float));
        records[p] = group;
    }
    return records;
}

// Returns blocks indexed by view, then by palette. They can't be shared between views, because
// camera-facing entries turn with each view's camera. If the array of one view can't be allocated
// the whole result is null, while a single failed block just leaves a null element.
RxEffectParameterGroup*** RenderObject_Mesh::BuildLocalTransformRecords(LinearHeap& heap, MeshInstance& instance,
                                                                         RenderView* const* views, int32_t count) {
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || count <= 0 || mesh->mLocalTransformPalettes.GetSize() == 0) return nullptr;
    const int32_t palettes = mesh->mLocalTransformPalettes.GetSize();
    auto*** records = heap.NewArray<RxEffectParameterGroup**>(count);
    if (!records) return nullptr;
    const RxEffectParameterDesc& desc = ParameterTypes::Get(eEffectParameter_BufferSkinning);
    const int32_t room = desc.floatCount / kSkinningFloatsPerBone;
    Transform world;
    if (Agent* agent = mpAgent.Get()) world = agent->GetWorldTransform();
    // Entries are placed in the world and brought back into the object's space, scale last.
    const Matrix4 toObject = Matrix4::Multiply(Matrix4().ComposeScaled(Vector3(1.0f, 1.0f, 1.0f), world.mRot, world.mTrans).Inverse(),
                                               Matrix4().SetScale(1.0f / combinedScale.x, 1.0f / combinedScale.y,
                                                                  1.0f / combinedScale.z));
    const uint32_t flags = mesh->mFlags.Bits();
    for (int32_t v = 0; v < count; ++v) {
        records[v] = heap.NewArray<RxEffectParameterGroup*>(palettes);
        if (!records[v]) return nullptr;
        const Camera* camera = views[v] ? views[v]->mDesc.mpCamera : nullptr;
        const Quaternion cameraRotation = camera ? camera->GetTransform().mRot : Quaternion();
        // The turns of the three facing kinds this mesh uses, toward this view's camera.
        Matrix4 facing[3];
        // Bit 0x10000000 stands for type 0, 0x20000000 for type 1 and 0x40000000 for type 2. The
        // turns are computed once per view and reused by all its entries.
        for (int32_t type = 0; type < 3; ++type)
            if (flags & (0x10000000u << type))
                facing[type] = CameraFacingWorldMatrix(type, cameraRotation, world.mRot, mAxisScale, Vector3());
        for (int32_t p = 0; p < palettes; ++p) {
            records[v][p] = nullptr;
            const DCArray<D3DMesh::LocalTransformEntry>& entries = mesh->mLocalTransformPalettes[p];
            const int32_t n = std::min(entries.GetSize(), room);
            RxEffectParameterTypeSet types;
            types.Set(eEffectParameter_BufferSkinning);
            ParameterChain unused;
            RxEffectParameterGroup* group = RxEffectParameterGroup::Create(unused, heap, types);
            auto* rows = group ? static_cast<float*>(group->FindDirect(eEffectParameter_BufferSkinning)) : nullptr;
            if (!rows) continue;
            std::memset(rows, 0, size_t(desc.floatCount) * sizeof(float));
            for (int32_t e = 0; e < n; ++e) {
                const D3DMesh::LocalTransformEntry& entry = entries[e];
                const int32_t type = entry.mCameraFacingType;
                Matrix4 m;
                // Tests the same flag bits that filled facing above. A type outside 0 to 2, or one
                // whose bit is clear, has no computed turn and keeps the entry's own rotation.
                if (type >= 0 && type < 3 && (flags & (0x10000000u << type))) {
                    // The turn at the entry's place, scaled with the object, then moved to the object.
                    m = facing[type];
                    for (int32_t r = 0; r < 3; ++r)
                        for (int32_t c = 0; c < 3; ++c) m[r][c] *= mObjectScale;
                    // An entry at x = 1 with mObjectScale 2 and an unrotated object at x = 10
                    // lands at 12. With combinedScale also 2, toObject brings it back to (12 - 10)
                    // / 2 = 1.
                    const Vector3 at = world.mRot.Rotate(entry.mTransform.mTrans) * mObjectScale + world.mTrans;
                    m[3][0] = at.x;
                    m[3][1] = at.y;
                    m[3][2] = at.z;
                    m = Matrix4::Multiply(m, toObject);
                } else {
                    // This transform is already in the object's space, so it skips the trip
                    // through the world.
                    m.ComposeScaled(Vector3(1.0f, 1.0f, 1.0f), entry.mTransform.mRot, entry.mTransform.mTrans);
                }
                PackBoneMatrix(rows, e, m);
            }
            records[v][p] = group;
        }
    }
    return records;
}

// Brings the instances and the pose up to date before reading the box, so the corners match the
// current frame. Without preciseBoneBounds the box just follows the root bone; with it, the box is
// rebuilt from the bone spheres.
void RenderObject_Mesh::GetWorldBoxCorners(Vector3& center, Vector3 (&corners)[8]) {
    UpdateInstances();
    if (SkeletonInstance* skeleton = GetSkeletonInstance()) UpdateSkeletonBounds(*skeleton, !preciseBoneBounds, false);
    Transform world;
    if (Agent* agent = mpAgent.Get()) world = agent->GetWorldTransform();
    Matrix4 matrix;
    matrix.ComposeScaled(combinedScale, world.mRot, world.mTrans);
    const BoundingBox& b = currentBoundingBox;
    // Corners 0 to 3 go round the minimum x face and 4 to 7 round the maximum x face in the same
    // order, so c and c + 4 share an edge. This is not the bit order MovedBox uses.
    const Vector3 local[8] = {{b.mMin.x, b.mMin.y, b.mMin.z}, {b.mMin.x, b.mMin.y, b.mMax.z}, {b.mMin.x, b.mMax.y, b.mMax.z},
                              {b.mMin.x, b.mMax.y, b.mMin.z}, {b.mMax.x, b.mMin.y, b.mMin.z}, {b.mMax.x, b.mMin.y, b.mMax.z},
                              {b.mMax.x, b.mMax.y, b.mMax.z}, {b.mMax.x, b.mMax.y, b.mMin.z}};
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int32_t c = 0; c < 8; ++c) {
        corners[c] = matrix.TransformPoint(local[c]);
        sum = sum + corners[c];
    }
    center = Vector3(sum.x * 0.125f, sum.y * 0.125f, sum.z * 0.125f);
}
