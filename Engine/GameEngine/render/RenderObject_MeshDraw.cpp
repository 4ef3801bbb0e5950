// The mesh object's draw: which attached views see it, and the items each visible triangle set puts into
// their passes. The rules themselves live in MeshDraw; this file gathers the object's values for them and
// turns their answers into the frame's draw items.

#include "GameEngine/render/RenderObjectInterface.h"

#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/MathUtil.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/MeshDraw.h"
#include "GameEngine/render/ObjectLightingBlock.h"
#include "GameEngine/render/ParticlePropertySamples.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectPreloadManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/render/VertexLightBake.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kPrimitiveTriangleList = 4;
constexpr uint32_t kPrimitiveTriangleStrip = 5;

// The change bits a triangle set has applied once it has been drawn in some view.
constexpr uint32_t kSetHandledBits =
    eMeshChange_Material | eMeshChange_Textures | eMeshChange_RenderState | eMeshChange_Effects;

// Copies the camera's frustum planes into rows of normal x, y, z and distance, the layout the view
// collection and the sphere test per set read. The loop runs to CameraFrustum::eCount, so the
// destination needs at least that many rows.
void PlanesOf(Camera& camera, FrustumPlanes& out) {
    const CameraFrustum& frustum = camera.GetFrustum();
    for (int32_t i = 0; i < CameraFrustum::eCount; ++i) {
        const CameraPlane& plane = frustum.mPlanes[i];
        out.mPlanes[i][0] = plane.mNormal.x;
        out.mPlanes[i][1] = plane.mNormal.y;
        out.mPlanes[i][2] = plane.mNormal.z;
        out.mPlanes[i][3] = plane.mD;
    }
}

// The depth's bits, not its value, decide (the keys are made of them).
bool SameDrawView(const MeshDrawView& a, const MeshDrawView& b) {
    // These four fields must be everything the item plan reads of a view, because DrawMeshInstance
    // reuses a plan when they match. A field added to MeshDrawView that changes the plan has to be
    // compared here too. Comparing bits means a depth of 0.0 and one of -0.0 are planned apart,
    // while a NaN depth matches itself.
    return a.mPassMask == b.mPassMask && a.mbMain == b.mbMain && a.mVariance == b.mVariance &&
           std::bit_cast<uint32_t>(a.mDepth) == std::bit_cast<uint32_t>(b.mDepth);
}

// The effect of a draw kind for a variance, from the triangle set's handles; null leaves the item unrun.
RxEffect* LookUpEffect(void* context, int32_t kind, uint32_t variance) {
    // The context is the set instance DrawMeshInstance hands to PlanTriangleSetItems. It is null
    // when the mesh instance has no entry for the set, and the lookup then answers null for each
    // kind.
    auto* set = static_cast<RenderObject_Mesh::TriangleSetInstance*>(context);
    if (!set || kind < 0 || kind >= RenderObject_Mesh::TriangleSetInstance::kEffectKinds) return nullptr;
    Handle<RxEffectBinary>& handle = set->effectHandles[kind];
    // A kind that was never given an effect has an empty handle and is passed over in silence.
    // Only a handle that names something but has no object gets as far as the report below.
    if (handle.IsEmpty() || !handle.GetHandleObjectInfo()) return nullptr;
    RxEffectBinary* binary = handle.GetObject();
    if (!binary) {
        ReportMissingEffectBinary(handle.GetObjectName());
        return nullptr;
    }
    // Marked at lookup, so the mark follows the planning: a plan reused for a second view alike
    // does not come through here again, and one mark in the frame is enough.
    binary->MarkUsedThisFrame();
    return binary->GetEffect(variance);
}

// A group of the frame with data blocks for its buffer types.
RxEffectParameterGroup* NewGroup(LinearHeap& heap, const RxEffectParameterTypeSet& types) {
    // The call wants a chain, but the group is not meant to stay on one yet: the caller gets the
    // group and pushes it onto the chains of the items that need it.
    ParameterChain unused;
    return RxEffectParameterGroup::Create(unused, heap, types);
}

// A block of a buffer type in the frame heap, starting from the type's defaults.
float* NewBlock(RxEffectParameterGroup& group, int32_t type) {
    // The block belongs to the group and goes with the frame heap. A null return means the group
    // has no block of this type, and callers then skip the filling.
    auto* block = static_cast<float*>(group.FindDirect(type));
    if (!block) return nullptr;
    const RxEffectParameterDesc& desc = ParameterTypes::Get(type);
    // The whole block is written either way, from the type's defaults or as zeros, so a caller
    // that fills just some of the registers leaves known values in the rest.
    if (desc.defaultValue)
        std::memcpy(block, desc.defaultValue, size_t(desc.floatCount) * sizeof(float));
    else
        std::memset(block, 0, size_t(desc.floatCount) * sizeof(float));
    return block;
}

// The last block made for a light group without lights, with the scene values it was made from, and the
// frame group that holds it (of the frame whose view has the serial, in that view's heap).
struct UnlitLightingBlock {
    // The settings are the key of the cached block: SameSceneLighting compares them with the new
    // fill, and the block and flags below hold what the last build made of them.
    LightFillSettings settings;
    ObjectLightingBlock block;
    uint32_t flags = 0;
    // False until the first build, so the settings a fresh entry starts with are not taken for a
    // match.
    bool known = false;
    // Zero says that no frame group holds the present block yet. The group pointer below may be
    // used only while both this serial and the heap match, since the memory it points to goes with
    // that frame.
    uint64_t frameView = 0;
    const LinearHeap* pHeap = nullptr;
    RxEffectParameterGroup* pGroup = nullptr;
};

// One for the light-mapped sets' block, one for the others'.
UnlitLightingBlock& LastUnlitLightingBlock(int32_t which) {
    // One pair for each thread, so the entries need no lock. Index 0 is the light-mapped block and
    // index 1 the other, the same numbering FillLightBuffers uses for its two results.
    thread_local UnlitLightingBlock sLast[2];
    return sLast[which];
}

// Whether two fills give a group without lights the same block (bit for bit): the world matrix only places
// lights.
bool SameSceneLighting(const LightFillSettings& a, const LightFillSettings& b) {
    // Bitwise on purpose: a value that differs only in the sign of zero costs one more build,
    // while a NaN still matches itself and does not force a build at every draw.
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
    // A field of LightFillSettings that the unlit block comes to depend on must be added to this
    // comparison, or objects would go on drawing with a block made from older scene values. The
    // probe sample is compared as a pointer, which is enough because FillLightBuffers uses this
    // cache only when that pointer is null.
    return a.lightmapped == b.lightmapped && same(a.ambientColor, b.ambientColor) && same(a.envTint, b.envTint) &&
           same(a.envIntensity, b.envIntensity) && same(a.envSaturation, b.envSaturation) &&
           a.lightProbeSample == b.lightProbeSample && same(a.reflectionTint, b.reflectionTint) &&
           same(a.reflectionIntensity, b.reflectionIntensity) &&
           a.reflectionTextureWidth == b.reflectionTextureWidth && same(a.reflectionScale, b.reflectionScale);
}

} // namespace

// Keeps lightProbeSample in step with the object's place. It is interpolated again when the probe
// data is another one, when the light-probe change bit is set, or when the sampled point has
// moved; otherwise the earlier sample stands. Render calls it before the light blocks are filled,
// because FillLightBuffers points its settings at this sample.
void RenderObject_Mesh::UpdateLightProbeSample(Scene& scene) {
    const LightProbeData* probes = scene.mSettings.mhLightEnvProbeData.GetObject();
    Agent* agent = mpAgent.Get();
    // Forgetting the source is what turns the sample off: FillLightBuffers uses the sample only
    // while lightProbeSource is set. It also makes probe data that arrives later count as new.
    // With probes but no agent the last sample and source are kept.
    if (!probes) lightProbeSource = nullptr;
    if (!probes || !agent) return;
    // Sampled at the centre of the object's bounds: a node such as the head of a skeleton can stand outside
    // every cell of a set without outer cells, where the blend leaves the probes' range.
    Node* node = agent->GetNode();
    if (!node) return;
    // The bounds' centre is scaled by hand first and then rotated and moved by the node's
    // transform: a centre of (1, 0, 0) with a combined scale of 2 becomes (2, 0, 0) before the
    // node places it.
    const Transform world = node->GetGlobalTransform();
    const Vector3& c = localBoundingSphere.mCenter;
    const Vector3 position = world.TransformPoint(Vector3(c.x * combinedScale.x, c.y * combinedScale.y, c.z * combinedScale.z));
    // The limit is on the squared distance, so it stands for about 0.032 units. A move of 0.03
    // gives 0.0009 and keeps the sample; a move of 0.04 gives 0.0016 and samples again. The
    // distance is taken from the last sampled point, not from the last frame, so a slow drift adds
    // up until it counts.
    if (!(GetChangeFlags() & eMeshChange_LightProbe) && probes == lightProbeSource &&
        (position - lightProbePosition).LengthSquared() <= 0.001f)
        return;
    probes->Interpolate(position, lightProbeSample);
    // Raises the object's change bits, so that Render passes them on to the triangle sets later in
    // the same draw.
    AddChangeFlags(eMeshChange_Lights);
    lightProbePosition = position;
    lightProbeSource = probes;
}

