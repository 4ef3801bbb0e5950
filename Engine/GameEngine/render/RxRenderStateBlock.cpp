/*
 * Turns a draw's fixed-function state, packed into three words, into device render states, and
 * sends only the states that differ from what was sent last. The field widths are the single
 * source of the layout: they build a compile-time table, InitLayout copies that into the run-time
 * table behind SetField and GetField, and HashLayout folds them into a stamp. InitLayout must run
 * before any field is set or read. ApplyChanged compares with sCurrent, the record of what the
 * device holds, and InvalidateCurrent must follow anything that changes the device behind its
 * back. The sampler block at the end packs its settings the same way into one word.
 */
#include "GameEngine/render/RxRenderStateBlock.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/RenderDevice.h"
#include "Host/gfx/GfxDevice.h"

#include <cstring>

namespace {

// In Field order. Packed without straddling a word, the first 12 fields take 29 bits of word 0,
// the next 10 take 30 bits of word 1 and the last 7 take 31 bits of word 2. A new width or a new
// order moves the fields after it and changes HashLayout's result.
constexpr uint32_t kFieldWidths[RxRenderStateBlock::eRSFieldCount] = {1, 1, 1, 3, 2, 1, 1, 3, 8, 1, 3, 4, 4, 4, 1,
                                                                    3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8, 2, 1, 1};

struct PackedField {
    uint32_t word, shift, mask;
};

// The layout InitLayout lays out, known while compiling: applying a block reads its fields by constant
// shifts and masks rather than through the table.
constexpr auto kPacked = [] {
    struct Table {
        PackedField fields[RxRenderStateBlock::eRSFieldCount];
    } table{};
    // A field that would cross the end of a word starts the next one: eRSDestBlend would need bits
    // 29 to 32, so it goes to word 1, shift 0. This lets one shift and one mask reach any field.
    uint32_t word = 0, bit = 0;
    for (int32_t field = 0; field < RxRenderStateBlock::eRSFieldCount; ++field) {
        const uint32_t width = kFieldWidths[field];
        if (bit + width > 32) {
            ++word;
            bit = 0;
        }
        // A shift by 32 is undefined for a 32-bit value and would not compile in a constant
        // expression, hence the separate case for a full-word field.
        table.fields[field] = {word, bit, width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u) << bit};
        bit += width;
    }
    return table;
}();

// The device takes render states as 32-bit integers, so floats are passed as their bit patterns;
// 0x3F800000 is 1.0f.
constexpr uint32_t kWireframeDepthBias = 0xBA83126Fu; // -0.001
constexpr uint32_t kNudgeDepthBias = 0xB50637BDu;     // -5e-7
constexpr uint32_t kOneFloat = 0x3F800000u;
constexpr uint32_t kDepthBoundsCode = 0x4244564Eu; // "NVDB"

// Blend factors 0..10 of the block to the device's numbers; values the engine never writes (11..15) read as
// "one", which draws rather than hides.
uint32_t BlendFactor(uint32_t value) {
    // Mostly the value plus one, but 10 maps to 14, so the table can't be replaced by an addition.
    // The Alpha mode's factors 4 and 5 become 5 and 6.
    static const uint32_t kFactors[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14};
    return value < 11 ? kFactors[value] : 2;
}

uint32_t Cull(uint32_t mode, uint32_t flip) {
    // The flip exchanges 1 and 2 (3 - 1 = 2, 3 - 2 = 1). Other modes mean no culling and are left
    // as they are.
    if (flip && (mode == 1 || mode == 2)) mode = 3 - mode;
    switch (mode) {
    case 1: return eGfxCull_Clockwise;
    case 2: return eGfxCull_CounterClockwise;
    default: return eGfxCull_None;
    }
}

uint32_t Fill(uint32_t mode) {
    switch (mode) {
    case 1: return eGfxFill_Wireframe;
    case 2: return eGfxFill_Point;
    default: return eGfxFill_Solid;
    }
}

uint32_t DepthBias(uint32_t fill, uint32_t nudge) {
    // Any fill mode but 0 takes the larger bias, and the nudge is then ignored.
    if (fill != 0) return kWireframeDepthBias;
    return nudge ? kNudgeDepthBias : 0u;
}

} // namespace

