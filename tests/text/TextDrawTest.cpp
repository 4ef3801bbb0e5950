// Text objects drawn into a frame graph over the recording device: the items of the plate, the shadow and
// the glyph pages, with effect binaries attached to their handles as if loaded.

#include "render/RenderDeviceTestSupport.h"
#include "support/HandleTableSupport.h"
#include "support/MetaRegistration.h"
#include "support/StreamBytes.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderObjectDescription.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RenderObject_Text.h"
#include "GameEngine/text/TextGeometry.h"
#include "GameEngine/text/RenderObject_Text2.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/props/PropertySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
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

    void Provide(int32_t type, uint32_t features = 0) {
        Handle<RxEffectBinary>& handle = mHandles.emplace_back();
        ResolveEffectBinaryHandle(handle, type, features, 0);
        ASSERT_FALSE(handle.IsEmpty());
        auto* binary = EngineNew<RxEffectBinary>(type, features, 0);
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

// The plate is an octagon of twelve corners around the text's box (minimum sizes grown by the alignment), cut
// by the margins.
TEST_F(TextDrawTest, ThePlateCornersFollowTheBoxTheMinimumSizeAndTheMargins) {
    RenderObject_Text& t = *mpText;
    t.SetShadowHeight(0.0f);
    t.SetBackground(true);
    t.SetExtrudeX(3.0f);
    t.SetExtrudeY(5.0f);
    t.SetTextValue(String("AAAA")); // 40 wide: four advances of 10
    const struct {
        int32_t alignment;
        float minWidth;
        float left, right;
    } kCases[] = {
        {2, 0.0f, -20.0f, 20.0f},   // centred on the anchor
        {1, 0.0f, 0.0f, 40.0f},     // left-justified from it
        {2, 1.0f, -50.0f, 50.0f}, // grown both ways (a minimum of 1 is 100 units)
        {1, 1.0f, 0.0f, 100.0f},  // grown to the right
        {3, 1.0f, -100.0f, 0.0f}, // grown to the left
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.alignment << " " << c.minWidth);
        EnumHTextAlignmentType alignment;
        alignment.mVal = c.alignment;
        t.SetHorizontalAlignment(alignment);
        t.SetMinWidth(c.minWidth);
        t.DrawIntoView(mpView);
        const std::vector<float>& v = t.mPlateVertices;
        ASSERT_EQ(v.size(), 24u);
        const float l = c.left, r = c.right, top = v[1], bottom = v[3];
        EXPECT_FLOAT_EQ(top - bottom, 12.0f) << "one line of glyphs 12 high";
        const float expected[24] = {l - 3, top,     l - 3, bottom, l, top + 5, l,     top,    l,     bottom, l,     bottom - 5,
                                    r,     top + 5, r,     top,    r, bottom,  r,     bottom - 5, r + 3, top,    r + 3, bottom};
        for (size_t i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(v[i], expected[i]) << "coordinate " << i;
        // The extents the culling reads take the margins in.
        EXPECT_FLOAT_EQ(t.mExtents[0], l - 3.0f);
        EXPECT_FLOAT_EQ(t.mExtents[2], r + 3.0f);
        EXPECT_FLOAT_EQ(t.mExtents[1], bottom - 5.0f);
        EXPECT_FLOAT_EQ(t.mExtents[3], top + 5.0f);
    }
    // A minimum height grows a middle-aligned box evenly.
    t.SetMinHeight(0.4f);
    t.DrawIntoView(mpView);
    EXPECT_FLOAT_EQ(t.mPlateVertices[1] - t.mPlateVertices[3], 40.0f);
}

// A text wholly off the virtual screen submits nothing; one that reaches in by a few units, shadow included,
// is drawn.
TEST_F(TextDrawTest, TextsOffTheScreenAreNotSubmitted) {
    // The camera projects through the window's resolution: the one the pass draws.
    SetWindowResolution(800, 450);
    Camera camera;
    camera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -10.0f), Vector3(0.0f, 0.0f, 0.0f));
    mpView->mDesc.mpCamera = &camera;
    RenderObject_Text& t = *mpText;
    EnumHTextAlignmentType centred;
    centred.mVal = 2;
    t.SetHorizontalAlignment(centred);
    t.SetTextValue(String("AAAA")); // centred: 20 either side of the anchor, 800 x 450 virtual screen
    // World x and y on the anchor's plane that put the anchor at a screen fraction.
    const Vector3 origin = camera.WorldToScreen(Vector3(0.0f, 0.0f, 0.0f));
    const Vector3 unitX = camera.WorldToScreen(Vector3(1.0f, 0.0f, 0.0f));
    const Vector3 unitY = camera.WorldToScreen(Vector3(0.0f, 1.0f, 0.0f));
    auto worldX = [&](float fraction) { return (fraction - origin.x) / (unitX.x - origin.x); };
    auto worldY = [&](float fraction) { return (fraction - origin.y) / (unitY.y - origin.y); };
    const struct {
        const char* what;
        float screenX, screenY; // the anchor, as a fraction of the screen from the top left
        float shadow;
        bool drawn;
    } kCases[] = {
        {"centre", 0.5f, 0.5f, 0.0f, true},
        {"left, reaching in", -0.01f, 0.5f, 0.0f, true},     // 8 units out, its right half 20 wide
        {"left, out", -0.03f, 0.5f, 0.0f, false},            // 24 units out
        {"left, its shadow in", -0.03f, 0.5f, 6.0f, true},   // the shadow reaches 6 further right
        {"right, reaching in", 1.02f, 0.5f, 0.0f, true},     // 16 units out
        {"right, out", 1.03f, 0.5f, 0.0f, false},
        {"above, out", 0.5f, -0.2f, 0.0f, false},
        {"below, out", 0.5f, 1.2f, 0.0f, false},
        {"far away", 40.0f, 0.5f, 0.0f, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        t.SetShadowHeight(c.shadow);
        t.SetOffset(Vector3(worldX(c.screenX), worldY(1.0f - c.screenY), 0.0f));
        const int32_t before = mpPass->mDrawList.GetCount();
        t.DrawIntoView(mpView);
        EXPECT_EQ(mpPass->mDrawList.GetCount() > before, c.drawn);
    }
    mpView->mDesc.mpCamera = nullptr;
}

