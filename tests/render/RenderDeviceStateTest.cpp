// The device state of drawing: binding target sets (dummy colour targets for depth-only passes), the
// target stack, unbinding, the back buffer with its letterboxed area, the viewport cache, clears, scenes
// and draws.

#include "render/RenderDeviceTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks how the render device turns binds, clears, viewports and draws into calls on a recording
// graphics device. SetUp creates the device and then forgets the calls that creation made, so the
// counts in a test start from zero. The tests go through the static RenderDevice interface and
// look at the result from two sides: the set that RenderDevice believes is bound, and the
// surfaces, states and calls that Gfx() holds. Where a test needs the calls of one step only, it
// clears the record again just before that step.
class DeviceStateTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        ASSERT_TRUE(Initialize());
        Gfx().ClearCalls();
    }

    // A texture of the device: a colour target, or a depth texture of the format.
    Ptr<RxTexture> Texture(uint32_t width, uint32_t height, GfxFormat format) {
        // The format alone decides the usage, so a caller gets a depth texture from D24S8, D16 or
        // INTZ and a colour target from A8R8G8B8 without saying so.
        const bool depth = GfxGetFormatInfo(format).mbDepth;
        GfxTextureDesc desc;
        desc.mWidth = width;
        desc.mHeight = height;
        desc.mFormat = format;
        desc.mUsage = depth ? eGfxUsage_DepthStencil : eGfxUsage_RenderTarget;
        desc.mPool = eGfxPool_Default;
        Ptr<RxTexture> texture(EngineNew<RxTexture>());
        texture->SetDeviceTexture(Gfx().CreateTexture(desc, nullptr));
        texture->mWidth = width;
        texture->mHeight = height;
        return texture;
    }

    // Surfaces are matched by id: what a texture hands out is compared with what the device
    // reports as bound.
    uint64_t IdOf(const RxTexture* texture) { return texture->GetSurface(0)->GetId(); }

    static RenderClearParams ClearAll() {
        RenderClearParams params;
        params.mColor = Color(1.0f, 0.5f, 0.25f, 1.0f);
        params.mbClearColor = params.mbClearDepth = params.mbClearStencil = true;
        return params;
    }
};

} // namespace

TEST_F(DeviceStateTest, ADepthOnlySetBindsAPooledDummyColourTarget) {
    Ptr<RxTexture> depth = Texture(256, 128, eGfxFormat_D24S8);
    RenderTargetSet set;
    // A null colour texture leaves the set with depth only, which makes the device supply a colour
    // target of its own.
    set.Init(nullptr, 0);
    set.SetDepth(depth.Get());
    RenderDevice::SetRenderTargetsAndClear(set, ClearAll());
    const std::vector<GfxCall> made = Gfx().FindCalls("CreateRenderTarget");
    ASSERT_EQ(made.size(), 1u);
    // The dummy takes its size from the depth texture, 256 x 128 here, as the set has no colour
    // target to take it from.
    EXPECT_EQ(made[0].Arg(0), 256u);
    EXPECT_EQ(made[0].Arg(1), 128u);
    EXPECT_EQ(made[0].Arg(2), eGfxFormat_NULL) << "a target that costs no memory";
    const std::shared_ptr<GfxSurface> dummy = Gfx().GetRenderTarget(0);
    ASSERT_TRUE(dummy);
    EXPECT_EQ(dummy->GetDesc().mFormat, eGfxFormat_NULL);

    RenderDevice::SetRenderTargetsAndClear(set, ClearAll());
    EXPECT_EQ(Gfx().CountCalls("CreateRenderTarget"), 1u) << "the second bind of that size reuses it";
    EXPECT_EQ(Gfx().GetRenderTarget(0), dummy);
    EXPECT_EQ(RenderDevice::GetDummyColorTargetCount(), 1);

    // No dummy of 64 x 64 exists yet, so the pool grows to two and the first one stays in it.
    set.Init(nullptr, 0);
    set.SetDepth(Texture(64, 64, eGfxFormat_D16).Get());
    RenderDevice::SetRenderTargetsAndClear(set, ClearAll());
    EXPECT_EQ(RenderDevice::GetDummyColorTargetCount(), 2);
}

