/*
 * Stands in for a graphics device by logging calls with their arguments and keeping enough state
 * to answer queries, without drawing any geometry. GfxRecordingConfig says which caps and formats
 * exist, and mFaults makes chosen creations, resets, presents and allocations fail. State setters
 * and draws run CheckOwner before they log, while resource creation and copies open a
 * GfxContextScope. Textures, surfaces and buffers live in memory, so clears, copies and read-backs
 * work on real bytes. CreateDevice or ResetDevice builds the back buffer through MakeBackBuffer,
 * and a lost device stays lost until a reset succeeds or it is released.
 */
#include "Host/gfx/GfxRecordingDevice.h"

#include "Host/gfx/GfxMemoryObjects.h"
#include "Host/window/Window.h"

#include <algorithm>
#include <cstring>

namespace {

// Logs a float by its bit pattern, so that it can be compared exactly among integer arguments:
// 1.0f becomes 0x3F800000. A plain conversion would cut 0.5f down to 0.
uint64_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Objects appear in the log by id, with 0 for null, so the log keeps none of them alive.
uint64_t IdOf(const GfxObject* object) { return object ? object->GetId() : 0; }

// Holds just the kind; the program's text is found in the log entry of CreateShader.
class RecordingShader final : public GfxShader {
public:
    RecordingShader(uint32_t id, GfxShaderKind kind) : GfxShader(id), mKind(kind) {}
    GfxShaderKind GetKind() const override { return mKind; }

private:
    GfxShaderKind mKind;
};

class RecordingLayout final : public GfxVertexLayout {
public:
    RecordingLayout(uint32_t id, std::vector<GfxVertexElement> elements) : GfxVertexLayout(id), mElements(std::move(elements)) {}
    const std::vector<GfxVertexElement>& GetElements() const override { return mElements; }

private:
    std::vector<GfxVertexElement> mElements;
};

// Sampling and plain surfaces only; render target, depth and vertex texture support are separate
// bits added per format.
constexpr uint32_t kAllTextureUses = eGfxSupport_Texture | eGfxSupport_PlainSurface;

} // namespace

// The default set-up offers shader model 3.0 and a broad format table. A format without an entry
// in mFormats is unsupported, so CheckFormat refuses it for every use.
GfxRecordingConfig::GfxRecordingConfig() {
    mAdapterCaps.mVertexShaderVersion = GfxVertexShaderVersion(3, 0);
    mAdapterCaps.mPixelShaderVersion = GfxPixelShaderVersion(3, 0);
    mAdapterCaps.mMaxSimultaneousTargets = 8;
    mAdapterCaps.mMaxAnisotropy = 16;
    mAdapterCaps.mbMipLinearFilter = true;
    mAdapterCaps.mbAnisotropicMinFilter = true;
    mAdapterCaps.mbBorderAddress = true;
    mAdapterCaps.mbPixelShaderGradients = true;
    mAdapterCaps.mbIndependentTargetBitDepths = true;
    mAdapterCaps.mDeclTypes = 0xFFFFFFFFu;
    // Copied once the adapter caps are complete. The two are separate values afterwards, so a
    // caller can make the device report other caps than the adapter.
    mDeviceCaps = mAdapterCaps;
    const uint32_t colour = kAllTextureUses | eGfxSupport_RenderTargetTexture | eGfxSupport_RenderTargetSurface;
    for (GfxFormat format : {eGfxFormat_A8R8G8B8, eGfxFormat_X8R8G8B8, eGfxFormat_A16B16G16R16F, eGfxFormat_A32B32G32R32F})
        mFormats[format] = colour | eGfxSupport_VertexTexture;
    for (GfxFormat format : {eGfxFormat_R5G6B5, eGfxFormat_A1R5G5B5, eGfxFormat_A4R4G4B4, eGfxFormat_A2R10G10B10,
                             eGfxFormat_A16B16G16R16, eGfxFormat_G16R16, eGfxFormat_R16F, eGfxFormat_G16R16F,
                             eGfxFormat_R32F, eGfxFormat_G32R32F})
        mFormats[format] = colour;
    for (GfxFormat format : {eGfxFormat_A8, eGfxFormat_L8, eGfxFormat_A8L8, eGfxFormat_L16, eGfxFormat_DXT1,
                             eGfxFormat_DXT3, eGfxFormat_DXT5, eGfxFormat_ATI1, eGfxFormat_ATI2})
        mFormats[format] = kAllTextureUses;
    for (GfxFormat format : {eGfxFormat_D16, eGfxFormat_D24X8, eGfxFormat_D24S8, eGfxFormat_INTZ})
        mFormats[format] = eGfxSupport_DepthTexture | eGfxSupport_DepthSurface;
    // Usable as a colour target surface but not as a texture; CheckDepthStencilMatch treats it
    // apart as well.
    mFormats[eGfxFormat_NULL] = eGfxSupport_RenderTargetSurface;
}

