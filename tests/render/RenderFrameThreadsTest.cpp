// Frames drawn on "RenderThread" and frames drawn in place on the game thread: the same frames give the same
// device calls (recording) and the same pixels (OpenGL without a screen), while the game thread makes, fills
// and drops device objects between its submissions. Debug builds assert on every device call made by a
// thread without the context, so a run that ends has made none.

#include "render/FrameGraphTestSupport.h"
#include "render/RenderDeviceTestSupport.h"

#include "GameEngine/render/RxVertexBuffer.h"
#include "Host/gfx/GfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace renderframethreadstest {

struct Backend {
    const char* mName;
    eGfxBackend mBackend;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.mName; }

// What a run saw: the device's calls (recording) and each frame's colour read back where it was drawn.
struct RunResult {
    std::vector<std::string> mCalls;
    std::vector<uint32_t> mColours;
};

class RenderFrameThreadsTest : public rendertest::RenderDeviceTest, public ::testing::WithParamInterface<Backend> {
protected:
    static constexpr uint32_t kFrames = 24;

    void SetUp() override {
        RenderDeviceTest::SetUp();
        if (GetParam().mBackend == eGfxBackend_OpenGL) RenderDevice::SetBackend(eGfxBackend_OpenGL);
        Preferences().SetKeyValue<bool>(Symbol("Windowed"), true, true);
        Preferences().SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(64.0f, 36.0f), true);
        ASSERT_TRUE(Initialize());
        if (RenderDevice::GetGfxDevice()->GetBackend() != GetParam().mBackend) GTEST_SKIP() << "no OpenGL without a screen here";
    }
    void TearDown() override {
        RenderThreadStop();
        SetRenderMultithreaded(true);
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
        RenderDeviceTest::TearDown();
    }

    // The game thread's own use of the device between frames: a texture made, filled and let go, and one
    // kept alive until the next frame's turn.
    void UseDeviceOnTheGameThread(uint32_t frame) {
        GfxDevice* gfx = RenderDevice::GetGfxDevice();
        GfxTextureDesc desc;
        desc.mWidth = desc.mHeight = 8;
        desc.mPool = eGfxPool_Managed;
        std::shared_ptr<GfxTexture> texture = gfx->CreateTexture(desc, nullptr);
        ASSERT_TRUE(texture);
        GfxLockedRect locked;
        ASSERT_EQ(texture->Lock(0, locked, nullptr, 0), eGfxResult_Ok);
        std::memset(locked.mpBits, int(frame), 8 * locked.mPitch);
        ASSERT_EQ(texture->Unlock(0), eGfxResult_Ok);
        GfxBufferDesc bufferDesc;
        bufferDesc.mBytes = 64;
        mpKept = gfx->CreateBuffer(bufferDesc, nullptr);
        ASSERT_TRUE(mpKept);
        void* data = nullptr;
        ASSERT_EQ(mpKept->Lock(0, 0, &data, eGfxLock_Discard), eGfxResult_Ok);
        std::memset(data, int(frame), 64);
        ASSERT_EQ(mpKept->Unlock(), eGfxResult_Ok);
        if (RenderFrameManager::IsMultithreaded()) {
            EXPECT_FALSE(RenderDevice::HoldsContext()) << "the game thread keeps no hold while frames are threaded";
        }
    }

    RunResult Run(bool threaded) {
        RunResult result;
        std::mutex lock;
        SetRenderMultithreaded(threaded);
        RenderThreadStart();
        EXPECT_EQ(RenderFrameManager::IsMultithreaded(), threaded);
        if (GetParam().mBackend == eGfxBackend_Recording) Gfx().ClearCalls();
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            EXPECT_TRUE(RenderFrameManager::BeginFrameGraph());
            const bool ok = rendertest::AddCallbackDraw(*RenderFrameManager::CurrentSceneList(), [&result, &lock, frame] {
                EXPECT_TRUE(RenderDevice::HoldsContext());
                RenderClearParams clear;
                clear.mColor = Color(float(frame) / float(kFrames), 0.5f, 1.0f - float(frame) / float(kFrames), 1.0f);
                clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
                RenderDevice::BeginScene();
                RenderDevice::SetBackBufferTarget(clear);
                RxRenderStateBlock block = RxRenderStateBlock::sDefault;
                block.SetField(RxRenderStateBlock::eRSStencilRef, frame & 0xFF);
                block.Apply();
                RenderDevice::EndScene();
                GfxImage image;
                uint32_t colour = 0;
                if (RenderDevice::GetGfxDevice()->ReadBackBuffer(image) && image.mWidth > 0) {
                    const uint8_t* p = image.Pixel(image.mWidth / 2, image.mHeight / 2);
                    colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                }
                std::lock_guard<std::mutex> guard(lock);
                result.mColours.push_back(colour);
            });
            EXPECT_TRUE(ok);
            UseDeviceOnTheGameThread(frame);
            RenderFrameManager::SubmitFrame();
        }
        RenderThreadStop();
        mpKept.reset();
        if (GetParam().mBackend == eGfxBackend_Recording) {
            // The game thread's objects are made at other points of the log when frames are threaded; what
            // the frames did must be the same.
            for (const GfxCall& call : Gfx().GetCalls()) {
                if (std::strncmp(call.mName, "Create", 6) == 0) continue;
                std::string line = call.mName;
                for (uint64_t arg : call.mArgs) line += " " + std::to_string(arg);
                result.mCalls.push_back(line);
            }
        }
        return result;
    }

    std::shared_ptr<GfxBuffer> mpKept;
};


