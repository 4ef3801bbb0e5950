#pragma once

#include "GameEngine/animation/ToolProps.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/render/RxVertexSampleData.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>
#include <vector>
#include <memory>

class RxVertexArray;

class MetaStream;

// The texture slots every mesh drawing shares: the index into a mesh's texture lists and a triangle set's
// texture indices.
enum TextureSlot : int32_t {
    eTextureSlot_Diffuse = 0,
    eTextureSlot_LightMap = 1,
    eTextureSlot_NormalMap = 2,
    eTextureSlot_Reflection = 3,
    eTextureSlot_Detail = 4,
    eTextureSlot_DetailNormalMap = 5,
    eTextureSlot_Specular = 6,
    eTextureSlot_CartoonLighting = 8,
    eTextureSlot_StaticShadow = 10,
    eTextureSlot_Emissive = 11,
    eTextureSlot_AmbientOcclusion = 13,
    eTextureSlot_Count = 14,
};

// The effect texture parameter a slot is bound to; -1 for slots 7, 9, 12 and any value out of range.
int32_t TextureSlotToSamplerParameter(int32_t slot);

// A mesh: triangle sets with their materials, textures by slot, bone and local-transform palettes, vertex
// animations, and behind the described members its index buffer and up to sixteen vertex streams. Read and
// written by its own stream operation; after a read it queues its buffers for the device, builds its
// cached property set and the base samples of its animated vertices.
class D3DMesh {
public:
    enum : uint32_t {
        eHasIndexBuffer = 0x1,
        eHasPosStream = 0x2,
        eHasNormStream = 0x4,
        eHasSmoothNormStream = 0x8,
        eHasBlendWeightStream = 0x10,
        eHasBlendIdxStream = 0x20,
        eHasUV1Stream = 0x40,
        eHasUV2Stream = 0x80,
        eHasUV3Stream = 0x100,
        eHasUV4Stream = 0x200,
        eHasTangentStream = 0x400,
        eHasColorStream = 0x800,
        eHasColor2Stream = 0x1000,
        eHasUV5Stream = 0x2000,
        eHasVertexAnimation = 0x10000,
        eTriangleSetsFixedUp = 0x40000,
        eHasZeroVertexAlpha = 0x80000,
        eIsManualSort = 0x100000,
        eHasInterleavedStream = 0x200000,
        eHasSoftwareSkinningStream = 0x400000,
        eDeformable = 0x800000,
        eHasInterleavedStream2 = 0x2000000,
        eHasCameraFacingType0 = 0x10000000,
        eHasCameraFacingType1 = 0x20000000,
        eHasCameraFacingType2 = 0x40000000,
    };

    // The vertex streams, in the order they follow the index buffer in a file.
    enum VertexStream : int32_t {
        eStreamPosition,
        eStreamNormal,
        eStreamBlendWeight,
        eStreamBlendIndex,
        eStreamUV1,
        eStreamUV2,
        eStreamUV3,
        eStreamUV4,
        eStreamTangent,
        eStreamColor,
        eStreamSmoothNormal,
        eStreamColor2,
        eStreamUV5,
        eStreamInterleaved,
        eStreamInterleaved2,
        eStreamSoftwareSkinning,
        kVertexStreamCount,
    };
    static constexpr int32_t kFileVersion = 17;

    // The mesh flag bit that says a stream is present.
    static uint32_t StreamFlag(int32_t stream);
    // The per-attribute stream of a vertex component slot (0..12); -1 for any other slot.
    static int32_t StreamOfComponent(int32_t slot);

    struct TriangleSet {
        enum : uint32_t {
            eFlagSelected = 0x1,
            eFlagToonRendering = 0x2,
            eFlagToonEnvLighting = 0x4,
            eFlagVertexAnimation = 0x8,
            eFlagDoubleSided = 0x10,
            eFlagBumpAsNormalMap = 0x20,
            eFlagDetailBumpAsNormalMap = 0x40,
            eFlagReceiveShadows = 0x80,
            eFlagCastShadows = 0x100,
            eFlagSelfIlluminated = 0x200,
            eFlagVertexAlpha = 0x400,
            eFlagOverride3DAlpha = 0x2000,
            eFlagUVScreenSpaceZoom = 0x4000,
            eFlagTriangleStrips = 0x10000,
            eFlagVertexColor = 0x20000,
            eFlagDistanceFieldLightmap = 0x40000,
            eFlagShadowInvertDetailmap = 0x80000,
            eFlagNewToonOutline = 0x100000,
            eFlagHasToonOutline = 0x200000,
            eFlagViewDependentDetailMap = 0x400000,
            eFlagSharpDetailMap = 0x800000,
            eFlagSingleMatrixSkinning = 0x1000000,
            eFlagSpecularGloss = 0x2000000,
            eFlagVertexColorSubtract = 0x4000000,
        };
        enum : int32_t { eUVGENDefault = 0, eUVGENPositionCameraSpace = 1 };

