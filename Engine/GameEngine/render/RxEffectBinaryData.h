#pragma once

#include <cstdint>

#include "GameEngine/animation/BinaryBuffer.h"
#include "GameEngine/containers/BitSet.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxRenderStateBlock.h"

class RxEffect;
class RxEffectBinary;

// The platform an effect binary entry was built for; this program runs the PC entries.
constexpr int32_t ePlatform_PC = 2;

// Program tokens: a 4-byte version word in front of the program text.
constexpr uint32_t kVertexProgramVersion = 0xFFFE0300u;
constexpr uint32_t kPixelProgramVersion = 0xFFFF0300u;

// The register files programs read their constants from, in four-float registers.
constexpr int32_t kVertexConstantRegisters = 256;
constexpr int32_t kPixelConstantRegisters = 224;
// Sampler indexes: 0..15 for pixel programs, 16..19 for vertex programs.
constexpr int32_t kSamplerIndexCount = 20;

// The vertex attribute slots a pass reads: bit k = slot k.
struct RxVertexDeclaration {
    uint32_t mStreamFlags = 0;
};

// One entry of an effect binary: the programs of one variance for one platform. Entries are streamed by
// their own type, found by the type's name symbol, and reached as this base through the description's cast.
class RxEffectBinaryData : public ListNode<RxEffectBinaryData> {
public:
    RxEffectBinaryData() = default;
    RxEffectBinaryData(const RxEffectBinaryData&) = default;
    RxEffectBinaryData& operator=(const RxEffectBinaryData&) = default;
    virtual ~RxEffectBinaryData() = default;

    // A new effect without device objects, or null.
    virtual RxEffect* CreateEffect(RxEffectBinary* binary);
    // The effect's device objects.
    virtual bool InitializeEffect(RxEffect* effect, RxEffectBinary* binary);
    virtual int32_t GetDeviceMemorySize() const { return 0; }
    virtual MetaClassDescription* GetTypeDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // The lifetime slot that turns a base pointer into the entry's own type and address.
    static MetaClassDescription* ResolveConcreteType(void** object, MetaClassDescription** type);

    int32_t mPlatform = 0;
    uint32_t mVariance = 0;
};

class RxEffectBinaryDataCg : public RxEffectBinaryData {
public:
    struct ParameterLocation {
        int16_t mParameter = 0;
        int16_t mLocation = 0;
        int16_t mOffset = 0;
        int16_t mSize = 0;
    };
    struct SamplerState {
        int32_t mParameter = 0;
        RxSamplerStateBlock mStateBlock;
        RxSamplerStateBlock mStateMask;
    };
    struct VertexStreamIndex {
        int32_t mVertexStream = 0;
        int32_t mResourceIndex = 0;
    };
    struct ParameterOffsets {
        int32_t mParameter = 0;
        int32_t mArrayIndex = 0;
        int32_t mOffsetCount = 0;
        int32_t mFirstOffset = 0;
    };
    struct Pass {
        Pass() : mStateBlock(RxRenderStateBlock::sDefault), mStateMask(RxRenderStateBlock::sDefault) {}

        BinaryBuffer mVertexProgram;
        BinaryBuffer mFragmentProgram;
        RxVertexDeclaration mVertexDecl;
        DCArray<ParameterLocation> mVertexParameters;
        DCArray<VertexStreamIndex> mVertexStreamIndices;
        DCArray<ParameterLocation> mFragmentParameters;
        DCArray<ParameterOffsets> mFragmentParameterOffsets;
        RxRenderStateBlock mStateBlock;
        RxRenderStateBlock mStateMask;
        DArray<unsigned int> mFragmentOffsets;
        RxEffectParameterTypeSet mNeededParameters;
        int32_t mRenderTargetCount = 0;
        uint32_t mVertexExtensions = 0;
        uint32_t mFragmentExtensions = 0;
    };

    MetaClassDescription* GetTypeDescription() const override;

    DCArray<Pass> mPasses;
    DCArray<SamplerState> mSamplerState;
    RxEffectParameterTypeSet mNeededParameters;
};

// The PC entry: programs for the gfx device, each a version token and then GLSL text.
class RxEffectBinaryDataHlsl_D3D final : public RxEffectBinaryDataCg {
public:
    RxEffectBinaryDataHlsl_D3D() { mPlatform = ePlatform_PC; }

    RxEffect* CreateEffect(RxEffectBinary* binary) override;
    bool InitializeEffect(RxEffect* effect, RxEffectBinary* binary) override;
    int32_t GetDeviceMemorySize() const override;
    MetaClassDescription* GetTypeDescription() const override;
};

// A parameter location is usable when its type is in the table and its registers lie in the stage's file
// (buffers) or its sampler index exists (textures).
bool IsValidParameterLocation(const RxEffectBinaryDataCg::ParameterLocation& location, bool vertexStage);

#define ENGINE_EFFECT_NAME(T, text)                                                                                \
    template <>                                                                                                    \
    struct MetaTypeName<T> {                                                                                       \
        static constexpr auto kName = MetaName(text);                                                              \
    };                                                                                                             \
    template <>                                                                                                    \
    struct MetaTypeSetUp<T> {                                                                                      \
        static void Describe(MetaTypeBuilder<T>& b);                                                               \
    };
ENGINE_EFFECT_NAME(RxVertexDeclaration, "RxVertexDeclaration")
ENGINE_EFFECT_NAME(RxEffectBinaryData, "RxEffectBinaryData")
ENGINE_EFFECT_NAME(RxEffectBinaryDataCg, "RxEffectBinaryDataCg")
ENGINE_EFFECT_NAME(RxEffectBinaryDataHlsl_D3D, "RxEffectBinaryDataHlsl_D3D")
ENGINE_EFFECT_NAME(RxEffectBinaryDataCg::ParameterLocation, "RxEffectBinaryDataCg::ParameterLocation")
ENGINE_EFFECT_NAME(RxEffectBinaryDataCg::SamplerState, "RxEffectBinaryDataCg::SamplerState")
ENGINE_EFFECT_NAME(RxEffectBinaryDataCg::VertexStreamIndex, "RxEffectBinaryDataCg::VertexStreamIndex")
ENGINE_EFFECT_NAME(RxEffectBinaryDataCg::ParameterOffsets, "RxEffectBinaryDataCg::ParameterOffsets")
ENGINE_EFFECT_NAME(RxEffectBinaryDataCg::Pass, "RxEffectBinaryDataCg::Pass")
#undef ENGINE_EFFECT_NAME