// Rebuilds what the light groups know of their members: each group is emptied, then the diffuse
// texture instances are merged into the groups they name. Emptying comes first for all groups,
// since merging only adds to what is there. Render runs this before it looks for groups that need
// lights, so the new bounds are used in the same draw.
void RenderObject_Mesh::ResetLightGroupState() {
    for (const auto& instance : mLightGroupInstances) {
        // As a new instance starts: an empty box, so that the textures' boxes alone make it.
        instance->boundingBox = BoundingBox(Vector3(FLT_MAX, FLT_MAX, FLT_MAX), Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
        // The sphere and the flags go back to their starting values along with the box, or a
        // texture that has left the group would still be counted in them. hasLightmap, for one,
        // decides whether FillLightBuffers makes the light-mapped block.
        instance->boundingSphere = Sphere();
        instance->hasLightmap = instance->hasNonLightmap = instance->textureFlag3 = false;
        instance->hasSpecular = instance->sortByToonPriority = instance->textureFlag5 = false;
        // Lights were chosen for the old bounds, so the group has to choose again. Render also
        // reads this mark to set the group's state bits before SelectLights runs.
        instance->needsSelection = true;
    }
    // Diffuse texture instances alone carry a group's contents here. One whose index is negative
    // or beyond the list belongs to no group and is left out.
    for (const auto& texture : mTextureInstances[eTextureSlot_Diffuse]) {
        const int32_t index = texture->lightGroupIndex;
        if (index >= 0 && size_t(index) < mLightGroupInstances.size())
            MergeIntoLightGroup(*mLightGroupInstances[size_t(index)], *texture);
    }
    // Cleared at once instead of with the other bits at the end of Render, so this bit is not
    // handed down to the triangle sets as something they should act on.
    ClearChangeBits(eMeshChange_LightGroups);
}

// Makes up to two light blocks for one light group: out[0] for sets with a light map and out[1]
// for the others. Both come from one settings value that is filled in stages, so the order of the
// steps decides what each block contains: reflection goes into both, scene ambient and environment
// light only into the second. Either pointer stays null if its group could not be made, and the
// variance bits of each block are left in lightBufferVariance.
void RenderObject_Mesh::FillLightBuffers(LinearHeap& heap, uint64_t frameView, bool lightProbesUsed,
                                         LightGroupInstance& instance, RxEffectParameterGroup** out) {
    // out[0] stays null for a group without light maps, which DrawMeshInstance reads as a sign to
    // take out[1].
    out[0] = out[1] = nullptr;
    const bool gamma = RenderDevice::RenderPrefs::Get().mbGammaCorrect;
    LightFillSettings fill;
    fill.worldMatrix = mWorldMatrix;
    const SceneSettings* settings = mpScene ? &mpScene->mSettings : nullptr;
    if (settings && settings->mbLightEnvReflectionEnabled)
        if (const RxTexture* reflection = settings->mhLightEnvReflectionTexture.GetObject()) {
            fill.reflectionTint = settings->mLightEnvReflectionTint;
            // Converted in the local settings, so the scene's own colour stays as it was set and
            // is not converted twice on the next draw.
            if (gamma) fill.reflectionTint.GammaToLinear();
            // The object's factor scales the scene's: 0.5 in the scene and 2 on the object give 1.
            fill.reflectionIntensity = settings->mLightEnvReflectionIntensity * lightEnvReflectionIntensity;
            fill.reflectionTextureWidth = int32_t(reflection->mWidth);
            fill.reflectionScale = 6.0f;
        }
    // Unlit means nothing in the group depends on the object's place: no ambient or light-map
    // specular light, no point or directional entries, and no light in a slot. A single light in
    // any slot ends it, and the block is then built for this group alone.
    bool unlit = !instance.nearestAmbient && !instance.nearestLightmapSpecular && instance.pointShEntries.GetSize() == 0 &&
                 instance.directionalShEntries.GetSize() == 0;
    for (const LightSlot& slot : instance.slots) unlit = unlit && !slot.light;
    // Makes the frame group for one of the two results and returns its light block to write into,
    // or null. The group is stored in out first, so the caller needs only the block.
    auto newGroup = [&](int32_t which) -> float* {
        RxEffectParameterTypeSet types;
        types.Set(eEffectParameter_BufferLights);
        out[which] = NewGroup(heap, types);
        auto* block = out[which] ? static_cast<float*>(out[which]->FindDirect(eEffectParameter_BufferLights)) : nullptr;
        // The registers cover the whole block, which then needs no defaults first.
        const size_t floats = size_t(ParameterTypes::Get(eEffectParameter_BufferLights).floatCount);
        // The callers copy exactly sizeof(mRegisters) bytes. If the type's block is larger than
        // that, its tail would stay unwritten, so in that case the defaults go in first.
        if (block && floats * sizeof(float) > sizeof(ObjectLightingBlock::mRegisters))
            NewBlock(*out[which], eEffectParameter_BufferLights);
        return block;
    };
    auto fillBlock = [&](int32_t which) {
        // A group without lights of its own fills from the scene's values alone: the draws of a frame that
        // share them share one group, and so one upload.
        if (unlit && !fill.lightProbeSample) {
            // A probe sample belongs to one object's place, so a fill that has one takes the path
            // of its own below even without lights.
            UnlitLightingBlock& last = LastUnlitLightingBlock(which);
            if (!last.known || !SameSceneLighting(last.settings, fill)) {
                BuildObjectLightingBlock(last.block, last.flags, instance, fill);
                last.settings = fill;
                last.known = true;
                // The frame group kept from before holds the old values, and items already made
                // may point at it. Forgetting it makes the code below take a new group instead of
                // writing over that one.
                last.frameView = 0;
            }
            // Set for each instance, also when the block is shared: the items take their light
            // variance from the instance and not from the group.
            instance.lightBufferVariance[which] = last.flags;
            // The serial and the heap must both match before the pointer is used. On a hit no
            // memory is taken and the item chains name the very same group.
            if (last.frameView == frameView && last.pHeap == &heap && last.pGroup) {
                out[which] = last.pGroup;
                return;
            }
            float* block = newGroup(which);
            if (!block) return;
            std::memcpy(block, last.block.mRegisters, sizeof(last.block.mRegisters));
            // Recorded only after the group has been made and filled, so a failure above leaves no
            // half-made group for the next object to find.
            last.frameView = frameView;
            last.pHeap = &heap;
            last.pGroup = out[which];
            return;
        }
        // A group with lights or a probe sample gets a block built on the stack and then copied
        // whole into the frame's.
        float* block = newGroup(which);
        if (!block) return;
        ObjectLightingBlock filled;
        BuildObjectLightingBlock(filled, instance.lightBufferVariance[which], instance, fill);
        std::memcpy(block, filled.mRegisters, sizeof(filled.mRegisters));
    };
    // Light-mapped sets take their ambient light from the map.
    if (instance.hasLightmap) {
        // This block is made before the ambient and environment values are put into the settings,
        // so it sees them at their defaults. Moving it further down would light these sets twice,
        // from the map and from the scene.
        fill.lightmapped = true;
        fillBlock(0);
    }
    fill.lightmapped = false;
    if (mpScene) {
        const Color& ambient = mpScene->mAmbientColor;
        fill.ambientColor = Color(ambient.r, ambient.g, ambient.b, 0.0f);
    }
    if (settings) {
        fill.envTint = settings->mLightEnvTint;
        fill.envIntensity = settings->mLightEnvIntensity * lightEnvIntensity;
        fill.envSaturation = settings->mLightEnvSaturation;
    }
    // Only the two colours just copied are converted here. The reflection tint was converted when
    // it was set above and must not be converted again.
    if (gamma) {
        fill.ambientColor.GammaToLinear();
        fill.envTint.GammaToLinear();
    }
    // Both tests are needed: the first says that the scene and the object use environment light in
    // this draw, the second that a sample was taken from probes that still exist.
    if (lightProbesUsed && lightProbeSource) fill.lightProbeSample = &lightProbeSample;
    fillBlock(1);
}

// Hands the object's change bits, and those of each set's light group, down to the triangle sets.
// The bits are added to what a set already has, so a set that was culled for some frames still
// finds every change once it is seen. Render must call this before it draws the sets and before it
// clears the object's and the groups' bits.
void RenderObject_Mesh::RefreshTriangleSetFlags() {
    const uint32_t pending = GetChangeFlags();
    for (int32_t i = 0; i < GetMeshInstanceCount(); ++i)
        for (const auto& set : GetMeshInstance(i).mTriangleSets) {
            set->changeFlags |= pending;
            // A set without a valid light group takes the object's bits alone.
            if (set->lightGroupIndex >= 0 && size_t(set->lightGroupIndex) < mLightGroupInstances.size())
                set->changeFlags |= mLightGroupInstances[size_t(set->lightGroupIndex)]->stateFlags;
        }
}

// Makes the instance's vertex arrays if they are marked dirty, and answers whether there is a main
// array to draw with. An instance without buffers of its own takes the mesh's shared arrays; any
// other gets a main array and variants copied from it. On a failure before the main array exists
// the dirty mark stays, so the next draw tries again.
bool RenderObject_Mesh::BuildVertexArrays(MeshInstance& instance) {
    if (!instance.vertexArraysDirty) return instance.vertexArrays[MeshInstance::eVertexArray_Main] != nullptr;
    // The old arrays are given up before the mesh is looked up, so an instance whose mesh has gone
    // or has no positions keeps no arrays over buffers it no longer uses.
    instance.ReleaseVertexArrays();
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || !mesh->GetVertexStream(D3DMesh::eStreamPosition)) return false;
    RxVertexBuffer* const blackColors = GetStaticGeometry().mpBlackColors;
    // The mesh flag alone is not enough: without the static black colour buffer there is nothing
    // to bind, and the instance is treated as an ordinary one.
    const bool zeroAlpha = mesh->mFlags.Test(D3DMesh::eHasZeroVertexAlpha) && blackColors;
    const bool deformed = instance.deformedPositions != nullptr;
    // One counter serves shared and own arrays alike, so their ids come from a single sequence.
    // The ids are cut to 20 bits where they are stored, and 0 is stored for an array that was not
    // made.
    static uint32_t sNextId = 0;
    // An instance that binds nothing over the mesh's streams draws the mesh's own arrays, as every other such
    // object does: one set for the device to bind and one id for the sort to gather.
    if (!zeroAlpha && !deformed && !instance.bakedLightBuffer) {
        // The first instance that qualifies makes the pair, and later ones find it on the mesh.
        // The main array has to be made; if only the copy without indices fails, its pointer stays
        // null with the id 0.
        if (!mesh->sharedArrays[0]) {
            auto* shared = EngineNew<RxVertexArray>();
            if (!shared) return false;
            for (int32_t stream = 0; stream < D3DMesh::kVertexStreamCount; ++stream)
                if (stream != D3DMesh::eStreamSoftwareSkinning) shared->SetVertexBuffer(mesh->GetVertexStream(stream));
            if (RxIndexBuffer* indices = mesh->GetIndexBuffer()) shared->SetIndexBuffer(indices);
            // A copy of the finished array with its index buffer taken off, so both bind the same
            // vertex streams.
            auto* indexLess = EngineNew<RxVertexArray>(*shared);
            if (indexLess) indexLess->SetIndexBuffer(nullptr);
            mesh->sharedArrays[0] = shared;
            mesh->sharedArrays[1] = indexLess;
            mesh->sharedArrayIds[0] = ++sNextId & 0xFFFFFu;
            mesh->sharedArrayIds[1] = indexLess ? ++sNextId & 0xFFFFFu : 0u;
        }
        instance.vertexArrays[MeshInstance::eVertexArray_Main] = mesh->sharedArrays[0];
        instance.vertexArrays[MeshInstance::eVertexArray_IndexLess] = mesh->sharedArrays[1];
        instance.vertexArrayIds[MeshInstance::eVertexArray_Main] = mesh->sharedArrayIds[0];
        instance.vertexArrayIds[MeshInstance::eVertexArray_IndexLess] = mesh->sharedArrayIds[1];
        // Records that the pointers above are the mesh's arrays and not the instance's, which
        // matters when the instance gives its arrays up.
        instance.vertexArraysShared = true;
        instance.vertexArraysDirty = false;
        instance.WatchMesh(mesh);
        return true;
    }
    // From here on the instance binds something of its own, and the arrays belong to it. The main
    // array still holds the plain mesh streams, as the base of the variants.
    auto* main = EngineNew<RxVertexArray>();
    if (!main) return false;
    for (int32_t stream = 0; stream < D3DMesh::kVertexStreamCount; ++stream) {
        // The software-skinning stream stays in main memory.
        if (stream == D3DMesh::eStreamSoftwareSkinning) continue;
        main->SetVertexBuffer(mesh->GetVertexStream(stream));
    }
    if (RxIndexBuffer* indices = mesh->GetIndexBuffer()) main->SetIndexBuffer(indices);
    // The others are copies of the main array with more buffers bound over it.
    auto copy = [&](std::initializer_list<RxVertexBuffer*> over) -> RxVertexArray* {
        auto* array = EngineNew<RxVertexArray>(*main);
        if (array)
            for (RxVertexBuffer* buffer : over) array->SetVertexBuffer(buffer);
        return array;
    };
    RxVertexArray** arrays = instance.vertexArrays;
    // Stored before the variants are made. A variant that cannot be made stays null, and
    // ChooseVertexArray then falls back to this one, so a shortage changes how a set looks but
    // does not stop its drawing.
    arrays[MeshInstance::eVertexArray_Main] = main;
    if (deformed) arrays[MeshInstance::eVertexArray_Deformed] = copy({instance.deformedPositions, instance.deformedNormals});
    // With zero vertex alpha in the mesh there is a variant with the black colours, and a second
    // one that also has the deformed streams, since a set can need both at once.
    if (zeroAlpha) {
        arrays[MeshInstance::eVertexArray_PositionOnly] = copy({blackColors});
        if (deformed)
            arrays[MeshInstance::eVertexArray_DeformedPositionOnly] =
                copy({instance.deformedPositions, instance.deformedNormals, blackColors});
    }
    if (instance.bakedLightBuffer) arrays[MeshInstance::eVertexArray_BakedLight] = copy({instance.bakedLightBuffer});
    if (RxVertexArray* indexLess = copy({})) {
        indexLess->SetIndexBuffer(nullptr);
        arrays[MeshInstance::eVertexArray_IndexLess] = indexLess;
    }
    // Every array that exists gets a fresh id, also on a rebuild, so the sort does not group the
    // new arrays with items of the old ones.
    for (int32_t kind = 0; kind < MeshInstance::kVertexArrayCount; ++kind)
        instance.vertexArrayIds[kind] = arrays[kind] ? ++sNextId & 0xFFFFFu : 0u;
    instance.vertexArraysDirty = false;
    instance.WatchMesh(mesh);
    return true;
}

