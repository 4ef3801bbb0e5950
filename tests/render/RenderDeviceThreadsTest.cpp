// The render device's threads: a drawing thread holds the graphics context frame by frame, the game thread
// takes it for resets (asked for by the display, or by the drawing thread when a lost device can be reset),
// and loader threads make, size and release resources meanwhile, without the context. Also run under
// ThreadSanitizer, which sees every handing-over of the context as one lock.

#include "render/RenderDeviceTestSupport.h"

#include "GameEngine/core/ThreadContext.h"
#include "Host/gfx/GfxDevice.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

using rendertest::CountingResource;

namespace {

struct Backend {
    const char* mName;
    eGfxBackend mBackend;
    // The present at which the device is lost (recording only; 0: never).
    uint32_t mLoseAtPresent;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.mName; }

class RenderDeviceThreadsTest : public rendertest::RenderDeviceTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        if (GetParam().mBackend == eGfxBackend_OpenGL) RenderDevice::SetBackend(eGfxBackend_OpenGL);
        mFaults.mLoseAtPresent = GetParam().mLoseAtPresent;
        mFaults.mLostProbes = 2;
        // A small window: the frames' clears cost little, so the threads meet often.
        Preferences().SetKeyValue<bool>(Symbol("Windowed"), true, true);
        Preferences().SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(64.0f, 36.0f), true);
        ASSERT_TRUE(Initialize());
        if (RenderDevice::GetGfxDevice()->GetBackend() != GetParam().mBackend) GTEST_SKIP() << "no OpenGL without a screen here";
        RenderFrameManager::SetRunning(true);
    }
    void TearDown() override {
        RenderFrameManager::SetRunning(false);
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
        RenderDeviceTest::TearDown();
    }
};

// One frame as the render thread draws it: the back buffer cleared, a block applied, presented.
void DrawFrame(uint32_t frame) {
    RenderClearParams clear;
    clear.mColor = Color(0.0f, 0.5f, 1.0f, 1.0f);
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
    RenderDevice::BeginScene();
    RenderDevice::SetBackBufferTarget(clear);
    RxRenderStateBlock block = RxRenderStateBlock::sDefault;
    block.SetField(RxRenderStateBlock::eRSStencilRef, frame & 0xFF);
    block.SetField(RxRenderStateBlock::eRSZEnable, frame & 1);
    block.Apply();
    RenderDevice::EndScene();
    RenderDevice::Present();
}

double MeanOf(const GfxImage& image, int channel) {
    double sum = 0;
    for (uint32_t y = 0; y < image.mHeight; ++y)
        for (uint32_t x = 0; x < image.mWidth; ++x) sum += image.Pixel(x, y)[channel];
    return sum / double(std::max<uint32_t>(image.mWidth * image.mHeight, 1));
}

} // namespace

TEST_P(RenderDeviceThreadsTest, TheContextMovesBetweenTheDrawingAndTheGameThreadUnderOneLock) {
    constexpr uint32_t kFrames = 120;
    constexpr int kAskedResets = 12;
    constexpr int kLoaders = 2;
    constexpr int kPerLoader = 400;
    auto* kept = EngineNew<CountingResource>();
    GfxDevice* gfx = RenderDevice::GetGfxDevice();

    // The game thread hands the context to the thread that draws.
    RenderDevice::ReleaseContext();
    EXPECT_FALSE(RenderDevice::HoldsContext());

    std::atomic<bool> drawn{false};
    std::atomic<bool> stopLoading{false};
    std::atomic<int> loaded{0};
    std::atomic<int> deletions{0};
    std::thread draw([&] {
        ThreadContext context;
        ThreadContext::BeginEngineThread(&context, ThreadContext::kRenderIndex, 0);
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            RenderDevice::AcquireContext();
            EXPECT_TRUE(RenderDevice::HoldsContext());
            DrawFrame(frame);
            RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
            RenderDevice::ReleaseContext();
        }
        ThreadContext::EndEngineThread(&context);
        drawn = true;
    });
    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t) {
        loaders.emplace_back([&] {
            for (int i = 0; i < kPerLoader && !stopLoading.load(); ++i) {
                // System objects need no context.
                GfxTextureDesc desc;
                desc.mWidth = desc.mHeight = 8;
                desc.mPool = eGfxPool_System;
                std::shared_ptr<GfxTexture> texture = gfx->CreateTexture(desc, nullptr);
                GfxLockedRect locked;
                if (texture && texture->Lock(0, locked, nullptr, 0) == eGfxResult_Ok) {
                    std::memset(locked.mpBits, 0x7F, 8 * 8 * 4);
                    texture->Unlock(0);
                }
                auto* resource = EngineNew<CountingResource>(&deletions);
                resource->SetCategory(9);
                resource->SetSize(256);
                RxRenderResource::Release(resource);
                loaded.fetch_add(1);
            }
        });
    }

    // The game thread asks for resets while the frames are drawn, and makes the ones the drawing asks for.
    int asked = 0;
    while (!drawn.load() || asked < kAskedResets) {
        if (asked < kAskedResets) {
            mDisplay.SetResetRequested(true);
            ++asked;
        }
        const GfxResult result = RenderDevice::ResetIfRequested();
        EXPECT_TRUE(result == eGfxResult_Ok || result == eGfxResult_DeviceLost) << std::hex << result;
        ProcessOffThreadReleases();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_FALSE(RenderDevice::HoldsContext()) << "each reset gave the context back";
    draw.join();
    EXPECT_TRUE(WaitUntil([&] { return loaded.load() > 0; }));
    stopLoading = true;
    for (std::thread& loader : loaders) loader.join();

    // The game thread draws again, now that the other thread has stopped; a lost device comes back.
    RenderDevice::AcquireContext();
    const uint32_t presentsBefore = RenderDevice::GetPresentCount();
    EXPECT_TRUE(WaitUntil([&] {
        RenderDevice::ResetIfRequested();
        DrawFrame(0);
        return RenderDevice::GetPresentCount() > presentsBefore;
    }));
    EXPECT_TRUE(RenderDevice::IsReady());
    EXPECT_TRUE(RenderDevice::IsPresentable());
    GfxImage image;
    ASSERT_TRUE(gfx->ReadBackBuffer(image));
    EXPECT_NEAR(MeanOf(image, 1), 127.5, 4.0);
    EXPECT_NEAR(MeanOf(image, 2), 255.0, 4.0);

    // Every reset told the live resources once of the loss and once of the reset.
    EXPECT_EQ(kept->mLost, kept->mReset);
    if (GetParam().mLoseAtPresent == 0) {
        EXPECT_EQ(kept->mReset, kAskedResets);
        EXPECT_EQ(RenderDevice::GetPresentCount(), kFrames + 1);
    } else {
        EXPECT_GE(kept->mReset, 1) << "the loss was answered with a reset";
        // The present that lost the device counts not: one more than those before it came after the reset.
        EXPECT_GE(RenderDevice::GetPresentCount(), GetParam().mLoseAtPresent) << "presenting went on after the loss";
    }
    ProcessOffThreadReleases();
    RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(deletions.load(), loaded.load()) << "each loader's resource deleted once";
    RenderFrameManager::SetRunning(false);
    RxRenderResource::Release(kept);
}

INSTANTIATE_TEST_SUITE_P(Backends, RenderDeviceThreadsTest,
                         ::testing::Values(Backend{"Recording", eGfxBackend_Recording, 0},
                                           Backend{"RecordingLostOnce", eGfxBackend_Recording, 40},
                                           Backend{"OpenGL", eGfxBackend_OpenGL, 0}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.mName); });