// Starts from the defaults and adds the remaining special formats. The vertex texture loop comes
// after the additions, so that it reaches the new entries too.
GfxRecordingConfig GfxRecordingConfig::Everything() {
    GfxRecordingConfig config;
    for (GfxFormat format : {eGfxFormat_RAWZ, eGfxFormat_DF16, eGfxFormat_DF24})
        config.mFormats[format] = eGfxSupport_DepthTexture | eGfxSupport_DepthSurface;
    config.mFormats[eGfxFormat_NVDB] = eGfxSupport_PlainSurface;
    config.mFormats[eGfxFormat_RESZ] = eGfxSupport_RenderTargetSurface;
    for (auto& entry : config.mFormats) entry.second |= eGfxSupport_VertexTexture;
    config.mbExtendedAvailable = true;
    return config;
}

// Starts from default-made caps with shader model 2.0 and a cleared table. Depth formats are
// surfaces only here, so a depth texture of D24S8 is refused while a depth surface of it is
// accepted.
GfxRecordingConfig GfxRecordingConfig::Minimal() {
    GfxRecordingConfig config;
    GfxCaps caps;
    caps.mVertexShaderVersion = GfxVertexShaderVersion(2, 0);
    caps.mPixelShaderVersion = GfxPixelShaderVersion(2, 0);
    config.mAdapterCaps = config.mDeviceCaps = caps;
    config.mFormats.clear();
    config.mFormats[eGfxFormat_A8R8G8B8] =
        kAllTextureUses | eGfxSupport_RenderTargetTexture | eGfxSupport_RenderTargetSurface;
    config.mFormats[eGfxFormat_X8R8G8B8] = config.mFormats[eGfxFormat_A8R8G8B8];
    config.mFormats[eGfxFormat_D24S8] = eGfxSupport_DepthSurface;
    config.mFormats[eGfxFormat_D16] = eGfxSupport_DepthSurface;
    for (GfxFormat format : {eGfxFormat_DXT1, eGfxFormat_DXT3, eGfxFormat_DXT5}) config.mFormats[format] = kAllTextureUses;
    config.mbNullMatchesDepth = false;
    config.mbPersistentBuffers = false;
    return config;
}

GfxRecordingDevice::GfxRecordingDevice(GfxRecordingConfig config, Window* window)
    : mConfig(std::move(config)), mpWindow(window) {
    // Four floats to a register: 256 vertex registers take 1024 floats and 224 pixel registers
    // take 896. SetShaderConstants works out its limits from these sizes.
    mConstants[eGfxShader_Vertex].assign(256 * 4, 0.0f);
    mConstants[eGfxShader_Pixel].assign(224 * 4, 0.0f);
}

GfxRecordingDevice::~GfxRecordingDevice() = default;

// Appends one call under mLogLock, which the readers below take too. Only the pointer of name is
// kept, so it must live as long as the log; the callers here pass literals.
void GfxRecordingDevice::Log(const char* name, std::initializer_list<uint64_t> args, std::string text) {
    std::lock_guard<std::mutex> lock(mLogLock);
    GfxCall& call = mCalls.emplace_back();
    call.mName = name;
    call.mArgs.assign(args.begin(), args.end());
    call.mText = std::move(text);
}

// Returns a copy, so the caller can walk it without the lock while further calls are logged.
std::vector<GfxCall> GfxRecordingDevice::GetCalls() const {
    std::lock_guard<std::mutex> lock(mLogLock);
    return mCalls;
}

// Names are compared by their characters, not their pointers. A null name counts the whole log.
size_t GfxRecordingDevice::CountCalls(const char* name) const {
    std::lock_guard<std::mutex> lock(mLogLock);
    if (!name) return mCalls.size();
    return size_t(std::count_if(mCalls.begin(), mCalls.end(), [&](const GfxCall& call) { return std::strcmp(call.mName, name) == 0; }));
}