// Picks the array for one set. Animated vertices come first, then baked light, then the plain
// array. The baked array replaces the choice made for constant alpha, while deformation has a
// variant for both. For example, a set with the vertex animation flag and animated normals, on a
// zero-alpha mesh drawn with constant alpha, takes the deformed position-only array.
int32_t RenderObject_Mesh::ChooseVertexArray(const D3DMesh& mesh, const MeshInstance& instance,
                                             const D3DMesh::TriangleSet& set) const {
    // Both are needed: the mesh has vertices with zero alpha and the object is drawn with a
    // constant alpha.
    const bool reduced = mesh.mFlags.Test(D3DMesh::eHasZeroVertexAlpha) && mbConstantAlpha;
    int32_t kind = reduced ? MeshInstance::eVertexArray_PositionOnly : MeshInstance::eVertexArray_Main;
    if ((set.mFlags.Bits() & D3DMesh::TriangleSet::eFlagVertexAnimation) &&
        (instance.positionsAnimated || instance.normalsAnimated))
        kind = reduced ? MeshInstance::eVertexArray_DeformedPositionOnly : MeshInstance::eVertexArray_Deformed;
    else if (bakedVertexLighting && instance.bakedLightBuffer)
        kind = MeshInstance::eVertexArray_BakedLight;
    // The wanted kind may not have been made, as when the instance uses the mesh's shared arrays
    // or memory ran short. The result is the kind whose array is really bound, so the caller's
    // array id matches it.
    return instance.vertexArrays[kind] ? kind : MeshInstance::eVertexArray_Main;
}

// Puts the vertex array and vertex range on an item and, given a heap, also adds the index ranges
// to draw. The caller passes null for the items after the set's first, which point at the first
// one's ranges instead of having the same list made again.
void RenderObject_Mesh::SetVertexArrayAndRange(LinearHeap* heap, RenderInst& inst, MeshInstance& instance,
                                               const D3DMesh::TriangleSet& set, int32_t arrayKind) {
    inst.mpVertexArray = instance.vertexArrays[arrayKind];
    // The range is kept in 16 bits, so the values are clamped before the cast: 70000 becomes
    // 65535, where the cast alone would turn it into 4464.
    inst.SetDrawRange(uint16_t(std::clamp(set.mMinVertIndex, 0, 0xFFFF)), uint16_t(std::clamp(set.mMaxVertIndex, 0, 0xFFFF)));
    if (!heap) return;
    if (set.mNumPrimitives > 0)
        inst.AddBinding(*heap, kPrimitiveTriangleList, uint32_t(set.mStartIndex), uint32_t(set.mNumPrimitives), 1);
    // The list holds the start of each strip, and each entry is also the end of the strip before
    // it, so a list with fewer than two entries draws none. A strip of n indices has n - 2
    // triangles: the entries 0, 10, 12 give one strip of 8 triangles from index 0, and the two
    // indices from 10 to 12 make none and are skipped.
    for (int32_t t = 0; t + 1 < set.mTriStrips.GetSize(); ++t) {
        const int32_t first = set.mTriStrips[t], next = set.mTriStrips[t + 1];
        if (next - first > 2) inst.AddBinding(*heap, kPrimitiveTriangleStrip, uint32_t(first), uint32_t(next - first - 2), 1);
    }
}

TextureTransformValues RenderObject_Mesh::TextureInstance::GetTransformValues(const Vector2& meshScale) {
    TextureTransformValues values;
    values.move = Vector2(moveU, moveV);
    values.scale = Vector2(scaleU * meshScale.x, scaleV * meshScale.y);
    values.scaleOrigin = Vector2(scaleOriginU, scaleOriginV);
    values.shear = Vector2(shearU, shearV);
    values.shearOrigin = Vector2(shearOriginU, shearOriginV);
    values.rotation = rotate;
    values.rotationOrigin = Vector2(rotateOriginU, rotateOriginV);
    // The region is a property of the loaded texture, so without one the region keeps its
    // defaults. The values have to be gathered again when the texture arrives, which is why the
    // set's blocks compare their bound textures at each draw.
    if (const RxTexture* texture = GetTexture()) {
        values.regionOffset = texture->mUVOffset;
        values.regionScale = texture->mUVScale;
    }
    return values;
}

// Describes the coordinate transforms of one set. The result is reset first, so a set index out of
// range or a slot without a texture leaves defaults and not values from an earlier set.
void RenderObject_Mesh::BuildTriangleSetTextureBlock(MeshInstance& instance, int32_t set, TriangleSetTextureBlock& out) {
    out = TriangleSetTextureBlock();
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || set < 0 || set >= mesh->mTriangleSets.GetSize()) return;
    const D3DMesh::TriangleSet& s = mesh->mTriangleSets[set];
    // A set names its textures in two steps: its slot entry indexes the instance's map, and the
    // map gives the object's texture instance. With an entry of 2 and a map of 5, 7, 9 the set
    // uses texture instance 9. An entry of -1, or one beyond the map, gives null.
    auto textureOf = [&](int32_t slot) -> TextureInstance* {
        const std::vector<int32_t>& map = instance.textureIndexMaps[slot];
        const int32_t entry = s.mTxIndex[slot];
        return entry >= 0 && size_t(entry) < map.size() ? GetTextureInstance(slot, map[size_t(entry)]) : nullptr;
    };
    if (TextureInstance* diffuse = textureOf(eTextureSlot_Diffuse)) {
        BuildTextureTransform(out.mDiffuse, diffuse->GetTransformValues(mesh->mDiffuseScale));
        // The size is known only once the texture has loaded; until then it keeps its default.
        if (const RxTexture* texture = diffuse->GetTexture())
            out.mDiffuseSize = Vector2(float(texture->mWidth), float(texture->mHeight));
    }
    // Without a detail texture the detail transform is built from nothing at all: it maps every
    // coordinate to the origin.
    TextureTransformValues detail;
    detail.scale = Vector2(0.0f, 0.0f);
    detail.regionScale = Vector2(0.0f, 0.0f);
    if (TextureInstance* texture = textureOf(eTextureSlot_Detail)) detail = texture->GetTransformValues(mesh->mDetailScale);
    BuildTextureTransform(out.mDetail, detail);
    // The light and static shadow maps take a region of their own coordinates, scaled by the mesh.
    auto region = [&](int32_t slot, const Vector2& meshScale, Vector2& offset, Vector2& scale) {
        if (s.mTxIndex[slot] < 0) return;
        // Set before the texture is looked at, so a slot whose texture has not loaded yet still
        // has the mesh's scale. With a texture the region's scale is multiplied in: a mesh scale
        // of 2 and a region scale of 0.25 give 0.5.
        scale = meshScale;
        TextureInstance* instance = textureOf(slot);
        if (const RxTexture* texture = instance ? instance->GetTexture() : nullptr) {
            offset = texture->mUVOffset;
            scale = Vector2(meshScale.x * texture->mUVScale.x, meshScale.y * texture->mUVScale.y);
        }
    };
    region(eTextureSlot_LightMap, mesh->mLightMapScale, out.mLightMapOffset, out.mLightMapScale);
    region(eTextureSlot_StaticShadow, mesh->mShadowMapScale, out.mShadowMapOffset, out.mShadowMapScale);
    out.mScaledUVScale = mesh->mScaledUVScale;
}

