#pragma once

// Included at the end of RenderObjectInterface.h: the mesh object is one of the render objects.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/OwnedArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/EnumTonemapType.h"
#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/MeshDraw.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/SharedParameterBlocks.h"
#include "GameEngine/render/SpecularPowerFit.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

class Agent;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class LightGroup;
class MoviePlayer;
class PlaybackController;
class Camera;
class LinearHeap;
class RxEffectBinary;
class RxEffectParameterGroup;
class RxTexture;
class RxVertexArray;
class RxVertexBuffer;
class RxVertexSampleDataBase;
class Skeleton;
class SkeletonInstance;
struct TriangleSetDrawInputs;
struct RxMaterialDesc;
struct MeshDrawContext;
struct MeshViewRecord;
struct RenderInst;
class LightInstance;
class PropertySet;
class HandleObjectInfo;
class ResourceConcreteLocation;

// How strongly the engine runs; start-up sets 4. Keys of the mesh module that older levels lack exist only
// from level 2.
extern int32_t EngineLevel;

// The way a camera-facing mesh turns; no named values.
struct CameraFacingTypes {
    int32_t mCameraFacingType = 0;
    bool operator==(const CameraFacingTypes& other) const { return mCameraFacingType == other.mCameraFacingType; }
};
template <>
struct MetaTypeName<CameraFacingTypes> {
    static constexpr auto kName = MetaName("CameraFacingTypes");
};
template <>
struct MetaTypeSetUp<CameraFacingTypes> {
    static void Describe(MetaTypeBuilder<CameraFacingTypes>& b);
};

// The depth comparison of a mesh, as the device numbers it (4: less or equal).
struct ZTestFunction {
    int32_t mZTestType = 4;
    bool operator==(const ZTestFunction& other) const { return mZTestType == other.mZTestType; }
};
template <>
struct MetaTypeName<ZTestFunction> {
    static constexpr auto kName = MetaName("ZTestFunction");
};
template <>
struct MetaTypeSetUp<ZTestFunction> {
    static void Describe(MetaTypeBuilder<ZTestFunction>& b);
};

namespace MeshKeyDetail {
template <class T>
bool Same(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, Color>)
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    else if constexpr (requires { a.mVal; })
        return a.mVal == b.mVal;
    else
        return a == b;
}
} // namespace MeshKeyDetail

// A mesh a scene draws: the module of an agent whose set inherits "module_renderable.prop". It takes its
// settings from the agent's keys through key callbacks; each change adds the change bits its draw must
// apply. The scene keeps the meshes it asked to see in a set for its depth-range query.
//
// Lifecycle: CreateMeshModule makes one from the "RenderObject_Mesh" pool, binds it to the agent (SetAgent)
// and attaches it to the agent's node; the node's attachments destroy it with the agent, which removes its
// key callbacks and takes it out of every light group it is in.
class RenderObject_Mesh : public RenderObjectInterface {
public:
    static constexpr const char* kModuleFile = "module_renderable.prop";

    RenderObject_Mesh(Scene* scene, int32_t mode) : RenderObjectInterface(scene, eCategoryMesh, mode) {}
    RenderObject_Mesh(const RenderObject_Mesh&) = delete;
    RenderObject_Mesh& operator=(const RenderObject_Mesh&) = delete;
    ~RenderObject_Mesh() override;

    MetaClassDescription* GetTypeDescription() override;

    static constexpr int32_t kTextureSlots = eTextureSlot_Count;

    // Mixers are destroyed where their type is known.
    struct MixerDeleter {
        void operator()(AnimationMixerBase* mixer) const;
    };
    using MixerPtr = std::unique_ptr<AnimationMixerBase, MixerDeleter>;

    // One texture handle of one slot, shared by every mesh of the object that uses it. Its per-texture keys
    // (the texture entry's name joined with " - " and the suffix) reach it through key callbacks it owns.
    //
    // Lifecycle: made by BuildTextureInstances, which registers its keys; destroyed by the next build or with
    // the object, taking its key callbacks and the callback on its texture with it.
    struct TextureInstance {
        explicit TextureInstance(RenderObject_Mesh* object = nullptr) : owner(object) {}
        TextureInstance(const TextureInstance&) = delete;
        TextureInstance& operator=(const TextureInstance&) = delete;
        ~TextureInstance();

        // The loaded texture of currentTexture, cached with a callback on it; null while it does not load.
        RxTexture* GetTexture();
        void SetTexture(const Handle<RxTexture>& texture);
        void DropCachedTexture();
        void OnTextureDeleted(RxTexture& texture);
        void SetHidden(bool value) { hidden = value; }
        // The movie shown on this texture; a change marks the textures changed.
        void SetMoviePlayer(MoviePlayer* player);
        bool IsVisible() const { return !hidden; }
        // The texture-animation values of this texture with the mesh's scale applied to its own, in the region
        // the loaded texture takes of its coordinates.
        TextureTransformValues GetTransformValues(const Vector2& meshScale);