// Returns copies in the order of the calls. Unlike in CountCalls, name must not be null here.
std::vector<GfxCall> GfxRecordingDevice::FindCalls(const char* name) const {
    std::lock_guard<std::mutex> lock(mLogLock);
    std::vector<GfxCall> found;
    for (const GfxCall& call : mCalls)
        if (std::strcmp(call.mName, name) == 0) found.push_back(call);
    return found;
}

void GfxRecordingDevice::ClearCalls() {
    std::lock_guard<std::mutex> lock(mLogLock);
    mCalls.clear();
}

// The request is logged even when refused, and a refusal leaves the earlier mode in place. Present
// logs the mode in force.
bool GfxRecordingDevice::UseExtended(bool extended) {
    Log("UseExtended", {extended});
    if (extended && !mConfig.mbExtendedAvailable) return false;
    mbExtended = extended;
    return true;
}

GfxResult GfxRecordingDevice::GetAdapterCaps(GfxCaps& caps) const {
    caps = mConfig.mAdapterCaps;
    return eGfxResult_Ok;
}

GfxResult GfxRecordingDevice::GetDisplayFormat(GfxFormat& format) const {
    if (mFaults.mbFailDisplayFormat) return eGfxResult_NotAvailable;
    format = mConfig.mDisplayFormat;
    return eGfxResult_Ok;
}

// Turns the question into one support bit and looks it up in the format's entry. Later tests
// replace earlier ones, so a vertex texture query wins over a render target usage. By default A8
// as a render target texture fails, since its entry has the texture and plain surface bits alone.
bool GfxRecordingDevice::CheckFormat(uint32_t usage, GfxResourceType type, GfxFormat format) const {
    const auto found = mConfig.mFormats.find(format);
    if (found == mConfig.mFormats.end()) return false;
    const bool texture = type == eGfxResourceType_Texture;
    uint32_t needed = texture ? eGfxSupport_Texture : eGfxSupport_PlainSurface;
    if (usage & eGfxUsage_DepthStencil) needed = texture ? eGfxSupport_DepthTexture : eGfxSupport_DepthSurface;
    if (usage & eGfxUsage_RenderTarget) needed = texture ? eGfxSupport_RenderTargetTexture : eGfxSupport_RenderTargetSurface;
    if (usage & eGfxUsage_QueryVertexTexture) needed = eGfxSupport_VertexTexture;
    return (found->second & needed) == needed;
}

bool GfxRecordingDevice::CheckDepthStencilMatch(GfxFormat target, GfxFormat depth) const {
    // The format without storage pairs with D16 or D24X8 when the configuration allows it, and
    // with no other depth format: D24S8 gives false.
    if (target == eGfxFormat_NULL) return mConfig.mbNullMatchesDepth && (depth == eGfxFormat_D16 || depth == eGfxFormat_D24X8);
    return CheckFormat(eGfxUsage_RenderTarget, eGfxResourceType_Surface, target) &&
           CheckFormat(eGfxUsage_DepthStencil, eGfxResourceType_Surface, depth);
}

// Brings the device to its starting state after a creation or reset. New surfaces get new ids,
// targets 1 and up are unbound, and viewport and scissor cover the whole back buffer. Render and
// sampler states go to zero, not to any API's defaults. A surface from before a reset that a
// caller still holds is no longer the bound one.
void GfxRecordingDevice::MakeBackBuffer() {
    GfxSurfaceDesc desc;
    desc.mFormat = mParams.mFormat;
    desc.mUsage = eGfxUsage_RenderTarget;
    desc.mWidth = mParams.mWidth;
    desc.mHeight = mParams.mHeight;
    mpBackBuffer = std::make_shared<GfxMemorySurface>(NextId(), desc);
    mpAutoDepth.reset();
    // The description is reused, so the depth surface has the back buffer's size. Without the
    // automatic surface mpAutoDepth stays null, and so no depth surface is bound below.
    if (mParams.mbAutoDepthStencil) {
        desc.mFormat = mParams.mDepthStencilFormat;
        desc.mUsage = eGfxUsage_DepthStencil;
        mpAutoDepth = std::make_shared<GfxMemorySurface>(NextId(), desc);
    }
    for (auto& target : mTargets) target.reset();
    mTargets[0] = mpBackBuffer;
    mpDepth = mpAutoDepth;
    mViewport = GfxViewport{0, 0, mParams.mWidth, mParams.mHeight, 0.0f, 1.0f};
    mScissor = GfxRect{0, 0, int32_t(mParams.mWidth), int32_t(mParams.mHeight)};
    std::fill(std::begin(mRenderStates), std::end(mRenderStates), 0u);
    for (auto& sampler : mSamplerStates) std::fill(std::begin(sampler), std::end(sampler), 0u);
}