// Rebuilding the same page again and again keeps its storage: nothing grows with the number of rebuilds.
TEST_F(TextDrawTest, RebuildsKeepTheirStorage) {
    RenderObject_Text& t = *mpText;
    const String text("AB AB AB");
    t.BuildGeometry(text);
    const int32_t capacity = t.mCharTexturePages.GetCapacity();
    const size_t vertices = t.mGlyphVertices.capacity();
    for (int i = 0; i < 5; ++i) t.BuildGeometry(text);
    EXPECT_EQ(t.mCharTexturePages.GetCapacity(), capacity);
    EXPECT_EQ(t.mCharTexturePages.GetSize(), 8);
    EXPECT_EQ(t.mGlyphVertices.capacity(), vertices);
}

// ---- Rich-text geometry ----------------------------------------------------------------------------------------

// Counts its notifications; they may come from another thread.
struct CountingOwner : TextGeometry::IDeletedCallback {
    void OnGeometryTextureDeleted() override { mCalls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> mCalls{0};
};

class TextGeometryTest : public TextDrawTest {
protected:
    void SetUp() override {
        TextDrawTest::SetUp();
        // The quads' effects with vertex colours: "SceneSimple_Texture", "SceneText" (49) and
        // "SceneSimple_Texture_AlphaOnly" (50).
        Provide(eEffectType_SceneSimple_Texture, eEffectFeature_VCOL);
        Provide(49, eEffectFeature_VCOL);
        Provide(50, eEffectFeature_VCOL);
        mFont = Handle<Font>(String("draw.font"));
        ASSERT_NE(mFont.GetObject(), nullptr);
    }
    void TearDown() override {
        mFont = Handle<Font>();
        TextDrawTest::TearDown();
    }
    RxTexture* Page(int32_t page) { return mFont.GetObject()->mTexturePages[page].Get(); }
    // Letters at quad indices 0, 1, ... 10 apart; 'B' draws from the second page.
    void AddLetters(TextGeometry& geometry, const char* letters, float shadowHeight) {
        const int32_t count = int32_t(std::strlen(letters));
        QuadBatchPair* pair = geometry.BeginQuads(count);
        ASSERT_NE(pair, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            const Font::GlyphInfo* glyph = mFont.GetObject()->FindGlyph(uint32_t(letters[i]));
            pair->AddGlyphQuad(i, Page(glyph->mTexturePage), glyph, mFont, 10.0f * float(i), 0.0f, 0.0f,
                               Color(1.0f, 1.0f, 1.0f, 1.0f), shadowHeight, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        }
    }
    // The items added since the list held `before`, in drawing order: the newest stand first in the list.
    std::vector<Item> ItemsSince(int32_t before) {
        std::vector<Item> items = Items();
        std::vector<Item> recent;
        int32_t count = mpPass->mDrawList.GetCount() - before;
        for (const RenderInst* inst = mpPass->mDrawList.GetHead(); inst && count > 0; inst = inst->mpNext, --count)
            for (const Item& item : items)
                if (item.inst == inst) recent.push_back(item);
        std::sort(recent.begin(), recent.end(),
                  [](const Item& a, const Item& b) { return a.inst->mSortKey < b.inst->mSortKey; });
        return recent;
    }
    TextGeometryDrawParams Params(int32_t revealed) {
        TextGeometryDrawParams params;
        params.mEndQuad = revealed;
        return params;
    }

    Handle<Font> mFont;
};

// The reveal limits each texture's item to its quads among the first n; the running index offset crosses
// both passes, the shadow's first. Within a pass the textures come in the order of their addresses, which the
// allocator chooses: the expected ranges follow it.
TEST_F(TextGeometryTest, TheRevealDrawsEachTexturesQuadsAmongTheFirstN) {
    TextGeometry geometry(4, 0.0f, 0.0f, 0.0f, 0.0f, TextGeometry::ePlate | TextGeometry::eLeft, nullptr);
    AddLetters(geometry, "ABAA", 2.0f);
    geometry.Build(0.0f, 40.0f, 0.0f, 12.0f);
    ASSERT_EQ(geometry.GetShadowRanges().size(), 2u);
    ASSERT_EQ(geometry.GetUsedVertices(), 32);
    using Range = std::array<uint32_t, 3>;
    // Three A quads (page 0) and one B (page 1) a pass: six indices a quad, the main pass from index 24.
    const bool aFirst = std::less<const RxTexture*>()(Page(0), Page(1));
    const uint32_t aStart = aFirst ? 0 : 6, bStart = aFirst ? 18 : 0;
    const struct {
        int32_t revealed;
        uint32_t a, b; // the quads of each page among the first `revealed`
    } kCases[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {4, 3, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.revealed);
        std::vector<Range> glyphItems; // in drawing order, after the plate
        for (const uint32_t pass : {0u, 24u}) {
            const Range a{4, pass + aStart, 2 * c.a}, b{4, pass + bStart, 2 * c.b};
            for (const Range& range : aFirst ? std::array<Range, 2>{a, b} : std::array<Range, 2>{b, a})
                if (range[2] > 0) glyphItems.push_back(range);
        }
        const int32_t before = mpPass->mDrawList.GetCount();
        EXPECT_EQ(geometry.Draw(*mpView, Params(c.revealed)), int32_t(glyphItems.size()) + 1);
        const std::vector<Item> items = ItemsSince(before);
        ASSERT_EQ(items.size(), glyphItems.size() + 1);
        const Range plate{4, 0, 14};
        EXPECT_EQ(items[0].range, plate);
        for (size_t i = 0; i < glyphItems.size(); ++i) EXPECT_EQ(items[i + 1].range, glyphItems[i]) << i;
    }
}

// Every glyph item carries the ten floats of its block: white at the draw's opacity, no clip plane, and the
// distance-field smoothness the text asked for.
TEST_F(TextGeometryTest, GlyphItemsCarryTheOpacityAndTheDistanceFieldSmoothness) {
    TextGeometry geometry(2, 0.0f, 0.0f, 0.0f, 0.0f, TextGeometry::eLeft, nullptr);
    AddLetters(geometry, "AB", 0.0f);
    geometry.Build(0.0f, 20.0f, 0.0f, 12.0f);
    TextGeometryDrawParams params = Params(2);
    params.mOpacity = 0.5f;
    params.mSmoothness = 0.125f;
    const int32_t before = mpPass->mDrawList.GetCount();
    ASSERT_EQ(geometry.Draw(*mpView, params), 2);
    const std::vector<Item> items = ItemsSince(before);
    ASSERT_EQ(items.size(), 2u);
    const float expected[10] = {1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.125f, 0.0f};
    for (const Item& item : items) {
        RxEffectParameterGroup* group = item.inst->mParameters.Find(eEffectParameter_BufferSimple);
        ASSERT_NE(group, nullptr);
        const auto* block = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferSimple));
        ASSERT_NE(block, nullptr);
        for (int32_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(block[i], expected[i]) << "float " << i;
    }
}

TEST_F(TextGeometryTest, WithoutAShadowOnePassWithoutQuadsOnlyThePlate) {
    TextGeometry plain(2, 0.0f, 0.0f, 0.0f, 0.0f, 0, nullptr);
    AddLetters(plain, "AB", 0.0f);
    plain.Build(0.0f, 20.0f, 0.0f, 12.0f);
    EXPECT_TRUE(plain.GetShadowRanges().empty());
    EXPECT_EQ(plain.Draw(*mpView, Params(2)), 2);
    TextGeometry empty(0, 0.0f, 0.0f, 0.0f, 0.0f, TextGeometry::ePlate, nullptr);
    empty.BeginQuads(0);
    empty.Build(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(empty.Draw(*mpView, Params(0)), 1);
    TextGeometry nothing(0, 0.0f, 0.0f, 0.0f, 0.0f, 0, nullptr);
    nothing.Build(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(nothing.Draw(*mpView, Params(0)), 0);
}

TEST_F(TextGeometryTest, ThePlateGrowsToItsMinimumByTheAlignmentAndTakesTheMargins) {
    const struct {
        uint32_t flags;
        float minWidth, minHeight;
        float left, bottom, right, top; // before the margins of 3 and 5
    } kCases[] = {
        {TextGeometry::eCentred, 100.0f, 0.0f, -50.0f, -6.0f, 50.0f, 6.0f},
        {TextGeometry::eLeft, 100.0f, 0.0f, -20.0f, -6.0f, 100.0f, 6.0f},
        {TextGeometry::eRight, 100.0f, 0.0f, -80.0f, -6.0f, 20.0f, 6.0f},
        {TextGeometry::eTop, 0.0f, 20.0f, -20.0f, -14.0f, 20.0f, 6.0f},
        {TextGeometry::eMiddle, 0.0f, 20.0f, -20.0f, -10.0f, 20.0f, 10.0f},
        {TextGeometry::eBottom, 0.0f, 20.0f, -20.0f, -6.0f, 20.0f, 20.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.flags);
        TextGeometry geometry(0, c.minWidth, c.minHeight, 3.0f, 5.0f, c.flags | TextGeometry::ePlate, nullptr);
        geometry.Build(-20.0f, 20.0f, -6.0f, 6.0f);
        const float* e = geometry.GetExtents();
        EXPECT_FLOAT_EQ(e[0], c.left - 3.0f);
        EXPECT_FLOAT_EQ(e[1], c.bottom - 5.0f);
        EXPECT_FLOAT_EQ(e[2], c.right + 3.0f);
        EXPECT_FLOAT_EQ(e[3], c.top + 5.0f);
        const float* v = geometry.GetPlateVertices();
        EXPECT_FLOAT_EQ(v[0], c.left - 3.0f);
        EXPECT_FLOAT_EQ(v[5], c.top + 5.0f) << "vertex 2 sits above the top by the margin";
    }
}

// A texture the geometry draws from is released: the owner hears once (the texture serves both passes), the
// geometry stops drawing and watching it, and its release leaves the gone texture alone.
TEST_F(TextGeometryTest, ReleasingAUsedTextureTellsTheOwnerOnce) {
    CountingOwner owner;
    auto geometry = std::make_unique<TextGeometry>(3, 0.0f, 0.0f, 0.0f, 0.0f, 0, &owner);
    AddLetters(*geometry, "ABA", 2.0f);
    geometry->Build(0.0f, 30.0f, 0.0f, 12.0f);
    EXPECT_EQ(geometry->WatchedTextureCount(), 2);
    EXPECT_EQ(Page(1)->mDeletedCallbacks.Count(), 1);
    mFont.GetObject()->mTexturePages[1] = Ptr<RxTexture>();
    EXPECT_EQ(owner.mCalls.load(), 1);
    EXPECT_TRUE(geometry->IsStale());
    EXPECT_EQ(geometry->WatchedTextureCount(), 1);
    EXPECT_EQ(geometry->Draw(*mpView, Params(3)), 0);
    geometry.reset();
    EXPECT_EQ(Page(0)->mDeletedCallbacks.Count(), 0) << "the release unhooks the textures still alive";
}

// Textures are released on another thread while the main thread draws and rebuilds geometries that use them:
// the watch only sets atomic marks, so this runs clean under ThreadSanitizer.
TEST_F(TextGeometryTest, TexturesReleasedOnAnotherThreadWhileGeometriesDraw) {
    constexpr int kTextures = 64;
    constexpr int kGeometries = 8;
    std::vector<RxTexture*> textures;
    for (int i = 0; i < kTextures; ++i) textures.push_back(EngineNew<RxTexture>());
    CountingOwner owner;
    std::vector<std::unique_ptr<TextGeometry>> geometries;
    const Font::GlyphInfo* glyph = mFont.GetObject()->FindGlyph('A');
    for (int g = 0; g < kGeometries; ++g) {
        auto geometry = std::make_unique<TextGeometry>(kTextures, 0.0f, 0.0f, 0.0f, 0.0f, 0, &owner);
        QuadBatchPair* pair = geometry->BeginQuads(kTextures);
        for (int i = 0; i < kTextures; ++i)
            pair->AddGlyphQuad(i, textures[size_t((i + g) % kTextures)], glyph, mFont, float(i), 0.0f, 0.0f,
                               Color(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        geometry->Build(0.0f, 64.0f, 0.0f, 12.0f);
        ASSERT_EQ(geometry->WatchedTextureCount(), kTextures);
        geometries.push_back(std::move(geometry));
    }
    std::atomic<bool> done{false};
    std::thread releaser([&] {
        for (RxTexture* texture : textures) texture->RequestRelease();
        done.store(true, std::memory_order_release);
    });
    int drawn = 0;
    while (!done.load(std::memory_order_acquire))
        for (auto& geometry : geometries) {
            // A few quads: the frame's memory lasts longer.
            if (!geometry->IsStale()) drawn += geometry->Draw(*mpView, Params(2)) > 0 ? 1 : 0;
        }
    releaser.join();
    EXPECT_EQ(owner.mCalls.load(), kTextures * kGeometries);
    for (auto& geometry : geometries) {
        EXPECT_TRUE(geometry->IsStale());
        EXPECT_EQ(geometry->WatchedTextureCount(), 0);
    }
    geometries.clear();
    for (RxTexture* texture : textures) RxRenderResource::Release(texture);
    (void)drawn;
}

// ---- The rich-text object -------------------------------------------------------------------------------------

class RichTextObjectTest : public TextGeometryTest {
protected:
    void SetUp() override {
        TextGeometryTest::SetUp();
        mpRich = EngineNew<RenderObject_Text2>(nullptr);
        mpRich->SetFont(mFont);
    }
    void TearDown() override {
        EngineDelete(mpRich);
        TextGeometryTest::TearDown();
    }
    static EnumTextOrientationType Orientation(int32_t value) {
        EnumTextOrientationType orientation;
        orientation.mVal = value;
        return orientation;
    }

    RenderObject_Text2* mpRich = nullptr;
};

// Described as the render-object base: the base's lifetime (no New, Delete and Destroy through the virtual
// destructor) and members, and an object held through the base resolves to the rich-text object.
TEST_F(RichTextObjectTest, TheDescriptionIsTheRenderObjectBasesAndResolvesToTheTextObject) {
    MetaClassDescription* type = TypeDescriptionOf<RenderObject_Text2>();
    MetaClassDescription* base = TypeDescriptionOf<RenderObjectInterface>();
    EXPECT_EQ(type->mpLifetime, base->mpLifetime);
    EXPECT_EQ(type->New(), nullptr);
    std::vector<std::string> names;
    for (MetaMemberEntry* member = type->mpFirstMember; member; member = member->mpNextMember) {
        names.push_back(member->mName);
        EXPECT_EQ(member->mpHost, type) << member->mName;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mRenderLayer", "mRenderDirty", "mRenderCategory"}));
    EXPECT_EQ(type->FindMember("mRenderLayer")->mOffset,
              static_cast<int32_t>(reinterpret_cast<char*>(&mpRich->mRenderLayer) - reinterpret_cast<char*>(mpRich)));

    void* object = static_cast<RenderObjectInterface*>(mpRich);
    MetaClassDescription* resolved = base;
    ASSERT_NE(base->mpLifetime->mCastToConcrete, nullptr);
    EXPECT_EQ(base->mpLifetime->mCastToConcrete(&object, &resolved), type);
    EXPECT_EQ(resolved, type);
    EXPECT_EQ(object, static_cast<void*>(mpRich));

    // Deleted through the description: the whole object goes, its block back to the engine heap.
    RenderObject_Text2* other = EngineNew<RenderObject_Text2>(nullptr);
    ASSERT_NE(other, nullptr);
    type->Delete(other);
}

TEST_F(RichTextObjectTest, KeysSetFlagsAndTheLayoutAndOnlyLayoutKeysRebuild) {
    RenderObject_Text2& t = *mpRich;
    t.SetText(String("AB"));
    t.RebuildGeometry();
    ASSERT_FALSE(t.IsGeometryDirty());
    // Orientation is placement only.
    t.SetOrientation(Orientation(EnumTextOrientationType::eWorldXYZ));
    EXPECT_FALSE(t.IsGeometryDirty());
    EXPECT_EQ(t.mFlags & RenderObject_Text2::eOrientationMask, uint32_t(RenderObject_Text2::eWorldXYZ));
    t.SetOrientation(Orientation(7));
    EXPECT_EQ(t.mFlags & RenderObject_Text2::eOrientationMask, uint32_t(RenderObject_Text2::eScreen));
    const struct {
        float height;
        bool flag;
        float stored;
    } kShadows[] = {{0.05f, false, 0.0f}, {0.1f, true, 0.1f}, {2.0f, true, 2.0f}, {-1.0f, false, 0.0f}};
    for (const auto& c : kShadows) {
        SCOPED_TRACE(c.height);
        t.SetShadowHeight(c.height);
        EXPECT_EQ((t.mFlags & RenderObject_Text2::eShadow) != 0, c.flag);
        EXPECT_FLOAT_EQ(t.GetLayout().MakeDefaultStyle().mShadowHeight, c.stored);
        EXPECT_TRUE(t.IsGeometryDirty());
    }
    // The world size divides by the pixels per unit: nothing at or below 0 is taken.
    for (float bad : {0.0f, -5.0f}) {
        t.SetPixelsPerWorldUnit(bad);
        EXPECT_FLOAT_EQ(t.mPixelsPerWorldUnit, 100.0f);
    }
    const struct {
        int32_t value;
        uint32_t flag;
    } kHorizontal[] = {{1, 0x1}, {2, 0x2}, {3, 0x4}, {0, 0x0}};
    for (const auto& c : kHorizontal) {
        EnumHTextAlignmentType alignment;
        alignment.mVal = c.value;
        t.SetHorizontalAlignment(alignment);
        EXPECT_EQ(t.mFlags & RenderObject_Text2::eHorizontalMask, c.flag) << c.value;
    }
}

// 200 layout units at 100 pixels per world unit are 2 world units; on the screen they stay 200.
TEST_F(RichTextObjectTest, WorldTextIsSizedByThePixelsPerWorldUnit) {
    RenderObject_Text2& t = *mpRich;
    t.SetText(String(std::string(20, 'A')));
    Vector2 low, high;
    t.GetExtents(low, high);
    EXPECT_FLOAT_EQ(high.x - low.x, 200.0f);
    t.SetOrientation(Orientation(EnumTextOrientationType::eWorldXYZ));
    t.GetExtents(low, high);
    EXPECT_FLOAT_EQ(high.x - low.x, 2.0f);
    EXPECT_FLOAT_EQ(high.y - low.y, 0.2f) << "one line of the font's height, 20";
    t.SetPixelsPerWorldUnit(50.0f);
    t.GetExtents(low, high);
    EXPECT_FLOAT_EQ(high.x - low.x, 4.0f);
}

// The object draws its page per texture and reveals it by the percent; a released font page rebuilds it. The
// pages' ranges come in the order of their addresses (the allocator's choice): A's page has three quads, B's one.
TEST_F(RichTextObjectTest, DrawsRevealsAndRebuildsWhenAFontPageGoes) {
    RenderObject_Text2& t = *mpRich;
    t.SetText(String("ABAA"));
    const FontPageArray& pages = mFont.GetObject()->mTexturePages;
    const bool aFirst = std::less<const RxTexture*>()(pages[0].Get(), pages[1].Get());
    const uint32_t aStart = aFirst ? 0 : 6, bStart = aFirst ? 18 : 0;
    int32_t before = mpPass->mDrawList.GetCount();
    t.DrawIntoView(mpView);
    std::vector<Item> items = ItemsSince(before);
    ASSERT_EQ(items.size(), 2u);
    using Range = std::array<uint32_t, 3>;
    EXPECT_EQ(items[aFirst ? 0 : 1].range, (Range{4, aStart, 6}));
    EXPECT_EQ(items[aFirst ? 1 : 0].range, (Range{4, bStart, 2}));
    // A quarter shows the first quad only: an A.
    t.SetPercentToDisplay(0.25f);
    before = mpPass->mDrawList.GetCount();
    t.DrawIntoView(mpView);
    items = ItemsSince(before);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].range, (Range{4, aStart, 2}));
    EXPECT_FALSE(t.IsGeometryDirty());
    mFont.GetObject()->mTexturePages[1] = Ptr<RxTexture>();
    EXPECT_TRUE(t.IsGeometryDirty());
    EXPECT_TRUE(t.GetGeometry()->IsStale());
    t.SetPercentToDisplay(1.0f);
    before = mpPass->mDrawList.GetCount();
    t.DrawIntoView(mpView);
    ASSERT_NE(t.GetGeometry(), nullptr);
    EXPECT_FALSE(t.GetGeometry()->IsStale()) << "a new geometry, built without the gone page";
    EXPECT_FALSE(t.IsGeometryDirty());
    // The B's page is gone: its quad draws with the device's default texture, its range (no texture) first.
    items = ItemsSince(before);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].range, (Range{4, 0, 2}));
    EXPECT_EQ(items[1].range, (Range{4, 6, 6}));
}

TEST_F(RichTextObjectTest, TheModuleSetHoldsItsKeysWithTheirDefaults) {
    PropertySet set;
    RenderObject_Text2::AddModuleDefaults(set);
    EXPECT_EQ(set.GetNumKeys(false), 36 + 3);
    float pixels = 0.0f;
    ASSERT_TRUE(set.GetKeyValue<float>(Symbol("Text Pixels Per World Unit"), pixels, false));
    EXPECT_FLOAT_EQ(pixels, 100.0f);
}

// Markup numbers may come from outside the game: one that is not a finite number is refused (the style keeps
// its value), one out of range is clamped, each with a console line naming the attribute; the text then lays
// out and draws with finite vertices.
TEST_F(RichTextObjectTest, HostileMarkupNumbersAreRefusedOrClampedAndTheTextDrawsFinite) {
    StyleAttributeRegistry& registry = StyleAttributeRegistry::Instance();
    const struct {
        const char* keyword;
        float TextStyle::*field;
        StyleNumberRange range;
    } kAttributes[] = {
        {"kerning", &TextStyle::mKerning, kKerningRange},
        {"skew", &TextStyle::mSkew, kSkewRange},
        {"shadowHeight", &TextStyle::mShadowHeight, kShadowHeightRange},
        {"glyphScale", &TextStyle::mGlyphScale, kGlyphScaleRange},
        {"imageScale", &TextStyle::mImageScale, kImageScaleRange},
    };
    enum Outcome { eKept, eMax, eMin, eTaken };
    const struct {
        const char* value;
        Outcome outcome;
    } kValues[] = {
        {"inf", eKept}, {"-inf", eKept}, {"nan", eKept}, {"1e999", eKept}, {"1e30", eMax},
        {"-1e30", eMin}, {"1e300", eMax}, {"0.5", eTaken},
    };
    for (const auto& a : kAttributes) {
        for (const auto& v : kValues) {
            SCOPED_TRACE(testing::Message() << a.keyword << ":" << v.value);
            TextStyle style;
            style.*a.field = 0.25f;
            mLines.clear();
            registry.Set(String(a.keyword), String(v.value), style);
            const float expected = v.outcome == eKept  ? 0.25f
                                   : v.outcome == eMax ? a.range.mMax
                                   : v.outcome == eMin ? a.range.mMin
                                                       : 0.5f;
            EXPECT_EQ(style.*a.field, expected);
            EXPECT_EQ(Logged(std::string("\"") + a.keyword + "\""), v.outcome != eTaken);
        }
    }
    // The scales take no negative value.
    TextStyle style;
    registry.Set(String("glyphScale"), String("-3"), style);
    EXPECT_EQ(style.mGlyphScale, 0.0f);
    registry.Set(String("kerning"), String("-3"), style);
    EXPECT_EQ(style.mKerning, -3.0f) << "within its range";

    RenderObject_Text2& t = *mpRich;
    t.SetShadowHeight(2.0f);
    t.SetText(String("^glyphScale:1e30^AB ^kerning:inf^AB^skew:-1e30^ B^shadowHeight:nan^A\nA^glyphScale:1e999^B "
                     "^imageScale:-inf^A^glyphScale:-1e30^AB^kerning:1e30^AB"));
    t.DrawIntoView(mpView);
    ASSERT_NE(t.GetGeometry(), nullptr);
    const TextGeometry& geometry = *t.GetGeometry();
    EXPECT_GT(geometry.GetUsedVertices(), 0);
    for (int32_t i = 0; i < geometry.GetUsedVertices(); ++i) {
        const TextVertex& vertex = geometry.GetVertices()[size_t(i)];
        ASSERT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.z)) << i;
    }
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(geometry.GetExtents()[i])) << i;
}

