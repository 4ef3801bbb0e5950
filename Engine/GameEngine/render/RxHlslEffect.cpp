/*
 * Turns a stored effect entry into device programs and issues draws with them, skipping device
 * calls whose values are already bound. CopyFromEntry fills the pass tables first, CreatePrograms
 * then compiles the stored texts into those passes, and BeginPass picks the pass that Draw and the
 * setters work on; without a current pass they return at once. Draw binds parameters, then render
 * state, then vertex input, and last sends the ranges. The caches of bound parameters, samplers
 * and vertex input are shared by all effects, so whatever changes the device here must also update
 * or forget the matching cache. ClearCurrentPass empties the samplers between passes, while
 * EndEffect also drops programs, streams and indices.
 */
#include "GameEngine/render/RxHlslEffect.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "Host/gfx/GfxDevice.h"

namespace {

constexpr const char* kEffectChannel = "Render";

// Effect ids for sort keys: effects made later sort after earlier ones. Effect binaries load on the "Load"
// pool's workers, several at once.
std::atomic<uint32_t> gNextEffectId{1};

// The vertex array (by binding id: an address may come back for another array) and stream flags bound
// last; any effect's EndEffect forgets them.
uint64_t gBoundArrayId = 0;
uint32_t gBoundStreamFlags = 0;
// While this is false the remembered id, flags and base vertex count for nothing, so none of them
// needs a reserved "unbound" value.
bool gbInputBound = false;
// Part of the key because the stream offsets are computed from it: the same array with another
// base vertex needs its streams set again.
int32_t gBoundBaseVertex = 0;

// Asked for on each use and not kept; callers here test the result for null.
GfxDevice* EffectGfx() { return RenderDevice::GetGfxDevice(); }

// The cached binding state of one draw context: the last (pointer, word) per parameter type.
struct BindingSlot {
    // Compared as an address and not read through, so a stale pointer does no harm by itself.
    const void* mpSource = nullptr;
    // Tells apart bindings with the same pointer: the offset for a buffer, the float count for
    // plain data, 0 for textures and targets.
    uint32_t mWord = 0;
};
BindingSlot gBindingCache[eEffectParameter_Count];
// Starts at a value that a low reset counter differs from, so the first sync with a counter of 0
// clears both caches.
uint32_t gBindingCacheResets = ~0u;

constexpr int32_t kBindingSamplers = RxHlslEffect_D3D::kBindingSamplers;
// Marks a sampler whose address and filter states are unknown; BindNewTextureSampler then sends
// every field it handles.
constexpr uint32_t kNoSamplerWord = ~0u;
using SamplerSlot = RxHlslEffect_D3D::SamplerCacheEntry;
// A reference and not a copy: clearing a slot here clears the entry in the class's static array.
SamplerSlot (&gSamplerCache)[kBindingSamplers] = RxHlslEffect_D3D::sSamplerCache;
// The minification filter each sampler index was given; valid while its cache entry holds a word.
uint32_t gSamplerMinFilter[kBindingSamplers] = {};

// Anisotropic minification for the kinds marked for it, on textures with mip levels: it picks among levels
// along the footprint, so a single-level texture gains nothing, and text drawn at one texel per pixel (the
// fonts have one level) keeps its full-strength ink on drivers whose anisotropic path smears it (llvmpipe).
uint32_t MinFilterFor(int32_t type, const RxTexture& texture) {
    // If one of the three conditions fails the answer is linear. Point filtering is not decided
    // here; the caller picks it for unfiltered states.
    const bool anisotropic = RenderDevice::HasCapability(9) && ParameterTypes::Get(type).anisotropic == 1 &&
                             texture.mNumMipLevels > 1;
    return anisotropic ? eGfxFilter_Anisotropic : eGfxFilter_Linear;
}

// Runs at the start of BindParameters and costs one comparison while the state's reset counter
// stays the same. It touches no device state; clearing the slots makes later binds go through.
void SyncBindingCache(const RenderExecutionState& state) {
    if (state.mBindingCacheResets == gBindingCacheResets) return;
    for (BindingSlot& slot : gBindingCache) slot = BindingSlot();
    // A new pass or frame: what the samplers hold is bound again rather than trusted (textures may have
    // been made again since).
    for (SamplerSlot& slot : gSamplerCache) slot = SamplerSlot();
    gBindingCacheResets = state.mBindingCacheResets;
}

// Records the new pair while comparing, so a caller that gets true must do the bind, as the next
// call with that pair answers false. A buffer at offset 16 and then at offset 32 gives true twice;
// offset 32 again gives false. The address is compared, not the contents.
bool CacheChanged(int32_t type, const void* source, uint32_t word) {
    BindingSlot& slot = gBindingCache[type];
    if (slot.mpSource == source && slot.mWord == word) return false;
    slot.mpSource = source;
    slot.mWord = word;
    return true;
}

} // namespace