GfxResult GfxRecordingDevice::CreateDevice(const GfxPresentParams& params, uint32_t createFlags) {
    CheckOwner();
    // Counts attempts, including those refused below, so mFailCreateAt names an attempt and not a
    // successful creation.
    ++mCreateCalls;
    Log("CreateDevice", {params.mWidth, params.mHeight, params.mFormat, params.mbWindowed, createFlags});
    if (mbHasDevice) return eGfxResult_InvalidCall;
    if (mFaults.mbFailEveryCreate || mFaults.mFailCreateAt == mCreateCalls) return mFaults.mCreateFailure;
    mParams = params;
    mbHasDevice = true;
    mbLost = false;
    MakeBackBuffer();
    return eGfxResult_Ok;
}

GfxResult GfxRecordingDevice::ResetDevice(const GfxPresentParams& params) {
    CheckOwner();
    Log("ResetDevice", {params.mWidth, params.mHeight, params.mFormat, params.mbWindowed});
    if (!mbHasDevice) return eGfxResult_InvalidCall;
    // Each failure uses up one count: with mFailResets at 2 the next two resets fail and the third
    // goes through. The old parameters and surfaces stay until then.
    if (mFaults.mFailResets > 0) {
        --mFaults.mFailResets;
        // A failed reset leaves the device lost, however it was before.
        mbLost = true;
        // With no probes left, TestCooperativeLevel reports at once that the device can be reset.
        mLostProbesLeft = 0;
        return eGfxResult_DeviceLost;
    }
    mParams = params;
    mbLost = false;
    MakeBackBuffer();
    return eGfxResult_Ok;
}

GfxResult GfxRecordingDevice::Present() {
    CheckOwner();
    Log("Present", {mbExtended});
    if (!mbHasDevice) return eGfxResult_InvalidCall;
    if (mbLost) return eGfxResult_DeviceLost;
    // Only presents on a living device are counted, so calls made while it is lost do not bring
    // mLoseAtPresent nearer.
    ++mPresents;
    // Equality makes the loss happen once: the count has moved on by the next successful present.
    // Zero turns the fault off.
    if (mFaults.mLoseAtPresent != 0 && mPresents == mFaults.mLoseAtPresent) {
        mbLost = true;
        mLostProbesLeft = mFaults.mLostProbes;
        return eGfxResult_DeviceLost;
    }
    if (mpWindow && mpWindow->Exists()) {
        // The window shows the frame as far as it can: its colour at the centre.
        auto* surface = static_cast<GfxMemorySurface*>(mpBackBuffer.get());
        // The cast needs no check, because mpBackBuffer is made by MakeBackBuffer alone and exists
        // whenever mbHasDevice is set.
        GfxMemoryLevel& level = surface->GetLevel();
        float rgb[3] = {0.0f, 0.0f, 0.0f};
        if (level.mWidth > 0 && level.mHeight > 0 && level.mBytes.size() >= size_t(level.mPitch) * level.mHeight) {
            // Takes the middle pixel at four bytes each, stored blue, green, red. For 640 by 480
            // with a pitch of 2560 that is byte 240 * 2560 + 320 * 4 = 615680.
            const uint8_t* p = level.mBytes.data() + size_t(level.mHeight / 2) * level.mPitch + size_t(level.mWidth / 2) * 4;
            rgb[0] = float(p[2]) / 255.0f;
            rgb[1] = float(p[1]) / 255.0f;
            rgb[2] = float(p[0]) / 255.0f;
        }
        mpWindow->PresentClear(rgb[0], rgb[1], rgb[2]);
    }
    return eGfxResult_Ok;
}

// A lost device first answers DeviceLost for mLostProbesLeft calls, then DeviceNotReset until
// ResetDevice succeeds. With 2 probes, the third call is the first to say that a reset may be
// tried.
GfxResult GfxRecordingDevice::TestCooperativeLevel() {
    CheckOwner();
    Log("TestCooperativeLevel", {});
    if (!mbLost) return eGfxResult_Ok;
    if (mLostProbesLeft > 0) {
        --mLostProbesLeft;
        return eGfxResult_DeviceLost;
    }
    return eGfxResult_DeviceNotReset;
}

