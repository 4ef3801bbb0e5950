#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxRenderStateBlock.h"

class GfxShader;
class RxEffectBinaryDataCg;
class RxRenderResource;

// What one sampler index holds on the device: the texture last bound and the state word last applied.
// The texture is kept as its address, with an address no texture has (all bits set) while the device may
// hold anything here, so that even an empty binding goes through: the repeat test is one compare.
struct RxSamplerCacheEntry {
    static constexpr uintptr_t kUnknown = ~uintptr_t(0);

    uintptr_t mTexture = kUnknown;
    uint32_t mWord = ~0u;

    static uintptr_t Key(const RxRenderResource* texture) { return reinterpret_cast<uintptr_t>(texture); }
    bool IsKnown() const { return mTexture != kUnknown; }
    bool Holds(const RxRenderResource* texture) const { return mTexture == Key(texture); }
    // The texture last bound; null when none is, or when what the device holds is not known.
    const RxRenderResource* Texture() const {
        return IsKnown() ? reinterpret_cast<const RxRenderResource*>(mTexture) : nullptr;
    }
    void SetTexture(const RxRenderResource* texture) { mTexture = Key(texture); }
};

// The effect program of a PC entry: per pass a vertex and a pixel program, the constant registers each
// parameter type is read from in either stage, the forced render states; per texture type a sampler state.
// Made without device objects (CreateEffect), given its programs by InitializeEffect.
class RxHlslEffect_D3D final : public RxEffect {
public:
    struct RegisterRange {
        int16_t mFirst = 0;
        int16_t mCount = 0;
    };
    struct Pass {
        Pass() : mStateBlock(RxRenderStateBlock::sDefault), mStateMask(RxRenderStateBlock::sDefault) {}

        std::shared_ptr<GfxShader> mpVertexShader;
        std::shared_ptr<GfxShader> mpPixelShader;
        uint32_t mStreamFlags = 0;
        RegisterRange mVertexRegisters[eEffectParameter_Count];
        RegisterRange mPixelRegisters[eEffectParameter_Count];
        RxRenderStateBlock mStateBlock;
        RxRenderStateBlock mStateMask;
        RxEffectParameterTypeSet mNeededParameters;
    };

    RxHlslEffect_D3D(int32_t effectType, uint32_t features, uint32_t variance, const RxEffectParameterTypeSet& needed);
    ~RxHlslEffect_D3D() override;

    // From an entry: passes, registers and sampler states; locations and sampler states whose fields would
    // index outside their tables are skipped with a line on "Render". Answers false when memory is short.
    bool CopyFromEntry(const RxEffectBinaryDataCg& entry);
    // Compiles every pass's programs; any failure releases them all (the log goes to "Render").
    bool CreatePrograms(const RxEffectBinaryDataCg& entry);
    void ReleasePrograms();

    int32_t GetPassCount() const override { return int32_t(mPasses.size()); }
    void BeginPass(int32_t pass, RenderExecutionState& state) override;
    void Draw(const RenderInst& inst, RenderExecutionState& state) override;
    void ClearCurrentPass(RenderExecutionState& state) override;
    void EndEffect(RenderExecutionState& state) override;

    // The stage constants of a parameter type from a block of floats: count registers at the type's
    // registers of the current pass, in each stage that reads it.
    void SetConstants(int32_t type, const float* values, int32_t registers);
    void SetConstantsFromBuffer(int32_t type, RxEffectParameterBuffer* buffer, uint32_t wordOffset);
    void SetTexture(int32_t type, RxRenderResource* texture);
    // Binds the texture's device object and its sampler state (the texture's own, merged under the
    // effect's mask) to a sampler index: 0-15 pixel samplers, 16-31 vertex samplers. Each index caches its
    // texture and state word, so binding what is already there makes no device call.
    void BindTextureSampler(int32_t sampler, RxRenderResource* texture, int32_t type) {
        // The common case first, inline: the sampler already holds this texture. Marked likely so that the
        // repeat falls straight through and the binding call sits aside: a caller's loop over its samplers
        // then runs as a row of compares rather than a jump around each call.
        if (sampler >= 0 && sampler < kBindingSamplers && sSamplerCache[sampler].Holds(texture)) [[likely]]
            return;
        BindNewTextureSampler(sampler, texture, type);
    }
    // Unbinds programs, every sampler bound through this effect, indices, declaration and streams.
    void UnbindAll();
    // The device's number of a sampler index: vertex samplers sit after the device's 257.
    static uint32_t DeviceSampler(int32_t index) { return index >= 16 ? uint32_t(index) + 241u : uint32_t(index); }
    // What the index's cache holds: the texture last bound and the state word last applied (~0u: none yet).
    static const RxRenderResource* CachedSamplerTexture(int32_t index);
    static uint32_t CachedSamplerWord(int32_t index);
    // Walks the groups newest first; the first that supplies a type wins; defaults fill the rest.
    void BindParameters(const ParameterChain& chain, const RxEffectParameterTypeSet& needed, RenderExecutionState& state);

    const Pass* GetPass(int32_t index) const {
        return index >= 0 && index < int32_t(mPasses.size()) ? &mPasses[size_t(index)] : nullptr;
    }
    const Pass* GetCurrentPass() const { return mpCurrentPass; }

    int32_t mEffectType = 0;
    uint32_t mFeatures = 0;
    uint32_t mVariance = 0;
    RxEffectParameterTypeSet mNeededParameters;
    uint32_t mSamplerStates[kEffectTextureTypeCount];
    uint32_t mSamplerMasks[kEffectTextureTypeCount];
    // Sampler indices bound through this effect with a device texture.
    uint32_t mBoundTextureUnits = 0;
    int32_t mBoundStreamCount = 0;
    // Parameter types bound by the last BindParameters, per kind of source (for tests and counters).
    int32_t mBindCount = 0;

    // What each sampler index holds on the device; one device, so one table for every effect.
    static constexpr int32_t kBindingSamplers = 32;
    using SamplerCacheEntry = RxSamplerCacheEntry;
    static inline SamplerCacheEntry sSamplerCache[kBindingSamplers];

private:
    void BindNewTextureSampler(int32_t sampler, RxRenderResource* texture, int32_t type);

    std::vector<Pass> mPasses;
    Pass* mpCurrentPass = nullptr;
};

// Checks a stored program's version token against the stage and the device's highest version, and gives the
// program text after it. False with the reason in error.
bool ReadProgramText(const uint8_t* bytes, int32_t size, bool vertexStage, uint32_t deviceVersion, std::string& text,
                     std::string& error);