// Works out one set's material constants from three sources multiplied or added together: the
// set's own material, the object's colours and the diffuse texture instance's light values.
// allowedVariance comes back as a mask of the effect variances worth running, from which terms
// that would add nothing are removed. A change to any value read here has to raise the material
// change bit, because the result is kept between draws.
void RenderObject_Mesh::BuildTriangleSetMaterial(MeshInstance& instance, int32_t set, const TriangleSetDrawState& state,
                                                 RxMaterialDesc& out, uint32_t& allowedVariance) {
    using TS = D3DMesh::TriangleSet;
    out = RxMaterialDesc();
    // Set before the checks below, so a caller that gets the default material back does not lose a
    // variance by accident.
    allowedVariance = 0xFFFFFFFFu;
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || set < 0 || set >= mesh->mTriangleSets.GetSize()) return;
    const TS& s = mesh->mTriangleSets[set];
    const uint32_t flags = s.mFlags.Bits();
    auto textureOf = [&](int32_t slot) -> TextureInstance* {
        const std::vector<int32_t>& map = instance.textureIndexMaps[slot];
        const int32_t entry = s.mTxIndex[slot];
        return entry >= 0 && size_t(entry) < map.size() ? GetTextureInstance(slot, map[size_t(entry)]) : nullptr;
    };
    auto loaded = [&](int32_t slot) -> const RxTexture* {
        TextureInstance* texture = textureOf(slot);
        return texture ? texture->GetTexture() : nullptr;
    };
    // A material without a texture takes a texture instance's defaults.
    TextureInstance* found = textureOf(eTextureSlot_Diffuse);
    const TextureInstance& t0 = found ? *found : UntexturedInstance();

    // Local copies, because the gamma step below changes them in place. They are converted before
    // they are multiplied: the products and the sum with the emission are meant to be taken in
    // linear light.
    Color objectDiffuse = mDiffuseColor, objectSpecular = mSpecularColor, emission = mConstantEmission;
    Color setDiffuse = s.mDiffuseColor, setSpecular = s.mSpecularColor, setAmbient = s.mAmbientColor;
    Color textureDiffuse = t0.lightColorDiffuse, textureSpecular = t0.lightColorSpecular;
    if (RenderDevice::RenderPrefs::Get().mbGammaCorrect)
        for (Color* color : {&objectDiffuse, &objectSpecular, &emission, &setDiffuse, &setSpecular, &setAmbient,
                             &textureDiffuse, &textureSpecular})
            color->GammaToLinear();

    size_t index = size_t(set);
    TriangleSetInstance* setInstance = index < instance.mTriangleSets.size() ? instance.mTriangleSets[index].get() : nullptr;
    const uint32_t features = setInstance ? setInstance->featureMask : 0;
    // The fit depends only on the set's specular power, so it is made once and kept on the set
    // instance, outlasting later rebuilds of the material.
    if (setInstance && !setInstance->specularFitReady) {
        setInstance->specularFit = FitSpecularPower(s.mSpecularPower);
        setInstance->specularFitReady = true;
    }
    // The fit is left out for sets with the gloss feature. The feature mask is the one
    // SelectTriangleSetEffects stored, so effects must be selected before the material is built in
    // the same draw.
    if (setInstance && !(features & eEffectFeature_GLOSS)) {
        out.mSpecularFactorA = setInstance->specularFit.mA;
        out.mSpecularFactorB = setInstance->specularFit.mB;
        out.mSpecularToonThreshold = setInstance->specularFit.mThreshold;
    }
    // The overall intensity goes into both lights: times the diffuse intensity here, and times the
    // specular intensity further down. An intensity of 2 with a diffuse intensity of 0.5 leaves
    // the diffuse colour at its own strength.
    const float light = t0.lightIntensity;
    const float diffuseLight = light * t0.lightIntensityDiffuse;
    const float diffuse[4] = {setDiffuse.r * objectDiffuse.r * textureDiffuse.r,
                              setDiffuse.g * objectDiffuse.g * textureDiffuse.g,
                              setDiffuse.b * objectDiffuse.b * textureDiffuse.b,
                              setDiffuse.a * objectDiffuse.a * textureDiffuse.a};
    // With a specular map the set's specular colour is replaced by 1, and the object's and the
    // texture instance's colours still apply.
    const bool ownSpecularMap = s.mTxIndex[eTextureSlot_Specular] >= 0;
    const float specular[4] = {textureSpecular.r * objectSpecular.r * (ownSpecularMap ? 1.0f : setSpecular.r),
                               textureSpecular.g * objectSpecular.g * (ownSpecularMap ? 1.0f : setSpecular.g),
                               textureSpecular.b * objectSpecular.b * (ownSpecularMap ? 1.0f : setSpecular.b),
                               textureSpecular.a * objectSpecular.a * (ownSpecularMap ? 1.0f : setSpecular.a)};
    for (int32_t c = 0; c < 4; ++c) {
        // The diffuse intensity scales all four components, alpha included. The specular colour is
        // left unscaled, since its intensity goes out as a value of its own.
        out.mDiffuseColor[c] = diffuseLight * diffuse[c];
        out.mSpecularColor[c] = specular[c];
    }
    // The emission is added to the set's ambient colour, so it shows without any light. The fourth
    // component is the emission's alone.
    out.mAmbientColor[0] = emission.r + setAmbient.r;
    out.mAmbientColor[1] = emission.g + setAmbient.g;
    out.mAmbientColor[2] = emission.b + setAmbient.b;
    out.mAmbientColor[3] = emission.a;
    out.mGloss = t0.gloss;
    const TextureInstance* normalMap = textureOf(eTextureSlot_NormalMap);
    // The set's bump height times the map instance's scale; without a normal map the factor is 1
    // and the height stands as it is.
    out.mBumpDepth = s.mfBumpHeight * (normalMap ? normalMap->bumpScale : 1.0f);
    // The detail normal map's depth has no register of its own.
    const TextureInstance* detailNormalMap = textureOf(eTextureSlot_DetailNormalMap);
    out.mUnused0 = s.mfDetailBumpHeight * (detailNormalMap ? detailNormalMap->bumpScale : 1.0f);
    const RxTexture* lightMap = loaded(eTextureSlot_LightMap);
    // Zero until the light map has loaded, so the map adds nothing before its scale is known.
    out.mLightMapIntensity = lightMap ? lightMap->mHDRLightmapScale : 0.0f;
    // A negative value on the set means that it has none of its own and takes the object's. Zero
    // is a real value: a set with 0 keeps 0 whatever the object says.
    out.mShadowIntensity = s.mReceiveShadowIntensity < 0.0f ? mRecShadowsIntensity : s.mReceiveShadowIntensity;
    out.mSpecularOnAlpha = s.mSpecularOnAlpha;
    // A loaded toon texture brings its own cutoff. Without one a toon set takes the cutoff that
    // goes with its number of shades, and any other set keeps the default.
    if (const RxTexture* toon = loaded(eTextureSlot_CartoonLighting))
        out.mToonGradientCutoff = toon->mToonGradientCutoff;
    else if (flags & TS::eFlagToonRendering)
        out.mToonGradientCutoff = ToonGradientCutoff(s.mToonShades);
    // Four factors, so any one of them at zero switches specular light off; the test near the end
    // then removes the specular variances as well.
    out.mSpecularIntensity = specularIntensity * t0.lightIntensitySpecular * light * s.mfReflectivity;
    const TextureInstance* emissive = textureOf(eTextureSlot_Emissive);
    out.mEmissiveIntensity = emissive ? emissive->lightIntensityEmissive : 0.0f;
    const TextureInstance* detail = textureOf(eTextureSlot_Detail);
    out.mDetailAlpha = detail ? detail->alpha : 0.0f;
    out.mVertexColorScale = (flags & TS::eFlagVertexColorSubtract) ? -1.0f : 1.0f;
    out.mVertexColorGamma = 1.0f;
    // The constant alpha counts only while the object is set to use it; otherwise the texture
    // instance's alpha stands alone.
    out.mVertexAlpha = t0.alpha * (mbConstantAlpha ? state.mConstantAlpha : 1.0f);
    out.mGlowIntensity = state.mGlowIntensity;
    out.mAlphaRef = state.mAlphaRef;
    out.mRimBumpScale = rimBumpScale;
    out.mAOIntensity = ambientOcclusion;
    out.mAOFalloff = ambientOcclusionFalloff;
    const RxTexture* normalTexture = loaded(eTextureSlot_NormalMap);
    out.mGlossExponent = normalTexture ? normalTexture->mSpecularGlossExponent : 0.0f;

    // Values below this count as black. Alpha is not looked at: a diffuse colour of (0, 0, 0, 1)
    // still loses the diffuse and SH variances, as light times black adds nothing.
    constexpr float kDark = 0.000001f;
    if (out.mDiffuseColor[0] < kDark && out.mDiffuseColor[1] < kDark && out.mDiffuseColor[2] < kDark)
        allowedVariance &= ~uint32_t(eEffectVariance_DIFF | eEffectVariance_SH);
    // Specular light needs both an intensity and a colour. If either is missing, the variances for
    // specular, rim and light-map specular light go together.
    if (out.mSpecularIntensity < kDark ||
        (out.mSpecularColor[0] < kDark && out.mSpecularColor[1] < kDark && out.mSpecularColor[2] < kDark))
        allowedVariance &= ~uint32_t(eEffectVariance_SPEC | eEffectVariance_RIM | eEffectVariance_LMSPEC);
    // Rim light can also be switched off by itself, by the texture instance or by the set's flag
    // bit, while specular light stays.
    if (!t0.lightEnableRim || (flags & 0x8000000u)) allowedVariance &= ~uint32_t(eEffectVariance_RIM);
}

// Finds the texture of each slot of a set and says whether the set uses the slot at all. The two
// answers differ for a texture that is hidden or not loaded yet: the slot is used but its texture
// is null. Kept groups reserve a place for used slots, while a group made for one frame binds just
// the textures that are there.
void RenderObject_Mesh::GatherSetTextures(const MeshInstance& instance, const D3DMesh::TriangleSet& set, SetTextures& out) {
    using TS = D3DMesh::TriangleSet;
    // Every draw of every set asks: the slots' samplers are looked up once.
    static const std::array<int32_t, kTextureSlots> kSamplers = [] {
        // Run on the first call only, as the initialiser of a static; the language makes other
        // threads wait until it has finished.
        std::array<int32_t, kTextureSlots> samplers{};
        for (int32_t slot = 0; slot < kTextureSlots; ++slot) samplers[size_t(slot)] = TextureSlotToSamplerParameter(slot);
        return samplers;
    }();
    std::copy(kSamplers.begin(), kSamplers.end(), out.samplers);
    const uint32_t flags = set.mFlags.Bits();
    for (int32_t slot = 0; slot < kTextureSlots; ++slot) {
        const int32_t entry = set.mTxIndex[slot];
        RxTexture* texture = nullptr;
        bool used = true;
        if (entry >= 0) {
            const std::vector<int32_t>& map = instance.textureIndexMaps[slot];
            TextureInstance* found = size_t(entry) < map.size() ? GetTextureInstance(slot, map[size_t(entry)]) : nullptr;
            // A hidden texture counts as missing here. Comparing this result with the textures
            // bound before therefore also notices when one is hidden or shown.
            texture = found && !found->hidden ? found->GetTexture() : nullptr;
        } else if (slot == eTextureSlot_CartoonLighting && (flags & TS::eFlagToonRendering)) {
            // A toon set without a gradient texture of its own gets one by its number of shades,
            // through the frame's update queue.
            texture = GetToonGradientTexture(RenderFrameManager::CurrentUpdateQueue(), set.mToonShades);
        } else if (slot == eTextureSlot_Diffuse) {
            // A material without a texture is its colour alone: white times the material colour (unbound
            // samplers read black).
            texture = GetStaticWhiteTexture();
        } else {
            used = false;
        }
        // Both results are written for each slot, so the caller may pass a struct it has not
        // cleared.
        out.textures[slot] = texture;
        out.used[slot] = used;
    }
}