TEST_F(DeviceStateTest, ClearsAskOnlyForWhatTheDepthFormatKeeps) {
    Ptr<RxTexture> colour = Texture(64, 64, eGfxFormat_A8R8G8B8);
    // Each row gives a depth format, the three clears asked for, and the flags that may reach the
    // device. A clear of stencil is dropped when the format has none: D16 with all three asked for
    // gets target and depth, while D24S8 gets all three. INTZ counts as having stencil, D24X8 does
    // not.
    struct Case {
        GfxFormat depth;
        bool colour, depthClear, stencil;
        uint64_t flags;
    } cases[] = {
        {eGfxFormat_D16, true, true, true, eGfxClear_Target | eGfxClear_Depth},
        {eGfxFormat_D24S8, true, true, true, eGfxClear_Target | eGfxClear_Depth | eGfxClear_Stencil},
        {eGfxFormat_INTZ, false, false, true, eGfxClear_Stencil},
        {eGfxFormat_D24X8, false, true, true, eGfxClear_Depth},
    };
    for (const Case& c : cases) {
        RenderTargetSet set;
        set.Init(colour.Get(), 0);
        set.SetDepth(Texture(64, 64, c.depth).Get());
        RenderClearParams params;
        params.mbClearColor = c.colour;
        params.mbClearDepth = c.depthClear;
        params.mbClearStencil = c.stencil;
        params.mDepth = 0.5f;
        params.mStencil = 7;
        // Creating the textures was recorded too; the record is emptied so that just the bind and
        // its clear are looked at.
        Gfx().ClearCalls();
        RenderDevice::SetRenderTargetsAndClear(set, params);
        std::vector<GfxCall> clears = Gfx().FindCalls("Clear");
        ASSERT_EQ(clears.size(), 1u) << GfxFormatName(c.depth);
        EXPECT_EQ(clears[0].Arg(0), c.flags) << GfxFormatName(c.depth);
        // The same rule for a clear of what is bound.
        Gfx().ClearCalls();
        // Clear works on the targets that the bind above left in place, so it must reach the same
        // flags from the depth format bound there.
        RenderDevice::Clear(params);
        clears = Gfx().FindCalls("Clear");
        ASSERT_EQ(clears.size(), 1u) << GfxFormatName(c.depth);
        EXPECT_EQ(clears[0].Arg(0), c.flags) << GfxFormatName(c.depth);
        // The stencil value is handed over even in the rows where the stencil flag was dropped;
        // the flags alone decide whether it is used.
        EXPECT_EQ(clears[0].Arg(3), 7u);
    }
    // Nothing asked: no clear at all.
    Gfx().ClearCalls();
    RenderDevice::Clear(RenderClearParams());
    EXPECT_EQ(Gfx().CountCalls("Clear"), 0u);
}

TEST_F(DeviceStateTest, TheClearColourIsPackedAsARGB) {
    RenderClearParams params;
    // Alpha is above 1 on purpose: 2.0 times 255 is 510, which would spill out of its byte if it
    // were not limited to 255.
    params.mColor = Color(1.0f, 0.5f, 0.25f, 2.0f);
    params.mbClearColor = true;
    RenderDevice::Clear(params);
    const std::vector<GfxCall> clears = Gfx().FindCalls("Clear");
    ASSERT_EQ(clears.size(), 1u);
    // From the top byte down: alpha 0xFF, red 255 as 0xFF, green 127.5 cut to 0x7F, blue 63.75 cut
    // to 0x3F.
    EXPECT_EQ(clears[0].Arg(1), 0xFFFF7F3Fu) << "each component times 255, truncated; alpha kept within a byte";
}

TEST_F(DeviceStateTest, TheStackRestoresTargetsAndViewportWithoutClearing) {
    Ptr<RxTexture> outer = Texture(320, 200, eGfxFormat_A8R8G8B8);
    Ptr<RxTexture> inner = Texture(64, 32, eGfxFormat_A8R8G8B8);
    RenderTargetSet set;
    set.Init(outer.Get(), 0);
    RenderDevice::SetRenderTargetsAndClear(set, ClearAll());
    Viewport part;
    // The viewport covers just a part of the outer target, so a pop that merely set it to the full
    // target size would be noticed.
    part.Set(100, 50, 10, 20, 0.0f, 1.0f);
    RenderDevice::SetViewport(part);

    // Nothing has been pushed yet. The call must leave the size at 0 and not let it go negative,
    // or the push that follows would start from a wrong place.
    RenderDevice::PopRenderTargets();
    EXPECT_EQ(RenderDevice::GetRenderTargetStackSize(), 0) << "an empty stack pops nothing";
    RenderTargetSet innerSet;
    innerSet.Init(inner.Get(), 0);
    RenderDevice::PushRenderTargets(innerSet, ClearAll());
    EXPECT_EQ(RenderDevice::GetBoundTargets().mWidth, 64u);
    EXPECT_EQ(Gfx().GetRenderTarget(0)->GetId(), IdOf(inner.Get()));
    // The push was asked to clear; its call is removed so that a clear made by the pop would stand
    // alone in the record.
    Gfx().ClearCalls();
    RenderDevice::PopRenderTargets();
    EXPECT_EQ(Gfx().CountCalls("Clear"), 0u);
    EXPECT_EQ(Gfx().GetRenderTarget(0)->GetId(), IdOf(outer.Get()));
    EXPECT_EQ(RenderDevice::GetViewport(), part);
    EXPECT_EQ(Gfx().GetViewport().mX, 10u);
    // The scissor rectangle holds edges, not a size: left 10 and top 20, then 10 + 100 = 110 and
    // 20 + 50 = 70. It has to come back together with the viewport.
    EXPECT_EQ(Gfx().GetScissorRect(), (GfxRect{10, 20, 110, 70}));
}