// A stored program is a four-byte version word followed by shader text. On success text holds the
// source without the word; on failure error says why and text is left alone.
bool ReadProgramText(const uint8_t* bytes, int32_t size, bool vertexStage, uint32_t deviceVersion, std::string& text,
                     std::string& error) {
    // Guards the four-byte read below. A size of exactly 4 passes and gives an empty text.
    if (!bytes || size < 4) {
        error = "the program is shorter than its version word";
        return false;
    }
    uint32_t version = 0;
    // Copied bytewise because the program may start at an address that is not aligned for a 32-bit
    // read.
    std::memcpy(&version, bytes, 4);
    // The upper half of a version word names the stage and the lower half the version, as in
    // 0xFFFE0300 for vertex shader 3.0.
    const uint32_t stage = vertexStage ? 0xFFFE0000u : 0xFFFF0000u;
    if ((version & 0xFFFF0000u) != stage) {
        error = String::Format("the version word 0x%08X is not a %s program's", version, vertexStage ? "vertex" : "pixel").c_str();
        return false;
    }
    // The major version sits in the higher byte, so a plain integer comparison orders versions:
    // 0x0300 on a device with 0x0200 is refused as 3.0 above 2.0. A device word of the wrong
    // stage, such as 0, is refused as well.
    if ((version & 0xFFFFu) > (deviceVersion & 0xFFFFu) || (deviceVersion & 0xFFFF0000u) != stage) {
        error = String::Format("version %u.%u is above the device's %u.%u", (version >> 8) & 0xFF, version & 0xFF,
                               (deviceVersion >> 8) & 0xFF, deviceVersion & 0xFF).c_str();
        return false;
    }
    // Assigned with an explicit length, so a zero byte inside the text does not cut it short; the
    // loop below strips trailing ones only.
    text.assign(reinterpret_cast<const char*>(bytes) + 4, size_t(size - 4));
    // Text stored with its terminator compiles the same without it.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return true;
}

// Relaxed ordering is enough for the id: the atomic add alone makes it unique among effects made
// at once on several workers, and no other data is published through it.
RxHlslEffect_D3D::RxHlslEffect_D3D(int32_t effectType, uint32_t features, uint32_t variance,
                                   const RxEffectParameterTypeSet& needed)
    : RxEffect(gNextEffectId.fetch_add(1, std::memory_order_relaxed)), mEffectType(effectType), mFeatures(features), mVariance(variance),
      mNeededParameters(needed) {
    // These defaults hold until CopyFromEntry, which sets both arrays to zero before it writes the
    // entry's own states.
    std::fill(std::begin(mSamplerStates), std::end(mSamplerStates), RxSamplerStateBlock().mData);
    std::fill(std::begin(mSamplerMasks), std::end(mSamplerMasks), RxSamplerStateBlock().mData);
}

RxHlslEffect_D3D::~RxHlslEffect_D3D() { ReleasePrograms(); }

