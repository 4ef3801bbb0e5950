#pragma once

#include "GameEngine/containers/BitSet.h"
#include "GameEngine/render/RxRenderResource.h"

#include <cstdint>

class RxTexture;

// The vocabulary of everything a shader reads: 14 constant buffers (types 0..13) and 45 textures (14..58).
enum RxEffectParameterType : int32_t {
    eEffectParameter_BufferCamera = 0,
    eEffectParameter_BufferScene = 1,
    eEffectParameter_BufferObject = 2,
    eEffectParameter_BufferLights = 3,
    eEffectParameter_BufferTexture = 4,
    eEffectParameter_BufferMaterial = 5,
    eEffectParameter_BufferSkinning = 6,
    eEffectParameter_BufferSkinning_Low = 7,
    eEffectParameter_BufferOutline = 8,
    eEffectParameter_BufferShadow = 9,
    eEffectParameter_BufferParticle = 10,
    eEffectParameter_BufferSimple = 11,
    eEffectParameter_BufferPost = 12,
    eEffectParameter_BufferBrush = 13,
    eEffectParameter_FirstTexture = 14,
    eEffectParameter_SamplerBrushNearMap = 28,
    eEffectParameter_SamplerBrushFarMap = 29,
    eEffectParameter_SamplerEnvironmentMap = 30,
    eEffectParameter_SamplerBumpLightmapLookup = 31,
    eEffectParameter_SamplerOcclusionMap = 38,
    eEffectParameter_Count = 59,
};

constexpr int32_t kEffectBufferTypeCount = 14;
constexpr int32_t kEffectTextureTypeCount = 45;

template <>
struct MetaTypeName<RxEffectParameterType> {
    static constexpr auto kName = MetaName("RxEffectParameterType");
};

using RxEffectParameterTypeSet = BitSet<RxEffectParameterType, eEffectParameter_Count>;

// Value kinds; groups size their entries by them, fields use 2..6.
enum RxEffectValueType : int32_t {
    eEffectValue_Buffer = 0,
    eEffectValue_Texture = 1,
    eEffectValue_Float = 2,
    eEffectValue_Float2 = 3,
    eEffectValue_Float3 = 4,
    eEffectValue_Float4 = 5,
    eEffectValue_Float4x4 = 6,
    eEffectValue_Count = 7,
};

struct RxEffectParameterDesc {
    const char* name = nullptr;
    int32_t valueType = 0;
    // Textures: 1 when filtered samplers of the type minify anisotropically; -1 for buffers.
    int32_t anisotropic = -1;
    int32_t floatCount = 0;
    // Buffers: a block of floatCount floats; textures: the default texture (null until one exists).
    const void* defaultValue = nullptr;
};

struct RxEffectParameterField {
    const char* name = nullptr;
    int32_t parameterType = 0;
    int32_t valueType = 0;
    int32_t stageCode = 0;
    // 0: a single value, else the number of float4 elements.
    int32_t arrayCount = 0;
    int32_t offset = 0;

    // Floats the field covers.
    int32_t FloatCount() const;
};

struct RxEffectValueSize {
    int32_t words = 0;
    int32_t alignment = 1;
};

// Fills the type, field and value-size tables; later calls refill them (the texture defaults are taken
// again). Until the static black texture exists texture defaults are null.
void InitEffectParameterTables();

// Read-only lookups over the tables.
namespace ParameterTypes {
const RxEffectParameterDesc& Get(int32_t type);
RxEffectValueSize SizeAndAlignment(int32_t valueType);
// A leading "samp_" is skipped and the comparison stops at a '.'; -1 when none matches.
int32_t FindByName(const char* name);
// The field of that name, or null.
const RxEffectParameterField* FindField(const char* name);
int32_t FieldCount();
const RxEffectParameterField& Field(int32_t index);
// Offsets of the buffer types 0..13 in one block: a type in the set gets the running offset, others -1;
// answers the total floats.
int32_t OffsetsFromMask(const RxEffectParameterTypeSet& set, int32_t offsets[kEffectBufferTypeCount]);
// The set of buffer types whose offset is not negative.
RxEffectParameterTypeSet MaskFromOffsets(const int32_t offsets[kEffectBufferTypeCount]);
int32_t Count(const RxEffectParameterTypeSet& set);
} // namespace ParameterTypes