TEST_F(DeviceStateTest, UnbindingKeepsTheSlotsOfTheMask) {
    Ptr<RxTexture> targets[4] = {Texture(128, 64, eGfxFormat_A8R8G8B8), Texture(128, 64, eGfxFormat_A8R8G8B8),
                                 Texture(128, 64, eGfxFormat_A8R8G8B8), Texture(128, 64, eGfxFormat_A8R8G8B8)};
    // Bit i of the mask keeps slot i. 0x6 has bits 1 and 2 set, so two targets stay while slot 0
    // is given up; 0xF keeps all four.
    struct Case {
        uint32_t mask;
        bool slot0Kept;
        int kept;
    } cases[] = {{1, true, 1}, {0, false, 0}, {0xF, true, 4}, {0x6, false, 2}};
    for (const Case& c : cases) {
        RenderTargetSet set;
        set.Init(targets[0].Get(), 0);
        for (int i = 1; i < 4; ++i) set.SetTarget(targets[i].Get(), i, 0);
        // All four slots are bound afresh for each mask, since the unbinding of the row before has
        // emptied some of them.
        RenderDevice::SetRenderTargetsAndClear(set, RenderClearParams());
        RenderDevice::UnbindRenderTargets(c.mask);
        int kept = 0;
        // This counts the slots of the device's own set, where a released slot 0 is empty,
        // although the graphics device has a dummy there.
        for (int i = 0; i < 4; ++i) kept += RenderDevice::GetBoundTargets().mSlots[i].mpTexture ? 1 : 0;
        EXPECT_EQ(kept, c.kept) << c.mask;
        const std::shared_ptr<GfxSurface> slot0 = Gfx().GetRenderTarget(0);
        ASSERT_TRUE(slot0) << "slot 0 is never empty on the device";
        if (c.slot0Kept) {
            EXPECT_EQ(slot0->GetId(), IdOf(targets[0].Get())) << c.mask;
        } else {
            EXPECT_EQ(slot0->GetDesc().mFormat, eGfxFormat_NULL) << c.mask;
            EXPECT_EQ(slot0->GetDesc().mWidth, 128u) << "a dummy of the bound size";
        }
        // Slots 1 to 3 get no dummy: on the device they hold a surface exactly when their mask bit
        // is set.
        for (int i = 1; i < 4; ++i) EXPECT_EQ(bool(Gfx().GetRenderTarget(uint32_t(i))), bool((c.mask >> i) & 1)) << c.mask << " " << i;
    }
}

TEST_F(DeviceStateTest, TheViewportCacheSkipsRepeatsUntilAReset) {
    Viewport viewport;
    viewport.Set(200, 100, 5, 6, 0.0f, 1.0f);
    RenderDevice::SetViewport(viewport);
    // The same values again must be answered from the cache, for the viewport and for the scissor
    // rectangle alike.
    RenderDevice::SetViewport(viewport);
    EXPECT_EQ(Gfx().CountCalls("SetViewport"), 1u);
    EXPECT_EQ(Gfx().CountCalls("SetScissorRect"), 1u);
    // A reset loses the state of the device. If the cache kept its values, the equal viewport
    // below would be skipped and the device would be left with the wrong one.
    mDisplay.SetResetRequested(true);
    ASSERT_EQ(RenderDevice::ResetIfRequested(), eGfxResult_Ok);
    Gfx().ClearCalls();
    RenderDevice::SetViewport(viewport);
    EXPECT_EQ(Gfx().CountCalls("SetViewport"), 1u) << "after a reset the first call reaches the device";
}