        // Key callbacks.
        void SetTextureKey(const Handle<RxTexture>& texture);
        void SetVisibleKey(bool visible) { hidden = !visible; }
        void SetLightEnableRim(bool value);
        void SetAlphaMode(const BlendMode& mode);
        void SetDiffuseColor(const Color& value);
        void SetSpecularColor(const Color& value);
        // The scene drawn into this texture: the record comes with the first value other than its default.
        void SetRenderScene(const Symbol& name);
        void SetRenderCamera(const Symbol& name);
        void SetRenderSize(int32_t size);
        void SetRenderClearColor(const Color& color);
        template <float TextureInstance::*Field, uint32_t Bits>
        void SetFloat(float value) {
            if (this->*Field == value) return;
            this->*Field = value;
            owner->AddChangeFlags(Bits);
        }

        Handle<RxTexture> meshTexture;
        Symbol textureName;
        Symbol keyPrefix;
        Symbol lightGroupName{"default"};
        int32_t lightGroupIndex = -1;
        int32_t slot = 0;
        bool hidden = false;
        // What every draw reads, together.
        int32_t alphaMode = -1;
        float alphaRef = -1.0f, glowIntensity = -1.0f;
        // A negative product of its components mirrors the texture's sets (their culling flips).
        Vector3 renderScale = Vector3(1.0f, 1.0f, 1.0f);
        Handle<RxTexture> currentTexture;
        RxTexture* cachedTexture = nullptr;
        BoundingBox mBoundingBox{};
        Sphere mBoundingSphere{};
        float mMaxObjAreaPerUVArea = -1.0f;
        bool hasLightmap = false;
        bool hasNonLightmap = false;
        bool flag3 = false;
        bool hasSpecular = false;
        bool flag4 = false;
        bool flag5 = false;
        bool lightEnableRim = true;
        bool textureOverridden = false;
        float moveU = 0.0f, moveV = 0.0f, scaleU = 1.0f, scaleV = 1.0f, scaleOriginU = 0.0f, scaleOriginV = 0.0f;
        float shearU = 0.0f, shearV = 0.0f, shearOriginU = 0.0f, shearOriginV = 0.0f;
        float rotate = 0.0f, rotateOriginU = 0.0f, rotateOriginV = 0.0f;
        float alpha = 1.0f, bumpScale = 1.0f;
        float lightIntensityDiffuse = 1.0f, lightIntensitySpecular = 1.0f, lightIntensityEmissive = 1.0f;
        float lightIntensity = 1.0f, gloss = 1.0f;
        Color lightColorDiffuse = Color(1.0f, 1.0f, 1.0f, 1.0f);
        Color lightColorSpecular = Color(1.0f, 1.0f, 1.0f, 1.0f);
        // The texture animation's mixers by kind (moves, scales, origins, shears, rotation, name,
        // visibility); made on the first animated value.
        std::unique_ptr<std::array<MixerPtr, 15>> animatedValues;
        RenderObject_Mesh* owner;
        MoviePlayer* moviePlayer = nullptr; // told when this instance goes
        // Draws a scene into the texture (the "Render Scene", "Render Camera", "Render Size" and "Render Clear
        // Color" keys); null while they hold their defaults.
        std::unique_ptr<RenderTexture> renderToTexture;

    private:
        // The record, made (in the owner's scene) on first need; null when memory is short.
        RenderTexture* RenderToTexture();
    };

    // The values a set whose material has no slot-0 texture draws with: a texture instance at its defaults,
    // never changed (it has no owner and no keys).
    static TextureInstance& UntexturedInstance();

    struct TriangleSetInstance {
        static constexpr int32_t kEffectKinds = 9;
        TriangleSetInstance();
        TriangleSetInstance(TriangleSetInstance&& other) noexcept;
        TriangleSetInstance& operator=(TriangleSetInstance&& other) noexcept;
        TriangleSetInstance(const TriangleSetInstance&) = delete;
        TriangleSetInstance& operator=(const TriangleSetInstance&) = delete;
        ~TriangleSetInstance();
        // Gives the shared blocks back and drops the parameters; the next draw makes them again.
        void ReleaseBlocks();

