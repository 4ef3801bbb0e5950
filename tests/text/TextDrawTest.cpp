// Text objects drawn into a frame graph over the recording device: the items of the plate, the shadow and
// the glyph pages, with effect binaries attached to their handles as if loaded.

#include "render/RenderDeviceTestSupport.h"
#include "support/HandleTableSupport.h"
#include "support/MetaRegistration.h"
#include "support/StreamBytes.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RenderObject_Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace textdrawtest {

const char* const kVertexText = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
const char* const kPixelText = "#version 330 core\nout vec4 oColor0;\nvoid main() { oColor0 = vec4(1.0); }\n";

void SetProgram(BinaryBuffer& buffer, uint32_t token, const char* text) {
    testsupport::Bytes bytes = testsupport::LE32(token);
    bytes.insert(bytes.end(), text, text + std::strlen(text));
    ASSERT_TRUE(buffer.SetData(int32_t(bytes.size()), bytes.data()));
}

RxEffectBinaryDataHlsl_D3D* MakeEntry(uint32_t variance) {
    auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
    entry->mVariance = variance;
    RxEffectBinaryDataCg::Pass pass;
    SetProgram(pass.mVertexProgram, kVertexProgramVersion, kVertexText);
    SetProgram(pass.mFragmentProgram, kPixelProgramVersion, kPixelText);
    pass.mVertexDecl.mStreamFlags = 0x1;
    pass.mVertexParameters.Push({eEffectParameter_BufferObject, 0, 0, 8});
    pass.mFragmentParameters.Push({eEffectParameter_BufferSimple, 4, 0, 2});
    pass.mNeededParameters.Set(eEffectParameter_BufferObject);
    pass.mNeededParameters.Set(eEffectParameter_BufferSimple);
    entry->mPasses.Push(pass);
    entry->mNeededParameters = pass.mNeededParameters;
    return entry;
}

// Letters advance 10 and are 8 wide; 'B' sits on the second of two texture pages.
Font* MakeFont() {
    Font* font = EngineNew<Font>();
    font->mHeight = 20.0f;
    for (int page = 0; page < 2; ++page) {
        RxTexture* texture = EngineNew<RxTexture>();
        texture->mWidth = 256;
        texture->mHeight = 128;
        font->mTexturePages.Push(Ptr<RxTexture>(texture));
    }
    Font::GlyphInfo glyph;
    glyph.mGlyph = {0.0f, 0.25f, 0.0f, 0.5f};
    glyph.mWidth = 8.0f;
    glyph.mHeight = 12.0f;
    glyph.mXAdvance = 10.0f;
    for (uint32_t c = 0; c < 128; ++c) font->mGlyphInfo[c] = glyph;
    font->mGlyphInfo[uint32_t('B')].mTexturePage = 1;
    return font;
}

class TextDrawTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        ASSERT_TRUE(Initialize());
        // Frames in place, so the per-frame vertex memory has a frame to live in.
        SetRenderMultithreaded(false);
        RenderThreadStart();
        InitEffectParameterTables();
        SetEffectQualityLevel(0);
        ASSERT_TRUE(CreateStaticRenderResources());
        ASSERT_TRUE(mGraph.Setup());
        RenderTargetTable* targets = mGraph.NewTargetTable();
        RenderScene* scene = mGraph.NewScene();
        ASSERT_TRUE(targets && scene);
        mpView = mGraph.AddView(scene, RenderViewDesc());
        ASSERT_NE(mpView, nullptr);
        RenderPassDesc desc;
        desc.mPassIndex = 4;
        mpPass = mpView->AddPass(desc, *targets);
        ASSERT_NE(mpPass, nullptr);
        Provide(eEffectType_SceneSimple);
        Provide(eEffectType_SceneSimple_Texture);
        HandleObjectInfoTable::CreateForObject(MakeFont(), TypeDescriptionOf<Font>(), true, Symbol("draw.font"));
        mpText = EngineNew<RenderObject_Text>(nullptr);
        mpText->SetFont(Handle<Font>(String("draw.font")));
        mpText->SetMaxLines(0);
    }
    void TearDown() override {
        EngineDelete(mpText);
        RenderThreadStop();
        SetRenderMultithreaded(true);
        mHeap.Reset();
        for (Handle<RxEffectBinary>& handle : mHandles)
            if (auto* binary = static_cast<RxEffectBinary*>(handle.GetHandleObjectInfo()->GetObject())) {
                handle.GetHandleObjectInfo()->SetObject(nullptr);
                RxRenderResource::Release(binary);
            }
        mHandles.clear();
        DestroyStaticRenderResources();
        ShutdownEffects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
        RenderDeviceTest::TearDown();
    }

    void Provide(int32_t type) {
        Handle<RxEffectBinary>& handle = mHandles.emplace_back();
        ResolveEffectBinaryHandle(handle, type, 0, 0);
        ASSERT_FALSE(handle.IsEmpty());
        auto* binary = EngineNew<RxEffectBinary>(type, 0u, 0);
        binary->AddEntry(MakeEntry(0x80));
        handle.GetHandleObjectInfo()->SetObject(binary);
    }

    struct Item {
        const RenderInst* inst;
        float x, y;          // the world matrix's translation
        float alpha;
        std::array<uint32_t, 3> range; // type, first index, triangles
    };
    // The pass's items in their drawing order (by sort key).
    std::vector<Item> Items() {
        std::vector<Item> items;
        for (const RenderInst* inst = mpPass->mDrawList.GetHead(); inst; inst = inst->mpNext) {
            Item item{inst, 0, 0, 0, {}};
            if (const auto* object = static_cast<const float*>(inst->mParameters.mpGroup->FindDirect(eEffectParameter_BufferObject))) {
                item.x = object[3];
                item.y = object[7];
            }
            if (inst->mpRanges)
                item.range = {inst->mpRanges->mPrimitiveType, inst->mpRanges->mStart, inst->mpRanges->mPrimitiveCount};
            items.push_back(item);
        }
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.inst->mSortKey < b.inst->mSortKey; });
        return items;
    }

    LinearHeap mHeap{0x80000};
    RenderFrameGraph mGraph{mHeap, nullptr};
    RenderView* mpView = nullptr;
    RenderPass* mpPass = nullptr;
    std::vector<Handle<RxEffectBinary>> mHandles;
    RenderObject_Text* mpText = nullptr;
};