        TriangleSet();

        Flags mFlags{eFlagReceiveShadows | eFlagCastShadows};
        int32_t mBonePaletteIndex = -1;
        int32_t mLocalTransformPaletteIndex = -1;
        int32_t mLocalTransformIndex = -1;
        int32_t mMinVertIndex = 0;
        int32_t mMaxVertIndex = 0;
        int32_t mStartIndex = 0;
        int32_t mNumPrimitives = 0;
        BoundingBox mBoundingBox{};
        Sphere mBoundingSphere{};
        SArray<int, eTextureSlot_Count> mTxIndex;
        DCArray<unsigned short> mTriStrips;
        int32_t mNumTotalIndices = 0;
        float mfBumpHeight = 1.0f;
        float mfDetailBumpHeight = 1.0f;
        float mSpecularPower = 0.0f;
        Color mSpecularColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        Color mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        Color mToonOutlineColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
        Color mToonOutlineInvertColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        float mToonOutlineSize = 3.0f;
        float mToonMaxZConstOutlineSize = 5.0f;
        float mToonMinZConstOutlineSize = 2.0f;
        float mGlowIntensity = 0.0f;
        float mReceiveShadowIntensity = -1.0f;
        int32_t mAlphaMode = 0;
        float mfReflectivity = 0.0f;
        int32_t mToonShades = 0;
        int32_t mUVGenMode = eUVGENDefault;
        float mUVScreenSpaceScaling = 0.5f;
        float mSpecularOnAlpha = 0.0f;
        float mSubsurfaceScateringRadius = 0.0f;
        Color mDiffuseColor = Color(1.0f, 1.0f, 1.0f, 1.0f);

        // Not stored: false when a read found indices or ranges that do not fit the mesh. Such a set is
        // kept (its material still answers) but never drawn.
        bool mbDrawable = true;
    };

    struct Texture {
        enum : uint32_t { eFlagHasLightmap = 0x1, eFlagHasNonLightmap = 0x2, eFlagHasSpecular = 0x4 };

        Handle<RxTexture> mName;
        Flags mFlags;
        Symbol mNameSymbol;
        BoundingBox mBoundingBox{};
        Sphere mBoundingSphere{};
        float mMaxObjAreaPerUVArea = -1.0f;
        float mAverageObjAreaPerUVArea = -1.0f;

        // The keys of this texture in a mesh property set, for its slot.
        void AddProperties(int32_t slot, PropertySet& set) const;
    };

    struct BoneEntry {
        Symbol mBoneName;
        uint32_t mTextureIndex = 0;
    };

    struct PaletteEntry {
        Symbol mBoneName;
        BoundingBox mBoundingBox{};
        Sphere mBoundingSphere{};
        int32_t mNumVerts = 0;
    };

    struct SkinningEntry {
        uint32_t mNumVerts = 0;
        uint32_t mBoneCount = 0;
        uint32_t mTextureIndex = 0;
        SArray<unsigned short, 4> mBoneIndex;
    };

    struct LocalTransformEntry {
        Transform mTransform;
        int32_t mCameraFacingType = -1;
    };

    struct VertexAnimation {
        Symbol mName;
        Map<Symbol, float> mResourceGroupMembership;
        int32_t mStartIndex = 0;
        int32_t mNumVertices = 0;
    };

    struct AnimatedVertexEntry {
        Symbol mGroupName;
        Symbol mSubGroupName;
        DArray<int> mBufferIndices;
        Map<Symbol, float> mResourceGroupMembership;
        int32_t mBufferOffset = -1;
    };

