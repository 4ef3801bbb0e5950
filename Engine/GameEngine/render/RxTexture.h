#pragma once

#include "GameEngine/animation/ToolProps.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxSurfaceFormat.h"
#include "Host/gfx/GfxTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct AsyncStreamResult;
class DataStream;
class GfxSurface;
class GfxTexture;
class MetaStream;
class RenderResourceUpdateQueue;

enum RxTextureLayout : int32_t { eTextureLayout_Unknown = -1, eTextureLayout_2D = 0, eTextureLayout_Cube = 1 };
enum RxSurfaceGamma : int32_t { eSurfaceGamma_Unknown = -1, eSurfaceGamma_Linear = 0, eSurfaceGamma_sRGB = 1 };
// Value 3 (no name) makes a render target.
enum RxResourceUsage : int32_t {
    eResourceUsage_Static = 0,
    eResourceUsage_Dynamic = 1,
    eResourceUsage_System = 2,
    eResourceUsage_RenderTarget = 3,
};
enum RxTextureAlphaMode : int32_t { eTxAlphaUnkown = -1, eTxNoAlpha = 0, eTxAlphaTest = 1, eTxAlphaBlend = 2 };
enum RxTextureColorMode : int32_t {
    eTxColorUnknown = -1,
    eTxColorFull = 0,
    eTxColorBlack = 1,
    eTxColorGrayscale = 2,
    eTxColorGrayscaleAlpha = 3,
};
// The role of a texture (some values).
enum RxTextureType : int32_t {
    eTxUnknown = 0,
    eTxLightmap_V0 = 1,
    eTxBumpmap = 2,
    eTxNormalMap = 3,
    eTxDetailMap = 8,
    eTxEnvMap = 12,
    eTxStandard = 15,
    eTxParticleProperties = 19,
    eTxLookup = 23,
    eTxAmbientOcclusion = 24,
    eTxPrefilteredEnvCubeMap = 25,
};

// The platform a resource was made for.
struct EnumPlatformType : EnumBase {
    enum : int32_t { ePlatform_None = 0, ePlatform_All = 1, ePlatform_PC = 2, ePlatform_Linux = 10, ePlatform_Count = 13 };
    int32_t mVal = ePlatform_PC;
    bool operator==(const EnumPlatformType& other) const { return mVal == other.mVal; }
};

// One band of a toon texture.
struct RxToonGradientRegion {
    Color mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mSize = 0.0f;
    float mGradientSize = 0.0f;
};

// What a texture is made with.
struct RxTextureCreateParams {
    int32_t mLayout = eTextureLayout_2D;
    int32_t mFormat = eSurface_ARGB8;
    int32_t mGamma = eSurfaceGamma_Linear;
    int32_t mUsage = eResourceUsage_Static;
    int32_t mAccess = 0;
    uint16_t mWidth = 0;
    uint16_t mHeight = 0;
    // 0: the full chain.
    uint16_t mMipCount = 0;
};

struct RxTextureLockRequest {
    // -1: the texture's own format.
    int32_t mFormat = -1;
    int32_t mMipLevel = 0;
    int32_t mFace = 0;
    bool mbRead = false;
    bool mbWrite = false;
};

// A locked level: rows of blocks, top row first.
struct RxTextureLock {
    uint8_t* mpData = nullptr;
    int32_t mPitch = 0;
    int32_t mFormat = -1;
    int32_t mMipLevel = -1;
    int32_t mFace = 0;
    int32_t mSurfaceCount = 0;
    int32_t mBlockColumns = 0;
    int32_t mBlockRows = 0;
    int32_t mBitsPerBlock = 0;
    bool mbRead = false;
    bool mbWrite = false;
    void* mpStaging = nullptr;

    void Clear() { *this = RxTextureLock(); }
};

// The image record a texture and its device objects share.
class RxTextureBase : public RxRenderResource {
public:
    uint32_t FaceCount() const { return mTextureLayout == eTextureLayout_Cube ? 6u : 1u; }