// The keys of the style numbers go through the same checks, named by the key.
TEST_F(RichTextObjectTest, HostileStyleKeysAreRefusedOrClampedAndTheTextDrawsFinite) {
    RenderObject_Text2& t = *mpRich;
    using Setter = void (RenderObject_Text2::*)(float);
    const struct {
        const char* key;
        Setter set;
        float TextStyle::*field;
        StyleNumberRange range;
    } kKeys[] = {
        {"Text Kerning", &RenderObject_Text2::SetKerning, &TextStyle::mKerning, kKerningRange},
        {"Text Leading", &RenderObject_Text2::SetLeading, &TextStyle::mLeading, kLeadingRange},
        {"Text Skew", &RenderObject_Text2::SetSkew, &TextStyle::mSkew, kSkewRange},
        {"Text Shadow Height", &RenderObject_Text2::SetShadowHeight, &TextStyle::mShadowHeight, kShadowHeightRange},
        {"Text Glyph Scale", &RenderObject_Text2::SetGlyphScale, &TextStyle::mGlyphScale, kGlyphScaleRange},
        {"Text Image Scale", &RenderObject_Text2::SetImageScale, &TextStyle::mImageScale, kImageScaleRange},
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    t.SetText(String("AB A\nBA"));
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.key);
        (t.*k.set)(0.5f);
        for (float bad : {inf, -inf, nan}) {
            mLines.clear();
            (t.*k.set)(bad);
            EXPECT_EQ(t.GetLayout().MakeDefaultStyle().*k.field, 0.5f) << bad << " is refused";
            EXPECT_TRUE(Logged(std::string("\"") + k.key + "\"")) << bad;
        }
        mLines.clear();
        (t.*k.set)(1e30f);
        EXPECT_EQ(t.GetLayout().MakeDefaultStyle().*k.field, k.range.mMax);
        EXPECT_TRUE(Logged(std::string("\"") + k.key + "\""));
        t.DrawIntoView(mpView);
        ASSERT_NE(t.GetGeometry(), nullptr);
        for (const TextVertex& vertex : t.GetGeometry()->GetVertices())
            ASSERT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y));
        (t.*k.set)(-1e30f);
        // The shadow height at or below its threshold means no shadow.
        const float low = k.field == &TextStyle::mShadowHeight ? 0.0f : k.range.mMin;
        EXPECT_EQ(t.GetLayout().MakeDefaultStyle().*k.field, low);
        t.DrawIntoView(mpView);
        (t.*k.set)(k.field == &TextStyle::mKerning || k.field == &TextStyle::mGlyphScale ||
                           k.field == &TextStyle::mImageScale || k.field == &TextStyle::mLeading
                       ? 1.0f
                       : 0.0f);
    }
}