// The render resource that holds one constant buffer's contents in system memory.
class RxEffectParameterBuffer_Default : public RxRenderResource {
public:
    float* mpData = nullptr;
};

// Lifecycle: Allocate sizes the block (freeing the old one); the update queue's flush writes into it on the
// thread that draws; the destructor frees it.
class RxEffectParameterBuffer : public RxEffectParameterBuffer_Default {
public:
    RxEffectParameterBuffer();
    ~RxEffectParameterBuffer() override;

    // Rounds the count up to a multiple of 4 floats; 0, or a block the engine heap refuses, leaves the buffer
    // empty and answers false.
    bool Allocate(int32_t floatCount, uint32_t tag);
    // The type's float count (0 for textures, which allocate nothing).
    int32_t AllocateForType(int32_t type, uint32_t tag);
    // False, copying nothing, when the range does not lie inside the block.
    bool Write(uint32_t byteOffset, const void* source, uint32_t byteCount);

    int32_t GetFloatCount() const { return mFloatCount; }
    uint32_t GetTag() const { return mTag; }

private:
    uint32_t mTag = 0;
    int32_t mFloatCount = 0;
};

// The material constants triangle sets draw with; shared blocks are keyed by its bytes.
struct RxMaterialDesc {
    float mSpecularFactorA = 0.0f;
    float mSpecularFactorB = 0.0f;
    float mSpecularToonThreshold = 0.0f;
    float mDiffuseColor[4] = {};
    float mSpecularColor[4] = {};
    float mAmbientColor[4] = {};
    float mGloss = 0.0f;
    float mBumpDepth = 0.0f;
    float mUnused0 = 0.0f;
    float mLightMapIntensity = 0.0f;
    float mUnused1 = 0.0f;
    float mShadowIntensity = 0.0f;
    float mSpecularOnAlpha = 0.0f;
    float mToonGradientCutoff = 0.0f;
    float mSpecularIntensity = 0.0f;
    float mEmissiveIntensity = 0.0f;
    float mDetailAlpha = 0.0f;
    float mVertexColorScale = 0.0f;
    float mVertexColorGamma = 0.0f;
    float mVertexAlpha = 0.0f;
    float mGlowIntensity = 0.0f;
    float mAlphaRef = 0.0f;
    float mRimBumpScale = 0.0f;
    float mAOIntensity = 0.0f;
    float mAOFalloff = 0.0f;
    float mGlossExponent = 0.0f;
};
static_assert(sizeof(RxMaterialDesc) == 140);

// Whether textures are read as sRGB (the material's gammas follow it).
void SetEffectSRGBReading(bool on);
bool IsEffectSRGBReading();

void BuildMaterialBuffer(float* out, const RxMaterialDesc& desc);
void InitTextureBufferDefaults(float* out);
void CopyTextureBufferBlock(float* out, const float* in);
void CopyOutlineBufferBlock(float* out, const float* in);
// 45 two-word values, one per texture type 14..58.
void ClearTextureParameterValues(uint32_t values[kEffectTextureTypeCount][2]);
// The static black texture (through its handle once the handle table exists), or null while there is none.
RxTexture* GetStaticBlackTextureObject();
// The texture every texture parameter type binds when nothing else gives it one (null: nothing).
void SetTextureParameterDefaults(RxTexture* texture);

// The render-target id table the scene passes and post effects use by number.
struct RxRenderTargetDesc {
    const char* name = nullptr;
    int32_t usage = 0;
    bool persistent = false;
    float clearColor[4] = {};
    float clearDepth = 1.0f;
    int32_t clearStencil = 0;
    float widthScale = 1.0f;
    float heightScale = 1.0f;
};

enum RxRenderTargetID : int32_t {
    eRenderTargetID_BackBuffer = 0,
    eRenderTargetID_Occlusion = 9,
    eRenderTargetID_OutlineBlur3x = 18,
    eRenderTargetID_Count = 31,
};

// Writes all 31 rows for quality level 0 or 1.
void InitRenderTargetTable(int32_t quality);
// Null for an id outside the table.
const RxRenderTargetDesc* GetRenderTargetDesc(int32_t id);
void GetRenderTargetSize(const RxRenderTargetDesc& desc, int32_t width, int32_t height, int32_t mipLevel,
                         int32_t& outWidth, int32_t& outHeight);