    String mName;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mNumMipLevels = 0;
    int32_t mTextureLayout = eTextureLayout_2D;
    int32_t mSurfaceFormat = eSurface_Unknown;
    // 1 for sRGB content.
    int32_t mSurfaceGamma = eSurfaceGamma_Unknown;
    // 0 ordinary, 1 a texture of the render-target pool, 2 a write-only target.
    int32_t mAccess = 0;
    int32_t mResourceUsage = eResourceUsage_Static;
    uint32_t mNumMipLevelsAllocated = 0;
    uint32_t mNumSurfacesRequested = 0;
    uint32_t mNumSurfacesRequired = 0;
    uint32_t mNumSurfacesLoaded = 0;
    RxSamplerStateBlock mSamplerState;
};

// The device side: a texture of our graphics layer (a cube texture of six faces for a cube), or a bare surface (the back
// buffer, the depth surface, depth targets in a format the device's table lacks). The device texture holds
// the smallest mNumMipLevelsAllocated levels of the image.
class RxTexture_D3D : public RxTextureBase {
public:
    // Access values.
    enum : int32_t { eAccess_Normal = 0, eAccess_Pooled = 1, eAccess_WriteOnly = 2 };

    // The surface of an engine level and face; null for a level the device texture does not hold.
    std::shared_ptr<GfxSurface> GetSurface(uint32_t level, uint32_t face = 0) const;
    bool LockSurface(RxTextureLock& lock, const RxTextureLockRequest& request);
    void UnlockSurface(RxTextureLock& lock);
    // A whole level and face from the caller's block rows in the texture's format (`pitch` bytes apart,
    // `size` bytes in all), without a lock: the bytes go to the device as they are, or decoded into the
    // device's format where it lacks the texture's own.
    bool WriteSurface(uint32_t level, uint32_t face, const uint8_t* data, uint32_t pitch, uint64_t size);
    bool CreateDeviceTexture(const RxTextureCreateParams& params);
    // Streaming needs more levels than allocated: a larger device texture that keeps the loaded ones.
    bool GrowMipChain(uint32_t levels);
    void ReleaseDeviceObjects();
    void SwapDeviceObjects(RxTexture_D3D& other);
    void WrapSurface(const std::shared_ptr<GfxSurface>& surface);

    // Adopts a texture made elsewhere: its levels become the texture's.
    void SetDeviceTexture(std::shared_ptr<GfxTexture> texture);
    const std::shared_ptr<GfxTexture>& GetDeviceTexture() const { return mpDeviceTexture; }
    const std::shared_ptr<GfxSurface>& GetDeviceSurface() const { return mpDeviceSurface; }
    // The most detailed level drawn from: the first loaded one.
    uint32_t FirstLoadedMip() const;

protected:
    std::shared_ptr<GfxSurface> mpDeviceSurface;
    std::shared_ptr<GfxTexture> mpDeviceTexture;
};

// The texture resource (".d3dtx"): the image's description, a table of pixel regions and the region bytes,
// which stream into the device texture after the read, smallest levels first. Font pages, material images,
// render targets and the wrappers of the device's back buffer and depth surface are textures too.
//
// Threads: device work on the thread that owns rendering (or the main thread while the render thread is
// idle); reading and writing files on any thread.
class RxTexture : public RxTexture_D3D {
public:
    struct StreamHeader {
        int32_t mRegionCount = 0;
        int32_t mAuxDataCount = 0;
        int32_t mTotalDataSize = 0;
    };
    struct RegionStreamHeader {
        int32_t mFaceIndex = 0;
        int32_t mMipIndex = 0;
        int32_t mMipCount = 1;
        int32_t mDataSize = 0;
        int32_t mPitch = 0;
    };
    struct AuxiliaryData {
        Symbol mType;
        std::vector<uint8_t> mData;
    };

    RxTexture();
    ~RxTexture() override;
    RxTexture(const RxTexture&) = delete;
    RxTexture& operator=(const RxTexture&) = delete;