// A rich-text page of about 20,000 glyphs with a shadow has about 160,000 vertices: every item the object
// draws refers only to vertices that 16-bit indices reach.
TEST_F(RichTextObjectTest, AHugeShadowedPageDrawsEveryItemWithin16BitIndices) {
    RenderObject_Text2& t = *mpRich;
    std::string text;
    for (int32_t i = 0; i < 5000; ++i) text += i % 250 == 0 ? "^color:red^AABA" : "AABA";
    t.SetText(String(text));
    t.SetShadowHeight(2.0f);
    const int32_t before = mpPass->mDrawList.GetCount();
    t.DrawIntoView(mpView);
    ASSERT_NE(t.GetGeometry(), nullptr);
    EXPECT_GT(t.GetGeometry()->GetUsedVertices(), 65536) << "the page is past the 16-bit indices";
    const std::vector<Item> items = ItemsSince(before);
    ASSERT_FALSE(items.empty());
    int32_t triangles = 0;
    for (const Item& item : items) {
        SCOPED_TRACE(item.range[1]);
        ASSERT_NE(item.inst->mpRanges, nullptr);
        for (const RenderDrawRange* r = item.inst->mpRanges; r; r = r->mpNext) {
            // Six indices and four vertices a quad: the last vertex an item reaches.
            const uint64_t lastVertex = 4ull * (uint64_t(r->mStart) / 6 + uint64_t(r->mPrimitiveCount) / 2) - 1;
            EXPECT_LE(lastVertex, 0xFFFFull);
            triangles += int32_t(r->mPrimitiveCount);
        }
    }
    EXPECT_GT(triangles, 0);
}

} // namespace textdrawtest