// Makes a set's whole parameter group in the frame heap: material, texture and, where asked for,
// outline constants, and the textures. DrawMeshInstance falls back to it when the set keeps no
// blocks, and RefreshTriangleSetOwnBlocks copies its result to keep it. Null means the set has no
// entry in the mesh or no group could be made.
RxEffectParameterGroup* RenderObject_Mesh::BuildTriangleSetGroup(LinearHeap& heap, MeshInstance& instance, int32_t set,
                                                                 const TriangleSetDrawState& state,
                                                                 uint32_t& allowedVariance) {
    using TS = D3DMesh::TriangleSet;
    // Every variance is allowed until the material says otherwise, also when this returns early.
    allowedVariance = 0xFFFFFFFFu;
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || set < 0 || set >= mesh->mTriangleSets.GetSize()) return nullptr;
    const TS& s = mesh->mTriangleSets[set];
    const uint32_t flags = s.mFlags.Bits();
    SetTextures gathered;
    GatherSetTextures(instance, s, gathered);
    const auto& textures = gathered.textures;
    const auto& samplers = gathered.samplers;
    RxEffectParameterTypeSet types;
    types.Set(eEffectParameter_BufferMaterial);
    types.Set(eEffectParameter_BufferTexture);
    // Both flags are needed. The same test decides below whether the block is filled, so the type
    // set and the filling have to stay in step.
    const bool outline = (flags & TS::eFlagNewToonOutline) && (flags & TS::eFlagHasToonOutline);
    if (outline) types.Set(eEffectParameter_BufferOutline);
    // The frame's own group binds only the textures there are.
    for (int32_t slot = 0; slot < kTextureSlots; ++slot)
        if (textures[slot] && samplers[slot] >= 0) types.Set(RxEffectParameterType(samplers[slot]));
    RxEffectParameterGroup* group = NewGroup(heap, types);
    if (!group) return nullptr;
    if (float* block = NewBlock(*group, eEffectParameter_BufferMaterial)) {
        RxMaterialDesc material;
        BuildTriangleSetMaterial(instance, set, state, material, allowedVariance);
        BuildMaterialBuffer(block, material);
    }
    if (auto* block = static_cast<float*>(group->FindDirect(eEffectParameter_BufferTexture))) {
        TriangleSetTextureBlock description;
        BuildTriangleSetTextureBlock(instance, set, description);
        WriteTriangleSetTextureBlock(block, description);
    }
    if (float* block = outline ? NewBlock(*group, eEffectParameter_BufferOutline) : nullptr) {
        // The order is fixed by the reader of these eleven values: the outline colour, the
        // inverted colour, the two constant-size depths and the size. The size goes in halved, so
        // an outline of 4 is written as 2.
        const float values[11] = {s.mToonOutlineColor.r,       s.mToonOutlineColor.g,       s.mToonOutlineColor.b,
                                  s.mToonOutlineColor.a,       s.mToonOutlineInvertColor.r, s.mToonOutlineInvertColor.g,
                                  s.mToonOutlineInvertColor.b, s.mToonOutlineInvertColor.a, s.mToonMinZConstOutlineSize,
                                  s.mToonMaxZConstOutlineSize, s.mToonOutlineSize * 0.5f};
        CopyOutlineBufferBlock(block, values);
    }
    // The same test that chose the types above, so each texture set here has a place in the group.
    for (int32_t slot = 0; slot < kTextureSlots; ++slot)
        if (textures[slot] && samplers[slot] >= 0) group->SetTexture(samplers[slot], textures[slot]);
    return group;
}

// Asks for the mip detail each texture needs at the object's present distance from the camera. The
// work is skipped while the distance has hardly changed, so calling it at each draw is cheap. With
// visible false the textures are still asked for, but they are not touched as in use.
void RenderObject_Mesh::RequestTextureDetail(bool visible, const Camera& camera) {
    // The largest scale of the three axes, by size and not by sign, so a mirrored object counts
    // like a plain one. The small start value keeps a zero scale out of the logarithm below.
    float scale = 0.000001f;
    for (float axis : {mAxisScale.x, mAxisScale.y, mAxisScale.z}) scale = std::max(scale, std::fabs(axis * mObjectScale));
    const Vector3 center = mWorldMatrix.TransformPoint(localBoundingSphere.mCenter);
    // Measured to the surface of the bounding sphere. With the camera inside the sphere the result
    // would be negative, so it is held at a tiny positive distance.
    const float distance =
        std::max(0.000001f, (camera.GetTransform().mTrans - center).Length() - localBoundingSphere.mRadius * scale);
    const float change = distance - mLastTextureDistance;
    // Coming closer counts almost at once, going away only after half a unit. From a last distance
    // of 10, a distance of 10.3 is skipped, while 9.9 and 10.5 both ask again. The stored distance
    // changes only when a request is made, so small steps add up.
    if (!(GetChangeFlags() & eMeshChange_Textures) && change > -0.001f && change < 0.5f) return;
    mLastTextureDistance = distance;
    int32_t width = 0, height = 0;
    WindowResolutionGet(width, height);
    float horizontal = 0.0f, vertical = 0.0f;
    camera.GetFieldOfViewExtents(horizontal, vertical);
    // Half the width of what the camera sees at that distance. With a 90 degree view, 10 units
    // away and 1920 pixels wide, the tangent is 1, the spread 10 and the result 192 pixels per
    // unit.
    const float spread = std::tan(horizontal * 0.5f) * distance;
    const float pixelsPerUnit = spread > 0.0f ? float(std::max(width, 1)) / spread : 0.0f;
    RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue();
    // Walks the set bits from the lowest: the count of trailing zeros names the slot and the AND
    // clears it. A mask of 1010 in binary visits slots 1 and 3.
    for (uint32_t slots = mTextureSlotsInUse; slots; slots &= slots - 1)
        for (const auto& instance : mTextureInstances[std::countr_zero(slots)]) {
            // A texture the game draws into has no levels to stream.
            if (instance->hidden || instance->renderToTexture) continue;
            if (visible)
                if (HandleObjectInfo* record = instance->currentTexture.GetHandleObjectInfo()) record->Touch();
            RxTexture* texture = instance->GetTexture();
            if (!texture || !queue) continue;
            const float area = instance->mMaxObjAreaPerUVArea;
            // Half the base-two logarithm of an area ratio is the logarithm of a length ratio, so
            // each doubling of the distance asks for one level less. With scale 1, area 1 and 192
            // pixels per unit it gives about 7.6 + 1 = 8.6. An instance without a known area asks
            // for 1024, more levels than any texture has.
            const float levels = area <= 0.000001f
                                     ? 1024.0f
                                     : std::max(0.0f, 0.5f * std::log2(scale * scale * area * pixelsPerUnit * pixelsPerUnit) + 1.0f);
            queue->AddTextureRequest(texture, visible ? 1 : 0, levels);
        }
}

// Marks the object's shown textures as used, whatever their distance. Full detail also queues a
// request for each loaded one; without it the queue stays null and only the touch remains. Render
// includes textures that show a scene when no main view sees the object, since only main views
// bind the picture in place of the texture itself.
void RenderObject_Mesh::TouchTextures(bool fullDetail, bool includeRenderToTexture) {
    RenderResourceUpdateQueue* queue = fullDetail ? RenderFrameManager::CurrentUpdateQueue() : nullptr;
    for (uint32_t slots = mTextureSlotsInUse; slots; slots &= slots - 1)
        for (const auto& instance : mTextureInstances[std::countr_zero(slots)]) {
            if (instance->hidden || (instance->renderToTexture && !includeRenderToTexture)) continue;
            if (HandleObjectInfo* record = instance->currentTexture.GetHandleObjectInfo()) record->Touch();
            if (queue)
                if (RxTexture* texture = instance->GetTexture()) queue->AddTextureRequest(texture, 2, 0.0f);
        }
}

// Looks up the effect binary for each kind of draw this set can make and keeps the handles for
// LookUpEffect. It runs only when the set's effects bit is raised, so anything that changes the
// feature mask or the blend has to raise that bit.
void RenderObject_Mesh::SelectTriangleSetEffects(MeshInstance& instance, int32_t set, const TriangleSetDrawInputs& in,
                                                 int32_t blend) {
    if (size_t(set) >= instance.mTriangleSets.size()) return;
    TriangleSetInstance& target = *instance.mTriangleSets[size_t(set)];
    // Kept on the set because BuildTriangleSetMaterial reads it later in the same draw to decide
    // on the specular fit.
    target.featureMask = in.mFeatureMask;
    const int32_t quality = GetEffectQualityLevel();
    RxEffectPreloadManager* preloads = GetEffectPreloadManager();
    // The order the kinds are asked in: G-buffer, main, depth, outlines, shadow and velocity, glow, subsurface.
    static constexpr int32_t kOrder[TriangleSetInstance::kEffectKinds] = {2, 0, 1, 3, 4, 5, 8, 6, 7};
    for (int32_t kind : kOrder) {
        const int32_t type = TriangleSetEffectType(kind, in.mSetFlags, blend, in.mFeatureMask, quality);
        // Not every set has every kind of draw. A kind without an effect type is neither tracked
        // nor looked up.
        if (type == eEffectType_None) continue;
        if (preloads) preloads->TrackEffectUse(type, in.mFeatureMask);
        Handle<RxEffectBinary> handle;
        GetEffectBinaryHandle(handle, RxEffectType(type), in.mFeatureMask);
        // Only a handle that names an effect is stored; an empty answer leaves the kind as it was.
        if (!handle.IsEmpty()) target.effectHandles[kind] = handle;
    }
}

