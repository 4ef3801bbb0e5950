#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The words of the graphics layer: results, surface formats, pools, usages, capabilities, the parameters
// of a device and the descriptions of its objects.
//
// The layer keeps the screen rules and the numbers the render code was written against: rows count from
// the top, depth runs 0..1, clockwise triangles face the viewer, colours are packed 0xAARRGGBB, and the
// codes of results, formats, render states, sampler states, cull modes, compare functions, blend factors
// and primitive types are the classic fixed-function device's numbers. Each backend translates them.

// Results. Codes of failure are the device's historical 32-bit codes, so that messages print them as the
// render code expects.
enum GfxResult : int32_t {
    eGfxResult_Ok = 0,
    eGfxResult_Fail = int32_t(0x80004005u),
    eGfxResult_OutOfMemory = int32_t(0x8007000Eu),
    eGfxResult_OutOfVideoMemory = int32_t(0x8876017Cu),
    eGfxResult_DeviceLost = int32_t(0x88760868u),
    eGfxResult_DeviceNotReset = int32_t(0x88760869u),
    eGfxResult_NotAvailable = int32_t(0x8876086Au),
    eGfxResult_InvalidCall = int32_t(0x8876086Cu),
};

constexpr uint32_t GfxFourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Surface formats: the classic numbers, four-character codes for the vendor formats.
enum GfxFormat : uint32_t {
    eGfxFormat_Unknown = 0,
    eGfxFormat_A8R8G8B8 = 21,
    eGfxFormat_X8R8G8B8 = 22,
    eGfxFormat_R5G6B5 = 23,
    eGfxFormat_A1R5G5B5 = 25,
    eGfxFormat_A4R4G4B4 = 26,
    eGfxFormat_A8 = 28,
    eGfxFormat_G16R16 = 34,
    eGfxFormat_A2R10G10B10 = 35,
    eGfxFormat_A16B16G16R16 = 36,
    eGfxFormat_L8 = 50,
    eGfxFormat_A8L8 = 51,
    eGfxFormat_D24S8 = 75,
    eGfxFormat_D24X8 = 77,
    eGfxFormat_D16 = 80,
    eGfxFormat_L16 = 81,
    eGfxFormat_D24FS8 = 83,
    eGfxFormat_R16F = 111,
    eGfxFormat_G16R16F = 112,
    eGfxFormat_A16B16G16R16F = 113,
    eGfxFormat_R32F = 114,
    eGfxFormat_G32R32F = 115,
    eGfxFormat_A32B32G32R32F = 116,
    eGfxFormat_DXT1 = GfxFourCc('D', 'X', 'T', '1'),
    eGfxFormat_DXT3 = GfxFourCc('D', 'X', 'T', '3'),
    eGfxFormat_DXT5 = GfxFourCc('D', 'X', 'T', '5'),
    eGfxFormat_ATI1 = GfxFourCc('A', 'T', 'I', '1'),
    eGfxFormat_ATI2 = GfxFourCc('A', 'T', 'I', '2'),
    eGfxFormat_INTZ = GfxFourCc('I', 'N', 'T', 'Z'),
    eGfxFormat_RAWZ = GfxFourCc('R', 'A', 'W', 'Z'),
    eGfxFormat_DF16 = GfxFourCc('D', 'F', '1', '6'),
    eGfxFormat_DF24 = GfxFourCc('D', 'F', '2', '4'),
    eGfxFormat_NULL = GfxFourCc('N', 'U', 'L', 'L'),
    eGfxFormat_NVDB = GfxFourCc('N', 'V', 'D', 'B'),
    eGfxFormat_RESZ = GfxFourCc('R', 'E', 'S', 'Z'),
};

// What one format is made of: a block of blockWidth x blockHeight pixels takes blockBytes bytes (1 x 1
// for plain formats). Depth formats keep depth (and stencil); "NULL" keeps nothing.
struct GfxFormatInfo {
    uint32_t mBlockWidth = 1;
    uint32_t mBlockHeight = 1;
    uint32_t mBlockBytes = 0;
    bool mbCompressed = false;
    bool mbDepth = false;
    bool mbStencil = false;
    bool mbKnown = false;
};
GfxFormatInfo GfxGetFormatInfo(GfxFormat format);
// Bytes of a width x height image of the format, rows of whole blocks; 0 for an unknown format.
uint64_t GfxImageBytes(GfxFormat format, uint32_t width, uint32_t height);
// Bytes of one row of blocks.
uint32_t GfxRowPitch(GfxFormat format, uint32_t width);
const char* GfxFormatName(GfxFormat format);