TEST_F(TextDrawTest, TheShadowDrawsFirstAndEachFontPageGetsItsItem) {
    RenderObject_Text& t = *mpText;
    t.SetTextValue(String("AB A"));
    t.SetShadowHeight(2.0f);
    t.DrawIntoView(mpView);
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 4u);
    // Pages: two A quads (12 indices), then the B after them; four triangles, then two from index 12.
    const std::array<uint32_t, 3> page0{4, 0, 4}, page1{4, 12, 2};
    EXPECT_EQ(items[0].range, page0);
    EXPECT_EQ(items[1].range, page1);
    EXPECT_EQ(items[2].range, page0);
    EXPECT_EQ(items[3].range, page1);
    // The shadow: right and down by its height, in the glyphs' virtual screen (800 x 450, the anchor centred).
    EXPECT_FLOAT_EQ(items[2].x, 400.0f);
    EXPECT_FLOAT_EQ(items[2].y, 225.0f);
    EXPECT_FLOAT_EQ(items[0].x, 402.0f);
    EXPECT_FLOAT_EQ(items[0].y, 223.0f);
    // Unchanged, the next frame lays nothing out again.
    t.mGlyphVertices[0] = -12345.0f;
    t.DrawIntoView(mpView);
    EXPECT_EQ(t.mGlyphVertices[0], -12345.0f);
    EXPECT_EQ(mpPass->mDrawList.GetCount(), 8);
}

TEST_F(TextDrawTest, PlatesEmptyTextsAndTheReveal) {
    RenderObject_Text& t = *mpText;
    t.SetShadowHeight(0.0f);
    // An empty text draws only its plate, and only with a minimum size.
    t.SetBackground(true);
    t.DrawIntoView(mpView);
    EXPECT_EQ(mpPass->mDrawList.GetCount(), 0);
    t.SetMinWidth(1.0f);
    t.DrawIntoView(mpView);
    std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 1u);
    const std::array<uint32_t, 3> plate{4, 0, 14};
    EXPECT_EQ(items[0].range, plate);
    // A hidden reveal draws the plate and no glyph item.
    t.SetBackground(false);
    t.SetTextValue(String("AAAA"));
    t.SetPercentToDisplay(0.0f);
    t.DrawIntoView(mpView);
    EXPECT_EQ(Items().size(), 1u);
    t.SetPercentToDisplay(0.5f);
    t.SetPlaybackSpeed(1.0f);
    t.DrawIntoView(mpView);
    items = Items();
    ASSERT_EQ(items.size(), 2u);
    const Item& glyphs = items[0].range[2] == 14 ? items[1] : items[0];
    EXPECT_EQ(glyphs.range[2], 4u) << "half of the four quads";
}

TEST_F(TextDrawTest, ConfinedTextKeepsItsFirstLineOnTheScreen) {
    RenderObject_Text& t = *mpText;
    t.SetShadowHeight(0.0f);
    t.SetConfine(true);
    // The anchor sits mid-screen (no camera); the first line's width, at a thousandth of the screen per unit,
    // pulls a long left-justified line back from the right edge.
    const struct {
        int32_t alignment;
        int32_t letters;
        float x;
    } kCases[] = {
        {1, 60, 0.375f * 800.0f}, // [0.025, 0.975 - 0.6]
        {1, 20, 400.0f},          // fits: stays
        {2, 40, 400.0f},          // centred: [0.225, 0.775]
        {2, 96, 0.495f * 800.0f}, // raised to 0.505, then lowered to 0.495
        {3, 20, 400.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.alignment << " " << c.letters);
        EnumHTextAlignmentType alignment;
        alignment.mVal = c.alignment;
        t.SetHorizontalAlignment(alignment);
        t.SetTextValue(String(std::string(size_t(c.letters), 'A')));
        const int32_t before = mpPass->mDrawList.GetCount();
        t.DrawIntoView(mpView);
        ASSERT_EQ(mpPass->mDrawList.GetCount(), before + 1);
        // The newest item stands first in the pass's list.
        const auto* object = static_cast<const float*>(
            mpPass->mDrawList.GetHead()->mParameters.mpGroup->FindDirect(eEffectParameter_BufferObject));
        ASSERT_NE(object, nullptr);
        EXPECT_FLOAT_EQ(object[3], c.x);
        EXPECT_FLOAT_EQ(object[7], 225.0f);
    }
}

} // namespace textdrawtest
