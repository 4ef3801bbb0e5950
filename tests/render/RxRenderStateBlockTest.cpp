// The packed render-state block: its layout and default, what applying it sets on the device (and what it
// leaves alone), blend modes, and the packed sampler word.

#include "render/RenderDeviceTestSupport.h"

#include "GameEngine/render/BlendMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

using RS = RxRenderStateBlock;

namespace {

// Fixture that brings up a recording render device, so each test can apply a packed block and read
// back the device calls it caused. Apply compares with the block applied last and sends only the
// difference, so what a test sees depends on what was applied before it. Tests therefore fix that
// baseline first, either with InvalidateCurrent, which makes the next Apply send everything, or by
// applying the default block.
class RenderStateBlockTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        ASSERT_TRUE(Initialize());
        // Initialization makes device calls of its own; dropping them here leaves a test with only
        // the calls it causes.
        Gfx().ClearCalls();
    }

    // The render states the block sets, by state.
    std::map<uint32_t, uint32_t> ApplyAndCollect(const RS& block) {
        // Clearing first limits the result to this one Apply. The recorded calls stay available
        // afterwards, so a test can still inspect the raw list or count calls of other kinds.
        Gfx().ClearCalls();
        block.Apply();
        std::map<uint32_t, uint32_t> states;
        // A state set twice would collapse into one entry holding the later value, so the map
        // alone cannot reveal duplicate sets.
        for (const auto& [state, value] : RenderStates()) states[state] = value;
        return states;
    }
};

} // namespace

TEST_F(RenderStateBlockTest, TheLayoutPacksFieldsInOrderAndTheDefaultBlockIsKnown) {
    // The rows sit mostly at word edges, because a field never straddles two words. The source
    // blend takes bits 25 to 28 of word 0, and the four-bit destination blend would need bits 29
    // to 32, so it opens word 1. In the same way the stencil pass ends at bit 29 of word 1 and the
    // three-bit stencil function moves on to word 2.
    struct Case {
        int32_t field;
        uint32_t word, shift;
    } cases[] = {{RS::eRSSlopeScaleBias, 0, 0}, {RS::eRSZFunc, 0, 3},       {RS::eRSCullMode, 0, 6},
                 {RS::eRSAlphaRef, 0, 13},      {RS::eRSSrcBlend, 0, 25},   {RS::eRSDestBlend, 1, 0},
                 {RS::eRSStencilPass, 1, 27},   {RS::eRSStencilFunc, 2, 0}, {RS::eRSStencilWriteMask, 2, 19},
                 {RS::eRSFillMode, 2, 27},      {RS::eRSDepthBiasNudge, 2, 30}};
    for (const Case& c : cases) {
        EXPECT_EQ(RS::Layout(c.field).mWord, c.word) << c.field;
        EXPECT_EQ(RS::Layout(c.field).mShift, c.shift) << c.field;
    }
    // Read through the layout, 0x02000058 is depth function 3 (3 << 3 = 0x18), cull mode 1 (1 << 6
    // = 0x40) and source blend 1 (1 << 25). In the next word 0xF0 is the colour write mask with
    // its four bits set.
    EXPECT_EQ(RS::sDefault.mData[0], 0x02000058u);
    EXPECT_EQ(RS::sDefault.mData[1], 0x000000F0u);
    EXPECT_EQ(RS::sDefault.mData[2], 0u);

    RS block = RS::sDefault;
    block.SetField(RS::eRSStencilRef, 0xAB);
    EXPECT_EQ(block.GetField(RS::eRSStencilRef), 0xABu);
    // SetFieldBits fills the whole field with ones, which gives 7 for three bits. That is how a
    // mask for Merge is built.
    block.SetFieldBits(RS::eRSAlphaFunc);
    EXPECT_EQ(block.GetField(RS::eRSAlphaFunc), 7u);
    block.ClearField(RS::eRSColorWriteMask);
    EXPECT_EQ(block.GetField(RS::eRSColorWriteMask), 0u);
    EXPECT_EQ(block.GetField(RS::eRSStencilRef), 0xABu) << "neighbours keep their bits";
    // The default carries depth function 3, yet this is false: a comparison function alone does
    // not count as use, while switching on the stencil enable does.
    EXPECT_FALSE(RS::sDefault.UsesDepthOrStencil());
    block.SetField(RS::eRSStencilEnable, 1);
    EXPECT_TRUE(block.UsesDepthOrStencil());

    RS mask;
    mask.SetFieldBits(RS::eRSCullMode);
    RS other;
    other.SetField(RS::eRSCullMode, 2);
    other.SetField(RS::eRSZFunc, 7);
    // Merge takes the bits of the second block where the mask is set and the base's elsewhere.
    // Cull mode changes from 1 to 2, while the 7 in the depth function is ignored because the mask
    // does not cover that field.
    const RS merged = RS::Merge(RS::sDefault, other, mask);
    EXPECT_EQ(merged.GetField(RS::eRSCullMode), 2u);
    EXPECT_EQ(merged.GetField(RS::eRSZFunc), 3u) << "outside the mask the base wins";
}