enum GfxPool : uint32_t {
    eGfxPool_Default = 0, // device memory; freed before a reset
    eGfxPool_Managed = 1, // kept by the device across resets
    eGfxPool_System = 2,  // plain memory: loader threads fill it without the device
    eGfxPool_Scratch = 3, // plain memory of any format, never bound
};

enum GfxUsage : uint32_t {
    eGfxUsage_RenderTarget = 0x1,
    eGfxUsage_DepthStencil = 0x2,
    eGfxUsage_WriteOnly = 0x8,
    eGfxUsage_Dynamic = 0x200,
    eGfxUsage_AutoGenMipmap = 0x400,
    eGfxUsage_QueryVertexTexture = 0x100000,
    // The engine's own: a buffer of the default pool that stays mapped for its whole life, where the device
    // can keep it so (GfxBuffer::GetPersistentData).
    eGfxUsage_Persistent = 0x40000000,
};

enum GfxResourceType : uint32_t {
    eGfxResourceType_Surface = 1,
    eGfxResourceType_Texture = 3,
};

// Creation behaviour words of a device.
enum GfxCreateFlags : uint32_t {
    eGfxCreate_PreserveFpu = 0x2,
    eGfxCreate_Multithreaded = 0x4,
    eGfxCreate_PureDevice = 0x10,
    eGfxCreate_SoftwareVertexProcessing = 0x20,
    eGfxCreate_HardwareVertexProcessing = 0x40,
};

// Clear flags.
enum GfxClearFlags : uint32_t {
    eGfxClear_Target = 0x1,
    eGfxClear_Depth = 0x2,
    eGfxClear_Stencil = 0x4,
};

// Lock flags.
enum GfxLockFlags : uint32_t {
    eGfxLock_ReadOnly = 0x10,
    eGfxLock_Discard = 0x2000,
    eGfxLock_NoOverwrite = 0x1000,
};

// Render states the render code sets, by their classic numbers.
enum GfxRenderState : uint32_t {
    eGfxRS_ZEnable = 7,
    eGfxRS_FillMode = 8,
    eGfxRS_ZWriteEnable = 14,
    eGfxRS_AlphaTestEnable = 15,
    eGfxRS_SrcBlend = 19,
    eGfxRS_DestBlend = 20,
    eGfxRS_CullMode = 22,
    eGfxRS_ZFunc = 23,
    eGfxRS_AlphaRef = 24,
    eGfxRS_AlphaFunc = 25,
    eGfxRS_AlphaBlendEnable = 27,
    eGfxRS_Lighting = 137,
    eGfxRS_StencilEnable = 52,
    eGfxRS_StencilFail = 53,
    eGfxRS_StencilZFail = 54,
    eGfxRS_StencilPass = 55,
    eGfxRS_StencilFunc = 56,
    eGfxRS_StencilRef = 57,
    eGfxRS_StencilMask = 58,
    eGfxRS_StencilWriteMask = 59,
    eGfxRS_ColorWriteEnable = 168,
    eGfxRS_BlendOp = 171,
    eGfxRS_ScissorTestEnable = 174,
    eGfxRS_SlopeScaleDepthBias = 175,
    eGfxRS_AdaptiveTessX = 180,
    eGfxRS_AdaptiveTessZ = 182,
    eGfxRS_AdaptiveTessW = 183,
    eGfxRS_SrgbWriteEnable = 194,
    eGfxRS_DepthBias = 195,
    eGfxRS_SeparateAlphaBlendEnable = 206,
    eGfxRS_SrcBlendAlpha = 207,
    eGfxRS_DestBlendAlpha = 208,
    eGfxRS_BlendOpAlpha = 209,
};
constexpr uint32_t kGfxRenderStateCount = 210;