// Drops the device's own references; surfaces still held by callers live on. The lost flag is
// cleared too, so CreateDevice can follow directly.
void GfxRecordingDevice::ReleaseDevice() {
    CheckOwner();
    Log("ReleaseDevice", {});
    mbHasDevice = false;
    mbLost = false;
    mpBackBuffer.reset();
    mpAutoDepth.reset();
    mpDepth.reset();
    for (auto& target : mTargets) target.reset();
}

// Needs a created device, unlike GetAdapterCaps, and leaves caps untouched on failure.
GfxResult GfxRecordingDevice::GetDeviceCaps(GfxCaps& caps) const {
    if (!mbHasDevice) return eGfxResult_InvalidCall;
    caps = mConfig.mDeviceCaps;
    return eGfxResult_Ok;
}

void GfxRecordingDevice::EvictManagedResources() {
    CheckOwner();
    Log("EvictManagedResources", {});
}

// Uses up one planned failure per call. Callers ask after checking their arguments, so an invalid
// request does not consume a failure meant for a valid one.
bool GfxRecordingDevice::FailAllocation(GfxResult* result) {
    if (mFaults.mFailAllocations == 0) return false;
    --mFaults.mFailAllocations;
    if (result) *result = eGfxResult_OutOfVideoMemory;
    return true;
}

std::shared_ptr<GfxTexture> GfxRecordingDevice::CreateTexture(const GfxTextureDesc& desc, GfxResult* result) {
    // System and scratch resources pass no device to the context scope and are exempt from planned
    // allocation failures.
    const bool memoryPool = desc.mPool == eGfxPool_System || desc.mPool == eGfxPool_Scratch;
    const GfxContextScope context(memoryPool ? nullptr : this);
    Log("CreateTexture", {desc.mWidth, desc.mHeight, desc.mLevels, desc.mUsage, desc.mFormat, desc.mPool, desc.mKind});
    if (result) *result = eGfxResult_Ok;
    const GfxFormatInfo info = GfxGetFormatInfo(desc.mFormat);
    // Scratch textures need a known format but no device support. For the other pools only the
    // target and depth bits of the usage reach CheckFormat, so further flags do not affect the
    // answer.
    if (desc.mWidth == 0 || desc.mHeight == 0 || !info.mbKnown || desc.mKind > eGfxTexture_Cube ||
        (desc.mPool != eGfxPool_Scratch && !CheckFormat(desc.mUsage & (eGfxUsage_RenderTarget | eGfxUsage_DepthStencil),
                                                        eGfxResourceType_Texture, desc.mFormat))) {
        if (result) *result = eGfxResult_InvalidCall;
        return nullptr;
    }
    if (!memoryPool && FailAllocation(result)) return nullptr;
    // The texture draws further ids from this device through the callback, which holds a bare
    // this: it must not be called after the device is gone.
    return std::make_shared<GfxMemoryTexture>(NextId(), desc, [this] { return NextId(); });
}

std::shared_ptr<GfxSurface> GfxRecordingDevice::CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format,
                                                                   GfxResult* result) {
    const GfxContextScope context(this);
    Log("CreateRenderTarget", {width, height, format});
    // Set to success first; the failure paths below overwrite it, so result is meaningful whether
    // or not an object is returned.
    if (result) *result = eGfxResult_Ok;
    if (width == 0 || height == 0 || !CheckFormat(eGfxUsage_RenderTarget, eGfxResourceType_Surface, format)) {
        if (result) *result = eGfxResult_InvalidCall;
        return nullptr;
    }
    if (FailAllocation(result)) return nullptr;
    GfxSurfaceDesc desc;
    desc.mFormat = format;
    desc.mUsage = eGfxUsage_RenderTarget;
    desc.mWidth = width;
    desc.mHeight = height;
    return std::make_shared<GfxMemorySurface>(NextId(), desc);
}