// Copies pass tables and sampler states without touching the device. Passes are appended, so
// mPasses must be empty on entry: CreatePrograms matches pass i here with pass i of the entry.
// False means the pass storage could not be allocated; bad parameter entries are reported and
// skipped instead.
bool RxHlslEffect_D3D::CopyFromEntry(const RxEffectBinaryDataCg& entry) {
    try {
        // A negative count is raised to 0 first; cast to size_t it would become huge and throw
        // length_error, which the handler below does not catch.
        mPasses.reserve(size_t(std::max(entry.mPasses.GetSize(), 0)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t i = 0; i < entry.mPasses.GetSize(); ++i) {
        const RxEffectBinaryDataCg::Pass& stored = entry.mPasses[i];
        Pass& pass = mPasses.emplace_back();
        pass.mStreamFlags = stored.mVertexDecl.mStreamFlags;
        pass.mStateBlock = stored.mStateBlock;
        pass.mStateMask = stored.mStateMask;
        pass.mNeededParameters = stored.mNeededParameters;
        // Turns a list of locations into a table indexed by parameter type, so the setters find a
        // register range without searching. If a parameter is listed twice, the later location
        // wins.
        auto copy = [&](const DCArray<RxEffectBinaryDataCg::ParameterLocation>& locations, RegisterRange* registers,
                        bool vertexStage) {
            for (int32_t k = 0; k < locations.GetSize(); ++k) {
                const RxEffectBinaryDataCg::ParameterLocation& location = locations[k];
                // The parameter number becomes an array index below, so it has to be checked
                // before the write.
                if (!IsValidParameterLocation(location, vertexStage)) {
                    ConsoleMessage(0, kEffectChannel, "An effect pass names parameter %d at %s register %d (%d) outside its tables; it is skipped",
                                   int(location.mParameter), vertexStage ? "vertex" : "pixel", int(location.mLocation),
                                   int(location.mSize));
                    continue;
                }
                registers[location.mParameter] = {location.mLocation, location.mSize};
            }
        };
        // A stage without a program takes no register ranges, even if the entry lists some for it.
        if (stored.mVertexProgram.Size() > 0) copy(stored.mVertexParameters, pass.mVertexRegisters, true);
        if (stored.mFragmentProgram.Size() > 0) copy(stored.mFragmentParameters, pass.mPixelRegisters, false);
    }
    std::fill(std::begin(mSamplerStates), std::end(mSamplerStates), 0u);
    std::fill(std::begin(mSamplerMasks), std::end(mSamplerMasks), 0u);
    for (int32_t i = 0; i < entry.mSamplerState.GetSize(); ++i) {
        const RxEffectBinaryDataCg::SamplerState& state = entry.mSamplerState[i];
        // Sampler states are kept for texture types alone, and these follow the buffer types in
        // the numbering. Subtracting kEffectBufferTypeCount puts the first texture type at index
        // 0; a smaller parameter would give a negative index.
        if (state.mParameter < kEffectBufferTypeCount || state.mParameter >= eEffectParameter_Count) {
            ConsoleMessage(0, kEffectChannel, "An effect sampler state names parameter %d, which is no texture; it is skipped",
                           int(state.mParameter));
            continue;
        }
        mSamplerStates[state.mParameter - kEffectBufferTypeCount] = state.mStateBlock.mData;
        mSamplerMasks[state.mParameter - kEffectBufferTypeCount] = state.mStateMask.mData;
    }
    return true;
}

// Compiles the programs of the passes that CopyFromEntry made. It is all or nothing: one failing
// program empties mPasses and gives false, so no half-built effect can be drawn. A stage with no
// stored program is not a failure and keeps a null shader.
bool RxHlslEffect_D3D::CreatePrograms(const RxEffectBinaryDataCg& entry) {
    GfxDevice* gfx = EffectGfx();
    if (!gfx || !gfx->HasDevice()) {
        ConsoleMessage(0, kEffectChannel, "Effect programs cannot be made without a render device");
        return false;
    }
    GfxCaps caps;
    gfx->GetDeviceCaps(caps);
    // The context is taken only if this thread of calls does not hold it yet, and given back under
    // the same condition, so a caller that came in with it still has it afterwards.
    const bool held = RenderDevice::HoldsContext();
    if (!held) RenderDevice::AcquireContext();
    bool failed = false;
    // Bounded by both lists, since the loop indexes the entry's passes and mPasses with the same
    // i.
    const int32_t count = std::min(entry.mPasses.GetSize(), int32_t(mPasses.size()));
    for (int32_t i = 0; i < count; ++i) {
        const RxEffectBinaryDataCg::Pass& stored = entry.mPasses[i];
        auto make = [&](const BinaryBuffer& program, bool vertexStage, std::shared_ptr<GfxShader>& out) {
            if (program.Size() <= 0) return;
            std::string text;
            std::string error;
            const uint32_t deviceVersion = vertexStage ? caps.mVertexShaderVersion : caps.mPixelShaderVersion;
            // Reading and compiling write to the same error string, so the message below covers
            // both; when reading fails no shader is created and out stays null.
            if (ReadProgramText(program.Data(), program.Size(), vertexStage, deviceVersion, text, error))
                out = gfx->CreateShader(vertexStage ? eGfxShader_Vertex : eGfxShader_Pixel, text, &error);
            if (!out) {
                ConsoleMessage(0, kEffectChannel, "The %s program of pass %d of effect type %d does not compile: %s",
                               vertexStage ? "vertex" : "pixel", int(i), int(mEffectType), error.c_str());
                // The loop goes on after a failure, so one load reports each program that does not
                // compile.
                failed = true;
            }
        };
        make(stored.mVertexProgram, true, mPasses[size_t(i)].mpVertexShader);
        make(stored.mFragmentProgram, false, mPasses[size_t(i)].mpPixelShader);
    }
    // Done before the context is released, so the shaders that did compile are let go while it is
    // still held.
    if (failed) {
        ReleasePrograms();
        mPasses.clear();
    }
    if (!held) RenderDevice::ReleaseContext();
    return !failed;
}

// Drops this effect's shares of the shaders and leaves the pass tables in place. A shader object
// goes away when its last holder lets go.
void RxHlslEffect_D3D::ReleasePrograms() {
    for (Pass& pass : mPasses) {
        pass.mpVertexShader.reset();
        pass.mpPixelShader.reset();
    }
}

// An index out of range changes nothing, so a pass begun earlier stays current.
void RxHlslEffect_D3D::BeginPass(int32_t index, RenderExecutionState&) {
    if (index < 0 || index >= GetPassCount()) return;
    Pass& pass = mPasses[size_t(index)];
    if (GfxDevice* gfx = EffectGfx()) {
        gfx->SetShader(eGfxShader_Vertex, pass.mpVertexShader.get());
        gfx->SetShader(eGfxShader_Pixel, pass.mpPixelShader.get());
    }
    // Points into mPasses, so the vector must not grow or be cleared while the pass is in use.
    mpCurrentPass = &pass;
}

namespace {

// Unbinds the masked samplers and forgets what their caches held.
void UnbindSamplers(GfxDevice* gfx, uint32_t& mask) {
    // Bit n stands for sampler index n: a mask of 0x5 empties indices 0 and 2. DeviceSampler turns
    // the index into the device's own sampler number.
    for (int32_t index = 0; index < kBindingSamplers; ++index) {
        if (!(mask & (1u << uint32_t(index)))) continue;
        if (gfx) gfx->SetTexture(RxHlslEffect_D3D::DeviceSampler(index), nullptr);
    }
    // Every index is empty now; those left out of the mask may still remember textures without device
    // objects: forget those too.
    for (SamplerSlot& slot : gSamplerCache) {
        // Drops the remembered state word too, so it is not compared against by the next bind.
        // Recording a null texture then matches the emptied sampler; SyncBindingCache leaves that
        // step out because it does not empty the device.
        slot = SamplerSlot();
        slot.SetTexture(nullptr);
    }
    mask = 0;
}

} // namespace

// Null stands both for an emptied sampler and for an index out of range.
const RxRenderResource* RxHlslEffect_D3D::CachedSamplerTexture(int32_t index) {
    return index >= 0 && index < kBindingSamplers ? gSamplerCache[index].Texture() : nullptr;
}

uint32_t RxHlslEffect_D3D::CachedSamplerWord(int32_t index) {
    return index >= 0 && index < kBindingSamplers ? gSamplerCache[index].mWord : kNoSamplerWord;
}

// Programs and vertex input stay bound: BeginPass replaces the programs, and the next Draw can
// keep the input if array, stream flags and base vertex still match.
void RxHlslEffect_D3D::ClearCurrentPass(RenderExecutionState&) {
    // The next pass may read other samplers; what this one bound must not linger into it.
    UnbindSamplers(EffectGfx(), mBoundTextureUnits);
    mpCurrentPass = nullptr;
}

void RxHlslEffect_D3D::EndEffect(RenderExecutionState&) { UnbindAll(); }

// Works without a device too: the device calls are skipped, but the bookkeeping is still reset, so
// a later draw does not rely on bindings that are gone.
void RxHlslEffect_D3D::UnbindAll() {
    GfxDevice* gfx = EffectGfx();
    if (gfx) {
        gfx->SetShader(eGfxShader_Vertex, nullptr);
        gfx->SetShader(eGfxShader_Pixel, nullptr);
    }
    UnbindSamplers(gfx, mBoundTextureUnits);
    if (gfx) {
        gfx->SetIndices(nullptr);
        gfx->SetVertexLayout(nullptr);
        // mBoundStreamCount is the largest number of streams a draw of this effect has set since
        // the last unbind, so streams from an earlier, wider layout are cleared as well.
        for (int32_t stream = 0; stream < mBoundStreamCount; ++stream) {
            gfx->SetStreamSource(uint32_t(stream), nullptr, 0, 0);
            // An instanced draw leaves instancing flags in the frequency; left there, they would
            // apply to the next ordinary draw that did not set its own.
            gfx->SetStreamFrequency(uint32_t(stream), 1);
        }
    }
    mBoundStreamCount = 0;
    gBoundArrayId = 0;
    gBoundStreamFlags = 0;
    // This alone makes the next Draw set its input again, which is why gBoundBaseVertex can keep
    // its old value.
    gbInputBound = false;
    mpCurrentPass = nullptr;
}

// Sends one parameter to the stages of the current pass that use it. The count is in four-float
// registers and is cut to what the program reserved: with 4 registers given, a program that
// reserved 3 gets 3, and with 2 given it gets 2.
void RxHlslEffect_D3D::SetConstants(int32_t type, const float* values, int32_t registers) {
    GfxDevice* gfx = EffectGfx();
    if (!gfx || !mpCurrentPass || !values || type < 0 || type >= eEffectParameter_Count) return;
    const RegisterRange& vertex = mpCurrentPass->mVertexRegisters[type];
    if (vertex.mCount > 0)
        gfx->SetShaderConstants(eGfxShader_Vertex, uint32_t(vertex.mFirst), values,
                                uint32_t(std::min<int32_t>(vertex.mCount, registers)));
    const RegisterRange& pixel = mpCurrentPass->mPixelRegisters[type];
    if (pixel.mCount > 0)
        gfx->SetShaderConstants(eGfxShader_Pixel, uint32_t(pixel.mFirst), values,
                                uint32_t(std::min<int32_t>(pixel.mCount, registers)));
}

// The offset counts floats from the start of the buffer. A null buffer, a texture type or a block
// reaching past the buffer's end sends nothing, and the registers keep their old values.
void RxHlslEffect_D3D::SetConstantsFromBuffer(int32_t type, RxEffectParameterBuffer* buffer, uint32_t wordOffset) {
    if (!buffer || !buffer->mpData || type < 0 || type >= kEffectBufferTypeCount) return;
    const int32_t floats = ParameterTypes::Get(type).floatCount;
    // Added in 64 bits because a large 32-bit offset could wrap around and pass the test.
    if (int64_t(wordOffset) + floats > buffer->GetFloatCount()) return;
    // Rounded up to whole registers: 16 floats take 4 registers and 5 floats take 2.
    SetConstants(type, buffer->mpData + wordOffset, (floats + 3) / 4);
}

// The two stages have separate ranges, so a texture read by both programs is bound at two sampler
// indices. Types below kEffectBufferTypeCount are constants and are refused.
void RxHlslEffect_D3D::SetTexture(int32_t type, RxRenderResource* texture) {
    if (!mpCurrentPass || type < kEffectBufferTypeCount || type >= eEffectParameter_Count) return;
    const RegisterRange& vertex = mpCurrentPass->mVertexRegisters[type];
    if (vertex.mCount > 0) BindTextureSampler(vertex.mFirst, texture, type);
    const RegisterRange& pixel = mpCurrentPass->mPixelRegisters[type];
    if (pixel.mCount > 0) BindTextureSampler(pixel.mFirst, texture, type);
}

// Binds a texture and brings the sampler's states in line with it, sending only what differs from
// the cached word. A texture already held returns before the word is formed. Null, or a texture
// without a device object, leaves the sampler empty.
void RxHlslEffect_D3D::BindNewTextureSampler(int32_t sampler, RxRenderResource* resource, int32_t type) {
    if (sampler < 0 || sampler >= kBindingSamplers || type < kEffectBufferTypeCount || type >= eEffectParameter_Count)
        return;
    SamplerSlot& cached = gSamplerCache[sampler];
    if (cached.Holds(resource)) return;
    GfxDevice* gfx = EffectGfx();
    if (!gfx) return;
    const uint32_t device = DeviceSampler(sampler);
    auto* texture = static_cast<RxTexture*>(resource);
    GfxTexture* deviceTexture = texture ? texture->GetDeviceTexture().get() : nullptr;
    if (!deviceTexture) {
        // Nothing to read yet: the sampler is emptied and the texture remembered until the pass ends (it may
        // have a device object by the next one).
        gfx->SetTexture(device, nullptr);
        // mWord is left as it was, because the address and filter states on the device were not
        // touched.
        cached.SetTexture(resource);
        return;
    }
    const int32_t slot = type - kEffectBufferTypeCount;
    RxSamplerStateBlock mask;
    mask.mData = mSamplerMasks[slot];
    RxSamplerStateBlock forced;
    forced.mData = mSamplerStates[slot];
    // Combines the texture's own sampler state with the state and mask this effect stores for the
    // parameter type, so the same texture can need different states under different effects.
    const RxSamplerStateBlock word = RxSamplerStateBlock::Merge(texture->mSamplerState, forced, mask);
    gfx->SetTexture(device, deviceTexture);
    // Sent with every newly bound texture: it depends on the texture's gamma and on the sRGB
    // reading setting, neither of which is in the cached word.
    gfx->SetSamplerState(device, eGfxSS_SrgbTexture,
                         IsEffectSRGBReading() && texture->mSurfaceGamma == eSurfaceGamma_sRGB ? 1u : 0u);
    const bool filtered = word.GetField(RxSamplerStateBlock::eSamplerFiltered) != 0;
    const uint32_t minFilter = filtered ? MinFilterFor(type, *texture) : uint32_t(eGfxFilter_Point);
    // Tells whether the word comparison already set the minification filter. An unchanged word
    // does not prove that filter right, as it also depends on mip levels: going from a texture
    // with several levels to one with a single level can need linear instead of anisotropic, which
    // the check after this block sends.
    bool minSet = false;
    if (cached.mWord != word.mData) {
        // With an unknown word the field comparison means nothing, since the all-ones marker could
        // match a real field by chance; fresh therefore forces the states out.
        const bool fresh = cached.mWord == kNoSamplerWord;
        RxSamplerStateBlock before;
        before.mData = cached.mWord;
        auto changed = [&](RxSamplerStateBlock::Field field) {
            return fresh || before.GetField(field) != word.GetField(field);
        };
        if (changed(RxSamplerStateBlock::eSamplerAddressU))
            gfx->SetSamplerState(device, eGfxSS_AddressU,
                                 RenderDevice::GetAddressMode(int32_t(word.GetField(RxSamplerStateBlock::eSamplerAddressU))));
        if (changed(RxSamplerStateBlock::eSamplerAddressV))
            gfx->SetSamplerState(device, eGfxSS_AddressV,
                                 RenderDevice::GetAddressMode(int32_t(word.GetField(RxSamplerStateBlock::eSamplerAddressV))));
        if (changed(RxSamplerStateBlock::eSamplerBorderColor))
            gfx->SetSamplerState(device, eGfxSS_BorderColor, word.GetField(RxSamplerStateBlock::eSamplerBorderColor));
        if (changed(RxSamplerStateBlock::eSamplerFiltered)) {
            minSet = true;
            if (word.GetField(RxSamplerStateBlock::eSamplerFiltered)) {
                gfx->SetSamplerState(device, eGfxSS_MinFilter, minFilter);
                // Linear blends two neighbouring mip levels; without the capability the nearest
                // level is used alone.
                gfx->SetSamplerState(device, eGfxSS_MipFilter,
                                     RenderDevice::HasCapability(8) ? eGfxFilter_Linear : eGfxFilter_Point);
                gfx->SetSamplerState(device, eGfxSS_MagFilter, eGfxFilter_Linear);
            } else {
                gfx->SetSamplerState(device, eGfxSS_MinFilter, eGfxFilter_Point);
                gfx->SetSamplerState(device, eGfxSS_MipFilter, eGfxFilter_Point);
                gfx->SetSamplerState(device, eGfxSS_MagFilter, eGfxFilter_Point);
            }
        }
        cached.mWord = word.mData;
    }
    // The filtering kept, on a texture with other levels than the one before.
    if (filtered && !minSet && gSamplerMinFilter[sampler] != minFilter)
        gfx->SetSamplerState(device, eGfxSS_MinFilter, minFilter);
    // Updated on unfiltered binds as well, where it holds point, so it mirrors what the device was
    // given.
    gSamplerMinFilter[sampler] = minFilter;
    mBoundTextureUnits |= 1u << uint32_t(sampler);
    cached.SetTexture(resource);
}

// Gives each needed parameter a value from the first source that has one: the chain's own group,
// then the linked groups in list order, then the type's default. mBindCount ends as the number of
// binds passed on to the setters; values found in the cache are not counted.
void RxHlslEffect_D3D::BindParameters(const ParameterChain& chain, const RxEffectParameterTypeSet& needed,
                                      RenderExecutionState& state) {
    // Has to come before the first CacheChanged, or values bound before a reset would still count
    // as bound.
    SyncBindingCache(state);
    // The types still without a value. A type leaves the set when a source supplies it, so later
    // groups cannot override earlier ones.
    RxEffectParameterTypeSet left = needed;
    mBindCount = 0;
    auto walk = [&](RxEffectParameterGroup* group) {
        if (!group) return;
        // Entries are unique by type: each one's kind and values are read at its own index.
        const uint32_t* words = group->GetWords();
        for (uint16_t i = 0; words && i < group->GetEntryCount(); ++i) {
            // The low byte of an entry word is the type and the next byte the kind: 0x0105 is type
            // 5 of kind 1.
            const int32_t type = int32_t(words[i] & 0xFFu);
            if (type >= eEffectParameter_Count || !left.Test(RxEffectParameterType(type))) continue;
            // Stays false when an entry holds a null pointer, so a later group or the default can
            // still supply the type.
            bool satisfied = false;
            const uint32_t* values = group->GetEntryData(i);
            // The pointer is stored across 32-bit words, which need not be aligned for a pointer,
            // so it is copied out instead of read in place.
            auto pointer = [values]() {
                void* p;
                std::memcpy(&p, values, sizeof(p));
                return p;
            };
            switch ((words[i] >> 8) & 0xFFu) {
            case RxEffectParameterGroup::eKind_Buffer: {
                // Words 0 and 1 are room for a 64-bit pointer, so the offset follows in word 2.
                const uint32_t offset = values[2];
                if (auto* buffer = static_cast<RxEffectParameterBuffer*>(pointer())) {
                    satisfied = true;
                    if (CacheChanged(type, buffer, offset)) {
                        SetConstantsFromBuffer(type, buffer, offset);
                        ++mBindCount;
                    }
                }
                break;
            }
            case RxEffectParameterGroup::eKind_Data: {
                const auto* data = static_cast<const float*>(pointer());
                // A texture type gives 0 floats, so plain data filed under it does not satisfy the
                // parameter.
                const int32_t floats = type < kEffectBufferTypeCount ? ParameterTypes::Get(type).floatCount : 0;
                if (data && floats > 0) {
                    satisfied = true;
                    if (CacheChanged(type, data, uint32_t(floats))) {
                        SetConstants(type, data, (floats + 3) / 4);
                        ++mBindCount;
                    }
                }
                break;
            }
            case RxEffectParameterGroup::eKind_Texture:
                if (auto* texture = static_cast<RxRenderResource*>(pointer())) {
                    satisfied = true;
                    if (CacheChanged(type, texture, 0)) {
                        // The two stream calls run before the texture reaches a sampler, and only
                        // on a cache miss; repeated draws with the same texture skip them.
                        static_cast<RxTexture*>(texture)->StampStreamFrame();
                        static_cast<RxTexture*>(texture)->WaitStreamRequests();
                        SetTexture(type, texture);
                        ++mBindCount;
                    }
                }
                break;
            case RxEffectParameterGroup::eKind_Target: {
                // A fixed render target id (or an entry of the table): the texture the frame last drew into it.
                const bool tableIndex = values[1] != 0;
                const auto target = int32_t(values[0]);
                RxTexture* texture = nullptr;
                if (state.mpTargets)
                    texture = state.mpTargets->GetReadTexture(tableIndex ? target : state.mpTargets->FindFixed(target));
                if (texture) {
                    satisfied = true;
                    // The cache compares the texture found for this draw and not the target id, so
                    // a target whose read texture has changed is bound again.
                    if (CacheChanged(type, texture, 0)) {
                        SetTexture(type, texture);
                        ++mBindCount;
                    }
                }
                break;
            }
            default:
                break;
            }
            if (satisfied) left.Clear(RxEffectParameterType(type));
        }
    };
    walk(chain.mpGroup);
    for (ParameterChainLink* link = chain.mpLink; link; link = link->mpNext) walk(link->mpGroup);
    if (!left.Any()) return;
    // What remains was supplied by no group. Defaults go through the same cache, so a default that
    // is still bound from the last draw costs no device call.
    for (int32_t type = 0; type < eEffectParameter_Count; ++type) {
        if (!left.Test(RxEffectParameterType(type))) continue;
        const RxEffectParameterDesc& desc = ParameterTypes::Get(type);
        if (type < kEffectBufferTypeCount) {
            // A type without a default block sends nothing, and its registers keep what they held.
            const auto* block = static_cast<const float*>(desc.defaultValue);
            if (block && CacheChanged(type, block, uint32_t(desc.floatCount))) {
                SetConstants(type, block, (desc.floatCount + 3) / 4);
                ++mBindCount;
            }
        } else if (CacheChanged(type, desc.defaultValue, 0)) {
            // A null default equals a cleared cache slot, so it gets here only after something
            // else was recorded for the type; the null then empties the sampler.
            SetTexture(type, static_cast<RxRenderResource*>(const_cast<void*>(desc.defaultValue)));
            ++mBindCount;
        }
    }
}

namespace {

// The weak pointer lets a layout die with the last vertex input that uses it; BuildVertexInput
// removes the dead entries as it searches.
struct DeclarationEntry {
    uint32_t mCrc = 0;
    std::weak_ptr<GfxVertexLayout> mpLayout;
};
// Equal element lists share one layout while any binding holds it.
std::vector<DeclarationEntry> gDeclarationCache;

// Maps a stored component to a declaration type, or 0xFF for an unknown type or a count outside 1
// to 4. The 16-bit kinds come in twos and fours, so a count of 3 takes the four-component form,
// and the byte kinds are four wide whatever the count.
uint8_t DeclTypeOf(const RxVertexComponent& component) {
    const uint32_t count = component.mCount;
    if (count < 1 || count > 4) return 0xFF;
    switch (component.mType) {
    // Relies on the four float types having consecutive values: a count of 3 gives Float1 + 2.
    case eVTypeFloat: return uint8_t(eGfxDecl_Float1 + (count - 1));
    case eVTypeU8N: return eGfxDecl_UByte4N;
    case eVTypeS16N: return count <= 2 ? eGfxDecl_Short2N : eGfxDecl_Short4N;
    case eVTypeU16N: return count <= 2 ? eGfxDecl_UShort2N : eGfxDecl_UShort4N;
    case eVTypeU8: return eGfxDecl_UByte4;
    case eVTypeS16: return count <= 2 ? eGfxDecl_Short2 : eGfxDecl_Short4;
    case eVTypeHalf: return count <= 2 ? eGfxDecl_Float16x2 : eGfxDecl_Float16x4;
    default: return 0xFF;
    }
}

// Indexed by vertex slot, the same number as the bit in the stream flags: slot 6, flag 0x40, is
// the second colour. The usages must agree with the input semantics of the vertex programs, so the
// order of rows cannot change alone.
const struct {
    GfxDeclUsage usage;
    uint8_t index;
} kSlotUsage[kVertexComponentCount] = {
    {eGfxDeclUsage_Position, 0}, {eGfxDeclUsage_TexCoord, 0},    {eGfxDeclUsage_Normal, 0},
    {eGfxDeclUsage_BlendWeight, 0}, {eGfxDeclUsage_BlendIndices, 0}, {eGfxDeclUsage_Color, 0},
    {eGfxDeclUsage_Color, 1},    {eGfxDeclUsage_Tangent, 0},     {eGfxDeclUsage_Normal, 1},
    {eGfxDeclUsage_TexCoord, 2}, {eGfxDeclUsage_TexCoord, 3},    {eGfxDeclUsage_TexCoord, 4},
    {eGfxDeclUsage_TexCoord, 5},
};

} // namespace

// Builds the streams, frequencies, index buffer and layout for one array as seen by one set of
// stream flags. Null means the allocation failed; the layout inside can still be null, for example
// without a device. The result is a new object that the caller has to hand on.
RxVertexArrayEffectData_D3D* BuildVertexInput(const RxVertexArray& array, uint32_t streamFlags) {
    auto* data = EngineNew<RxVertexArrayEffectData_D3D>(streamFlags);
    if (!data) return nullptr;
    if (RxIndexBuffer* indices = array.GetIndexBuffer()) data->mpIndexBuffer = indices->GetDeviceBuffer();
    RxVertexBuffer* instance = array.GetInstanceBuffer();
    // Slots whose data lies in the same device buffer share one stream, so an interleaved buffer
    // with position, normal and texture coordinate takes a single stream. Past kMaxStreams the
    // answer is -1 and the caller leaves that slot out.
    auto streamOf = [&](RxVertexBuffer* buffer) -> int32_t {
        for (int32_t s = 0; s < data->mStreamCount; ++s)
            if (data->mStreams[s].mpBuffer == buffer->GetDeviceBuffer()) return s;
        if (data->mStreamCount >= RxVertexArrayEffectData_D3D::kMaxStreams) return -1;
        auto& stream = data->mStreams[data->mStreamCount];
        stream.mpBuffer = buffer->GetDeviceBuffer();
        stream.mStride = buffer->mVertSize;
        stream.mFrequency = 1;
        return data->mStreamCount++;
    };
    // Added before the slots so that it becomes stream 0; the frequencies below and the offsets in
    // Draw depend on that place.
    if (instance) streamOf(instance);
    std::vector<GfxVertexElement> elements;
    for (int32_t slot = 0; slot < kVertexComponentCount; ++slot) {
        if (!(streamFlags & (1u << uint32_t(slot)))) continue;
        RxVertexBuffer* buffer = array.GetVertexBuffer(slot);
        // A slot the pass asks for but the array lacks is left out of the layout.
        if (!buffer) continue;
        const int32_t stream = streamOf(buffer);
        if (stream < 0) continue;
        GfxVertexElement element;
        element.mStream = uint16_t(stream);
        element.mOffset = uint16_t(buffer->mVertexComponents[slot].mOffset);
        element.mType = GfxDeclType(DeclTypeOf(buffer->mVertexComponents[slot]));
        // Stored colours keep blue first (blue, green, red, alpha): the device swaps them back.
        const RxVertexComponent& component = buffer->mVertexComponents[slot];
        if (kSlotUsage[slot].usage == eGfxDeclUsage_Color && component.mType == eVTypeU8N && component.mCount == 4)
            element.mType = eGfxDecl_Color;
        element.mUsage = kSlotUsage[slot].usage;
        element.mUsageIndex = kSlotUsage[slot].index;
        elements.push_back(element);
    }
    // Stream 0 is the one the indices walk and that repeats per instance, while the others advance
    // one element per instance. The count of 1 on stream 0 is a start value; Draw replaces it for
    // each range.
    if (instance)
        for (int32_t s = 0; s < data->mStreamCount; ++s)
            data->mStreams[s].mFrequency = s == 0 ? (eGfxStream_IndexedData | 1u) : (eGfxStream_InstanceData | 1u);
    // A fixed order by stream and offset gives equal layouts equal lists, which both the checksum
    // and the comparison below need.
    std::stable_sort(elements.begin(), elements.end(), [](const GfxVertexElement& a, const GfxVertexElement& b) {
        return a.mStream != b.mStream ? a.mStream < b.mStream : a.mOffset < b.mOffset;
    });
    data->mElementCrc = CRC32(0, elements.data(), elements.size() * sizeof(GfxVertexElement));
    for (auto it = gDeclarationCache.begin(); it != gDeclarationCache.end();) {
        std::shared_ptr<GfxVertexLayout> layout = it->mpLayout.lock();
        if (!layout) {
            it = gDeclarationCache.erase(it);
            // erase already returned the next entry, so the increment at the loop's end must be
            // skipped.
            continue;
        }
        // The checksum rejects most mismatches cheaply; the full comparison keeps two different
        // lists with the same checksum from sharing a layout.
        if (it->mCrc == data->mElementCrc && layout->GetElements() == elements) {
            data->mpLayout = std::move(layout);
            return data;
        }
        ++it;
    }
    if (GfxDevice* gfx = EffectGfx()) {
        data->mpLayout = gfx->CreateVertexLayout(elements);
        if (data->mpLayout) gDeclarationCache.push_back({data->mElementCrc, data->mpLayout});
    }
    return data;
}

// Counts layouts still in use. Expired entries can remain in the list until the next
// BuildVertexInput that searches it.
int32_t VertexDeclarationCacheSize() {
    int32_t live = 0;
    for (const DeclarationEntry& entry : gDeclarationCache)
        if (!entry.mpLayout.expired()) ++live;
    return live;
}

// Builds the input on the first draw of an array with these flags and finds it on later ones. The
// kind symbol in the lookup is what makes the downcast valid.
RxVertexArrayEffectData_D3D* GetVertexArrayEffectData(RxVertexArray& array, uint32_t streamFlags) {
    const Symbol kind = RxVertexArrayEffectData_D3D::KindSymbol();
    if (RxVertexArrayEffectData* found = array.FindEffectData(streamFlags, kind))
        return static_cast<RxVertexArrayEffectData_D3D*>(found);
    RxVertexArrayEffectData_D3D* made = BuildVertexInput(array, streamFlags);
    if (!made) return nullptr;
    if (!array.AddEffectData(made)) return nullptr;
    return made;
}

// Sends one instance with the current pass, which BeginPass must have set. Parameters and render
// state are applied even if the instance has no vertex array; the draw stops after them.
void RxHlslEffect_D3D::Draw(const RenderInst& inst, RenderExecutionState& state) {
    GfxDevice* gfx = EffectGfx();
    if (!mpCurrentPass || !gfx) return;
    BindParameters(inst.mParameters, mpCurrentPass->mNeededParameters, state);
    RxRenderStateBlock merged = RxRenderStateBlock::Merge(inst.mRenderState, mpCurrentPass->mStateBlock,
                                                          mpCurrentPass->mStateMask);
    merged.Apply();
    RxVertexArray* array = inst.mpVertexArray;
    if (!array) return;
    RxVertexArrayEffectData_D3D* input = nullptr;
    const int32_t baseVertex = array->GetBaseVertex();
    // The binding is reused only if array id, stream flags and base vertex all match what was
    // bound last, by this effect or another.
    if (!gbInputBound || gBoundArrayId != array->GetBindingId() || gBoundStreamFlags != mpCurrentPass->mStreamFlags ||
        gBoundBaseVertex != baseVertex) {
        input = GetVertexArrayEffectData(*array, mpCurrentPass->mStreamFlags);
        // Leaves before the bound values are recorded, so the next draw tries again.
        if (!input) return;
        gfx->SetVertexLayout(input->mpLayout.get());
        // The instance buffer is stream 0 and starts at 0; the others start at the array's first vertex.
        const int32_t firstShifted = array->GetInstanceBuffer() ? 1 : 0;
        for (int32_t s = 0; s < input->mStreamCount; ++s) {
            const auto& stream = input->mStreams[s];
            // The base vertex goes into the byte offset instead of the draw call: base vertex 100
            // with a stride of 32 starts the stream at byte 3200.
            const uint32_t offset = s >= firstShifted ? uint32_t(baseVertex) * uint32_t(stream.mStride) : 0u;
            gfx->SetStreamSource(uint32_t(s), stream.mpBuffer.get(), offset, uint32_t(stream.mStride));
            gfx->SetStreamFrequency(uint32_t(s), stream.mFrequency);
        }
        // Keeps the maximum, so after a draw with 3 streams and one with 1, UnbindAll still clears
        // 3.
        mBoundStreamCount = std::max(mBoundStreamCount, input->mStreamCount);
        gfx->SetIndices(input->mpIndexBuffer.get());
        gBoundArrayId = array->GetBindingId();
        gBoundBaseVertex = baseVertex;
        gBoundStreamFlags = mpCurrentPass->mStreamFlags;
        gbInputBound = true;
    }
    const bool indexed = array->GetIndexBuffer() != nullptr;
    const bool instanced = array->GetInstanceBuffer() != nullptr;
    for (const RenderDrawRange* range = inst.mpRanges; range; range = range->mpNext) {
        // Without indices the range's start is used as it stands; the base vertex is already in
        // the stream offsets.
        if (!indexed) {
            RenderDevice::Draw(range->mPrimitiveType, range->mStart, range->mPrimitiveCount);
            continue;
        }
        // Ranges can differ in instance count, so it is set again before each draw: 50 instances
        // give the indexed-data flag with 50 in the low bits.
        if (instanced) gfx->SetStreamFrequency(0, eGfxStream_IndexedData | range->mInstanceCount);
        // Both index limits are inclusive, hence the + 1: indices 10 to 25 span 16 vertices. The
        // range's start is relative to the array's own first index, which is added here.
        RenderDevice::DrawIndexed(range->mPrimitiveType, inst.mMinIndex, uint32_t(inst.mMaxIndex - inst.mMinIndex + 1),
                                  range->mStart + uint32_t(array->GetBaseIndex()), range->mPrimitiveCount);
    }
}