        int32_t lightGroupIndex = -1;
        uint32_t changeFlags = 0xFF;
        // Chosen again only on the effects bit: the effect binaries by draw kind and the features they carry.
        Handle<RxEffectBinary> effectHandles[kEffectKinds];
        uint32_t featureMask = 0;
        // The fit of the set's specular power, made at its first draw.
        SpecularFit specularFit;
        bool specularFitReady = false;
        // The set's parameters between draws: its shared material, texture and outline blocks and the textures
        // of its slots, made again only on their change bits; every frame draws from a copy in the frame heap.
        SharedBlockHandle materialBlock;
        SharedBlockHandle textureBlock;
        SharedBlockHandle outlineBlock;
        std::unique_ptr<RxEffectParameterGroup> parameters;
        SharedParameterBlocks* blockSource = nullptr; // the pool the handles are of
        uint32_t allowedVariance = 0xFFFFFFFFu;
        // What the blocks read that no change bit reports: the loaded texture of each slot (a texture that
        // loads later, or goes) and the gamma preference.
        RxTexture* boundTextures[kTextureSlots] = {};
        bool boundGamma = false;
        // Kept values without a pool (parameters then carries them): the mesh and the draw state they read.
        const D3DMesh* boundMesh = nullptr;
        float boundConstantAlpha = 0.0f, boundAlphaRef = 0.0f, boundGlowIntensity = 0.0f;
        // Kept values without a pool never change once made: a serial names them (0 while none), and the serial
        // of other kept values last found equal to them spares comparing the two again at the next frame.
        uint64_t parametersSerial = 0;
        uint64_t sameValuesSerial = 0;
        // The packed state of the set's items and the variance bits of its blend mode, made again only on the
        // render-state bit, or when the slot-0 texture's own alpha, which no bit reports, is not what they were
        // made with (a texture that loads later may need blending).
        RxRenderStateBlock renderState;
        uint32_t blendVariance = 0;
        bool stateTextureLoaded = false;
        int32_t stateTextureAlphaMode = 0;
    };

    // The mixers of one vertex animation of a mesh; made when an animation first drives them.
    struct VertexAnimationInstance {
        VertexAnimationInstance();
        VertexAnimationInstance(VertexAnimationInstance&&) noexcept;
        ~VertexAnimationInstance();
        // Something plays through one of its mixers: the buffers it feeds change this frame.
        bool ReportsChange() const;
        MixerPtr positionMixer;
        MixerPtr normalMixer;
    };

    // The skeleton's bone index of every entry of one bone palette of a mesh (-1: no such bone).
    struct BonePaletteInstance {
        DCArray<int32_t> boneIndices;
        bool operator==(const BonePaletteInstance& other) const {
            return boneIndices.GetSize() == other.boneIndices.GetSize() &&
                   std::equal(boneIndices.begin(), boneIndices.end(), other.boneIndices.begin());
        }
    };

    // One drawn mesh of the object.
    struct MeshInstance {
        MeshInstance() = default;
        MeshInstance(const MeshInstance&) = delete;
        MeshInstance& operator=(const MeshInstance&) = delete;
        ~MeshInstance() { Clear(); }
        // Back to unbuilt: buffers released, mixers gone, the mesh's handle kept.
        void Clear();
        // Before a draw of an animated frame: makes the animated buffers on first use (as many vertices as
        // the mesh's positions, holding its rest pose) and the array that draws them in place of the mesh's
        // own, then writes the mixed animations into them, or the rest pose again once nothing plays. False
        // when the mesh is not loaded or has no positions.
        bool PrepareVertexAnimationBuffer();

        Sphere mBoundingSphere{};
        BoundingBox mBoundingBox{};
        Handle<D3DMesh> mhD3DMesh;
        // One record per triangle set and per vertex animation of the mesh; their arrays are made before the
        // records own anything, and a record never moves once made.
        OwnedArray<TriangleSetInstance> mTriangleSets;
        OwnedArray<VertexAnimationInstance> mVertexAnimationInstances;
        bool mbDeformable = false;
        bool mbVisible = true;
        bool positionsAnimated = false;
        bool normalsAnimated = false;
        RenderObject_Mesh* owner = nullptr;
        HandleLock<PropertySet> meshProperties;
        RxVertexBuffer* deformedPositions = nullptr;
        RxVertexBuffer* deformedNormals = nullptr;
        // The baked light of each vertex (a second colour; white first colours for a mesh without its own),
        // made by the vertex-light baking and bound over the mesh's streams.
        RxVertexBuffer* bakedLightBuffer = nullptr;
        // The arrays the instance's items draw from, made by the first draw while `vertexArraysDirty`: the main
        // one (the mesh's streams and indices) and copies of it with more buffers bound over it. Made anew,
        // never changed, when what they bind changes (queued frames may still draw the old ones); released
        // with the instance.
        enum VertexArrayKind : int32_t {
            eVertexArray_Main = 0,
            eVertexArray_PositionOnly,
            eVertexArray_Deformed,
            eVertexArray_DeformedPositionOnly,
            eVertexArray_BakedLight,
            eVertexArray_IndexLess,
            kVertexArrayCount,
        };
        RxVertexArray* vertexArrays[kVertexArrayCount] = {};
        uint32_t vertexArrayIds[kVertexArrayCount] = {}; // sort keys use them, never the addresses
        bool vertexArraysDirty = true;
        // The arrays are the mesh's shared ones (main and index-less only), which the mesh releases.
        bool vertexArraysShared = false;
        // Lets the arrays go and marks them to be made again.
        void ReleaseVertexArrays();
        // The mesh whose buffers the arrays bind hears of their changes through a callback of this instance:
        // the arrays then go and are made anew by the next draw. Null while no callback is on a mesh.
        D3DMesh* watchedMesh = nullptr;
        void WatchMesh(D3DMesh* mesh);
        void OnMeshChanged(D3DMesh& mesh);
        // Per slot, the object's texture instance of each of the mesh's texture entries (the draw reads only
        // the diffuse slot's, so the maps come after the fields it reads).
        std::vector<int32_t> textureIndexMaps[kTextureSlots];
        // The last mixed samples: a lone full-weight animation's own block, shared rather than copied.
        Ptr<RxVertexSampleDataBase> positionResult;
        Ptr<RxVertexSampleDataBase> normalResult;
        Symbol visibilityKey;
        bool built = false;
        // The skeleton's bone indices of each of the mesh's bone palettes and of each of its bone entries (-1:
        // no such bone), for the skeleton they were looked up in.
        std::vector<BonePaletteInstance> bonePalettes;
        std::vector<int32_t> boneIndices;
        const Skeleton* boundSkeleton = nullptr;