// Sampler states, by their classic numbers.
enum GfxSamplerState : uint32_t {
    eGfxSS_AddressU = 1,
    eGfxSS_AddressV = 2,
    eGfxSS_AddressW = 3,
    eGfxSS_BorderColor = 4,
    eGfxSS_MagFilter = 5,
    eGfxSS_MinFilter = 6,
    eGfxSS_MipFilter = 7,
    eGfxSS_MipLodBias = 8,
    eGfxSS_MaxMipLevel = 9,
    eGfxSS_MaxAnisotropy = 10,
    eGfxSS_SrgbTexture = 11,
};
constexpr uint32_t kGfxSamplerStateCount = 14;
constexpr uint32_t kGfxSamplerCount = 20;
// Vertex texture samplers follow the pixel samplers (0..15) at 257..260; the layer folds them to 16..19.
constexpr uint32_t kGfxVertexSamplerBase = 257;

// Sampler numbers of vertex textures (257..260) fold onto 16..19; anything else past the table is dropped.
inline bool GfxSamplerSlot(uint32_t sampler, uint32_t& slot) {
    if (sampler >= kGfxVertexSamplerBase) sampler = sampler - kGfxVertexSamplerBase + 16;
    if (sampler >= kGfxSamplerCount) return false;
    slot = sampler;
    return true;
}

// Values of those states.
enum GfxCull : uint32_t { eGfxCull_None = 1, eGfxCull_Clockwise = 2, eGfxCull_CounterClockwise = 3 };
enum GfxFill : uint32_t { eGfxFill_Point = 1, eGfxFill_Wireframe = 2, eGfxFill_Solid = 3 };
enum GfxAddress : uint32_t { eGfxAddress_Wrap = 1, eGfxAddress_Mirror = 2, eGfxAddress_Clamp = 3, eGfxAddress_Border = 4 };
enum GfxFilter : uint32_t { eGfxFilter_None = 0, eGfxFilter_Point = 1, eGfxFilter_Linear = 2, eGfxFilter_Anisotropic = 3 };

enum GfxPrimitive : uint32_t {
    eGfxPrimitive_PointList = 1,
    eGfxPrimitive_LineList = 2,
    eGfxPrimitive_LineStrip = 3,
    eGfxPrimitive_TriangleList = 4,
    eGfxPrimitive_TriangleStrip = 5,
    eGfxPrimitive_TriangleFan = 6,
};

// What a device can do. Shader versions are words of the form 0xFFFE0300 (vertex, 3.0) and 0xFFFF0300
// (pixel, 3.0).
struct GfxCaps {
    uint32_t mVertexShaderVersion = 0;
    uint32_t mPixelShaderVersion = 0;
    uint32_t mMaxSimultaneousTargets = 1;
    uint32_t mMaxAnisotropy = 1;
    bool mbMipLinearFilter = false;
    bool mbAnisotropicMinFilter = false;
    bool mbBorderAddress = false;
    bool mbPixelShaderGradients = false;
    bool mbIndependentTargetBitDepths = false;
    // Bit (1 << GfxDeclType) for each vertex element type the device reads.
    uint32_t mDeclTypes = 0;
};

constexpr uint32_t GfxVertexShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFE0000u | major << 8 | minor; }
constexpr uint32_t GfxPixelShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | major << 8 | minor; }

// The back buffer a device is made or reset with.
struct GfxPresentParams {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    GfxFormat mFormat = eGfxFormat_X8R8G8B8;
    bool mbWindowed = true;
    bool mbAutoDepthStencil = true;
    GfxFormat mDepthStencilFormat = eGfxFormat_D24S8;
    // Presenting waits for the display's refresh.
    bool mbWaitForRefresh = false;
    bool operator==(const GfxPresentParams&) const = default;
};

struct GfxViewport {
    uint32_t mX = 0;
    uint32_t mY = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    float mMinZ = 0.0f;
    float mMaxZ = 1.0f;
    bool operator==(const GfxViewport&) const = default;
};

struct GfxRect {
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mRight = 0;
    int32_t mBottom = 0;
    bool operator==(const GfxRect&) const = default;
};