// Zero until InitLayout runs. With a zero mask SetField changes nothing and GetField answers 0, so
// early use fails silently.
RxRenderStateBlock::FieldLayout RxRenderStateBlock::sLayout[eRSFieldCount];
RxRenderStateBlock RxRenderStateBlock::sDefault;
// Starts as the invalid marker, so the first Apply sends the full state to a device whose state is
// unknown.
RxRenderStateBlock RxRenderStateBlock::sCurrent = [] {
    RxRenderStateBlock block;
    block.mData[0] = block.mData[1] = block.mData[2] = kInvalidWord;
    return block;
}();
RxSamplerStateBlock::FieldLayout RxSamplerStateBlock::sLayout[eSamplerFieldCount];

// ApplyChanged reads kPacked directly while the field accessors read sLayout. Copying one into the
// other keeps the two views of a block the same.
void RxRenderStateBlock::InitLayout() {
    for (int32_t field = 0; field < eRSFieldCount; ++field) {
        FieldLayout& layout = sLayout[field];
        layout.mWord = kPacked.fields[field].word;
        layout.mShift = kPacked.fields[field].shift;
        layout.mMask = kPacked.fields[field].mask;
    }
    // Built after the loop above because SetField and ClearField already go through sLayout.
    RxRenderStateBlock block;
    for (int32_t field : {eRSSlopeScaleBias, eRSZEnable, eRSZWriteEnable}) block.ClearField(field);
    block.SetField(eRSZFunc, 3);
    block.SetField(eRSCullMode, 1);
    // Walks fields 5 to 10 by number, so a field inserted between eRSCullFlip and eRSBlendOp would
    // be cleared here too.
    for (int32_t field = eRSCullFlip; field <= eRSBlendOp; ++field) block.ClearField(field);
    block.SetField(eRSSrcBlend, 1);
    block.ClearField(eRSDestBlend);
    block.SetField(eRSColorWriteMask, 15);
    block.ClearField(eRSSeparateAlphaBlend);
    sDefault = block;
}

void FoldHashByte(uint32_t& hash, uint8_t value) { hash = (hash * 16777619u) ^ value; }

// Shifting instead of reading memory makes the result independent of the machine's byte order. A
// width of 8 folds the bytes 0, 0, 0, 8.
void FoldHashWord(uint32_t& hash, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) FoldHashByte(hash, uint8_t(value >> shift));
}

// Continues the caller's running value, which the caller must have started. Order counts: two
// different widths exchanged give another hash.
void RxRenderStateBlock::HashLayout(uint32_t& hash) {
    for (uint32_t width : kFieldWidths) FoldHashWord(hash, width);
}

// Fills the field with ones, which makes a block usable as the mask of Merge. For eRSAlphaRef that
// is bits 13 to 20 of word 0.
void RxRenderStateBlock::SetFieldBits(int32_t field) {
    const FieldLayout& layout = sLayout[field];
    mData[int32_t(layout.mWord)] |= layout.mMask;
}

void RxRenderStateBlock::ClearField(int32_t field) {
    const FieldLayout& layout = sLayout[field];
    mData[int32_t(layout.mWord)] &= ~layout.mMask;
}

// Works on bits, not fields, so a mask should cover whole fields. With mask 0x38 (eRSZFunc, bits 3
// to 5), base 0x18 and other 0x38, word 0 comes out as 0x38: the function changes from 3 to 7 and
// the rest stays the base's.
RxRenderStateBlock RxRenderStateBlock::Merge(const RxRenderStateBlock& base, const RxRenderStateBlock& other,
                                             const RxRenderStateBlock& mask) {
    RxRenderStateBlock result;
    for (int32_t i = 0; i < 3; ++i) result.mData[i] = (base.mData[i] & ~mask.mData[i]) | (other.mData[i] & mask.mData[i]);
    return result;
}

bool RxRenderStateBlock::UsesDepthOrStencil() const {
    return GetField(eRSZEnable) != 0 || GetField(eRSZWriteEnable) != 0 || GetField(eRSStencilEnable) != 0;
}