        void SetVisibleKey(bool visible) { mbVisible = visible; }
    };

    // ---- Module --------------------------------------------------------------------------------------------
    static void AddModuleDefaults(PropertySet& set);
    static bool CreateMeshModulePropertySet(ResourceConcreteLocation* location);
    static RenderObject_Mesh* CreateMeshModule(Agent* agent, const Handle<PropertySet>& moduleSet);
    static RenderObject_Mesh* GetAgentMesh(Agent* agent);
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    // The bounding sphere in world space, moved with the agent's node since the meshes were built.
    Sphere GetWorldBoundingSphere();
    void NodeChanged(Node* node) override;

    // ---- Instances ------------------------------------------------------------------------------------------
    // Builds what a change left unbuilt: mesh instances, then the texture and light group instances.
    void UpdateInstances();
    int32_t GetMeshInstanceCount() const { return 1 + static_cast<int32_t>(mMeshInstanceList.size()); }
    MeshInstance& GetMeshInstance(int32_t index) { return index == 0 ? mBaseMeshInstance : *mMeshInstanceList[index - 1]; }
    TextureInstance* FindTextureInstanceByName(const Symbol& name);
    // The first diffuse instance now showing the texture (after a swap: the swapped-in one).
    TextureInstance* FindTextureInstanceByTexture(const HandleBase& texture);
    int32_t GetTextureInstanceCount(int32_t slot);
    TextureInstance* GetTextureInstance(int32_t slot, int32_t index);
    // The light-map slot's and the diffuse slot's instances.
    int32_t GetLightmapCount() { return GetTextureInstanceCount(eTextureSlot_LightMap); }
    TextureInstance* GetLightmap(int32_t index) { return GetTextureInstance(eTextureSlot_LightMap, index); }
    TextureInstance* GetTexture(int32_t index) { return GetTextureInstance(eTextureSlot_Diffuse, index); }
    Handle<D3DMesh> GetMeshHandle() const { return mBaseMeshInstance.mhD3DMesh; }
    // Mixes the vertex animations of a deformable mesh into its deformed buffers. What the mix yields beyond
    // the buffers is cut, with a "Render" message.
    void UpdateVertexAnimation(MeshInstance& instance);
    // Before the object draws: when any vertex animation plays (or stopped since the last draw), every mesh
    // instance prepares its animated buffers. Remembers whether anything changed.
    void PrepareVertexAnimationBuffers();
    bool HasVertexAnimationChanged() const { return mbVertexAnimationChanged; }
    float GetAverageVertexAlpha();
    // What decides how a triangle set of a built instance blends, culls and writes depth and stencil; false
    // when the set has no slot-0 texture instance.
    bool GetTriangleSetDrawInputs(MeshInstance& instance, int32_t set, TriangleSetDrawInputs& out);