    void OnReleaseRequested() override;

    // A write-only wrapper of a device surface (the back buffer, the automatic depth surface); null without
    // a surface or memory.
    static RxTexture* CreateSurfaceWrapper(const std::shared_ptr<GfxSurface>& surface);

    bool Create(const RxTextureCreateParams& params);
    // The data pointer, or null (level not allocated, already locked, no surface).
    uint8_t* Lock(RxTextureLock& lock, const RxTextureLockRequest& request);
    void Unlock(RxTextureLock& lock);
    bool IsLocked() const { return mbLocked; }
    // Fills a whole level and face from block rows in the texture's format (WriteSurface); refused while the
    // texture is locked and for a level the device texture does not hold.
    bool WriteLevel(uint32_t level, uint32_t face, const uint8_t* data, uint32_t pitch, uint64_t size);
    // Format -1: the source's; mipCount all ones: every level.
    bool CopyFrom(RxTexture& source, int32_t format, uint32_t mipCount);
    bool ConvertFormat(int32_t format);
    void TakeDeviceData(RxTexture& other);
    // Off the thread that draws, the device objects go through the deferred releases: no wait there.
    void ReleaseDeviceData();
    bool CreateSolidColor(const Color& color);
    bool FillToonGradient(const Color& from, const Color& to, int32_t steps);

    // ---- Files ------------------------------------------------------------------------------------------------
    // The serializer after the members: 1, 2 (a write refused: levels missing), 3 (a bad region table: no
    // region is kept), or the members' failure.
    int32_t StreamRegions(MetaStream& stream);
    // Whether the read region table is sound for the members and the bytes that follow.
    bool AreRegionsValid(const StreamHeader& header, uint64_t bytesLeft) const;
    // Read on the game thread while the thread that draws streams and drops the bytes: it asks a flag kept
    // beside them, never the stream pointer.
    bool HasStreamData() const { return mbHasRegionData.load(std::memory_order_acquire) && !mRegions.empty(); }
    const std::vector<RegionStreamHeader>& GetRegions() const { return mRegions; }
    const std::vector<AuxiliaryData>& GetAuxiliaryData() const { return mAuxiliary; }
    std::vector<AuxiliaryData>& AuxiliaryRecords() { return mAuxiliary; }

    // ---- Streaming --------------------------------------------------------------------------------------------
    // Regions are read in batches of about 64 KB, smallest levels first, by the asynchronous stream manager,
    // one batch at a time; a batch's completion runs on the thread that issued it (the render thread at its
    // frame's start, else the main thread's completion step) and writes the surfaces. The completion asks for
    // the next batch before it writes its own, so that the next read overlaps the upload (unless the device
    // texture must grow first). Required levels are urgent, wanted ones wait a second longer for each level
    // beyond the required. Without a stream manager (tools) each batch is read at once.

    // Surfaces (levels x faces) the texture should hold under the texture quality.
    uint32_t DesiredSurfaceCount() const;
    bool SetStreamTarget(uint32_t required, uint32_t requested);
    bool RequestMips(float levels);
    bool RequestMipsOptional(float levels);
    bool RequestAllMips();
    void StampStreamFrame();
    // Reads and uploads the next batch; false only when the device texture cannot grow.
    bool IssueStreamRequest();
    void ContinueStreaming();
    // Until no batch of the texture is pending: each is raised to the front and delivered here.
    void WaitStreamRequests();
    // The pending batch is cancelled (its completion runs, told so) until none is left.
    void CancelStreamRequests();
    // The stream manager's handle of the pending batch, 0 when none.
    uint32_t GetPendingStreamRequest() const { return mPendingRequest.load(std::memory_order_acquire); }
    // Every wanted surface now. Off the thread that draws it only asks: the next request or lock there
    // loads them (no wait for the render thread).
    bool LoadAllNow();
    // Every wanted level now, then whether the texture is on the device.
    bool MakeResident() {
        LoadAllNow();
        return mpDeviceTexture != nullptr;
    }
    bool IsStreaming() const { return mbHasRegionData.load(std::memory_order_acquire); }
    uint32_t GetStreamBatchCount() const { return mStreamBatches; }
    // The frame counter of streaming, advanced when a frame's update queue ends.
    static int32_t StreamFrame() { return sStreamFrame.load(std::memory_order_acquire); }
    static void AdvanceStreamFrame() { sStreamFrame.fetch_add(1, std::memory_order_acq_rel); }