void RxRenderStateBlock::SetBlendMode(int32_t blendMode) {
    // Alpha test (on, function, reference), then blending (on, operation, source, destination); -1: kept.
    struct Row {
        int32_t test, func, ref, blend, op, src, dest;
    };
    static const Row kRows[15] = {
        {0, -1, -1, 0, -1, -1, -1}, // 0 Normal
        {0, -1, -1, 1, 0, 4, 5},    // 1 Alpha
        {1, 4, 127, 1, 0, 4, 5},    // 2 Alpha Alpha Test
        {1, 4, 127, 0, -1, -1, -1}, // 3 Alpha Test
        {1, 3, 127, 0, -1, -1, -1}, // 4 Inverse Alpha Test
        {0, -1, -1, 1, 0, 4, 1},    // 5 Add
        {0, -1, -1, 1, 0, 8, 0},    // 6 Multiply
        {0, -1, -1, 1, 0, 0, 3},    // 7 Inverse Multiply
        {0, -1, -1, 1, 0, 4, 1},    // 8 Alpha Add
        {0, -1, -1, 1, 2, 6, 1},    // 9 Alpha Subtract
        {1, 3, 127, 1, 0, 4, 5},    // 10 Alpha Inverse Alpha Test
        {1, 4, 127, 1, 0, 4, 1},    // 11 Add Alpha Test
        {1, 3, 127, 1, 0, 4, 1},    // 12 Add Inverse Alpha Test
        {1, 4, 127, 1, 0, 8, 0},    // 13 Multiply Alpha Test
        {1, 3, 127, 1, 0, 8, 0},    // 14 Multiply Inverse Alpha Test
    };
    // A mode outside 0 to 14, a negative one included, is treated as Normal.
    const Row& row = blendMode >= 0 && blendMode < 15 ? kRows[blendMode] : kRows[0];
    const int32_t values[7] = {row.test, row.func, row.ref, row.blend, row.op, row.src, row.dest};
    // The seven values follow the Field order from eRSAlphaTestEnable to eRSDestBlend, and a
    // reordering there must be matched in the rows. Going from Alpha to Normal turns blending off
    // but leaves the factors 4 and 5 in the block, where they have no effect until blending is on
    // again.
    for (int32_t i = 0; i < 7; ++i)
        if (values[i] >= 0) SetField(eRSAlphaTestEnable + i, uint32_t(values[i]));
}

uint32_t GetBlendModeEffectFeatures(int32_t blendMode) {
    bool blends = false, tests = false;
    switch (blendMode) {
    case BlendMode::eAlpha:
    case BlendMode::eAlphaAdd:
    case BlendMode::eAlphaSubtract:
    case BlendMode::eAlphaInverseAlphaTest: blends = true; break;
    case BlendMode::eAlphaTest:
    case BlendMode::eInverseAlphaTest:
    case BlendMode::eAddAlphaTest:
    case BlendMode::eAddInverseAlphaTest:
    case BlendMode::eMultiplyAlphaTest:
    case BlendMode::eMultiplyInverseAlphaTest: tests = true; break;
    case BlendMode::eAlphaAlphaTest: blends = tests = true; break;
    default: break;
    }
    // With capability 11 the alpha-test bit is not used and either need selects 0x80. eAlphaTest
    // gives 0x80 there and 0x100 elsewhere; eAlphaAlphaTest gives 0x80 there and 0x180 elsewhere.
    if (RenderDevice::HasCapability(11)) return blends || tests ? 0x80u : 0u;
    return (blends ? 0x80u : 0u) | (tests ? 0x100u : 0u);
}

int32_t ResolveBlendMode(int32_t blendMode, bool flagA, bool flagB) {
    if (blendMode < BlendMode::eDefault) return blendMode;
    const bool either = flagA || flagB;
    // eDefault doesn't survive this line: it becomes eAlpha with a flag set and eNormal without
    // one.
    if (blendMode == BlendMode::eDefault || blendMode == BlendMode::eNormal) return either ? BlendMode::eAlpha : BlendMode::eNormal;
    if (blendMode == BlendMode::eAdd && either) return BlendMode::eAlphaAdd;
    return blendMode;
}

void RxRenderStateBlock::InvalidateCurrent() { sCurrent.mData[0] = sCurrent.mData[1] = sCurrent.mData[2] = kInvalidWord; }