// Draws the object into all attached views at once. It finds the views that see it, brings the
// skeleton, probe light, light groups and change bits up to date, makes the blocks the whole
// object shares, and lets DrawMeshInstance turn each mesh instance into items. Change bits are
// cleared only at the end, so each early return leaves them for the next draw.
void RenderObject_Mesh::Render(RenderSceneContext& sceneContext) {
    if (!mbDraw || !(mRenderCategory & eCategoryVisible)) return;
    const int32_t viewCount = GetAttachedViewCount();
    if (viewCount == 0) return;
    UpdateInstances();
    if (!mBaseMeshInstance.mhD3DMesh.GetObject() && mMeshInstanceList.empty()) return;

    // The first view with a heap gives the memory for the whole draw, and its serial goes along as
    // the name of the frame the memory belongs to. The caches that share groups between objects
    // compare both.
    LinearHeap* heap = nullptr;
    uint64_t heapView = 0;
    ForEachView([&](RenderView* view) {
        if (heap) return;
        heap = view->mpHeap;
        heapView = view->mSerial;
    });
    if (!heap) return;
    // This draw's view tables: on the stack for the usual few views (no item keeps them), else in the frame
    // heap of the views, going with the frame.
    // The local room is left unmade: each entry in use is made or written whole below.
    constexpr int32_t kLocalViews = 4;
    RenderView* localViews[kLocalViews];
    alignas(MeshViewSource) unsigned char localSources[kLocalViews * sizeof(MeshViewSource)];
    alignas(MeshViewRecord) unsigned char localRecords[kLocalViews * sizeof(MeshViewRecord)];
    // Four views or fewer use the stack. The heap path can fail, and the check below then gives up
    // the draw as a whole, before anything has been changed for it.
    const bool local = viewCount <= kLocalViews;
    RenderView** views = local ? localViews : heap->NewArray<RenderView*>(viewCount);
    MeshViewSource* sources = local ? reinterpret_cast<MeshViewSource*>(localSources) : heap->NewArray<MeshViewSource>(viewCount);
    MeshViewRecord* records = local ? reinterpret_cast<MeshViewRecord*>(localRecords) : heap->NewArray<MeshViewRecord>(viewCount);
    if (!views || !sources || !records) return;

    Transform world;
    if (Agent* agent = mpAgent.Get()) world = agent->GetWorldTransform();
    FollowParentBone(world);
    MeshViewObject object;
    object.mbCulling = mbCulling;
    object.mLocalSphere = localBoundingSphere;
    object.mMaxScale = maxScale;
    object.mLocalBox = localBoundingBox;
    object.mCullingMatrix.ComposeScaled(combinedScale, world.mRot, world.mTrans);
    // Copied before the skeleton's root is multiplied into the culling matrix: the object is drawn
    // with this matrix and culled with the other.
    const Matrix4 worldMatrix = object.mCullingMatrix;

    // The skeleton is posed once a frame; the object's box follows it, and culling follows its root.
    SkeletonInstance* skeleton = GetSkeletonInstance();
    if (skeleton) {
        UpdateSkeletonBounds(*skeleton, !preciseBoneBounds, false);
        const int32_t root = skeleton->FindBoneIndex(Symbol("root"));
        const Matrix4* pose = skeleton->GetSkinningMatrices();
        // The root's pose moves the culling volume with the animation. A skeleton without a pose
        // or without a bone of that name is culled at the object's own place.
        if (pose && root >= 0 && root < skeleton->GetBoneCount())
            object.mCullingMatrix = Matrix4::Multiply(pose[root], worldMatrix);
    }
    // Fog: the scene's, or the object's own values when its override differs from them.
    bool fogOn = false;
    float fogNearUsed = 0.0f, fogFarUsed = 0.0f;
    if (mpScene) {
        const SceneSettings& settings = mpScene->mSettings;
        fogOn = settings.mbFogEnabled;
        fogNearUsed = settings.mFogNearPlane;
        fogFarUsed = settings.mFogFarPlane;
    }
    // Only an override that really differs from the scene's fog costs the object a scene block of
    // its own in each view. The values chosen here are also the ones the view collection sees.
    const bool ownFog = NeedsOwnFogBlock(fogOverride, fogEnabled, fogNear, fogFar, fogOn, fogNearUsed, fogFarUsed);
    if (ownFog) {
        fogOn = fogEnabled;
        fogNearUsed = fogNear;
        fogFarUsed = fogFar;
    }
    object.mbFogOn = fogOn;
    object.mFogNear = fogNearUsed;
    // The centre is scaled before the transform is applied, because the transform holds only
    // rotation and translation here.
    object.mWorldCenter = world.TransformPoint(Vector3(localBoundingSphere.mCenter.x * combinedScale.x, localBoundingSphere.mCenter.y * combinedScale.y,
                                                        localBoundingSphere.mCenter.z * combinedScale.z));

    int32_t index = 0;
    ForEachView([&](RenderView* view) {
        views[index] = view;
        // Built in place, as the local room is raw memory. The index grows with each view visited,
        // so the views visited must not outnumber the count the arrays were sized with.
        MeshViewSource& source = *new (&sources[index]) MeshViewSource();
        source.mKind = view->mDesc.mViewKind;
        if (Camera* camera = view->mDesc.mpCamera) {
            source.mpCamera = camera;
            PlanesOf(*camera, source.mPlanes);
            source.mViewMatrix = camera->GetViewMatrix();
            source.mbCulling = view->mDesc.mbCulling;
        } else {
            // Without a camera there are no planes to test against, so such a view cannot cull the
            // object.
            source.mbCulling = false;
        }
        ++index;
    });
    MeshViewSummary summary;
    CollectMeshViews(object, sources, viewCount, records, summary);
    // No view sees the object, so no items are made. Its textures are still asked for with visible
    // false, so that their detail is under way if it comes into sight. The change bits are not
    // touched and wait.
    if (summary.mCount == 0) {
        if (summary.mpNearestMainCamera) RequestTextureDetail(false, *static_cast<const Camera*>(summary.mpNearestMainCamera));
        preciseBoneBounds = false;
        return;
    }
    // Views of kind 1 alone need only the root's move; another view asks for the bones again at once.
    if (summary.mbAllKind1) {
        // Turning this off lets the next draw start with the cheaper bounds. Once another kind of
        // view sees the object, the branch below turns it on and has the bounds made again in the
        // same draw.
        preciseBoneBounds = false;
    } else if (!preciseBoneBounds) {
        preciseBoneBounds = true;
        if (skeleton) UpdateSkeletonBounds(*skeleton, false, true);
    }
    // Records name their view directly from here on.
    for (int32_t r = 0; r < summary.mCount; ++r) views[r] = views[records[r].mSource];

    // Texture detail follows the nearest main camera, also one that culls the object.
    mWorldMatrix = worldMatrix;
    if (summary.mpNearestMainCamera && !RenderDevice::RenderPrefs::Get().mbForceLoadFullTextures)
        RequestTextureDetail(summary.mCount > 0, *static_cast<const Camera*>(summary.mpNearestMainCamera));

    // A new effect quality asks for every block, state and effect again.
    const int32_t quality = GetEffectQualityLevel();
    // This comes before the change bits are handed to the sets, so the new quality reaches them in
    // this draw. The level is also stored for the items, which carry it into the plan.
    if (quality != mQualityLevel) {
        AddChangeFlags(0xFF);
        mQualityLevel = quality;
        for (const auto& group : mLightGroupInstances) group->Reset();
    }

    // Textures in use stay loaded; the full-detail preference asks for all their levels.
    TouchTextures(RenderDevice::RenderPrefs::Get().mbForceLoadFullTextures, summary.mMainRecord < 0);

    // The object's block: its world with the scale applied first, and last frame's for velocity.
    mWorldMatrix = worldMatrix;
    RxEffectParameterTypeSet objectTypes;
    objectTypes.Set(eEffectParameter_BufferObject);
    RxEffectParameterGroup* objectGroup = NewGroup(*heap, objectTypes);
    if (!objectGroup) return;
    // An object block for a world matrix, with last frame's world for velocity.
    const auto fillObjectBlock = [this](float* block, const Matrix4& matrix) {
        ObjectDrawSettings settings;
        // The inverse is kept with the matrix it came from, and an object that stands still does
        // not compute it again. The comparison is by bits. For a camera-facing object the views
        // take turns with this one entry, so it is computed again whenever the matrix differs from
        // the last one asked for.
        if (!mbInverseKnown || std::memcmp(&mInverseSource, &matrix, sizeof(Matrix4)) != 0) {
            mInverseSource = matrix;
            mInverseWorld = matrix.Inverse();
            mbInverseKnown = true;
        }
        settings.mFirst = mInverseWorld;
        // Still the matrix of the object's last completed draw, because Render replaces it only
        // after all blocks are filled. Replacing it earlier would leave no movement to see.
        settings.mSecond = mPreviousWorldMatrix;
        settings.mBrushScale = brushScale;
        settings.mNearDetailBias = brushNearDetailBias;
        settings.mFarDetailBias = brushFarDetailBias;
        settings.mbFirstFlag = brushForceEnable;
        settings.mbSecondFlag = brushScaleByVertex;
        settings.mbThirdFlag = mbRecieveShadowsDoublesided;
        SetObjectParameterBuffer(block, matrix, settings);
    };
    if (float* block = NewBlock(*objectGroup, eEffectParameter_BufferObject)) fillObjectBlock(block, mWorldMatrix);

    // The probe light at the object, then light group bounds and flags when their textures changed.
    bool lightProbesUsed = false;
    // The scene and the object must both have environment light on. Otherwise the sample is not
    // refreshed, and the false value keeps FillLightBuffers from using an old one.
    if (mpScene && mpScene->mSettings.mbLightEnvEnabled && lightEnvEnabled) {
        UpdateLightProbeSample(*mpScene);
        lightProbesUsed = true;
    }
    // Before the loop below, because the reset marks each group for a new selection and that loop
    // has to see the marks.
    if (GetChangeFlags() & eMeshChange_LightGroups) ResetLightGroupState();

    // Lights: the marked instances select again, then each fills its blocks for this frame.
    bool lightsChanged = false;
    // Read before SelectLights, while the marks still stand. The bits set here travel through
    // RefreshTriangleSetFlags to the sets of each group, and the groups are cleared again at the
    // end of the draw.
    for (const auto& group : mLightGroupInstances)
        if (group->needsSelection) {
            group->stateFlags |= eMeshChange_Lights;
            lightsChanged = true;
        }
    SelectLights();
    // The static lights of a static object go into its vertices; the blocks below then leave them out.
    const bool wasBaked = bakedVertexLighting;
    // An object already baked comes here at each draw, so its bake can follow changes in the
    // lights; another one must first qualify. Baked light is part of a set's feature mask, so a
    // change asks for the effects again, and it must do so before the bits are handed down below.
    if ((bakedVertexLighting || WantsVertexLightBake(*this)) && BakeVertexLighting(*this))
        AddChangeFlags(eMeshChange_Effects);
    if (bakedVertexLighting != wasBaked)
        ConsoleMessage(2, "Render", bakedVertexLighting ? "%s: its static lights are baked into its vertices"
                                                        : "%s: no static light is baked into its vertices now",
                       mName.ToNameText());
    const int32_t lightGroupCount = int32_t(mLightGroupInstances.size());
    // Two entries for each group: group g has its light-mapped block at g * 2 and the other at g *
    // 2 + 1, so group 3 uses 6 and 7. If there is no memory the sets are drawn without light
    // groups.
    auto** lightGroups = lightGroupCount > 0 ? heap->NewArray<RxEffectParameterGroup*>(lightGroupCount * 2) : nullptr;
    for (int32_t g = 0; g < lightGroupCount && lightGroups; ++g)
        FillLightBuffers(*heap, heapView, lightProbesUsed, *mLightGroupInstances[size_t(g)], &lightGroups[g * 2]);
    // The last point where bits may be raised for this draw: the sets get their share here, and
    // whatever is raised later is cleared at the end without reaching them.
    if (lightsChanged || GetChangeFlags() != 0) RefreshTriangleSetFlags();

    // Per seeing view, the object's own blocks: a scene block with its own fog, and for a camera-facing
    // object its world turned toward that view's camera.
    const bool facing = mbCameraFacing;
    // Stays null for an ordinary object, so its items chain no view group. An entry can also be
    // null by itself when its group could not be made, and that view then uses the shared blocks.
    RxEffectParameterGroup** viewGroups =
        ownFog || facing ? heap->NewArray<RxEffectParameterGroup*>(summary.mCount) : nullptr;
    for (int32_t r = 0; viewGroups && r < summary.mCount; ++r) {
        RxEffectParameterTypeSet viewTypes;
        if (ownFog) viewTypes.Set(eEffectParameter_BufferScene);
        if (facing) viewTypes.Set(eEffectParameter_BufferObject);
        viewGroups[r] = NewGroup(*heap, viewTypes);
        if (!viewGroups[r]) continue;
        if (facing)
            if (float* block = NewBlock(*viewGroups[r], eEffectParameter_BufferObject)) {
                const Camera* camera = views[r]->mDesc.mpCamera;
                // A view without a camera takes the default rotation. The world rotation is passed
                // too, so the facing type can decide how much of it to keep.
                fillObjectBlock(block, CameraFacingWorldMatrix(mCamFacingType.mCameraFacingType,
                                                               camera ? camera->GetTransform().mRot : Quaternion(),
                                                               world.mRot, combinedScale, world.mTrans));
            }
        if (!ownFog) continue;
        RenderScene values;
        // Starts from the view's scene values and replaces just the fog, since this block stands
        // in for the whole scene block of the view.
        if (const RenderScene* scene = views[r]->mpScene) values = *scene;
        // An override that turns fog off uses a colour of zero in all four components; the
        // distances are written all the same.
        values.mFogColor = fogEnabled ? fogColor : Color(0.0f, 0.0f, 0.0f, 0.0f);
        if (RenderDevice::RenderPrefs::Get().mbGammaCorrect) values.mFogColor.GammaToLinear();
        values.mFogNear = fogNear;
        values.mFogFar = fogFar;
        if (auto* block = static_cast<float*>(viewGroups[r]->FindDirect(eEffectParameter_BufferScene)))
            FillSceneParameterBlock(block, values);
    }

    MeshDrawContext context;
    context.mpViewGroups = viewGroups;
    context.mpHeap = heap;
    context.mHeapView = heapView;
    context.mpTargetTable = sceneContext.mpTargets ? sceneContext.mpTargets->GetTargetTable() : nullptr;
    context.mpObjectGroup = objectGroup;
    context.mpLightGroups = lightGroups;
    // Zero when the array could not be made, so the count does not promise entries that are not
    // there.
    context.mLightGroupCount = lightGroups ? lightGroupCount : 0;
    context.mbPreDepth = IsRenderFeatureEnabled(8);
    context.mShadowMapIndex = GetShadowReceiveChannel();
    context.mpSkeleton = skeleton;
    // An object without a skeleton counts as ready. With one that has no pose yet, skinned sets
    // are skipped and the object's other sets still draw.
    context.mbPoseReady = !skeleton || skeleton->GetSkinningMatrices() != nullptr;

    // Motion blur: velocity items only while the main view's camera has not just cut.
    const void* mainCamera = nullptr;
    if (summary.mMainRecord >= 0) {
        RenderView* main = views[summary.mMainRecord];
        Camera* camera = main->mDesc.mpCamera;
        mainCamera = camera;
        MeshMotionBlur::CameraInput input;
        // The main view must have a velocity pass and the object must allow blur; the camera's own
        // settings and its movement are weighed inside the decision.
        const bool applies = ((main->mPassMask >> eMeshPass_Velocity) & 1u) && motionBlurEnabled;
        if (camera) {
            const Transform& now = camera->GetTransform();
            const Transform& before = camera->GetPreviousTransform();
            input.mpCamera = camera;
            input.mbBlurEnabled = camera->mbMotionBlurEnabled;
            input.mbMoveThreshold = camera->mbMotionBlurMovementThresholdEnabled;
            input.mMoveThreshold = camera->mMotionBlurMovementThreshold;
            input.mPosition = now.mTrans;
            input.mPreviousPosition = before.mTrans;
            input.mbRotationThreshold = camera->mbMotionBlurRotationThresholdEnabled;
            input.mRotationThresholdDegrees = camera->mMotionBlurRotationThreshold;
            // The third axis turned by each rotation gives the two view directions, from which a
            // sudden turn of the camera can be told.
            input.mForward = now.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
            input.mPreviousForward = before.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
        }
        context.mbVelocity = mMotionBlur.Decide(applies, camera ? &input : nullptr);
    }

    // Vertex animations write their buffers before any item takes the arrays.
    PrepareVertexAnimationBuffers();
    for (int32_t i = 0; i < GetMeshInstanceCount(); ++i) DrawMeshInstance(GetMeshInstance(i), context, records, views, summary.mCount);
    // The sets have taken these bits over by now. A set that was not drawn holds them in its own
    // change flags, so clearing the source loses nothing.
    if (lightsChanged)
        for (const auto& group : mLightGroupInstances) group->stateFlags = 0;
    ClearChangeFlags();
    // After all drawing, so that the next draw finds this one's matrix as the previous one. A
    // frame in which the object is not drawn leaves it alone.
    mPreviousWorldMatrix = mWorldMatrix;
    mMotionBlur.EndDraw(mainCamera);
}