std::shared_ptr<GfxBuffer> GfxRecordingDevice::CreateBuffer(const GfxBufferDesc& desc, GfxResult* result) {
    const bool memoryPool = desc.mPool == eGfxPool_System || desc.mPool == eGfxPool_Scratch;
    const GfxContextScope context(memoryPool ? nullptr : this);
    Log("CreateBuffer", {desc.mKind, desc.mBytes, desc.mUsage, desc.mPool});
    if (result) *result = eGfxResult_Ok;
    if (desc.mBytes == 0) {
        if (result) *result = eGfxResult_InvalidCall;
        return nullptr;
    }
    if (!memoryPool && FailAllocation(result)) return nullptr;
    // Persistent storage needs the usage flag, a configuration that offers it and a pool other
    // than system, scratch or managed. Otherwise the buffer is still created, only without it.
    const bool persistent = !memoryPool && desc.mPool != eGfxPool_Managed && (desc.mUsage & eGfxUsage_Persistent) &&
                            mConfig.mbPersistentBuffers;
    return std::make_shared<GfxMemoryBuffer>(NextId(), desc, persistent);
}

// Nothing is compiled: any text but an empty one gives a shader. The text is logged before that
// test, so refused programs can be found as well.
std::shared_ptr<GfxShader> GfxRecordingDevice::CreateShader(GfxShaderKind kind, const std::string& text, std::string* error) {
    const GfxContextScope context(this);
    Log("CreateShader", {kind}, text);
    if (text.empty()) {
        if (error) *error = "empty program text";
        return nullptr;
    }
    return std::make_shared<RecordingShader>(NextId(), kind);
}

std::shared_ptr<GfxVertexLayout> GfxRecordingDevice::CreateVertexLayout(const std::vector<GfxVertexElement>& elements) {
    const GfxContextScope context(this);
    Log("CreateVertexLayout", {elements.size()});
    return std::make_shared<RecordingLayout>(NextId(), elements);
}

GfxResult GfxRecordingDevice::UpdateTexture(GfxTexture* source, GfxTexture* destination) {
    const GfxContextScope context(this);
    Log("UpdateTexture", {IdOf(source), IdOf(destination)});
    // The cast gives null for a null pointer as well as for a foreign type, so both end as an
    // invalid call.
    auto* from = dynamic_cast<GfxMemoryTexture*>(source);
    auto* to = dynamic_cast<GfxMemoryTexture*>(destination);
    if (!from || !to || from->GetLevelCount() != to->GetLevelCount() || from->GetDesc().mFormat != to->GetDesc().mFormat ||
        from->GetFaceCount() != to->GetFaceCount())
        return eGfxResult_InvalidCall;
    // Replaces the bytes of every level of every face, whatever changed in the source.
    for (uint32_t face = 0; face < from->GetFaceCount(); ++face)
        for (uint32_t level = 0; level < from->GetLevelCount(); ++level)
            to->GetLevel(level, face).mBytes = from->GetLevel(level, face).mBytes;
    return eGfxResult_Ok;
}

GfxResult GfxRecordingDevice::GetRenderTargetData(GfxSurface* target, GfxSurface* destination) {
    const GfxContextScope context(this);
    Log("GetRenderTargetData", {IdOf(target), IdOf(destination)});
    auto* from = dynamic_cast<GfxMemorySurface*>(target);
    auto* to = dynamic_cast<GfxMemorySurface*>(destination);
    if (!from || !to) return eGfxResult_InvalidCall;
    const GfxSurfaceDesc a = from->GetDesc(), b = to->GetDesc();
    // The destination must be in the system pool and match in size and format, since the bytes are
    // copied as they are, without scaling or conversion.
    if (a.mWidth != b.mWidth || a.mHeight != b.mHeight || a.mFormat != b.mFormat || b.mPool != eGfxPool_System)
        return eGfxResult_InvalidCall;
    to->GetLevel().mBytes = from->GetLevel().mBytes;
    return eGfxResult_Ok;
}

void GfxRecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
    CheckOwner();
    Log("SetRenderState", {state, value});
    // States out of range are logged but not stored, and GetRenderState answers 0 for them.
    if (state < kGfxRenderStateCount) mRenderStates[state] = value;
}

uint32_t GfxRecordingDevice::GetRenderState(uint32_t state) const { return state < kGfxRenderStateCount ? mRenderStates[state] : 0; }

void GfxRecordingDevice::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
    CheckOwner();
    Log("SetSamplerState", {sampler, state, value});
    // GfxSamplerSlot turns the sampler number into an index of mSamplerStates; a sampler it
    // rejects is logged and otherwise ignored.
    uint32_t slot = 0;
    if (GfxSamplerSlot(sampler, slot) && state < kGfxSamplerStateCount) mSamplerStates[slot][state] = value;
}