    // ---- Draw -----------------------------------------------------------------------------------------------
    // Puts the object's visible triangle sets as items into the passes of the attached views that see it.
    // With nothing seen the pending changes stay for the next draw.
    void Render(RenderSceneContext& context) override;
    // One mesh instance into the views of the records (views[i] is record i's view); answers the items made.
    int32_t DrawMeshInstance(MeshInstance& instance, const MeshDrawContext& context, const MeshViewRecord* records,
                             RenderView* const* views, int32_t count);
    // Asks the texture streaming for the detail the object's textures need at the camera's distance; skipped
    // while the distance barely changes and the textures did not. Render-to-texture instances are left out.
    void RequestTextureDetail(bool visible, const Camera& camera);
    // Stamps the textures of every visible texture instance as used this frame; with full detail also asks the
    // streaming for all their levels. Render-to-texture instances only with the second flag.
    void TouchTextures(bool fullDetail, bool includeRenderToTexture);
    // The features and the nine effect handles of a triangle set (its effects bit).
    void SelectTriangleSetEffects(MeshInstance& instance, int32_t set, const TriangleSetDrawInputs& in, int32_t blend);
    // Makes the instance's arrays while they are marked dirty; false while the mesh has no positions.
    bool BuildVertexArrays(MeshInstance& instance);
    // Which of the instance's arrays a triangle set draws from: the deformed ones while its vertex animation
    // plays, else the baked-light one, else the main one; the position-only forms for a mesh with zero vertex
    // alpha drawn with a constant alpha. The main array when the chosen one was not made.
    int32_t ChooseVertexArray(const D3DMesh& mesh, const MeshInstance& instance, const D3DMesh::TriangleSet& set) const;
    // An item's array, vertex range and draw bindings for the triangle set.
    void SetVertexArrayAndRange(LinearHeap* heap, RenderInst& inst, MeshInstance& instance, const D3DMesh::TriangleSet& set,
                                int32_t arrayKind);
    // The "BufferTexture" contents of one triangle set: its diffuse and detail texture transforms, its light
    // and shadow map regions and its diffuse texture's size.
    void BuildTriangleSetTextureBlock(MeshInstance& instance, int32_t set, TriangleSetTextureBlock& out);
    // The material of one triangle set as the draw resolved it (its alpha reference, glow and constant alpha),
    // and the variance bits its colours leave it: no diffuse light for a black diffuse colour, no specular or
    // rim for a black or zero specular, no rim where the texture turns it off.
    void BuildTriangleSetMaterial(MeshInstance& instance, int32_t set, const TriangleSetDrawState& state,
                                  RxMaterialDesc& out, uint32_t& allowedVariance);
    // The textures showing in the slots a triangle set uses (a toon set without its own gradient takes the
    // built-in one of its steps), each slot's sampler parameter, and whether the set uses the slot at all.
    struct SetTextures {
        RxTexture* textures[kTextureSlots] = {};
        int32_t samplers[kTextureSlots] = {};
        bool used[kTextureSlots] = {};
    };
    void GatherSetTextures(const MeshInstance& instance, const D3DMesh::TriangleSet& set, SetTextures& out);
    // The frame's group of one triangle set: its material, texture and (for new toon outlines) outline blocks
    // and the textures of the slots it uses; null without room. allowedVariance as BuildTriangleSetMaterial.
    RxEffectParameterGroup* BuildTriangleSetGroup(LinearHeap& heap, MeshInstance& instance, int32_t set,
                                                  const TriangleSetDrawState& state, uint32_t& allowedVariance);
    // The set's shared blocks made again where its change bits (material 0x2, textures 0x4) or what they
    // read say so, and clears those bits; answers the frame's copy of its parameters (null without room or
    // without the shared blocks, when the caller makes the frame's own group as BuildTriangleSetGroup does).
    // heapView is the serial of the view whose heap the frame's copy goes into.
    RxEffectParameterGroup* RefreshTriangleSetBlocks(LinearHeap& heap, uint64_t heapView, MeshInstance& instance,
                                                     int32_t set, const TriangleSetDrawState& state);
    // Without a pool of shared blocks: the set keeps the values of the group BuildTriangleSetGroup makes,
    // made again on the same signs as the shared blocks (and on the draw state the material reads), and each
    // frame copies them whole, or takes the copy the frame made last when that holds the same values. Null
    // without room.
    RxEffectParameterGroup* RefreshTriangleSetOwnBlocks(LinearHeap& heap, uint64_t heapView, MeshInstance& instance,
                                                        int32_t set, const TriangleSetDrawState& state);
    // ---- Skeleton -------------------------------------------------------------------------------------------
    // The skeleton the object draws with: that of the agent named by "Share Skeleton With Agent" when it has
    // one, else the object's own agent's; null without.
    SkeletonInstance* GetSkeletonInstance();
    // Looks the mesh's palette and bone names up in the skeleton; nothing when it is the one already bound.
    void BindSkeleton(MeshInstance& instance, SkeletonInstance& skeleton);
    // Grows the box by the posed sphere of every bound palette entry that moves vertices; answers how many.
    int32_t GetBoneBounds(MeshInstance& instance, SkeletonInstance& skeleton, BoundingBox& box);
    // Poses the skeleton for this frame (once, unless forced) and follows it with the object's box: in root
    // mode only the root bone's move, otherwise the posed bone spheres.
    void UpdateSkeletonBounds(SkeletonInstance& skeleton, bool rootMode, bool force);
    // One skinning block per bone palette of the instance's mesh, in the frame heap: three rows of each of the
    // palette's bones from the skeleton's pose. Null without room or palettes.
    RxEffectParameterGroup** BuildBonePaletteRecords(LinearHeap& heap, MeshInstance& instance, SkeletonInstance& skeleton);
    // Per view (views[i]), one skinning block per local-transform palette of the instance's mesh, in the frame
    // heap: each entry's own transform, or for a camera-facing entry the turn toward that view's camera at
    // the entry's place, both in the object's space. Null when the mesh has no such palettes or without room.
    RxEffectParameterGroup*** BuildLocalTransformRecords(LinearHeap& heap, MeshInstance& instance,
                                                         RenderView* const* views, int32_t count);
    // An object whose parent Node's agent draws with another agent's skeleton hangs from that skeleton's bone
    // named like the parent Node: world = its local transform, in the bone's pose relative to the skeleton's
    // agent, under the parent Node. False (world untouched) when that is not the case.
    bool FollowParentBone(Transform& world);
    // The object's box in its own space as the skeleton last posed it (the meshes' box before any pose).
    const BoundingBox& GetCurrentBoundingBox() const { return currentBoundingBox; }
    // The eight corners of the current box in the world, and their mean, for shadow casting.
    void GetWorldBoxCorners(Vector3& center, Vector3 (&corners)[8]);

