#pragma once

#include "GameEngine/containers/SArray.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>
#include <cstring>

// The fixed-function state of a draw, 29 small fields packed into three words. The layout (word, shift and
// mask of each field) is computed once at graphics start-up from the field widths; the same widths go into
// the effect table stamp (HashLayout). Applying a block compares it with the one applied last and sets only
// the device states whose fields differ.
//
// Blocks are plain values built on the game thread; Apply and sCurrent belong to the thread that draws.
class RxRenderStateBlock {
public:
    enum Field : int32_t {
        eRSSlopeScaleBias = 0,
        eRSZEnable,
        eRSZWriteEnable,
        eRSZFunc,
        eRSCullMode,
        eRSCullFlip,
        eRSAlphaTestEnable,
        eRSAlphaFunc,
        eRSAlphaRef,
        eRSBlendEnable,
        eRSBlendOp,
        eRSSrcBlend,
        eRSDestBlend,
        eRSColorWriteMask,
        eRSSeparateAlphaBlend,
        eRSBlendOpAlpha,
        eRSSrcBlendAlpha,
        eRSDestBlendAlpha,
        eRSStencilEnable,
        eRSStencilFail,
        eRSStencilZFail,
        eRSStencilPass,
        eRSStencilFunc,
        eRSStencilRef,
        eRSStencilMask,
        eRSStencilWriteMask,
        eRSFillMode,
        eRSDepthBounds,
        eRSDepthBiasNudge,
        eRSFieldCount,
    };

    struct FieldLayout {
        uint32_t mWord = 0;
        uint32_t mShift = 0;
        uint32_t mMask = 0;
    };

    static constexpr uint32_t kInvalidWord = 0xFFFFFFFFu;

    RxRenderStateBlock() = default;

    // The layout table and sDefault; graphics start-up, before any block is used.
    static void InitLayout();
    static const FieldLayout& Layout(int32_t field) { return sLayout[field]; }
    // Folds the 29 widths into a running hash (FNV-1 steps over each width's four bytes).
    static void HashLayout(uint32_t& hash);

    // The value must fit the field's width. Inline: every draw item sets and reads several fields.
    void SetField(int32_t field, uint32_t value) {
        const FieldLayout& layout = sLayout[field];
        mData[int32_t(layout.mWord)] = (mData[int32_t(layout.mWord)] & ~layout.mMask) | ((value << layout.mShift) & layout.mMask);
    }
    uint32_t GetField(int32_t field) const {
        const FieldLayout& layout = sLayout[field];
        return (mData[int32_t(layout.mWord)] & layout.mMask) >> layout.mShift;
    }
    void SetFieldBits(int32_t field);
    void ClearField(int32_t field);
    // Per word: (base AND NOT mask) OR (other AND mask).
    static RxRenderStateBlock Merge(const RxRenderStateBlock& base, const RxRenderStateBlock& other,
                                   const RxRenderStateBlock& mask);
    bool UsesDepthOrStencil() const;
    // Alpha-test and blend fields of a blend mode (BlendMode values); fields the mode does not name keep
    // their values.
    void SetBlendMode(int32_t blendMode);

    // Sets the device's states from the block: all of them after a device creation or reset (sCurrent is
    // the invalid marker), else only those whose fields differ from sCurrent; nothing for an equal block.
    void Apply() const {
        // An unchanged block, the common case, costs the three-word compare and no call: the first two words
        // are compared as one. A block of all ones equals the invalid marker and still goes on, to set
        // everything.
        uint64_t head, currentHead;
        std::memcpy(&head, &mData[0], sizeof head);
        std::memcpy(&currentHead, &sCurrent.mData[0], sizeof currentHead);
        if (head == currentHead && mData[2] == sCurrent.mData[2] && mData[0] != kInvalidWord) return;
        ApplyChanged();
    }
    // Forgets what the device holds: the next Apply sets everything.
    static void InvalidateCurrent();

    bool operator==(const RxRenderStateBlock& other) const {
        return mData[0] == other.mData[0] && mData[1] == other.mData[1] && mData[2] == other.mData[2];
    }

    SArray<unsigned int, 3> mData;

    static RxRenderStateBlock sDefault;
    static RxRenderStateBlock sCurrent;

private:
    void ApplyChanged() const;

    static FieldLayout sLayout[eRSFieldCount];
};

// Effect feature bits of a blend mode: 0x80 selects an effect's alpha-blend variant, 0x100 its alpha-test
// variant. Add, Multiply and Inverse Multiply blend without either.
uint32_t GetBlendModeEffectFeatures(int32_t blendMode);
// Default and Normal become Alpha, Add becomes Alpha Add, when either flag is set; other modes stay.
int32_t ResolveBlendMode(int32_t blendMode, bool flagA, bool flagB);

// One step of FNV-1 over a byte, and four over a word's bytes (most significant first).
void FoldHashByte(uint32_t& hash, uint8_t value);
void FoldHashWord(uint32_t& hash, uint32_t value);

// A texture's sampler settings in one word: address U, address V, filtered, border colour, a spare flag.
class RxSamplerStateBlock {
public:
    enum Field : int32_t {
        eSamplerAddressU = 0,
        eSamplerAddressV,
        eSamplerFiltered,
        eSamplerBorderColor,
        eSamplerSpare,
        eSamplerFieldCount,
    };

    struct FieldLayout {
        uint32_t mShift = 0;
        uint32_t mMask = 0;
    };

    RxSamplerStateBlock() : mData(sDefault) {}

    // The layout table and the default word; graphics start-up.
    static void InitLayout();
    static const FieldLayout& Layout(int32_t field) { return sLayout[field]; }
    static uint32_t DefaultWord() { return sDefault; }

    void SetField(int32_t field, uint32_t value);
    uint32_t GetField(int32_t field) const;
    void SetFieldBits(int32_t field);
    static RxSamplerStateBlock Merge(const RxSamplerStateBlock& base, const RxSamplerStateBlock& other,
                                    const RxSamplerStateBlock& mask);

    uint32_t mData;

private:
    static inline uint32_t sDefault = 0;
    static FieldLayout sLayout[eSamplerFieldCount];
};

template <>
struct MetaTypeName<RxRenderStateBlock> {
    static constexpr auto kName = MetaName("RxRenderStateBlock");
};
template <>
struct MetaTypeSetUp<RxRenderStateBlock> {
    static void Describe(MetaTypeBuilder<RxRenderStateBlock>& b);
};
template <>
struct MetaTypeName<RxSamplerStateBlock> {
    static constexpr auto kName = MetaName("RxSamplerStateBlock");
};
template <>
struct MetaTypeSetUp<RxSamplerStateBlock> {
    static void Describe(MetaTypeBuilder<RxSamplerStateBlock>& b);
};