void RxRenderStateBlock::ApplyChanged() const {
    const RxRenderStateBlock& current = sCurrent;
    // The marker counts only when the three words are all ones. Packed fields leave the top bits
    // of each word free, so a block with those bits clear can't be mistaken for it.
    const bool force = current.mData[0] == kInvalidWord && current.mData[1] == kInvalidWord && current.mData[2] == kInvalidWord;
    if (!force && *this == current) return;
    GfxDevice* device = RenderDevice::GetGfxDevice();
    // Without a device sCurrent stays as it was, so the same block is tried again at the next
    // Apply.
    if (!device) return;

    // Which bits differ, word by word; a field changed where any of its bits did. Only the fields that
    // changed are read out.
    uint32_t diff[3];
    for (int32_t w = 0; w < 3; ++w) diff[w] = force ? 0xFFFFFFFFu : mData[w] ^ current.mData[w];
    auto Changed = [&](int32_t field) { return (diff[kPacked.fields[field].word] & kPacked.fields[field].mask) != 0; };
    struct Fields {
        const uint32_t* data;
        uint32_t operator[](int32_t field) const {
            const PackedField& layout = kPacked.fields[field];
            return (data[layout.word] & layout.mask) >> layout.shift;
        }
    } const f{&mData[0]};

    if (Changed(eRSBlendEnable)) device->SetRenderState(eGfxRS_AlphaBlendEnable, f[eRSBlendEnable]);
    // Operations and compare functions are stored from 0, so that eight values fit three bits,
    // while the device counts them from 1: a stored 3 is sent as 4.
    if (Changed(eRSBlendOp)) device->SetRenderState(eGfxRS_BlendOp, f[eRSBlendOp] + 1);
    if (Changed(eRSSrcBlend)) device->SetRenderState(eGfxRS_SrcBlend, BlendFactor(f[eRSSrcBlend]));
    if (Changed(eRSDestBlend)) device->SetRenderState(eGfxRS_DestBlend, BlendFactor(f[eRSDestBlend]));
    if (Changed(eRSSeparateAlphaBlend)) device->SetRenderState(eGfxRS_SeparateAlphaBlendEnable, f[eRSSeparateAlphaBlend]);
    if (Changed(eRSBlendOpAlpha)) device->SetRenderState(eGfxRS_BlendOpAlpha, f[eRSBlendOpAlpha] + 1);
    if (Changed(eRSSrcBlendAlpha)) device->SetRenderState(eGfxRS_SrcBlendAlpha, BlendFactor(f[eRSSrcBlendAlpha]));
    if (Changed(eRSDestBlendAlpha)) device->SetRenderState(eGfxRS_DestBlendAlpha, BlendFactor(f[eRSDestBlendAlpha]));
    if (Changed(eRSZEnable)) device->SetRenderState(eGfxRS_ZEnable, f[eRSZEnable]);
    if (Changed(eRSZFunc)) device->SetRenderState(eGfxRS_ZFunc, f[eRSZFunc] + 1);
    if (Changed(eRSZWriteEnable)) device->SetRenderState(eGfxRS_ZWriteEnable, f[eRSZWriteEnable]);
    if (Changed(eRSColorWriteMask)) device->SetRenderState(eGfxRS_ColorWriteEnable, f[eRSColorWriteMask]);
    // One device state depends on two fields, so a change of either one must send it.
    if (Changed(eRSCullMode) || Changed(eRSCullFlip))
        device->SetRenderState(eGfxRS_CullMode, Cull(f[eRSCullMode], f[eRSCullFlip]));
    if (Changed(eRSAlphaTestEnable)) device->SetRenderState(eGfxRS_AlphaTestEnable, f[eRSAlphaTestEnable]);
    if (Changed(eRSAlphaFunc)) device->SetRenderState(eGfxRS_AlphaFunc, f[eRSAlphaFunc] + 1);
    if (Changed(eRSAlphaRef)) device->SetRenderState(eGfxRS_AlphaRef, f[eRSAlphaRef]);
    if (Changed(eRSStencilEnable)) device->SetRenderState(eGfxRS_StencilEnable, f[eRSStencilEnable]);
    if (Changed(eRSStencilFail)) device->SetRenderState(eGfxRS_StencilFail, f[eRSStencilFail] + 1);
    if (Changed(eRSStencilZFail)) device->SetRenderState(eGfxRS_StencilZFail, f[eRSStencilZFail] + 1);
    if (Changed(eRSStencilPass)) device->SetRenderState(eGfxRS_StencilPass, f[eRSStencilPass] + 1);
    if (Changed(eRSStencilFunc)) device->SetRenderState(eGfxRS_StencilFunc, f[eRSStencilFunc] + 1);
    if (Changed(eRSStencilRef)) device->SetRenderState(eGfxRS_StencilRef, f[eRSStencilRef]);
    if (Changed(eRSStencilMask)) device->SetRenderState(eGfxRS_StencilMask, f[eRSStencilMask]);
    if (Changed(eRSStencilWriteMask)) device->SetRenderState(eGfxRS_StencilWriteMask, f[eRSStencilWriteMask]);
    if (Changed(eRSSlopeScaleBias))
        device->SetRenderState(eGfxRS_SlopeScaleDepthBias, f[eRSSlopeScaleBias] ? kOneFloat : 0u);
    // The depth bias depends on the fill mode as well as on the nudge, so both states go out
    // together when either field changes.
    if (Changed(eRSFillMode) || Changed(eRSDepthBiasNudge)) {
        device->SetRenderState(eGfxRS_FillMode, Fill(f[eRSFillMode]));
        device->SetRenderState(eGfxRS_DepthBias, DepthBias(f[eRSFillMode], f[eRSDepthBiasNudge]));
    }
    if (Changed(eRSDepthBounds) && RenderDevice::HasCapability(4))
        device->SetRenderState(eGfxRS_AdaptiveTessX, f[eRSDepthBounds] ? kDepthBoundsCode : 0u);
    // Recorded after the states were sent. A render state set directly on the device is not seen
    // here, and a later equal block would be skipped.
    sCurrent = *this;
}