    // The world matrix of the last draw (scale applied first).
    const Matrix4& GetWorldMatrix() const { return mWorldMatrix; }
    bool IsAnyDeformable() const { return anyDeformable; }

    // The motion-blur camera the last drawn frame compared with, and the frames velocity stays off.
    const void* GetMotionBlurCamera() const { return mMotionBlur.mpCamera; }

    // ---- Animation ------------------------------------------------------------------------------------------
    bool ApplyTextureAnimation(float contribution, AnimationValueInterfaceBase* value, PlaybackController* controller);
    bool ApplyVertexAnimation(float contribution, AnimationValueInterfaceBase* value, PlaybackController* controller);
    void EvaluateTextureAnimation();
    void StopAnimations(PlaybackController* controller);

    // ---- Lights ---------------------------------------------------------------------------------------------
    // One light group instance per group the textures name; without textures yet, the group the lighting map
    // votes for (the most named, the earliest on a tie; "default" for an empty map).
    void BuildLightGroupInstances();
    void ClearLightGroupInstances();
    // Runs the selection of every marked instance at the agent's place.
    void SelectLights();
    const OwnedArray<LightGroupInstance>& GetLightGroupInstances() const {
        return mLightGroupInstances;
    }
    // The scene's probe light at the centre of the object's bounds, sampled again when it moved, the scene's
    // probes changed or the probes must be resampled; a new sample asks for the light blocks again.
    void UpdateLightProbeSample(Scene& scene);
    // Every light group instance's bounds and texture flags made again from the diffuse textures, each
    // marked to select again.
    void ResetLightGroupState();
    // The two lighting blocks of one light group instance in the frame heap: out[0] for the sets with a
    // light map (only when the instance's textures have one), out[1] for the others, with the scene's
    // ambient and light-environment terms and, when used, the probe light. Groups without lights of their own
    // share one block among the draws of a frame (the serial of the view whose heap holds it).
    void FillLightBuffers(LinearHeap& heap, uint64_t frameView, bool lightProbesUsed, LightGroupInstance& instance,
                          RxEffectParameterGroup** out);
    // Copies the pending changes, and each set's light group's, into every triangle set.
    void RefreshTriangleSetFlags();
    bool CastsShadowsFromLight(LightInstance* light);
    bool ReceivesShadowsFromLight(LightInstance* light);
    // The stencil bits of the shadow layer the object receives in (its receive group's, else its first
    // light group's that has a layer): 0 when it receives no shadow.
    int32_t GetShadowReceiveChannel();

    // ---- Key callbacks -------------------------------------------------------------------------------------
    void SetMesh(const Handle<D3DMesh>& mesh);
    void SetMeshList(const DCArray<Handle<D3DMesh>>& meshes);
    void SetVisible(bool visible) { SetFlag(eCategoryVisible, visible); }
    void SetStatic(bool value) { SetFlag(eCategoryStatic, value); }
    void SetGlobalScale(float value);
    void SetAxisScale(const Vector3& value);
    void SetConstantAlpha(float value);
    void SetEmissionColor(const Color& value);
    void SetColorCorrection(float value);
    void SetLightingGroups(const Map<Symbol, Symbol>& groups);
    void SetShadowCastGroup(const Symbol& name);
    void SetShadowReceiveGroup(const Symbol& name);
    void SetReceiveShadows(bool value);
    void SetLightBakeDisabled(bool value);
    void SetShareSkeletonWithAgent(const String& name) { mSharedSkeletonAgentName = Symbol(name); }
    void SetLightEnvNode(const Symbol& name);
    void SetAutoFocus(bool value);
    void SetTextureOverrides(const Map<String, String>& overrides);
    void SetLightmapOverrides(const Map<String, String>& overrides);
    // A field stored as it comes.
    template <class T, T RenderObject_Mesh::*Field>
    void Store(T value) {
        this->*Field = value;
    }
    // A field compared first; a change adds the bits.
    template <class T, T RenderObject_Mesh::*Field, uint32_t Bits>
    void Compare(T value) {
        if (MeshKeyDetail::Same(this->*Field, value)) return;
        this->*Field = value;
        AddChangeFlags(Bits);
    }
    // The same for a field that also needs the object prepared again.
    template <class T, T RenderObject_Mesh::*Field>
    void CompareAndUnprepare(T value) {
        if (this->*Field == value) return;
        this->*Field = value;
        mbPreparedToDraw = false;
    }