TEST_F(RenderStateBlockTest, ApplyingTranslatesFieldsToTheDevicesStates) {
    // Rows with no fields check the default block. Many values are renumbered for the device:
    // depth function 3 becomes 4 and source blend 10 becomes 14, so a fixed offset does not fit
    // them all. Others, such as the stencil reference and colour mask, pass unchanged. The flip
    // swaps cull modes 1 and 2 but leaves 0 alone, and wireframe's depth bias takes precedence
    // over the nudge. Biases travel as the bit pattern of a float, so a slope bias of 1 arrives as
    // 0x3F800000.
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, uint32_t>> fields;
        uint32_t state;
        uint32_t value;
    } cases[] = {
        {"cull 1", {{RS::eRSCullMode, 1}}, eGfxRS_CullMode, eGfxCull_Clockwise},
        {"cull 1 flipped", {{RS::eRSCullMode, 1}, {RS::eRSCullFlip, 1}}, eGfxRS_CullMode, eGfxCull_CounterClockwise},
        {"cull 2 flipped", {{RS::eRSCullMode, 2}, {RS::eRSCullFlip, 1}}, eGfxRS_CullMode, eGfxCull_Clockwise},
        {"cull 0 flipped", {{RS::eRSCullMode, 0}, {RS::eRSCullFlip, 1}}, eGfxRS_CullMode, eGfxCull_None},
        {"wireframe", {{RS::eRSFillMode, 1}}, eGfxRS_DepthBias, 0xBA83126Fu},
        {"wireframe with the nudge", {{RS::eRSFillMode, 1}, {RS::eRSDepthBiasNudge, 1}}, eGfxRS_DepthBias, 0xBA83126Fu},
        {"the nudge", {{RS::eRSDepthBiasNudge, 1}}, eGfxRS_DepthBias, 0xB50637BDu},
        {"no bias", {}, eGfxRS_DepthBias, 0u},
        {"fill point", {{RS::eRSFillMode, 2}}, eGfxRS_FillMode, eGfxFill_Point},
        {"fill solid", {}, eGfxRS_FillMode, eGfxFill_Solid},
        {"slope bias", {{RS::eRSSlopeScaleBias, 1}}, eGfxRS_SlopeScaleDepthBias, 0x3F800000u},
        {"less-or-equal", {}, eGfxRS_ZFunc, 4},
        {"blend factor", {{RS::eRSSrcBlend, 10}}, eGfxRS_SrcBlend, 14},
        {"destination alpha", {{RS::eRSDestBlendAlpha, 6}}, eGfxRS_DestBlendAlpha, 7},
        {"stencil replace", {{RS::eRSStencilPass, 2}}, eGfxRS_StencilPass, 3},
        {"stencil reference", {{RS::eRSStencilRef, 200}}, eGfxRS_StencilRef, 200},
        {"colour mask", {{RS::eRSColorWriteMask, 5}}, eGfxRS_ColorWriteEnable, 5},
    };
    for (const Case& c : cases) {
        RS block = RS::sDefault;
        for (const auto& [field, value] : c.fields) block.SetField(field, value);
        // Without this, a state whose value matches the previous row's would be skipped and
        // missing from the map, and the count check below would fail.
        RS::InvalidateCurrent();
        const std::map<uint32_t, uint32_t> states = ApplyAndCollect(block);
        ASSERT_TRUE(states.count(c.state)) << c.what;
        EXPECT_EQ(states.at(c.state), c.value) << c.what;
    }
}