TEST_P(RenderFrameThreadsTest, ThreadedFramesDrawWhatFramesDrawnInPlaceDraw) {
    // Both runs start from the device state the same frames left.
    Run(false);
    const RunResult inPlace = Run(false);
    const RunResult threaded = Run(true);
    ASSERT_EQ(inPlace.mColours.size(), size_t(kFrames));
    if (GetParam().mBackend == eGfxBackend_Recording) {
        EXPECT_GT(inPlace.mCalls.size(), size_t(kFrames) * 4);
    }
    EXPECT_EQ(threaded.mColours, inPlace.mColours);
    EXPECT_EQ(threaded.mCalls, inPlace.mCalls);
    if (GetParam().mBackend == eGfxBackend_OpenGL) {
        // The frames really differ from one another: the first is mostly blue, the last mostly red.
        EXPECT_GT(inPlace.mColours.front() & 0xFF, 0xC0u);
        EXPECT_GT(inPlace.mColours.back() >> 16, 0xC0u);
    }
    // Without the render thread the game thread draws again.
    EXPECT_TRUE(RenderDevice::HoldsContext());
}

TEST_P(RenderFrameThreadsTest, SwitchingBackAndForthKeepsTheContextWithTheThreadThatDraws) {
    SetRenderMultithreaded(true);
    RenderThreadStart();
    uint32_t drawn = 0;
    for (uint32_t frame = 1; frame <= 40; ++frame) {
        if (frame % 5 == 0) SetRenderMultithreaded(!RenderFrameManager::IsMultithreaded());
        ASSERT_TRUE(RenderFrameManager::BeginFrameGraph());
        ASSERT_TRUE(rendertest::AddCallbackDraw(*RenderFrameManager::CurrentSceneList(), [&drawn] {
            EXPECT_TRUE(RenderDevice::HoldsContext());
            EXPECT_TRUE(RenderFrameManager::IsRenderThread());
            RenderClearParams clear;
            clear.mbClearColor = true;
            RenderDevice::SetBackBufferTarget(clear);
            ++drawn;
        }));
        ASSERT_NO_FATAL_FAILURE(UseDeviceOnTheGameThread(frame));
        RenderFrameManager::SubmitFrame();
        // In place the game thread holds the context after a frame; threaded it never does.
        EXPECT_EQ(RenderDevice::HoldsContext(), !RenderFrameManager::IsMultithreaded()) << "frame " << frame;
    }
    RenderThreadWaitIdle();
    EXPECT_EQ(drawn, 40u);
}

// Vertices the game thread keeps and rewrites every frame reach each frame's draw as they were when that frame
// was built. Threaded, each frame's draw waits until the game thread has rewritten them for the next frame
// (the frame is still queued then), and it sees what frames drawn in place see.
TEST_P(RenderFrameThreadsTest, KeptVerticesRewrittenForTheNextFrameDoNotShowInAFrameBuiltBefore) {
    constexpr int32_t kVertices = 64;
    std::vector<uint32_t> seen[2];
    for (const bool threaded : {false, true}) {
        auto* buffer = EngineNew<RxVertexBuffer>();
        ASSERT_NE(buffer, nullptr);
        buffer->mNumVerts = kVertices;
        buffer->mVertSize = 4;
        buffer->mUsage = RxVertexBuffer::eUsage_Dynamic;
        buffer->SetComponent(0, 0, 1, eVTypeFloat);
        ASSERT_TRUE(buffer->AllocateKeptData(kVertices, 4));
        std::vector<uint32_t>& frames = seen[threaded ? 1 : 0];
        frames.assign(kFrames + 1, 0);
        std::mutex lock;
        std::atomic<uint32_t> rewritten{0};
        SetRenderMultithreaded(threaded);
        RenderThreadStart();
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            ASSERT_TRUE(RenderFrameManager::BeginFrameGraph());
            ASSERT_TRUE(buffer->Lock(false));
            std::fill_n(reinterpret_cast<uint32_t*>(buffer->GetLockedData()), kVertices, frame);
            buffer->Unlock();
            rewritten.store(frame, std::memory_order_release);
            ASSERT_TRUE(buffer->QueueKeptDataUpload(RenderFrameManager::CurrentUpdateQueue(), nullptr));
            ASSERT_TRUE(rendertest::AddCallbackDraw(*RenderFrameManager::CurrentSceneList(), [&, frame] {
                if (RenderFrameManager::IsMultithreaded() && frame < kFrames) {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (rewritten.load(std::memory_order_acquire) <= frame && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                    EXPECT_GT(rewritten.load(std::memory_order_acquire), frame) << "the next frame was being built";
                }
                const std::shared_ptr<GfxBuffer>& device = buffer->GetDeviceBuffer();
                void* data = nullptr;
                if (!device || device->Lock(0, kVertices * 4, &data, eGfxLock_ReadOnly) != eGfxResult_Ok || !data) return;
                const auto* words = static_cast<const uint32_t*>(data);
                const bool whole = std::all_of(words, words + kVertices, [&](uint32_t w) { return w == words[0]; });
                const uint32_t first = words[0];
                device->Unlock();
                std::lock_guard<std::mutex> guard(lock);
                frames[frame] = whole ? first : ~0u;
            }));
            RenderFrameManager::SubmitFrame();
        }
        RenderThreadStop();
        RxRenderResource::Release(buffer);
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
        for (uint32_t frame = 1; frame <= kFrames; ++frame)
            EXPECT_EQ(frames[frame], frame) << (threaded ? "threaded" : "in place") << ", frame " << frame;
    }
    EXPECT_EQ(seen[1], seen[0]);
}

INSTANTIATE_TEST_SUITE_P(Backends, RenderFrameThreadsTest,
                         ::testing::Values(Backend{"Recording", eGfxBackend_Recording}, Backend{"OpenGL", eGfxBackend_OpenGL}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.mName); });

} // namespace renderframethreadstest