    Sphere mWorldBoundingSphere;
    // The node moved since the world sphere was placed; only built meshes give a sphere to place.
    bool mbWorldSphereStale = false;
    bool mbHasMeshBounds = false;
    bool scaledUp = false;
    Map<String, String> mTextureOverrides;
    Map<String, String> mLightmapOverrides;
    Map<Symbol, Symbol> mLightGroups;
    Symbol shadowCastGroupName;
    Symbol shadowReceiveGroupName;
    float mRecShadowsIntensity = 1.0f;
    Color fogColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    bool mbFXColorActive = true;
    Color mConstantEmission = Color(0.0f, 0.0f, 0.0f, 0.0f);
    float ambientOcclusion = 1.0f;
    float ambientOcclusionFalloff = 1.0f;
    float ambientOcclusionLightmap = 0.5f;
    Color mDiffuseColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    Color mSpecularColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    float specularIntensity = 1.0f;
    float rimBumpScale = 1.0f;
    // The world matrix the baked per-vertex light was made for (see VertexLightBake.h).
    Matrix4 bakedWorldMatrix;
    bool lightEnvReflectionEnabled = false;
    Symbol lightEnvNodeName = Symbol("Head");
    // The scene's probe light at the object, sampled again when it moves or the scene's probes change.
    LightProbeSample lightProbeSample;
    Vector3 lightProbePosition;
    const LightProbeData* lightProbeSource = nullptr;
    bool mbPreparedToDraw = false;
    // Debug drawing switches, stored with the object; the draw reads none of them.
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBitangents = false;
    bool mbShowBounds = false;
    bool mbDebugRenderBoneBounds = false;
    EnumMeshDebugRenderType mDebugRender{1};
    bool mbHasGlow = false;
    bool mbHasAlpha = false;
    // Weak: the scene destroys its groups before the agents that name them.
    WeakPtr<LightGroup> shadowCastLightGroup;
    WeakPtr<LightGroup> shadowReceiveLightGroup;

    // ---- What every frame's draw reads -------------------------------------------------------------------------
    // Kept together at the end of the public fields, beside the private ones each frame reads: a frame of many
    // objects then reads a few cache lines of each rather than lines spread over the whole object.
    bool mbCameraFacing = false;
    CameraFacingTypes mCamFacingType;
    float mObjectScale = 1.0f;
    Vector3 mAxisScale = Vector3(1.0f, 1.0f, 1.0f);
    Vector3 combinedScale = Vector3(1.0f, 1.0f, 1.0f);
    float maxScale = 1.0f;
    bool mbZTest = true;
    bool mbZWrite = true;
    bool mbZWriteAlpha = false;
    bool mbZ3DAlpha = false;
    float mAlphaStreamValue = -1.0f;
    bool mbConstantAlpha = false;
    float mAlphaMultiply = 1.0f;
    bool mbColorWrite = true;
    bool mbForceAsAlpha = false;
    ZTestFunction mZFunc;
    Symbol mSharedSkeletonAgentName;
    bool mbCulling = true;
    bool mbCastShadows = false;
    // "Receive Shadows": a light group whose lit objects receive shadows needs a shadow layer.
    bool mbReceiveShadowsNew = true;
    bool mbRecieveShadowsDecal = false;
    bool mbRecieveShadowsDoublesided = false;
    bool fogOverride = false;
    bool fogEnabled = false;
    float fogNear = 10.0f;
    float fogFar = 100.0f;
    bool motionBlurEnabled = true;
    float sortedAlphaRef = 0.5f;
    EnumRenderMaskWrite maskWrite;
    EnumRenderMaskTest maskTest;
    float brushScale = 1.0f;
    float brushNearDetailBias = 0.0f;
    float brushFarDetailBias = 0.0f;
    bool brushScaleByVertex = false;
    bool brushForceEnable = false;
    bool lightBakeDisabled = false;
    // Baked per-vertex light exists, made for bakedWorldMatrix.
    bool bakedVertexLighting = false;
    bool lightEnvEnabled = false;
    float lightEnvIntensity = 1.0f;
    float lightEnvReflectionIntensity = 1.0f;
    bool mbDraw = true;