uint32_t GfxRecordingDevice::GetSamplerState(uint32_t sampler, uint32_t state) const {
    uint32_t slot = 0;
    return GfxSamplerSlot(sampler, slot) && state < kGfxSamplerStateCount ? mSamplerStates[slot][state] : 0;
}

// Recorded by id only: the texture is neither kept alive nor available to a query here.
void GfxRecordingDevice::SetTexture(uint32_t sampler, GfxTexture* texture) {
    CheckOwner();
    Log("SetTexture", {sampler, IdOf(texture)});
}

GfxResult GfxRecordingDevice::SetRenderTarget(uint32_t index, const std::shared_ptr<GfxSurface>& surface) {
    CheckOwner();
    Log("SetRenderTarget", {index, IdOf(surface.get())});
    // Target 0 must always have a surface, while null unbinds targets 1 to 3. A refused call
    // leaves the bindings as they were.
    if (index >= 4 || (index == 0 && !surface)) return eGfxResult_InvalidCall;
    mTargets[index] = surface;
    if (index == 0 && surface) {
        // Binding target 0 sets the viewport to the whole target.
        const GfxSurfaceDesc desc = surface->GetDesc();
        mViewport = GfxViewport{0, 0, desc.mWidth, desc.mHeight, 0.0f, 1.0f};
    }
    return eGfxResult_Ok;
}

std::shared_ptr<GfxSurface> GfxRecordingDevice::GetRenderTarget(uint32_t index) const {
    return index < 4 ? mTargets[index] : nullptr;
}

void GfxRecordingDevice::SetDepthStencilSurface(const std::shared_ptr<GfxSurface>& surface) {
    CheckOwner();
    Log("SetDepthStencilSurface", {IdOf(surface.get())});
    mpDepth = surface;
}

std::shared_ptr<GfxSurface> GfxRecordingDevice::GetDepthStencilSurface() const { return mpDepth; }

void GfxRecordingDevice::SetViewport(const GfxViewport& viewport) {
    CheckOwner();
    Log("SetViewport", {viewport.mX, viewport.mY, viewport.mWidth, viewport.mHeight, Bits(viewport.mMinZ), Bits(viewport.mMaxZ)});
    mViewport = viewport;
}

void GfxRecordingDevice::SetScissorRect(const GfxRect& rect) {
    CheckOwner();
    // Signed edges are widened to 64 bits first, so -1 is logged as all ones and a cast back to
    // int64_t restores it.
    Log("SetScissorRect", {uint64_t(int64_t(rect.mLeft)), uint64_t(int64_t(rect.mTop)), uint64_t(int64_t(rect.mRight)),
                           uint64_t(int64_t(rect.mBottom))});
    mScissor = rect;
}

void GfxRecordingDevice::SetStreamSource(uint32_t stream, GfxBuffer* buffer, uint32_t offset, uint32_t stride) {
    CheckOwner();
    Log("SetStreamSource", {stream, IdOf(buffer), offset, stride});
}

void GfxRecordingDevice::SetStreamFrequency(uint32_t stream, uint32_t frequency) {
    CheckOwner();
    Log("SetStreamFrequency", {stream, frequency});
}

void GfxRecordingDevice::SetIndices(GfxBuffer* buffer) {
    CheckOwner();
    Log("SetIndices", {IdOf(buffer)});
}

void GfxRecordingDevice::SetVertexLayout(GfxVertexLayout* layout) {
    CheckOwner();
    Log("SetVertexLayout", {IdOf(layout)});
}

void GfxRecordingDevice::SetShader(GfxShaderKind kind, GfxShader* shader) {
    CheckOwner();
    Log("SetShader", {kind, IdOf(shader)});
}

void GfxRecordingDevice::SetShaderConstants(GfxShaderKind kind, uint32_t start, const float* values, uint32_t count) {
    CheckOwner();
    Log("SetShaderConstants", {kind, start, count});
    std::vector<float>& constants = mConstants[kind == eGfxShader_Pixel ? 1 : 0];
    // The start is tested before the subtraction, which would otherwise wrap. Writes past the end
    // are cut: 10 vertex registers from 250 store 6, that is 24 floats from index 1000, while the
    // log keeps the 10 asked for.
    const size_t registers = constants.size() / 4;
    if (!values || start >= registers) return;
    count = uint32_t(std::min<size_t>(count, registers - start));
    std::copy(values, values + size_t(count) * 4, constants.begin() + ptrdiff_t(start) * 4);
}

