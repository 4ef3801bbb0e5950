// The render device on the OpenGL backend without a screen: created, cleared through the back-buffer
// target, blocks applied, reset and presented, as on the recording device.

#include "render/RenderDeviceTestSupport.h"

#include "GameEngine/render/BlendMode.h"
#include "Host/gfx/GfxDevice.h"

#include <gtest/gtest.h>

namespace {

// Drives the render device on the OpenGL backend and judges it by the pixels read back as well as
// by its log and its flags. SetUp selects the backend before Initialize, and skips the test when
// the device that came up reports another one. The test then takes one device through a scene, a
// present and a reset, in that order, and compares channel means of the back buffer before and
// after.
class RenderDeviceOpenGLTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        RenderDevice::SetBackend(eGfxBackend_OpenGL);
        ASSERT_TRUE(Initialize());
        if (RenderDevice::GetGfxDevice()->GetBackend() != eGfxBackend_OpenGL)
            GTEST_SKIP() << "no OpenGL without a screen here";
    }
};

double Mean(const GfxImage& image, int channel) {
    double sum = 0;
    for (uint32_t y = 0; y < image.mHeight; ++y)
        for (uint32_t x = 0; x < image.mWidth; ++x) sum += image.Pixel(x, y)[channel];
    return sum / double(image.mWidth * image.mHeight);
}

} // namespace

TEST_F(RenderDeviceOpenGLTest, TheBackBufferTakesTheClearAndTheDeviceResetsAndPresents) {
    EXPECT_TRUE(Logged("Render|Render device: OpenGL, "));
    EXPECT_TRUE(RenderDevice::HasCapability(2)) << "INTZ depth textures";
    EXPECT_FALSE(RenderDevice::HasCapability(4)) << "no depth bounds";
    EXPECT_FALSE(RenderDevice::HasCapability(19)) << "the managed pool";
    EXPECT_TRUE(RenderDevice::HasCapability(6) && RenderDevice::HasCapability(9) && RenderDevice::HasCapability(10));

    RenderClearParams params;
    params.mColor = Color(0.2f, 0.3f, 0.5f, 1.0f);
    params.mbClearColor = params.mbClearDepth = params.mbClearStencil = true;
    ASSERT_TRUE(RenderDevice::BeginScene());
    ASSERT_TRUE(RenderDevice::SetBackBufferTarget(params));
    RxRenderStateBlock block = RxRenderStateBlock::sDefault;
    block.SetBlendMode(BlendMode::eAlpha);
    block.Apply();
    RenderDevice::EndScene();
    GfxImage image;
    ASSERT_TRUE(RenderDevice::GetGfxDevice()->ReadBackBuffer(image));
    // The clear colour times 255 gives 51 for 0.2, 76.5 for 0.3 and 127.5 for 0.5; the tolerance
    // of 3 covers the rounding to whole bytes.
    EXPECT_NEAR(Mean(image, 0), 51.0, 3.0);
    EXPECT_NEAR(Mean(image, 1), 76.5, 3.0);
    EXPECT_NEAR(Mean(image, 2), 127.5, 3.0);
    RenderDevice::Present();
    EXPECT_EQ(RenderDevice::GetPresentCount(), 1u);

    mDisplay.SetResetRequested(true);
    EXPECT_EQ(RenderDevice::ResetIfRequested(), eGfxResult_Ok);
    EXPECT_TRUE(RenderDevice::IsReady());
    ASSERT_TRUE(RenderDevice::GetGfxDevice()->ReadBackBuffer(image));
    // Blue stood near 127 before the reset, so a mean near 0 shows that the old picture is gone.
    EXPECT_NEAR(Mean(image, 2), 0.0, 3.0) << "a reset clears to black";
}