TEST_F(RenderStateBlockTest, AnUnchangedBlockSetsNothingAndAResetMakesTheNextApplySetEverything) {
    RS block = RS::sDefault;
    block.SetField(RS::eRSZEnable, 1);
    RS::InvalidateCurrent();
    const size_t all = ApplyAndCollect(block).size();
    // The 28 fields other than depth bounds drive 27 states: cull mode and cull flip share one,
    // fill mode and the nudge share two, and the remaining 24 fields have one each.
    EXPECT_EQ(all, 27u) << "every state but depth bounds (this device has no depth-bounds test)";
    // This counts the raw recorded list, not the map, so equal numbers show that no state was set
    // twice.
    EXPECT_EQ(RenderStates().size(), 27u);
    ApplyAndCollect(block);
    // Counts calls of every kind, so a repeated Apply must not touch the device at all.
    EXPECT_EQ(Gfx().CountCalls(), 0u) << "the same block again";

    RS changed = block;
    changed.SetField(RS::eRSStencilRef, 9);
    changed.SetField(RS::eRSDepthBiasNudge, 1);
    const std::map<uint32_t, uint32_t> some = ApplyAndCollect(changed);
    EXPECT_EQ(some.size(), 3u) << "the reference, and fill with depth bias together";
    EXPECT_TRUE(some.count(eGfxRS_StencilRef) && some.count(eGfxRS_FillMode) && some.count(eGfxRS_DepthBias));

    // A device reset forgets what was applied.
    mDisplay.SetResetRequested(true);
    // The reset has to discard the remembered block, since the device's states no longer match it.
    // Otherwise the next Apply would find no difference and send nothing.
    ASSERT_EQ(RenderDevice::ResetIfRequested(), eGfxResult_Ok);
    EXPECT_EQ(ApplyAndCollect(changed).size(), all) << "equal to the last block, still set in full";
}