    int32_t mVersion = 0;
    EnumPlatformType mPlatform;
    String mImportName;
    float mImportScale = 1.0f;
    float mImportSpecularPower = 0.0f;
    ToolProps mToolProps;
    int32_t mType = eTxStandard;
    int32_t mNormalMapFormat = 0;
    float mSpecularGlossExponent = 8.0f;
    float mHDRLightmapScale = 6.0f;
    float mToonGradientCutoff = -1.0f;
    int32_t mAlphaMode = eTxAlphaUnkown;
    int32_t mColorMode = eTxColorUnknown;
    Vector2 mUVOffset = Vector2(0.0f, 0.0f);
    Vector2 mUVScale = Vector2(1.0f, 1.0f);
    DCArray<RxToonGradientRegion> mToonRegions;
    Callbacks mDeletedCallbacks;

private:
    bool WriteRegions(MetaStream& stream);
    bool ReadRegions(MetaStream& stream);
    // The batch's bytes arrived (or not): they go into their surfaces. Answers whether to go on.
    bool OnStreamRequestDone(bool ok, const uint8_t* bytes);
    static void StreamRequestDone(AsyncStreamResult* result);
    // Reads the batch at once (no stream manager).
    void ReadBatchNow(uint64_t bytes);
    bool WantsMore() const;
    void HonourPendingLoad();
    void DropRegionData();

    std::vector<RegionStreamHeader> mRegions;
    std::vector<AuxiliaryData> mAuxiliary;
    Ptr<DataStream> mpRegionData;
    std::atomic<bool> mbHasRegionData{false};
    uint64_t mUploadedBytes = 0;
    uint32_t mNextRegion = 0;
    uint32_t mRequestedUpTo = 0;
    uint32_t mStreamBatches = 0;
    int32_t mStreamStamp = -1;
    std::atomic<uint32_t> mPendingRequest{0};
    // Held across a pending single-region batch that reads straight into the surface.
    RxTextureLock mStreamLock;
    bool mbStreamLocked = false;
    // Set off the thread that draws: load every wanted surface there at the next chance.
    std::atomic<bool> mbLoadAllWanted{false};
    static inline std::atomic<int32_t> sStreamFrame{0};
    float mLoadTime = 0.0f;
    bool mbLocked = false;
};

// Bytes of a chain of levels (times 6 for a cube).
uint64_t MipChainBytes(int32_t layout, int32_t format, uint32_t width, uint32_t height, uint32_t levels);
// The fixed map of surface formats to device formats (system textures, staging), and back.
GfxFormat SurfaceToGfxFormat(int32_t format);
int32_t GfxToSurfaceFormat(GfxFormat format);

template <>
struct MetaTypeName<RxTexture> {
    static constexpr auto kName = MetaName("RxTexture");
};
template <>
struct MetaTypeSetUp<RxTexture> {
    static void Describe(MetaTypeBuilder<RxTexture>& b);
};
template <>
struct MetaTypeName<EnumPlatformType> {
    static constexpr auto kName = MetaName("EnumPlatformType");
};
template <>
struct MetaTypeSetUp<EnumPlatformType> {
    static void Describe(MetaTypeBuilder<EnumPlatformType>& b);
};
template <>
struct MetaTypeName<RxToonGradientRegion> {
    static constexpr auto kName = MetaName("RxToonGradientRegion");
};
template <>
struct MetaTypeSetUp<RxToonGradientRegion> {
    static void Describe(MetaTypeBuilder<RxToonGradientRegion>& b);
};