void GfxRecordingDevice::Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) {
    CheckOwner();
    Log("Clear", {flags, color, Bits(depth), stencil});
    // The area cleared is the viewport, cut by the scissor when that test is on: a viewport from 0
    // to 640 and a scissor from 600 to 700 clear columns 600 to 639.
    GfxRect rect{int32_t(mViewport.mX), int32_t(mViewport.mY), int32_t(mViewport.mX + mViewport.mWidth),
                 int32_t(mViewport.mY + mViewport.mHeight)};
    if (mRenderStates[eGfxRS_ScissorTestEnable]) {
        rect.mLeft = std::max(rect.mLeft, mScissor.mLeft);
        rect.mTop = std::max(rect.mTop, mScissor.mTop);
        rect.mRight = std::min(rect.mRight, mScissor.mRight);
        rect.mBottom = std::min(rect.mBottom, mScissor.mBottom);
    }
    // Every bound target is filled with the same colour; empty slots fail the cast and are
    // skipped.
    if (flags & eGfxClear_Target)
        for (auto& target : mTargets)
            if (auto* surface = dynamic_cast<GfxMemorySurface*>(target.get()))
                GfxFillLevel(surface->GetLevel(), rect, eGfxClear_Target, color, depth, stencil);
    // The flags are masked, so that the depth surface is never asked for a colour fill.
    if ((flags & (eGfxClear_Depth | eGfxClear_Stencil)) && mpDepth)
        if (auto* surface = dynamic_cast<GfxMemorySurface*>(mpDepth.get()))
            GfxFillLevel(surface->GetLevel(), rect, flags & (eGfxClear_Depth | eGfxClear_Stencil), color, depth, stencil);
}

GfxResult GfxRecordingDevice::BeginScene() {
    CheckOwner();
    Log("BeginScene", {});
    // Scenes do not nest: a second begin fails and leaves the first open, and EndScene fails
    // without one.
    if (mbInScene) return eGfxResult_InvalidCall;
    mbInScene = true;
    return eGfxResult_Ok;
}

GfxResult GfxRecordingDevice::EndScene() {
    CheckOwner();
    Log("EndScene", {});
    if (!mbInScene) return eGfxResult_InvalidCall;
    mbInScene = false;
    return eGfxResult_Ok;
}

// Draws change no pixels and check neither bindings nor counts; only the primitive type decides
// the result, after the call is logged.
GfxResult GfxRecordingDevice::DrawPrimitive(uint32_t primitive, uint32_t startVertex, uint32_t primitiveCount) {
    CheckOwner();
    Log("DrawPrimitive", {primitive, startVertex, primitiveCount});
    return primitive >= eGfxPrimitive_PointList && primitive <= eGfxPrimitive_TriangleFan ? eGfxResult_Ok : eGfxResult_InvalidCall;
}

GfxResult GfxRecordingDevice::DrawIndexedPrimitive(uint32_t primitive, int32_t baseVertex, uint32_t minIndex,
                                                   uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) {
    CheckOwner();
    // The base vertex may be negative, so it is widened with its sign: -4 is logged as
    // 0xFFFFFFFFFFFFFFFC.
    Log("DrawIndexedPrimitive", {primitive, uint64_t(int64_t(baseVertex)), minIndex, vertexCount, startIndex, primitiveCount});
    return primitive >= eGfxPrimitive_PointList && primitive <= eGfxPrimitive_TriangleFan ? eGfxResult_Ok : eGfxResult_InvalidCall;
}

void GfxRecordingDevice::BeginEvent(uint32_t color, const char* name) {
    CheckOwner();
    // A null name is logged as empty text, since a std::string cannot be made from null.
    Log("BeginEvent", {color}, name ? name : "");
}

void GfxRecordingDevice::EndEvent() {
    CheckOwner();
    Log("EndEvent", {});
}

// Reads the device's own back buffer, whichever target is bound, and leaves no entry in the log.
// False before a device is created and after it is released.
bool GfxRecordingDevice::ReadBackBuffer(GfxImage& image) {
    auto* surface = dynamic_cast<GfxMemorySurface*>(mpBackBuffer.get());
    if (!surface) return false;
    return GfxReadLevel(surface->GetLevel(), image);
}