// ---- Sampler words --------------------------------------------------------------------------------------------

void RxSamplerStateBlock::InitLayout() {
    // Shift and mask of each field: four bits each for the two addresses, one for filtering, four
    // for the border colour and one spare, 14 bits in total.
    static const FieldLayout kLayout[eSamplerFieldCount] = {{0, 0xF}, {4, 0xF0}, {8, 0x100}, {9, 0x1E00}, {13, 0x2000}};
    for (int32_t i = 0; i < eSamplerFieldCount; ++i) sLayout[i] = kLayout[i];
    // 0x3EEE and 0x111 together cover the 14 used bits, so the result is address U 1, address V 1,
    // filtered 1 and the rest 0. Blocks constructed before this call keep the earlier word,
    // because the constructor copies it.
    sDefault = (sDefault & ~0x3EEEu) | 0x111u;
}

void RxSamplerStateBlock::SetField(int32_t field, uint32_t value) {
    const FieldLayout& layout = sLayout[field];
    // A value too wide for its field is cut, not refused: address U 17 is stored as 1.
    mData = (mData & ~layout.mMask) | ((value << layout.mShift) & layout.mMask);
}

uint32_t RxSamplerStateBlock::GetField(int32_t field) const {
    const FieldLayout& layout = sLayout[field];
    return (mData & layout.mMask) >> layout.mShift;
}

void RxSamplerStateBlock::SetFieldBits(int32_t field) { mData |= sLayout[field].mMask; }

RxSamplerStateBlock RxSamplerStateBlock::Merge(const RxSamplerStateBlock& base, const RxSamplerStateBlock& other,
                                               const RxSamplerStateBlock& mask) {
    RxSamplerStateBlock result;
    result.mData = (base.mData & ~mask.mData) | (other.mData & mask.mData);
    return result;
}

void MetaTypeSetUp<RxRenderStateBlock>::Describe(MetaTypeBuilder<RxRenderStateBlock>& b) {
    // Registered as raw words without field names, so stored blocks make sense only while the
    // field widths stay the same.
    b.Member("mData", &RxRenderStateBlock::mData);
}

void MetaTypeSetUp<RxSamplerStateBlock>::Describe(MetaTypeBuilder<RxSamplerStateBlock>& b) {
    b.Member("mData", &RxSamplerStateBlock::mData);
}