TEST_F(RenderStateBlockTest, EachFieldChangedAloneSetsExactlyItsOwnStates) {
    // Every field, its highest value against the default block: the states that field drives and no others,
    // fields at the ends of their words among them.
    const std::map<int32_t, std::vector<uint32_t>> drives = {
        {RS::eRSSlopeScaleBias, {eGfxRS_SlopeScaleDepthBias}},
        {RS::eRSZEnable, {eGfxRS_ZEnable}},
        {RS::eRSZWriteEnable, {eGfxRS_ZWriteEnable}},
        {RS::eRSZFunc, {eGfxRS_ZFunc}},
        {RS::eRSCullMode, {eGfxRS_CullMode}},
        {RS::eRSCullFlip, {eGfxRS_CullMode}},
        {RS::eRSAlphaTestEnable, {eGfxRS_AlphaTestEnable}},
        {RS::eRSAlphaFunc, {eGfxRS_AlphaFunc}},
        {RS::eRSAlphaRef, {eGfxRS_AlphaRef}},
        {RS::eRSBlendEnable, {eGfxRS_AlphaBlendEnable}},
        {RS::eRSBlendOp, {eGfxRS_BlendOp}},
        {RS::eRSSrcBlend, {eGfxRS_SrcBlend}},
        {RS::eRSDestBlend, {eGfxRS_DestBlend}},
        {RS::eRSColorWriteMask, {eGfxRS_ColorWriteEnable}},
        {RS::eRSSeparateAlphaBlend, {eGfxRS_SeparateAlphaBlendEnable}},
        {RS::eRSBlendOpAlpha, {eGfxRS_BlendOpAlpha}},
        {RS::eRSSrcBlendAlpha, {eGfxRS_SrcBlendAlpha}},
        {RS::eRSDestBlendAlpha, {eGfxRS_DestBlendAlpha}},
        {RS::eRSStencilEnable, {eGfxRS_StencilEnable}},
        {RS::eRSStencilFail, {eGfxRS_StencilFail}},
        {RS::eRSStencilZFail, {eGfxRS_StencilZFail}},
        {RS::eRSStencilPass, {eGfxRS_StencilPass}},
        {RS::eRSStencilFunc, {eGfxRS_StencilFunc}},
        {RS::eRSStencilRef, {eGfxRS_StencilRef}},
        {RS::eRSStencilMask, {eGfxRS_StencilMask}},
        {RS::eRSStencilWriteMask, {eGfxRS_StencilWriteMask}},
        {RS::eRSFillMode, {eGfxRS_FillMode, eGfxRS_DepthBias}},
        {RS::eRSDepthBiasNudge, {eGfxRS_FillMode, eGfxRS_DepthBias}},
    };
    for (const auto& [field, states] : drives) {
        RS::InvalidateCurrent();
        // The full apply after invalidating puts the device at the default block, so the next
        // Apply reports only what this one field changes.
        ApplyAndCollect(RS::sDefault);
        RS block = RS::sDefault;
        // The mask is stored in place within its word, so shifting it down gives the largest value
        // the field can hold, such as 0xF0 >> 4 = 15 for the colour write mask.
        const uint32_t highest = RS::Layout(field).mMask >> RS::Layout(field).mShift;
        // A field already at its highest value in the default block would not change and so would
        // set nothing. The colour write mask, 15 by default, is therefore tested with 0.
        block.SetField(field, block.GetField(field) == highest ? 0 : highest);
        const std::map<uint32_t, uint32_t> set = ApplyAndCollect(block);
        std::vector<uint32_t> got;
        for (const auto& [state, value] : set) got.push_back(state);
        std::vector<uint32_t> want = states;
        // The collected states come out of a map in ascending order, so the expected list must be
        // sorted to compare equal.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "field " << field;
        EXPECT_EQ(ApplyAndCollect(block).size(), 0u) << "field " << field << " applied again";
    }
}

TEST_F(RenderStateBlockTest, DepthBoundsAreSetOnlyOnADeviceThatHasThem) {
    RS bounded = RS::sDefault;
    bounded.SetField(RS::eRSDepthBounds, 1);
    // Makes the default block the current one, so the bounds field is the only difference left for
    // the next Apply.
    RS::sDefault.Apply();
    EXPECT_TRUE(ApplyAndCollect(bounded).empty()) << "no depth-bounds test here";
    EXPECT_FALSE(RenderDevice::HasCapability(4));

    RenderDevice::Shutdown();
    // The configuration is read when the device is created, so the capability can only change
    // through a shutdown and a new Initialize.
    mConfig = GfxRecordingConfig::Everything();
    ASSERT_TRUE(Initialize());
    EXPECT_TRUE(RenderDevice::HasCapability(4));
    RS::sDefault.Apply();
    const std::map<uint32_t, uint32_t> states = ApplyAndCollect(bounded);
    // Exactly one state is expected: depth bounds have no state of their own and are switched on
    // by writing a special value to the AdaptiveTessX state.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at(eGfxRS_AdaptiveTessX), 0x4244564Eu);
}