TEST_F(DeviceStateTest, TheBackBufferIsClearedWholeAndDrawnInTheLetterboxedArea) {
    mDisplay.mbLetterbox = true;
    // The area is x, y, width and height: drawing starts at row 60 and is 330 rows high, which
    // leaves bars above and below.
    const int32_t area[4] = {0, 60, 800, 330};
    std::copy(std::begin(area), std::end(area), mDisplay.mArea);
    RenderClearParams params;
    params.mColor = Color(0.2f, 0.4f, 0.6f, 1.0f);
    params.mbClearColor = params.mbClearDepth = true;
    ASSERT_TRUE(RenderDevice::BeginScene());
    // The refused call must not reach the graphics device either; the count of one BeginScene at
    // the end confirms it.
    EXPECT_FALSE(RenderDevice::BeginScene()) << "already in a scene";
    ASSERT_TRUE(RenderDevice::SetBackBufferTarget(params));
    EXPECT_TRUE(RenderDevice::IsBackBufferBound());
    EXPECT_EQ(Gfx().GetViewport().mY, 60u);
    EXPECT_EQ(Gfx().GetViewport().mHeight, 330u);
    GfxImage image;
    // Rows 0 and 59 are the first and last of the upper bar, the middle row lies in the drawn area
    // and the last row in the lower bar. A clear limited to the viewport would miss the bars.
    ASSERT_TRUE(Gfx().ReadBackBuffer(image));
    // The whole back buffer, the bars too, has the clear colour.
    for (uint32_t y : {0u, 59u, image.mHeight / 2, image.mHeight - 1}) {
        const uint8_t* pixel = image.Pixel(image.mWidth / 2, y);
        // The components 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153.
        EXPECT_EQ(pixel[0], 51) << y;
        EXPECT_EQ(pixel[1], 102) << y;
        EXPECT_EQ(pixel[2], 153) << y;
    }
    RenderDevice::Draw(eGfxPrimitive_TriangleList, 0, 2);
    RenderDevice::DrawIndexed(eGfxPrimitive_TriangleStrip, 0, 4, 0, 2);
    RenderDevice::EndScene();
    // Ending the scene also lets go of the back buffer, so the next scene has to bind its target
    // again before it draws.
    EXPECT_FALSE(RenderDevice::IsBackBufferBound());
    EXPECT_FALSE(RenderDevice::IsInScene());
    EXPECT_EQ(RenderDevice::GetBoundTargets().mWidth, 0u) << "the bound set is emptied";
    const std::vector<GfxCall> indexed = Gfx().FindCalls("DrawIndexedPrimitive");
    ASSERT_EQ(indexed.size(), 1u);
    EXPECT_EQ(indexed[0].Arg(1), 0u) << "base vertex 0";
    EXPECT_EQ(Gfx().CountCalls("BeginScene"), 1u);
    EXPECT_EQ(Gfx().CountCalls("EndScene"), 1u);
}

TEST_F(DeviceStateTest, SrgbWritesFollowGammaCorrectionAndTheTargetsGamma) {
    Ptr<RxTexture> linear = Texture(32, 32, eGfxFormat_A8R8G8B8);
    Ptr<RxTexture> srgb = Texture(32, 32, eGfxFormat_A8R8G8B8);
    srgb->mSurfaceGamma = 1;
    RenderTargetSet set;
    set.Init(srgb.Get(), 0);
    // The set is mixed: slot 0 is marked for gamma and slot 1 is not. The state follows the
    // preference here, so the unmarked second target does not turn it off.
    set.SetTarget(linear.Get(), 1, 0);
    for (bool gamma : {false, true}) {
        RenderPrefs::Get().mbGammaCorrect = gamma;
        RenderDevice::SetRenderTargetsAndClear(set, RenderClearParams());
        EXPECT_EQ(Gfx().GetRenderState(eGfxRS_SrgbWriteEnable), gamma ? 1u : 0u) << gamma;
    }
    // The loop ends with gamma correction on; it is switched off so that the shared preferences do
    // not carry it further.
    RenderPrefs::Get().mbGammaCorrect = false;
}

TEST_F(DeviceStateTest, DepthBoundsReachOnlyADeviceThatHasThem) {
    RenderDevice::SetDepthBounds(1, 2);
    EXPECT_EQ(Gfx().CountCalls("SetRenderState"), 0u);
    // Initialize on a live device just resets it, so a shutdown comes first for the new
    // configuration to count.
    RenderDevice::Shutdown();
    mConfig = GfxRecordingConfig::Everything();
    ASSERT_TRUE(Initialize());
    Gfx().ClearCalls();
    RenderDevice::SetDepthBounds(0x3F000000u, 0x3F800000u);
    const std::vector<GfxCall> states = Gfx().FindCalls("SetRenderState");
    // The two bounds travel as two render states, the lower first and the upper second, with their
    // bits passed on unchanged.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].Arg(0), eGfxRS_AdaptiveTessZ);
    EXPECT_EQ(states[1].Arg(1), 0x3F800000u);
}