// Makes the draw items of one mesh instance and returns how many there are. Each set goes through
// the same steps: gather its inputs, choose features and effects, settle its render state and
// vertex array, then visit the views, where its blocks are made on the first use and the items are
// planned. The order counts, as the plan reads what the earlier steps left in the item inputs and
// the set instance.
int32_t RenderObject_Mesh::DrawMeshInstance(MeshInstance& instance, const MeshDrawContext& context,
                                            const MeshViewRecord* records, RenderView* const* views, int32_t count) {
    if (!instance.mbVisible) return 0;
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh) return 0;
    mesh->SetLastUsedFrame(uint64_t(FrameClock::Get().GetFrameNumber()));
    const bool deformable = mesh->mFlags.Test(D3DMesh::eDeformable);
    // The skinning blocks of this frame, one per bone palette (a mesh with software skinning data has none).
    RxEffectParameterGroup** palettes = nullptr;
    // Without these blocks a set has no bone rows, and further down it may take its
    // local-transform palette instead.
    if (deformable && context.mpSkeleton && context.mbPoseReady && context.mpHeap && mesh->mSkinningData.GetSize() == 0)
        palettes = BuildBonePaletteRecords(*context.mpHeap, instance, *context.mpSkeleton);
    // By view: the local-transform palettes' blocks, turned toward each view's camera where they face it.
    RxEffectParameterGroup*** localTransforms =
        deformable && context.mpHeap ? BuildLocalTransformRecords(*context.mpHeap, instance, views, count) : nullptr;
    int32_t made = 0;
    for (int32_t s = 0; s < mesh->mTriangleSets.GetSize(); ++s) {
        const D3DMesh::TriangleSet& set = mesh->mTriangleSets[s];
        // Indices that did not fit the mesh at load: the set is kept for its material, never drawn.
        if (!set.mbDrawable) continue;
        // Checked before the palette is used as an index below. A set without a palette has a
        // negative index and passes. The message is given once per object, while the set is
        // skipped at each draw.
        if (set.mLocalTransformPaletteIndex >= mesh->mLocalTransformPalettes.GetSize()) {
            if (!mbToldBadLocalTransform) {
                ConsoleMessage(1, "Render", "%s: triangle set %d names local-transform palette %d of %d",
                               mName.ToNameText(), s, set.mLocalTransformPaletteIndex,
                               mesh->mLocalTransformPalettes.GetSize());
                mbToldBadLocalTransform = true;
            }
            continue;
        }
        const bool skinned = deformable && (set.mBonePaletteIndex >= 0 || set.mLocalTransformPaletteIndex >= 0);
        // Its vertices would be placed by bones that have no pose yet, so it waits for a later
        // frame.
        if (skinned && !context.mbPoseReady) continue;
        TriangleSetDrawInputs in;
        if (!GetTriangleSetDrawInputs(instance, s, in)) continue;
        {
            // A hidden slot-0 texture hides its sets.
            const std::vector<int32_t>& map = instance.textureIndexMaps[eTextureSlot_Diffuse];
            const int32_t entry = set.mTxIndex[eTextureSlot_Diffuse];
            const TextureInstance* t0 =
                entry >= 0 && size_t(entry) < map.size() ? GetTextureInstance(eTextureSlot_Diffuse, map[size_t(entry)]) : nullptr;
            if (t0 && t0->hidden) continue;
        }
        TriangleSetInstance* setInstance =
            size_t(s) < instance.mTriangleSets.size() ? instance.mTriangleSets[size_t(s)].get() : nullptr;

        TriangleSetFeatureInputs features;
        features.mSetFlags = in.mSetFlags;
        // One bit for each slot the set has an entry for: entries in slots 0 and 3 give 1001 in
        // binary, which is 9. The entry counts, not the loaded texture, so the features do not
        // change while textures load.
        for (int32_t slot = 0; slot < kTextureSlots; ++slot) features.mSlots |= uint32_t(set.mTxIndex[slot] >= 0) << slot;
        features.mToonShades = set.mToonShades;
        features.mSetGlow = set.mGlowIntensity;
        features.mTextureGlow = in.mTextureGlow;
        features.mUVGenMode = set.mUVGenMode;
        features.mReflectivity = set.mfReflectivity;
        features.mSubsurfaceRadius = set.mSubsurfaceScateringRadius;
        features.mbBrush = context.mbBrush;
        features.mbDeformable = instance.mbDeformable;
        features.mbBakedVertexLight = bakedVertexLighting && instance.bakedLightBuffer;
        features.mbHasPalette = set.mBonePaletteIndex >= 0 || set.mLocalTransformPaletteIndex >= 0;
        in.mFeatureMask = SelectTriangleSetFeatures(features);

        const TriangleSetDrawState state = ResolveTriangleSetDraw(in);
        // Must come before the blocks are made, because the material reads the feature mask stored
        // there. The texture instance's alpha mode decides the blend if it has one, otherwise the
        // set's own does.
        if (setInstance && (setInstance->changeFlags & eMeshChange_Effects))
            SelectTriangleSetEffects(instance, s, in, in.mTextureAlphaMode >= 0 ? in.mTextureAlphaMode : in.mSetAlphaMode);
        TriangleSetItemInputs items;
        items.mpState = &state;
        if (setInstance) {
            // The render state depends on whether the texture has loaded and on the alpha mode in
            // its file, and neither raises a change bit by itself. Comparing them with the values
            // of the last build catches a texture that arrives later.
            if (setInstance->stateTextureLoaded != in.mbTextureLoaded ||
                (in.mbTextureLoaded && setInstance->stateTextureAlphaMode != in.mTextureFileAlphaMode))
                setInstance->changeFlags |= eMeshChange_RenderState;
            if (setInstance->changeFlags & eMeshChange_RenderState) {
                setInstance->renderState = BuildTriangleSetRenderState(in, state);
                setInstance->blendVariance = GetBlendModeEffectFeatures(state.mBlend);
                setInstance->stateTextureLoaded = in.mbTextureLoaded;
                setInstance->stateTextureAlphaMode = in.mTextureFileAlphaMode;
            }
            items.mRenderState = setInstance->renderState;
            items.mBlendVariance = setInstance->blendVariance;
        } else {
            // Without a set instance there is nowhere to keep the state, so it is made at each
            // draw.
            items.mRenderState = BuildTriangleSetRenderState(in, state);
            items.mBlendVariance = GetBlendModeEffectFeatures(state.mBlend);
        }
        items.mSetFlags = in.mSetFlags;
        items.mFeatureMask = in.mFeatureMask;
        items.mShadowMapIndex = context.mShadowMapIndex;
        items.mRenderLayer = mRenderLayer;
        // Follows the order of the sets in the mesh: set 0 has the value 2 and set 1 the value 3.
        items.mDrawOrder = s + 2;
        items.mMaskWriteValue = maskWrite.mVal;
        items.mMaskTestValue = maskTest.mVal;
        items.mQualityLevel = mQualityLevel;
        items.mbZWrite = mbZWrite;
        items.mbColorWrite = mbColorWrite;
        items.mbCastShadows = mbCastShadows;
        items.mbReceiveShadowsDecal = mbRecieveShadowsDecal;
        items.mbBrush = context.mbBrush;
        items.mbPreDepth = context.mbPreDepth;
        items.mbVelocity = context.mbVelocity;
        // The arrays are built at most once while they are clean, so asking for each set costs
        // little. With -1 the items get no vertex array and no ranges from this set.
        const int32_t arrayKind = BuildVertexArrays(instance) ? ChooseVertexArray(*mesh, instance, set) : -1;
        if (arrayKind >= 0) items.mVertexArrayId = instance.vertexArrayIds[arrayKind];

        // The set's own blocks, made when it is first seen in a view of this draw.
        RxEffectParameterGroup* setGroup = nullptr;
        bool blocksReady = false;
        RxEffectParameterGroup* skinGroup = nullptr;
        if (palettes && (in.mFeatureMask & eEffectFeature_SKN) && set.mBonePaletteIndex >= 0 &&
            set.mBonePaletteIndex < mesh->mBonePalettes.GetSize())
            skinGroup = palettes[set.mBonePaletteIndex];
        RxEffectParameterGroup* lightGroup = nullptr;
        const int32_t lightIndex = setInstance ? setInstance->lightGroupIndex : -1;
        if (context.mpLightGroups && context.mLightGroupCount > 0) {
            // A set without a valid light group uses the first one, so it is still lit by
            // something.
            RxEffectParameterGroup* const* pair =
                &context.mpLightGroups[(lightIndex >= 0 && lightIndex < context.mLightGroupCount ? lightIndex : 0) * 2];
            const bool lightmapped = set.mTxIndex[eTextureSlot_LightMap] >= 0;
            // A light-mapped set whose group has no light-mapped block falls back to the ordinary
            // one. The same answer chooses the variance below: taking it from the other block
            // would run an effect for lights the bound block does not hold.
            const bool lightmapBlock = lightmapped && pair[0];
            lightGroup = lightmapBlock ? pair[0] : pair[1];
            // The items' variance follows what the bound light block holds.
            const size_t group = size_t(lightIndex >= 0 && lightIndex < context.mLightGroupCount ? lightIndex : 0);
            if (group < mLightGroupInstances.size())
                items.mLightVariance = mLightGroupInstances[group]->lightBufferVariance[lightmapBlock ? 0 : 1];
        }

        // A slot-0 texture that shows a scene: main views bind this frame's picture of it instead.
        RenderTexture* picture = nullptr;
        {
            const std::vector<int32_t>& map = instance.textureIndexMaps[eTextureSlot_Diffuse];
            const int32_t entry = set.mTxIndex[eTextureSlot_Diffuse];
            if (entry >= 0 && size_t(entry) < map.size())
                if (TextureInstance* diffuse = GetTextureInstance(eTextureSlot_Diffuse, map[size_t(entry)]))
                    picture = diffuse->renderToTexture.get();
        }

        // Views that show the set alike (the same passes, kind, depth and variance) are planned once: the
        // plan reads nothing else of the view.
        alignas(MeshDrawItem) unsigned char room[kMeshMaxItemsPerView * sizeof(MeshDrawItem)];
        auto* planned = reinterpret_cast<MeshDrawItem*>(room);
        MeshDrawView plannedView;
        // Minus one says that nothing has been planned yet. Zero is a valid plan without items and
        // is reused for views alike like any other.
        int32_t n = -1;
        // The set's first item of all views: its ranges serve every item.
        const RenderInst* rangesOf = nullptr;
        bool drawn = false;
        for (int32_t r = 0; r < count; ++r) {
            const MeshViewRecord& record = records[r];
            // Sets of a deformable mesh are not tested, since bones can carry their vertices out
            // of the sphere stored with the set. Skipping here comes before the blocks are made,
            // so a set that no view sees costs no block.
            if (record.mbCulled && !deformable && IsSphereOutsideFrustum(record.mPlanes, set.mBoundingSphere, maxScale))
                continue;
            // Marked before the attempt, so the blocks are tried once per draw and not again for
            // each view.
            if (!blocksReady && context.mpHeap) {
                blocksReady = true;
                // This has to come before the planning below, because the blocks bring the allowed
                // variance that the plan reads. If the set cannot keep blocks, the whole group is
                // made in the frame heap for this draw alone.
                setGroup = RefreshTriangleSetBlocks(*context.mpHeap, context.mHeapView, instance, s, state);
                if (setGroup && setInstance)
                    items.mAllowedVariance = setInstance->allowedVariance;
                else
                    setGroup = BuildTriangleSetGroup(*context.mpHeap, instance, s, state, items.mAllowedVariance);
            }
            RenderView* view = views[r];
            RxEffectParameterGroup* pictureGroup = nullptr;
            if (picture && view->mDesc.mViewKind == 0 && context.mpHeap && context.mpTargetTable) {
                // Asking for the target also marks the picture as wanted. An answer of -1 means
                // there is none, and the item keeps the texture of the set's group.
                const int32_t target = picture->MarkWanted();
                if (target != -1) {
                    RxEffectParameterTypeSet types;
                    types.Set(RxEffectParameterType(eEffectParameter_FirstTexture));
                    pictureGroup = RxEffectParameterGroup::NewInHeap(*context.mpHeap);
                    if (pictureGroup && pictureGroup->Init(context.mpHeap, types) &&
                        pictureGroup->SetTableTarget(eEffectParameter_FirstTexture, target)) {
                        // The view keeps the picture until it has drawn.
                        context.mpTargetTable->AddUse(target);
                        view->HoldTarget(target);
                    } else {
                        // A group that was not finished must not go onto the chain, where it would
                        // name a target nobody holds.
                        pictureGroup = nullptr;
                    }
                }
            }
            MeshDrawView drawView;
            drawView.mPassMask = view->mPassMask;
            drawView.mbMain = view->mDesc.mViewKind == 0;
            drawView.mDepth = record.mDepth;
            drawView.mVariance = record.mVariance;
            // Only the items planned are made.
            if (n < 0 || !SameDrawView(drawView, plannedView)) {
                // Planned after the blocks and again only for a view that differs from the last
                // planned one. Views A, A, B, A are planned three times, as just one plan is
                // remembered.
                n = PlanTriangleSetItems(items, drawView, LookUpEffect, setInstance, planned);
                plannedView = drawView;
            }
            // The items of the set draw the same ranges in every view, and items of passes with the same base
            // chain the same groups: the first item's records serve the others too (an item's lists are never
            // changed once made, only pushed onto). Views chain groups of their own into their passes, so
            // groups are shared within a view only.
            const RenderInst* first = nullptr;
            ParameterChain firstBase;
            for (int32_t k = 0; k < n; ++k) {
                RenderInst* inst = view->AllocRenderInst(planned[k].mPass);
                // A view may have no item to give for a pass. The others go on, and neither the
                // shared ranges nor the shared chain depends on this one.
                if (!inst) continue;
                inst->mSortKey = planned[k].mKey;
                inst->mpEffect = planned[k].mpEffect;
                inst->mRenderState = planned[k].mState;
                if (!mbToldDrawn && planned[k].mKind == eMeshDraw_Main && planned[k].mpEffect) {
                    ConsoleMessage(2, "Render", "%s drawn: %s with the Mesh effect", mName.ToNameText(),
                                   instance.mhD3DMesh.GetObjectName().ToNameText());
                    mbToldDrawn = true;
                }
                ++made;
                // The first item has its ranges made in the heap; each later one, in this view or
                // another, points at the same list and only gets its array and vertex range.
                if (rangesOf) {
                    if (arrayKind >= 0) SetVertexArrayAndRange(nullptr, *inst, instance, set, arrayKind);
                    inst->mpRanges = rangesOf->mpRanges;
                } else {
                    if (arrayKind >= 0) SetVertexArrayAndRange(context.mpHeap, *inst, instance, set, arrayKind);
                    rangesOf = inst;
                }
                // Two passes have the same base when both the group and the link are the same
                // pointers. The finished chain of the first item then serves this one as it is,
                // with no new links.
                if (first && inst->mParameters.mpGroup == firstBase.mpGroup && inst->mParameters.mpLink == firstBase.mpLink) {
                    inst->mParameters = first->mParameters;
                    continue;
                }
                // Taken before the groups are pushed, as it is the untouched start that the next
                // items are compared with.
                const ParameterChain base = inst->mParameters;
                if (LinearHeap* heap = context.mpHeap) {
                    RxEffectParameterGroup* viewGroup = context.mpViewGroups ? context.mpViewGroups[r] : nullptr;
                    // A skinned set without bone rows falls back to its local-transform palette.
                    RxEffectParameterGroup* skin = skinGroup;
                    // The set's palette index was checked against the mesh before the views were
                    // visited, so it can index the row here.
                    if (!skin && localTransforms && localTransforms[r] && (in.mFeatureMask & eEffectFeature_SKN) &&
                        set.mLocalTransformPaletteIndex >= 0)
                        skin = localTransforms[r][set.mLocalTransformPaletteIndex];
                    // The order matters where two groups hold the same type. The view group can
                    // repeat the object block and the picture group repeats the slot-0 texture, so
                    // both are pushed after the groups they replace. Null entries are left out.
                    for (RxEffectParameterGroup* group : {context.mpObjectGroup, lightGroup, setGroup, skin, viewGroup, pictureGroup})
                        if (group) inst->mParameters.PushGroup(*heap, group);
                }
                if (!first) {
                    // Remembered only once its chain is complete, so a later item copies a full
                    // chain.
                    first = inst;
                    firstBase = base;
                }
            }
            // Set for a view that got past the culling, even if the plan had no items: the set's
            // state and blocks have been brought up to date by then, so its bits are done with.
            drawn = true;
        }
        // A set seen nowhere keeps its bits until it is drawn.
        if (drawn && setInstance) setInstance->changeFlags &= ~kSetHandledBits;
    }
    return made;
}