    struct AnimatedVertexSubGroupEntry {
        Symbol mName;
        Map<Symbol, float> mResourceGroupMembership;
        DArray<int> mVertexIndices;
        int32_t mVertexOffset = -1;
        int32_t mNumVertices = -1;
    };

    struct AnimatedVertexGroupEntry {
        Symbol mName;
        Map<Symbol, AnimatedVertexSubGroupEntry> mSubEntries;
        int32_t mVertexOffset = -1;
    };

    D3DMesh();
    // Copies every member; the copy holds no buffers, samples, property lock or callbacks of its own.
    D3DMesh(const D3DMesh& other);
    D3DMesh& operator=(const D3DMesh&) = delete;
    ~D3DMesh();

    // ---- Queries --------------------------------------------------------------------------------------

    int32_t GetVertexCount() const;
    // The vertices every stream bound for drawing holds (the shortest of them, 0 without streams).
    int64_t GetBoundVertexCount() const;
    // The mean alpha of the colour component of the colour stream (0 without one).
    float GetAverageVertexAlpha() const;
    bool HasVertexComponent(int32_t slot) const;
    RxVertexBuffer* GetVertexBufferForComponent(int32_t slot) const;
    const VertexAnimation* FindVertexAnimation(const Symbol& name) const;
    Sphere GetBoundingSphere() const { return mBoundingSphere; }
    void SetLastUsedFrame(uint64_t frame);
    Symbol MakePropertyKey(const char* text) const;
    // Positions and normals in main memory, for vertex-light baking.
    struct LightingVertices {
        std::vector<Vector3> positions;
        std::vector<Vector3> normals;
    };
    // Null for a deformable mesh, or one whose positions or normals were never in main memory.
    const LightingVertices* GetLightingVertices();
    Ptr<RxVertexSampleDataBase>& BasePositions() { return basePositions; }
    Ptr<RxVertexSampleDataBase>& BaseNormals() { return baseNormals; }
    // The bytes of device memory the buffers hold (the software-skinning stream stays in main memory).
    uint64_t GetVideoMemorySize() const;

    // ---- Building -------------------------------------------------------------------------------------

    // The mesh takes the buffer (null drops one); the old one is released, after the destroy callbacks were
    // told (they hold arrays that bind it).
    void SetIndexBuffer(RxIndexBuffer* buffer);
    void SetVertexStream(int32_t stream, RxVertexBuffer* buffer);
    RxIndexBuffer* GetIndexBuffer() const { return indexBuffer; }
    RxVertexBuffer* GetVertexStream(int32_t stream) const {
        return stream >= 0 && stream < kVertexStreamCount ? vertexStreams[stream] : nullptr;
    }

    void BuildMeshProperties();
    void BuildBaseVertexSamples();
    // Keeps the positions and normals of a mesh that does not deform while they are still in main memory
    // (the device takes the buffers' copies); false when they are not.
    bool BuildLightingVertices();
    // Destroy callbacks first, then every buffer.
    void ReleaseBuffers();