TEST_F(RenderStateBlockTest, BlendModesSetTheirFieldsAndKeepTheOthers) {
    RS block = RS::sDefault;
    // Operation 3 and source factor 9 differ from the defaults, so the checks below can tell a
    // field left alone from one put back to its default.
    block.SetField(RS::eRSBlendOp, 3);
    block.SetField(RS::eRSSrcBlend, 9);
    block.SetField(RS::eRSBlendEnable, 1);
    block.SetBlendMode(BlendMode::eAlphaTest);
    EXPECT_EQ(block.GetField(RS::eRSBlendEnable), 0u);
    EXPECT_EQ(block.GetField(RS::eRSBlendOp), 3u) << "Alpha Test leaves the operation";
    EXPECT_EQ(block.GetField(RS::eRSSrcBlend), 9u) << "and the factors";
    EXPECT_EQ(block.GetField(RS::eRSAlphaTestEnable), 1u);
    EXPECT_EQ(block.GetField(RS::eRSAlphaFunc), 4u);
    EXPECT_EQ(block.GetField(RS::eRSAlphaRef), 127u);

    // This mode writes the operation and both factors and turns the alpha test off, but does not
    // touch the reference, so a block's content depends on the modes set on it before.
    block.SetBlendMode(BlendMode::eAlphaSubtract);
    EXPECT_EQ(block.GetField(RS::eRSBlendOp), 2u);
    EXPECT_EQ(block.GetField(RS::eRSSrcBlend), 6u);
    EXPECT_EQ(block.GetField(RS::eRSDestBlend), 1u);
    EXPECT_EQ(block.GetField(RS::eRSAlphaTestEnable), 0u);
    EXPECT_EQ(block.GetField(RS::eRSAlphaRef), 127u) << "the reference stays from before";
    block.SetBlendMode(99);
    EXPECT_EQ(block.GetField(RS::eRSBlendEnable), 0u) << "an unknown mode blends as Normal";
}

TEST_F(RenderStateBlockTest, BlendModeFeaturesDependOnCapabilityBit11) {
    // With the capability, the alpha-test modes exchange feature 0x100 for 0x80: 0x180 and 0x100
    // both become 0x80. Modes without 0x100 give the same answer either way.
    struct Case {
        int32_t mode;
        uint32_t without11, with11;
    } cases[] = {
        {BlendMode::eNormal, 0, 0},         {BlendMode::eAlpha, 0x80, 0x80},         {BlendMode::eAlphaAlphaTest, 0x180, 0x80},
        {BlendMode::eAlphaTest, 0x100, 0x80}, {BlendMode::eAdd, 0, 0},             {BlendMode::eMultiply, 0, 0},
        {BlendMode::eInverseMultiply, 0, 0}, {BlendMode::eAlphaAdd, 0x80, 0x80},  {BlendMode::eMultiplyAlphaTest, 0x100, 0x80},
        {BlendMode::eDefault, 0, 0},
    };
    // The first pass over the table needs the capability absent, so it runs with no device;
    // creating one sets the bit for the second pass.
    RenderDevice::Shutdown();
    for (const Case& c : cases) EXPECT_EQ(GetBlendModeEffectFeatures(c.mode), c.without11) << c.mode;
    ASSERT_TRUE(Initialize());
    ASSERT_TRUE(RenderDevice::HasCapability(11)) << "always set at creation";
    for (const Case& c : cases) EXPECT_EQ(GetBlendModeEffectFeatures(c.mode), c.with11) << c.mode;
}

TEST_F(RenderStateBlockTest, ResolvingABlendMode) {
    // The two flags affect only some modes, and a value outside the known modes, such as -5, comes
    // back unchanged.
    struct Case {
        int32_t mode;
        bool a, b;
        int32_t resolved;
    } cases[] = {
        {BlendMode::eAdd, true, false, 8},           {BlendMode::eAdd, false, false, BlendMode::eAdd},
        {BlendMode::eDefault, false, false, 0},      {BlendMode::eNormal, false, true, BlendMode::eAlpha},
        {BlendMode::eMultiply, true, true, 6},       {-5, true, true, -5},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveBlendMode(c.mode, c.a, c.b), c.resolved) << c.mode << c.a << c.b;
}