    // ---- Operations of the description ------------------------------------------------------------------------
    // Visits the handle of every mesh and every effect handle of their triangle sets; user data is a float.
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    // Refreshes the instances, then adds the records of the meshes and textures in use to the collector.
    static int32_t MetaOperation_CollectUsedResources(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                      void* userData);

private:
    friend struct MetaTypeSetUp<RenderObject_Mesh>;
    void RecomputeScale();
    bool BuildMeshInstance(MeshInstance& instance);
    void BuildTextureInstances();
    void ClearTextureInstances();
    void RegisterTextureInstanceKeys(TextureInstance& texture);
    void RecomputeBounds();
    void PlaceWorldBoundingSphere();
    void ApplyOverrides(int32_t slot, const Map<String, String>& overrides);
    void MergeIntoLightGroup(LightGroupInstance& group, const TextureInstance& texture);

    // Read by every frame's draw, right after the public fields it reads, with the front of the base mesh
    // instance (its drawn fields first) after them.
    Ptr<Agent> mpAgent; // holds no count: the agent's node owns the object
    OwnedArray<LightGroupInstance> mLightGroupInstances;
    // Records others hold by address (key callbacks, light groups): each is an object of its own.
    OwnedArray<MeshInstance> mMeshInstanceList;
    // A bit for each slot with instances: the draw's walks over every instance skip the empty slots.
    uint32_t mTextureSlotsInUse = 0;
    void NoteTextureSlotsInUse();
    int32_t mQualityLevel = -1;
    float mLastTextureDistance = 1000000.0f;
    bool mbInverseKnown = false;
    // Whether the skeleton-driven box follows every bone (a view other than a kind-1 view sees the object) or
    // only the root.
    bool preciseBoneBounds = true;
    bool anyDeformable = false;
    bool mbVertexAnimationChanged = false;
    // The first draw whose main item has its effect says so once.
    bool mbToldDrawn = false;
    Sphere localBoundingSphere;
    BoundingBox localBoundingBox{};
    MeshMotionBlur mMotionBlur;
    // The draw's own view of the object between frames.
    Matrix4 mWorldMatrix;
    Matrix4 mPreviousWorldMatrix;
    // The inverse of the world the object block last took: a still object keeps it between frames.
    Matrix4 mInverseSource;
    Matrix4 mInverseWorld;
    MeshInstance mBaseMeshInstance;
    SArray<OwnedArray<TextureInstance>, kTextureSlots> mTextureInstances;

    bool mbMeshesChanged = false;
    // A set naming a local-transform palette the mesh lacks is told once per object.
    bool mbToldBadLocalTransform = false;
    // The skeleton-driven box and the game frame it was last updated in.
    BoundingBox currentBoundingBox{};
    int32_t rootOffsetFrame = -1;
    PropertySet* mpBoundProps = nullptr;
};

template <>
struct MetaTypeName<RenderObject_Mesh> {
    static constexpr auto kName = MetaName("RenderObject_Mesh");
};
template <>
struct MetaTypeSetUp<RenderObject_Mesh> {
    static void Describe(MetaTypeBuilder<RenderObject_Mesh>& b);
};


template <>
struct MetaTypeName<RenderObject_Mesh::MeshInstance> {
    static constexpr auto kName = MetaName("RenderObject_Mesh::MeshInstance");
};
template <>
struct MetaTypeSetUp<RenderObject_Mesh::MeshInstance> {
    static void Describe(MetaTypeBuilder<RenderObject_Mesh::MeshInstance>& b);
};
// The per-instance records: name, size and lifetime only.
template <>
struct MetaTypeName<RenderObject_Mesh::TriangleSetInstance> {
    static constexpr auto kName = MetaName("RenderObject_Mesh::TriangleSetInstance");
};
template <>
struct MetaTypeSetUp<RenderObject_Mesh::TriangleSetInstance> {
    // A record of the running game only: described by name and size, without members to stream.
    static void Describe(MetaTypeBuilder<RenderObject_Mesh::TriangleSetInstance>&) {}
};
template <>
struct MetaTypeName<RenderObject_Mesh::TextureInstance> {
    static constexpr auto kName = MetaName("RenderObject_Mesh::TextureInstance");
};
template <>
struct MetaTypeSetUp<RenderObject_Mesh::TextureInstance> {
    // A record of the running game only: described by name and size, without members to stream.
    static void Describe(MetaTypeBuilder<RenderObject_Mesh::TextureInstance>&) {}
};
template <>
struct MetaTypeName<RenderObject_Mesh::BonePaletteInstance> {
    static constexpr auto kName = MetaName("RenderObject_Mesh::BonePaletteInstance");
};
template <>
struct MetaTypeSetUp<RenderObject_Mesh::BonePaletteInstance> {
    static void Describe(MetaTypeBuilder<RenderObject_Mesh::BonePaletteInstance>& b);
};
template <>
struct MetaTypeName<RenderObject_Mesh::VertexAnimationInstance> {
    static constexpr auto kName = MetaName("RenderObject_Mesh::VertexAnimationInstance");
};
template <>
struct MetaTypeSetUp<RenderObject_Mesh::VertexAnimationInstance> {
    // A record of the running game only: described by name and size, without members to stream.
    static void Describe(MetaTypeBuilder<RenderObject_Mesh::VertexAnimationInstance>&) {}
};