// The blocks a rectangle of a width x height level covers (null: the whole level); false unless it is made of
// whole blocks inside the level (it may end at the level's edge within a block).
bool GfxBlockRect(GfxFormat format, uint32_t width, uint32_t height, const GfxRect* rect, GfxRect& blocks);

struct GfxSurfaceDesc {
    GfxFormat mFormat = eGfxFormat_Unknown;
    GfxPool mPool = eGfxPool_Default;
    uint32_t mUsage = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

// A plain texture, or a cube of six square faces (+X, -X, +Y, -Y, +Z, -Z), each a chain of levels.
enum GfxTextureKind : uint32_t { eGfxTexture_2D = 0, eGfxTexture_Cube = 1 };
constexpr uint32_t GfxFaceCount(GfxTextureKind kind) { return kind == eGfxTexture_Cube ? 6u : 1u; }

struct GfxTextureDesc {
    GfxTextureKind mKind = eGfxTexture_2D;
    // A cube's faces are mWidth x mWidth (mHeight is taken as mWidth).
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    // 0: the full chain down to 1 x 1.
    uint32_t mLevels = 1;
    uint32_t mUsage = 0;
    GfxFormat mFormat = eGfxFormat_A8R8G8B8;
    GfxPool mPool = eGfxPool_Managed;
};

enum GfxBufferKind : uint32_t { eGfxBuffer_Vertex = 0, eGfxBuffer_Index16 = 1, eGfxBuffer_Index32 = 2 };

struct GfxBufferDesc {
    GfxBufferKind mKind = eGfxBuffer_Vertex;
    uint32_t mBytes = 0;
    uint32_t mUsage = 0;
    GfxPool mPool = eGfxPool_Managed;
};

// A rectangle of locked pixels: the first row and the bytes from one row (of blocks) to the next.
struct GfxLockedRect {
    void* mpBits = nullptr;
    uint32_t mPitch = 0;
};

// One element of a vertex layout: where a value is found in which stream, its type and its role.
enum GfxDeclType : uint8_t {
    eGfxDecl_Float1 = 0,
    eGfxDecl_Float2 = 1,
    eGfxDecl_Float3 = 2,
    eGfxDecl_Float4 = 3,
    eGfxDecl_Color = 4, // four bytes B, G, R, A, normalised
    eGfxDecl_UByte4 = 5,
    eGfxDecl_Short2 = 6,
    eGfxDecl_Short4 = 7,
    eGfxDecl_UByte4N = 8,
    eGfxDecl_Short2N = 9,
    eGfxDecl_Short4N = 10,
    eGfxDecl_UShort2N = 11,
    eGfxDecl_UShort4N = 12,
    eGfxDecl_Float16x2 = 15,
    eGfxDecl_Float16x4 = 16,
};
enum GfxDeclUsage : uint8_t {
    eGfxDeclUsage_Position = 0,
    eGfxDeclUsage_BlendWeight = 1,
    eGfxDeclUsage_BlendIndices = 2,
    eGfxDeclUsage_Normal = 3,
    eGfxDeclUsage_TexCoord = 5,
    eGfxDeclUsage_Tangent = 6,
    eGfxDeclUsage_Binormal = 7,
    eGfxDeclUsage_Color = 10,
};
struct GfxVertexElement {
    uint16_t mStream = 0;
    uint16_t mOffset = 0;
    GfxDeclType mType = eGfxDecl_Float3;
    GfxDeclUsage mUsage = eGfxDeclUsage_Position;
    uint8_t mUsageIndex = 0;
    bool operator==(const GfxVertexElement&) const = default;
};

// Stream frequency words: instanced geometry repeats its indexed data count times, instance data steps once
// per instance.
enum GfxStreamFrequency : uint32_t {
    eGfxStream_IndexedData = 0x40000000u,
    eGfxStream_InstanceData = 0x80000000u,
};

enum GfxShaderKind : uint32_t { eGfxShader_Vertex = 0, eGfxShader_Pixel = 1 };

// An image read back from a device: rows from the top, four bytes a pixel in the order R, G, B, A.
struct GfxImage {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::vector<uint8_t> mPixels;

    const uint8_t* Pixel(uint32_t x, uint32_t y) const { return mPixels.data() + (size_t(y) * mWidth + x) * 4; }
};