TEST_F(RenderStateBlockTest, TheSamplerWordAndItsLayout) {
    // One row per sampler field, indexed by field number, so a new field needs a row here too.
    const std::pair<uint32_t, uint32_t> layout[] = {{0, 0xF}, {4, 0xF0}, {8, 0x100}, {9, 0x1E00}, {13, 0x2000}};
    for (int32_t i = 0; i < RxSamplerStateBlock::eSamplerFieldCount; ++i) {
        EXPECT_EQ(RxSamplerStateBlock::Layout(i).mShift, layout[i].first) << i;
        EXPECT_EQ(RxSamplerStateBlock::Layout(i).mMask, layout[i].second) << i;
    }
    EXPECT_EQ(RxSamplerStateBlock::DefaultWord(), 0x111u);
    RxSamplerStateBlock word;
    EXPECT_EQ(word.mData, 0x111u);
    word.SetField(RxSamplerStateBlock::eSamplerAddressV, 2);
    word.SetField(RxSamplerStateBlock::eSamplerBorderColor, 1);
    // From 0x111, setting address V to 2 changes the second hex digit from 1 to 2, giving 0x121,
    // and border colour 1 at bit 9 adds 0x200, giving 0x321.
    EXPECT_EQ(word.mData, 0x321u);
    EXPECT_EQ(word.GetField(RxSamplerStateBlock::eSamplerAddressV), 2u);
    RxSamplerStateBlock mask;
    // A new sampler word starts as 0x111, not zero. Left that way, the mask would also cover a bit
    // of each address field, and the merge would give 0x220 instead of 0x221.
    mask.mData = 0;
    mask.SetFieldBits(RxSamplerStateBlock::eSamplerFiltered);
    RxSamplerStateBlock off;
    off.mData = 0;
    EXPECT_EQ(RxSamplerStateBlock::Merge(word, off, mask).mData, 0x221u);
    RxSamplerStateBlock::InitLayout();
    EXPECT_EQ(RxSamplerStateBlock::DefaultWord(), 0x111u) << "made again, the same";
}

TEST_F(RenderStateBlockTest, TheLayoutHashFoldsEveryWidth) {
    uint32_t hash = 0x811C9DC5u;
    RS::HashLayout(hash);
    uint32_t again = 0x811C9DC5u;
    RS::HashLayout(again);
    EXPECT_EQ(hash, again);
    // Four FNV-1 steps per width, most significant byte first: the last width (1) ends the fold.
    uint32_t step = 7;
    // Starting from 7 shows that the fold continues from whatever value it is given.
    FoldHashWord(step, 0x01020304u);
    uint32_t bytes = 7;
    for (uint8_t b : {1, 2, 3, 4}) FoldHashByte(bytes, b);
    EXPECT_EQ(step, bytes);
    EXPECT_NE(hash, 0x811C9DC5u);

    // The fold written out: multiply, then XOR, over the four bytes of each width, in field order.
    const uint32_t widths[] = {1, 1, 1, 3, 2, 1, 1, 3, 8, 1, 3, 4, 4, 4, 1, 3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8, 2, 1, 1};
    uint32_t expected = 0x811C9DC5u;
    // Each width counts as four bytes, so a width of 3 folds 0, 0, 0, 3. The zero bytes still
    // matter, because each one multiplies the hash.
    for (uint32_t width : widths)
        for (int shift = 24; shift >= 0; shift -= 8) expected = (expected * 16777619u) ^ ((width >> shift) & 0xFFu);
    EXPECT_EQ(hash, expected);
}