    // ---- Meta operations ------------------------------------------------------------------------------

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_QueryVideoMemory(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    String mName;
    int32_t mVersion = 0;
    Flags mFlags{eIsManualSort};
    BoundingBox mBoundingBox{};
    Sphere mBoundingSphere{};
    DCArray<TriangleSet> mTriangleSets;
    DCArray<VertexAnimation> mVertexAnimations;
    DCArray<DCArray<PaletteEntry>> mBonePalettes;
    DCArray<SkinningEntry> mSkinningData;
    DCArray<BoneEntry> mBoneData;
    DCArray<DCArray<LocalTransformEntry>> mLocalTransformPalettes;
    int32_t mTriangleStripState = 1;
    int32_t mAnimatedVertexCount = 0;
    SArray<DCArray<Texture>, eTextureSlot_Count> mTextures;
    Vector2 mDiffuseScale = Vector2(1.0f, 1.0f);
    Vector2 mLightMapScale = Vector2(1.0f, 1.0f);
    Vector2 mShadowMapScale = Vector2(1.0f, 1.0f);
    Vector2 mDetailScale = Vector2(1.0f, 1.0f);
    Vector2 mScaledUVScale = Vector2(1.0f, 1.0f);
    DCArray<AnimatedVertexEntry> mToolAnimatedVertexEntries;
    Map<Symbol, AnimatedVertexGroupEntry> mToolAnimatedVertexGroupEntries;
    ToolProps mToolProps;

    // Not described.
    Symbol meshKeyPrefix;
    HandleLock<PropertySet> meshProperties;
    RxIndexBuffer* indexBuffer = nullptr;
    RxVertexBuffer* vertexStreams[kVertexStreamCount] = {};
    Ptr<RxVertexSampleDataBase> basePositions;
    Ptr<RxVertexSampleDataBase> baseNormals;
    std::unique_ptr<LightingVertices> lightingVertices;
    // Told before the buffers change or go (mesh objects hold arrays that bind them).
    Callbacks destroyCallbacks;
    // The arrays of the mesh's own streams, with its indices and without, as objects that bind nothing over
    // them draw them: made by the first such object, shared by all, and released after the destroy
    // callbacks, with the buffers they bind. Their sort ids beside them.
    RxVertexArray* sharedArrays[2] = {};
    uint32_t sharedArrayIds[2] = {};
    void ReleaseSharedArrays();

private:
    // Reading also answers the lowest and highest index read (none without an index buffer).
    int32_t StreamBuffers(MetaStream& stream, RxIndexBuffer::ReadRange& indicesRead);
    // Reading: the description of a buffer must name sizes the bytes left can hold.
    bool CheckIndexDescription(MetaStream& stream, const RxIndexBuffer& buffer) const;
    bool CheckVertexDescription(MetaStream& stream, const RxVertexBuffer& buffer, int32_t entry) const;
    void ApplyLegacyComponents();
    // Marks the triangle sets whose indices do not fit the buffers and tables read.
    void CheckTriangleSets();
    // Reading: every index of a drawable set must lie in the set's vertex range; false (with the mesh's name on
    // the stream) when one does not. A set whose range holds every index read needs no pass over its own.
    bool CheckIndexValues(MetaStream& stream, const RxIndexBuffer::ReadRange& indicesRead);
};

#define ENGINE_MESH_RECORD_NAME(Type, Text)                                                                        \
    template <>                                                                                                    \
    struct MetaTypeName<Type> {                                                                                    \
        static constexpr auto kName = MetaName(Text);                                                              \
    };                                                                                                             \
    template <>                                                                                                    \
    struct MetaTypeSetUp<Type> {                                                                                   \
        static void Describe(MetaTypeBuilder<Type>& b);                                                            \
    };

ENGINE_MESH_RECORD_NAME(D3DMesh, "D3DMesh")
ENGINE_MESH_RECORD_NAME(D3DMesh::TriangleSet, "D3DMesh::TriangleSet")
ENGINE_MESH_RECORD_NAME(D3DMesh::Texture, "D3DMesh::Texture")
ENGINE_MESH_RECORD_NAME(D3DMesh::BoneEntry, "D3DMesh::BoneEntry")
ENGINE_MESH_RECORD_NAME(D3DMesh::PaletteEntry, "D3DMesh::PaletteEntry")
ENGINE_MESH_RECORD_NAME(D3DMesh::SkinningEntry, "D3DMesh::SkinningEntry")
ENGINE_MESH_RECORD_NAME(D3DMesh::LocalTransformEntry, "D3DMesh::LocalTransformEntry")
ENGINE_MESH_RECORD_NAME(D3DMesh::VertexAnimation, "D3DMesh::VertexAnimation")
ENGINE_MESH_RECORD_NAME(D3DMesh::AnimatedVertexEntry, "D3DMesh::AnimatedVertexEntry")
ENGINE_MESH_RECORD_NAME(D3DMesh::AnimatedVertexSubGroupEntry, "D3DMesh::AnimatedVertexSubGroupEntry")
ENGINE_MESH_RECORD_NAME(D3DMesh::AnimatedVertexGroupEntry, "D3DMesh::AnimatedVertexGroupEntry")
ENGINE_MESH_RECORD_NAME(RxVertexComponent, "RxVertexComponent")
ENGINE_MESH_RECORD_NAME(RxVertexBuffer, "RxVertexBuffer")
ENGINE_MESH_RECORD_NAME(RxIndexBuffer, "RxIndexBuffer")

#undef ENGINE_MESH_RECORD_NAME
