// The recording graphics device: its log, its configurable adapter, its scripted faults, memory surfaces
// that lock, clear and read back, and the context moving between threads while loader threads fill
// system objects.

#include "Host/gfx/GfxMemoryObjects.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Exercises GfxRecordingDevice, which stands in for a graphics device by logging calls and keeping
// its surfaces, buffers and textures in plain memory. Tests drive it through the device calls,
// then look at the call log, the remembered states, or the raw bytes behind a GfxMemoryTexture,
// GfxMemorySurface or GfxMemoryBuffer. CreateDevice comes first wherever a test draws, presents or
// makes device objects, and it leaves the calling thread holding the context. The thread tests
// pass that context on with ReleaseContext and AcquireContext, while objects in the system pool
// are made without it. Faults are scripted by setting counters before the call that is to fail.
GfxPresentParams Params(uint32_t width = 64, uint32_t height = 32) {
    GfxPresentParams params;
    params.mWidth = width;
    params.mHeight = height;
    return params;
}

} // namespace

TEST(GfxRecordingDeviceTest, EveryCallIsLoggedWithItsArguments) {
    GfxRecordingDevice device;
    ASSERT_EQ(device.CreateDevice(Params(), 0x56), eGfxResult_Ok);
    device.SetRenderState(eGfxRS_ZFunc, 4);
    // Sampler 258 is stored in slot 17, so it can be read back under either number, as the checks
    // below do.
    device.SetSamplerState(258, eGfxSS_AddressU, eGfxAddress_Clamp);
    device.BeginEvent(0xFF00FF00u, "Shadows");
    device.EndEvent();
    // The log is copied, so these entries stay valid after ClearCalls. Their order is the call
    // order: 0 is the creation, 1 and 2 the two states, 3 the event's begin and 4 its end.
    const std::vector<GfxCall> calls = device.GetCalls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_STREQ(calls[0].mName, "CreateDevice");
    // Width, height and the second parameter of CreateDevice were passed in; the format and the 1
    // between them come from defaults that Params leaves untouched.
    EXPECT_EQ(calls[0].mArgs, (std::vector<uint64_t>{64, 32, eGfxFormat_X8R8G8B8, 1, 0x56}));
    EXPECT_EQ(calls[1].mArgs, (std::vector<uint64_t>{eGfxRS_ZFunc, 4}));
    EXPECT_EQ(calls[3].mText, "Shadows");
    EXPECT_EQ(device.GetRenderState(eGfxRS_ZFunc), 4u);
    EXPECT_EQ(device.GetSamplerState(258, eGfxSS_AddressU), uint32_t(eGfxAddress_Clamp)) << "vertex samplers fold to 16..19";
    EXPECT_EQ(device.GetSamplerState(17, eGfxSS_AddressU), uint32_t(eGfxAddress_Clamp));
    EXPECT_EQ(device.CountCalls("EndEvent"), 1u);
    device.ClearCalls();
    EXPECT_EQ(device.CountCalls(), 0u);
}

TEST(GfxRecordingDeviceTest, TheFormatTableAnswersByUsageAndResourceType) {
    // The same format can get different answers: D16 on the minimal adapter is refused as a depth
    // texture but accepted as a depth surface, and NVDB goes from refused to accepted when the
    // configuration changes.
    struct Case {
        GfxRecordingConfig config;
        uint32_t usage;
        GfxResourceType type;
        GfxFormat format;
        bool supported;
    } cases[] = {
        {GfxRecordingConfig(), eGfxUsage_DepthStencil, eGfxResourceType_Texture, eGfxFormat_INTZ, true},
        {GfxRecordingConfig(), eGfxUsage_DepthStencil, eGfxResourceType_Texture, eGfxFormat_DF16, false},
        {GfxRecordingConfig(), 0, eGfxResourceType_Surface, eGfxFormat_NVDB, false},
        {GfxRecordingConfig(), eGfxUsage_RenderTarget, eGfxResourceType_Surface, eGfxFormat_NULL, true},
        {GfxRecordingConfig(), eGfxUsage_RenderTarget, eGfxResourceType_Texture, eGfxFormat_DXT1, false},
        {GfxRecordingConfig(), eGfxUsage_QueryVertexTexture, eGfxResourceType_Texture, eGfxFormat_A32B32G32R32F, true},
        {GfxRecordingConfig::Everything(), 0, eGfxResourceType_Surface, eGfxFormat_NVDB, true},
        {GfxRecordingConfig::Minimal(), 0, eGfxResourceType_Texture, eGfxFormat_ATI2, false},
        {GfxRecordingConfig::Minimal(), eGfxUsage_DepthStencil, eGfxResourceType_Texture, eGfxFormat_D16, false},
        {GfxRecordingConfig::Minimal(), eGfxUsage_DepthStencil, eGfxResourceType_Surface, eGfxFormat_D16, true},
    };
    for (const Case& c : cases) {
        // A new device for each row keeps one configuration from influencing the next answer.
        GfxRecordingDevice device(c.config);
        EXPECT_EQ(device.CheckFormat(c.usage, c.type, c.format), c.supported) << GfxFormatName(c.format) << " " << c.usage;
    }
    GfxRecordingDevice device;
    // With the default configuration a NULL colour target pairs with D16 but not with D24S8, so a
    // match depends on the pair and not on the colour format alone.
    EXPECT_TRUE(device.CheckDepthStencilMatch(eGfxFormat_NULL, eGfxFormat_D16));
    EXPECT_FALSE(device.CheckDepthStencilMatch(eGfxFormat_NULL, eGfxFormat_D24S8));
    EXPECT_FALSE(device.UseExtended(true)) << "not offered by default";
    // Config() gives access to the live settings: the change counts from the next UseExtended
    // call, without making a new device.
    device.Config().mbExtendedAvailable = true;
    EXPECT_TRUE(device.UseExtended(true));
    EXPECT_TRUE(device.IsExtended());
}

TEST(GfxRecordingDeviceTest, ScriptedFaultsComeAtTheirCall) {
    GfxRecordingDevice device;
    // The number names the creation that fails, counted from 1. The second creation below succeeds
    // although the fault is not cleared.
    device.Faults().mFailCreateAt = 1;
    device.Faults().mCreateFailure = eGfxResult_OutOfVideoMemory;
    EXPECT_EQ(device.CreateDevice(Params(), 0x56), eGfxResult_OutOfVideoMemory);
    EXPECT_FALSE(device.HasDevice());
    ASSERT_EQ(device.CreateDevice(Params(), 0x26), eGfxResult_Ok);

    // The first Present passes and the second loses the device. From then on Present keeps failing
    // until a reset succeeds.
    device.Faults().mLoseAtPresent = 2;
    // One probe still answers DeviceLost; the one after it answers DeviceNotReset, the state in
    // which a caller may try a reset.
    device.Faults().mLostProbes = 1;
    EXPECT_EQ(device.Present(), eGfxResult_Ok);
    EXPECT_EQ(device.Present(), eGfxResult_DeviceLost);
    EXPECT_EQ(device.Present(), eGfxResult_DeviceLost) << "nothing shows while lost";
    EXPECT_EQ(device.TestCooperativeLevel(), eGfxResult_DeviceLost);
    EXPECT_EQ(device.TestCooperativeLevel(), eGfxResult_DeviceNotReset);

    // This is a count of resets to refuse. The refused one leaves the device lost, and the next
    // brings it back with a back buffer of the newly passed size, 32 wide.
    device.Faults().mFailResets = 1;
    EXPECT_EQ(device.ResetDevice(Params(32, 16)), eGfxResult_DeviceLost);
    EXPECT_TRUE(device.IsLost());
    EXPECT_EQ(device.ResetDevice(Params(32, 16)), eGfxResult_Ok);
    EXPECT_FALSE(device.IsLost());
    EXPECT_EQ(device.GetBackBuffer()->GetDesc().mWidth, 32u);
    EXPECT_EQ(device.Present(), eGfxResult_Ok);

    // One failure is used up by the first CreateTexture, so the same description succeeds on the
    // second try.
    device.Faults().mFailAllocations = 1;
    GfxResult result = eGfxResult_Ok;
    GfxTextureDesc desc;
    desc.mWidth = desc.mHeight = 8;
    EXPECT_FALSE(device.CreateTexture(desc, &result));
    EXPECT_EQ(result, eGfxResult_OutOfVideoMemory);
    EXPECT_TRUE(device.CreateTexture(desc, &result));
    desc.mPool = eGfxPool_System;
    // The counter has to be set again because the earlier failure spent it; otherwise the success
    // below would prove nothing about the system pool.
    device.Faults().mFailAllocations = 1;
    EXPECT_TRUE(device.CreateTexture(desc, &result)) << "plain memory is not the device's to refuse";

    device.Faults().mbFailDisplayFormat = true;
    GfxFormat format = eGfxFormat_Unknown;
    EXPECT_NE(device.GetDisplayFormat(format), eGfxResult_Ok);
}

TEST(GfxRecordingDeviceTest, SurfacesLockClearAndReadBack) {
    GfxRecordingDevice device;
    ASSERT_EQ(device.CreateDevice(Params(8, 8), 0x56), eGfxResult_Ok);
    GfxTextureDesc desc;
    desc.mWidth = 16;
    desc.mHeight = 8;
    // Zero levels asks for the whole chain: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    desc.mLevels = 0;
    desc.mFormat = eGfxFormat_DXT1;
    std::shared_ptr<GfxTexture> texture = device.CreateTexture(desc, nullptr);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetLevelCount(), 5u) << "the full chain down to 1 x 1";
    GfxLockedRect locked;
    ASSERT_EQ(texture->Lock(0, locked, nullptr, 0), eGfxResult_Ok);
    EXPECT_EQ(locked.mPitch, 32u) << "four blocks of eight bytes a row of blocks";
    EXPECT_EQ(texture->Lock(0, locked, nullptr, 0), eGfxResult_InvalidCall) << "locked twice";
    ASSERT_EQ(texture->Unlock(0), eGfxResult_Ok);
    EXPECT_EQ(texture->Unlock(0), eGfxResult_InvalidCall);
    // Right and bottom are exclusive, so this covers the single 4 x 4 block in the second column
    // of the second block row. Its address is one row pitch of 32 bytes plus one block of 8 bytes
    // past the start, 40 in all.
    const GfxRect blockRect{4, 4, 8, 8};
    ASSERT_EQ(texture->Lock(0, locked, &blockRect, 0), eGfxResult_Ok);
    auto* memory = dynamic_cast<GfxMemoryTexture*>(texture.get());
    ASSERT_TRUE(memory);
    EXPECT_EQ(static_cast<uint8_t*>(locked.mpBits) - memory->GetLevel(0).mBytes.data(), 32 + 8);
    texture->Unlock(0);
    // A left edge of 2 falls inside a 4 x 4 block, which has no address of its own, so the lock is
    // refused.
    const GfxRect notOnABlock{2, 0, 8, 4};
    EXPECT_EQ(texture->Lock(0, locked, &notOnABlock, 0), eGfxResult_InvalidCall);
    EXPECT_EQ(texture->GetSurface(0), texture->GetSurface(0)) << "one surface object per level while held";
    // Five levels are numbered 0 to 4, so 5 is the first one past the end and gives a null
    // surface.
    EXPECT_FALSE(texture->GetSurface(5));

    // A clear fills the viewport within the scissor rectangle.
    device.SetViewport(GfxViewport{0, 0, 8, 8, 0.0f, 1.0f});
    // The bottom edge is exclusive: row 3 is cleared and row 4 is not. That is why the two rows
    // checked below lie on either side of it.
    device.SetScissorRect(GfxRect{0, 0, 8, 4});
    device.SetRenderState(eGfxRS_ScissorTestEnable, 1);
    device.Clear(eGfxClear_Target | eGfxClear_Depth | eGfxClear_Stencil, 0xFF102030u, 0.5f, 9);
    GfxImage image;
    ASSERT_TRUE(device.ReadBackBuffer(image));
    // The clear colour is packed as alpha, red, green, blue, while the image holds red first:
    // channel 0 is 0x10 and channel 2 is 0x30.
    EXPECT_EQ(image.Pixel(3, 3)[0], 0x10);
    EXPECT_EQ(image.Pixel(3, 3)[2], 0x30);
    EXPECT_EQ(image.Pixel(3, 4)[0], 0) << "below the scissor rectangle";
    std::shared_ptr<GfxSurface> depth = device.GetDepthStencilSurface();
    ASSERT_TRUE(depth);
    uint32_t packed = 0;
    std::memcpy(&packed, static_cast<GfxMemorySurface*>(depth.get())->GetLevel().mBytes.data(), 4);
    // The stencil value sits in the low byte and the 24-bit depth above it, so 0.5 becomes
    // 0x800000. The first texel is read, which lies inside the scissor rectangle.
    EXPECT_EQ(packed & 0xFF, 9u);
    EXPECT_EQ(packed >> 8, 0x800000u);

    // Reading a render target back into system memory.
    std::shared_ptr<GfxSurface> target = device.CreateRenderTarget(8, 8, eGfxFormat_A8R8G8B8, nullptr);
    ASSERT_TRUE(target);
    GfxTextureDesc system;
    system.mWidth = system.mHeight = 8;
    // The destination is a system texture of the same size as the target, which is what the read
    // back below accepts.
    system.mPool = eGfxPool_System;
    std::shared_ptr<GfxTexture> copy = device.CreateTexture(system, nullptr);
    device.SetRenderTarget(0, target);
    device.Clear(eGfxClear_Target, 0xFFABCDEFu, 1.0f, 0);
    ASSERT_EQ(device.GetRenderTargetData(target.get(), copy->GetSurface(0).get()), eGfxResult_Ok);
    ASSERT_EQ(copy->Lock(0, locked, nullptr, eGfxLock_ReadOnly), eGfxResult_Ok);
    // On a little-endian machine the lowest byte of 0xFFABCDEF comes first, which is blue. The
    // first texel also lies within the scissor rectangle set earlier.
    EXPECT_EQ(static_cast<uint8_t*>(locked.mpBits)[0], 0xEF);
    copy->Unlock(0);
    // The DXT1 texture differs from the target in size, format and pool, so the copy is refused.
    EXPECT_EQ(device.GetRenderTargetData(target.get(), texture->GetSurface(0).get()), eGfxResult_InvalidCall);
}

TEST(GfxRecordingDeviceTest, PresentingShowsTheCentreColourOnTheWindow) {
    // The device keeps a pointer to the window, so the window is declared first and is destroyed
    // last.
    HeadlessWindow window{Window::Settings()};
    window.Show();
    GfxRecordingDevice device(GfxRecordingConfig(), &window);
    ASSERT_EQ(device.CreateDevice(Params(), 0x56), eGfxResult_Ok);
    device.Clear(eGfxClear_Target, 0xFF336699u, 1.0f, 0);
    ASSERT_EQ(device.Present(), eGfxResult_Ok);
    EXPECT_EQ(window.GetPresentCount(), 1u);
    float r = 0, g = 0, b = 0;
    window.GetLastClearColor(r, g, b);
    EXPECT_FLOAT_EQ(r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(b, 0x99 / 255.0f);
}

// A debug build stops a device call made by a thread that does not hold the context, before it can race the
// thread that does; handed over, the same call goes through.
TEST(GfxRecordingDeviceDeathTest, ACallFromAThreadWithoutTheContextStopsADebugBuild) {
    // In this style GoogleTest runs the binary again for the death test instead of only forking,
    // which matters because the tested statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GfxRecordingDevice device;
    ASSERT_EQ(device.CreateDevice(Params(), 0x56), eGfxResult_Ok);
    // With a hand-over, the context is released before the other thread starts and taken back
    // after it is joined, so each side acquires only when the other has let go. Without one, the
    // other thread makes its call while this thread still holds the context.
    const auto CallElsewhere = [&](bool handOver) {
        if (handOver) device.ReleaseContext();
        std::thread other([&] {
            if (handOver) device.AcquireContext();
            device.SetRenderState(eGfxRS_StencilRef, 7);
            if (handOver) device.ReleaseContext();
        });
        other.join();
        if (handOver) device.AcquireContext();
    };
    // In a debug build the statement dies in a child process and leaves this device alone. With
    // NDEBUG it simply runs here, and the state is set to 7.
    EXPECT_DEBUG_DEATH(CallElsewhere(false), "does not hold its context");
    // Clears the 7 a release build has just stored, so the last check can pass only through the
    // call made after the hand-over.
    device.SetRenderState(eGfxRS_StencilRef, 0);
    CallElsewhere(true);
    EXPECT_EQ(device.GetRenderState(eGfxRS_StencilRef), 7u);
}

// The context goes from thread to thread under its lock while loader threads make and fill system objects
// without it.
TEST(GfxRecordingDeviceTest, TheContextMovesBetweenThreadsWhileLoadersFillSystemObjects) {
    GfxRecordingDevice device;
    ASSERT_EQ(device.CreateDevice(Params(), 0x56), eGfxResult_Ok);
    // This thread holds the context since CreateDevice; unless it lets go, the two render threads
    // could never acquire it.
    device.ReleaseContext();
    constexpr int kRounds = 200;
    std::atomic<bool> stop{false};
    std::atomic<int> filled{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 3; ++t) {
        loaders.emplace_back([&] {
            // Loaders run until told to stop and never take the context, which works because what
            // they make lives in the system pool.
            while (!stop.load()) {
                GfxTextureDesc desc;
                desc.mWidth = desc.mHeight = 16;
                desc.mPool = eGfxPool_System;
                std::shared_ptr<GfxTexture> texture = device.CreateTexture(desc, nullptr);
                GfxLockedRect locked;
                if (texture && texture->Lock(0, locked, nullptr, 0) == eGfxResult_Ok) {
                    // Writes 16 * 16 * 4 = 1024 bytes in one go, relying on a default format of 4
                    // bytes a texel and on rows without padding.
                    std::memset(locked.mpBits, 0x5A, 16 * 16 * 4);
                    texture->Unlock(0);
                    filled.fetch_add(1);
                }
                GfxBufferDesc buffer;
                buffer.mBytes = 256;
                buffer.mPool = eGfxPool_System;
                device.CreateBuffer(buffer, nullptr);
            }
        });
    }
    std::atomic<int> owned{0};
    auto Render = [&] {
        for (int i = 0; i < kRounds; ++i) {
            device.AcquireContext();
            EXPECT_TRUE(device.IsContextOwner());
            // fetch_add returns the count before the increment, so anything other than 0 means the
            // other render thread was also between its acquire and release.
            const int others = owned.fetch_add(1);
            EXPECT_EQ(others, 0) << "one owner at a time";
            device.SetRenderState(eGfxRS_ZEnable, uint32_t(i & 1));
            device.Clear(eGfxClear_Target, uint32_t(i), 1.0f, 0);
            // The count must drop before the context is released; in the other order the next
            // owner could see 1 and fail although the lock works.
            owned.fetch_sub(1);
            device.ReleaseContext();
        }
    };
    std::thread renderA(Render), renderB(Render);
    renderA.join();
    renderB.join();
    // The loaders are stopped only after both render threads are done, so they compete with the
    // rendering for all its rounds.
    stop = true;
    for (std::thread& loader : loaders) loader.join();
    // Two threads of 200 rounds each must leave 400 entries; a race on the log could lose some.
    EXPECT_EQ(device.CountCalls("Clear"), size_t(2 * kRounds));
    EXPECT_GT(filled.load(), 0);
    device.AcquireContext();
    EXPECT_TRUE(device.IsContextOwner());
}

TEST(GfxRecordingDeviceTest, BufferWritesChangeOnlyTheirRange) {
    GfxRecordingDevice device;
    ASSERT_EQ(device.CreateDevice(Params(), 0x56), eGfxResult_Ok);
    GfxBufferDesc desc;
    desc.mBytes = 32;
    std::shared_ptr<GfxBuffer> buffer = device.CreateBuffer(desc, nullptr);
    ASSERT_TRUE(buffer);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Even with the discard flag, the bytes outside offsets 8 to 11 are expected to keep their
    // initial zeros.
    ASSERT_EQ(buffer->Write(8, 4, bytes, eGfxLock_Discard), eGfxResult_Ok);
    // The offset is inside the buffer but the end is not: 30 + 4 = 34 is past 32. The write is
    // refused whole, so bytes 30 and 31 stay zero too.
    EXPECT_EQ(buffer->Write(30, 4, bytes, 0), eGfxResult_InvalidCall);
    std::vector<uint8_t> expected(32, 0);
    std::memcpy(expected.data() + 8, bytes, 4);
    EXPECT_EQ(static_cast<GfxMemoryBuffer&>(*buffer).GetBytes(), expected);
}

TEST(GfxRecordingDeviceTest, TextureWritesChangeOnlyTheirRange) {
    GfxRecordingDevice device;
    ASSERT_EQ(device.CreateDevice(Params(), 0x56), eGfxResult_Ok);
    // One format addresses single texels, the other blocks of 4 x 4, so the same rectangle is
    // tested with both kinds of row and column arithmetic.
    for (const GfxFormat format : {eGfxFormat_A8R8G8B8, eGfxFormat_DXT5}) {
        GfxTextureDesc desc;
        desc.mWidth = 16;
        desc.mHeight = 8;
        desc.mLevels = 2;
        desc.mFormat = format;
        std::shared_ptr<GfxTexture> texture = device.CreateTexture(desc, nullptr);
        ASSERT_TRUE(texture);
        auto& memory = static_cast<GfxMemoryTexture&>(*texture);
        const GfxFormatInfo info = GfxGetFormatInfo(format);
        const uint32_t rowBytes = GfxRowPitch(format, 16), rows = 8 / info.mBlockHeight;
        // The source has 8 spare bytes after each row. A write that ignored the given pitch would
        // carry them into the next row and differ from the expected bytes.
        std::vector<uint8_t> padded(size_t(rowBytes + 8) * rows), expected(size_t(rowBytes) * rows);
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t x = 0; x < rowBytes + 8; ++x) {
                padded[size_t(row) * (rowBytes + 8) + x] = uint8_t(row * 37 + x);
                if (x < rowBytes) expected[size_t(row) * rowBytes + x] = uint8_t(row * 37 + x);
            }
        ASSERT_EQ(texture->Write(0, nullptr, padded.data(), rowBytes + 8), eGfxResult_Ok);
        const GfxRect rect{4, 4, 8, 8};
        // For A8R8G8B8 the rectangle is 4 rows of 16 bytes; for DXT5 it is one block, a single row
        // of 16 bytes.
        const uint32_t rectRowBytes = 4 / info.mBlockWidth * info.mBlockBytes, rectRows = 4 / info.mBlockHeight;
        const std::vector<uint8_t> patch(size_t(rectRowBytes) * rectRows, 0xC3);
        ASSERT_EQ(texture->Write(0, &rect, patch.data(), rectRowBytes), eGfxResult_Ok);
        // The patch starts at byte 4 * 64 + 4 * 4 = 272 for A8R8G8B8 and at 1 * 64 + 1 * 16 = 80
        // for DXT5.
        for (uint32_t row = 0; row < rectRows; ++row)
            std::memset(expected.data() + size_t(4 / info.mBlockHeight + row) * rowBytes + 4 / info.mBlockWidth * info.mBlockBytes,
                        0xC3, rectRowBytes);
        EXPECT_EQ(memory.GetLevel(0).mBytes, expected) << GfxFormatName(format);
        EXPECT_EQ(memory.GetLevel(1).mBytes, std::vector<uint8_t>(GfxImageBytes(format, 8, 4), 0)) << "the other level";

        const GfxRect outside{8, 0, 20, 4};
        // Each refusal breaks a single rule: level 2 of a two-level texture, then a right edge of
        // 20 on a width of 16, then a pitch one byte shorter than a row.
        EXPECT_EQ(texture->Write(2, nullptr, padded.data(), rowBytes), eGfxResult_InvalidCall);
        EXPECT_EQ(texture->Write(0, &outside, patch.data(), rectRowBytes), eGfxResult_InvalidCall);
        EXPECT_EQ(texture->Write(0, nullptr, padded.data(), rowBytes - 1), eGfxResult_InvalidCall);
        GfxLockedRect locked;
        ASSERT_EQ(texture->Lock(0, locked, nullptr, 0), eGfxResult_Ok);
        EXPECT_EQ(texture->Write(0, nullptr, padded.data(), rowBytes + 8), eGfxResult_InvalidCall) << "locked";
        ASSERT_EQ(texture->Unlock(0), eGfxResult_Ok);
        EXPECT_EQ(memory.GetLevel(0).mBytes, expected) << "refused writes change nothing";
    }
}

// A clear writes what its format keeps of the colour, depth and stencil inside the rectangle (cut to the level)
// and nothing outside it; a depth-stencil texel cleared in part keeps its other bits.
TEST(GfxRecordingDeviceTest, FillingALevelWritesTheRectangleOnly) {
    // The level is 9 x 5, so the overhanging rectangle is cut to columns 0 to 8 of rows 3 and 4,
    // and its negative left edge must not turn into a huge unsigned offset.
    const GfxRect inner{2, 1, 7, 4}, whole{0, 0, 9, 5}, overhanging{-3, 3, 20, 9};
    // Expected bytes are in memory order, lowest first: colour 0x11223344 reads 44 33 22 11, and a
    // depth of 0.5 in D16 is 0x8000, so 00 80. Flags the format has no bits for are ignored, as
    // with depth on a colour format or stencil on D24X8.
    struct Case {
        GfxFormat format;
        GfxRect rect;
        uint32_t flags;
        std::vector<uint8_t> texel; // what a texel inside holds after, from 0x5A in every byte
    } cases[] = {
        {eGfxFormat_A8R8G8B8, inner, eGfxClear_Target, {0x44, 0x33, 0x22, 0x11}},
        {eGfxFormat_X8R8G8B8, overhanging, eGfxClear_Target | eGfxClear_Depth, {0x44, 0x33, 0x22, 0x11}},
        {eGfxFormat_A8R8G8B8, whole, eGfxClear_Depth, {0x5A, 0x5A, 0x5A, 0x5A}},
        {eGfxFormat_D16, whole, eGfxClear_Depth, {0x00, 0x80}},
        {eGfxFormat_D24S8, inner, eGfxClear_Depth | eGfxClear_Stencil, {0x07, 0x00, 0x00, 0x80}},
        {eGfxFormat_D24S8, overhanging, eGfxClear_Depth, {0x5A, 0x00, 0x00, 0x80}},
        {eGfxFormat_D24S8, whole, eGfxClear_Stencil, {0x07, 0x5A, 0x5A, 0x5A}},
        {eGfxFormat_D24X8, inner, eGfxClear_Stencil, {0x5A, 0x5A, 0x5A, 0x5A}},
    };
    for (const Case& c : cases) {
        GfxMemoryLevel level;
        level.Allocate(c.format, 9, 5);
        // A non-zero fill makes a byte that was wrongly cleared to zero as visible as one wrongly
        // left alone.
        std::fill(level.mBytes.begin(), level.mBytes.end(), uint8_t(0x5A));
        GfxFillLevel(level, c.rect, c.flags, 0x11223344u, 0.5f, 7);
        const size_t bytes = c.texel.size();
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                // The rectangle is tested uncut; the loops stay within the level, which does the
                // cutting.
                const bool inside = x >= c.rect.mLeft && x < c.rect.mRight && y >= c.rect.mTop && y < c.rect.mBottom;
                // Rows are stepped by the level's own pitch, since it may be larger than 9 texels;
                // D16 has just 18 bytes of texels in a row.
                const uint8_t* p = level.mBytes.data() + size_t(y) * level.mPitch + size_t(x) * bytes;
                for (size_t b = 0; b < bytes; ++b)
                    ASSERT_EQ(p[b], inside ? c.texel[b] : 0x5A)
                        << "format " << int(c.format) << ", texel " << x << ", " << y << ", byte " << b;
            }
    }
}

// A cube is one texture of six faces, each a chain of its own: a write, a lock or a surface of one face leaves the
// others alone, a face past the sixth is refused, and the log tells a cube from a plain texture.
TEST(GfxRecordingDeviceTest, CubeTexturesKeepSixFacesOfTheirOwn) {
    GfxRecordingDevice device;
    ASSERT_EQ(device.CreateDevice(Params(), 0), eGfxResult_Ok);
    GfxTextureDesc desc;
    desc.mKind = eGfxTexture_Cube;
    desc.mWidth = 8;
    desc.mHeight = 8;
    desc.mLevels = 0;
    std::shared_ptr<GfxTexture> cube = device.CreateTexture(desc, nullptr);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->GetFaceCount(), 6u);
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    // The seventh logged argument is the texture kind. The entry is the last one only because
    // nothing else has been called since the creation.
    EXPECT_EQ(device.GetCalls().back().Arg(6), uint64_t(eGfxTexture_Cube));
    auto& memory = static_cast<GfxMemoryTexture&>(*cube);
    for (uint32_t face = 0; face < 6; ++face) {
        // Each face gets its own colour, face 5 for example 0xFF000050; 64 texels with a pitch of
        // 32 bytes cover the whole 8 x 8 level.
        const std::vector<uint32_t> pixels(64, 0xFF000000u | face * 0x10u);
        ASSERT_EQ(cube->WriteFace(face, 0, nullptr, pixels.data(), 32), eGfxResult_Ok) << face;
    }
    // Reading starts after all six writes, so a later face overwriting an earlier one would be
    // noticed.
    for (uint32_t face = 0; face < 6; ++face) {
        uint32_t first = 0;
        std::memcpy(&first, memory.GetLevel(0, face).mBytes.data(), 4);
        EXPECT_EQ(first, 0xFF000000u | face * 0x10u) << "face " << face;
    }
    // Arguments are face, then level: these are the 4 x 4 levels of faces 2 and 3.
    std::shared_ptr<GfxSurface> a = cube->GetFaceSurface(2, 1), b = cube->GetFaceSurface(3, 1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->GetId(), b->GetId());
    EXPECT_EQ(a->GetDesc().mWidth, 4u);
    GfxLockedRect locked;
    // Locking through the surface and through LockFace share one lock, kept per face and level, as
    // the next two attempts show.
    ASSERT_EQ(a->Lock(locked, nullptr, 0), eGfxResult_Ok);
    std::memset(locked.mpBits, 0xAB, 4);
    EXPECT_EQ(cube->LockFace(2, 1, locked, nullptr, 0), eGfxResult_InvalidCall) << "that level of that face is locked";
    EXPECT_EQ(cube->LockFace(3, 1, locked, nullptr, 0), eGfxResult_Ok) << "the same level of another face is not";
    EXPECT_EQ(cube->UnlockFace(3, 1), eGfxResult_Ok);
    EXPECT_EQ(a->Unlock(), eGfxResult_Ok);
    // GetLevel takes the level first and the face second, the reverse of GetFaceSurface and
    // LockFace; this is level 1 of face 2.
    EXPECT_EQ(memory.GetLevel(1, 2).mBytes[0], 0xAB);
    EXPECT_EQ(memory.GetLevel(1, 3).mBytes[0], 0x00);
    EXPECT_FALSE(cube->GetFaceSurface(6, 0));
    EXPECT_EQ(cube->LockFace(6, 0, locked, nullptr, 0), eGfxResult_InvalidCall);
    // The data and pitch would suit a real face, which leaves the face number 6 as the sole reason
    // for the refusal.
    const std::vector<uint32_t> pixels(64, 0);
    EXPECT_EQ(cube->WriteFace(6, 0, nullptr, pixels.data(), 32), eGfxResult_InvalidCall);

    desc.mKind = eGfxTexture_2D;
    std::shared_ptr<GfxTexture> plain = device.CreateTexture(desc, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetFaceCount(), 1u);
    EXPECT_EQ(device.GetCalls().back().Arg(6), uint64_t(eGfxTexture_2D));
    EXPECT_FALSE(plain->GetFaceSurface(1, 0)) << "a plain texture has one face";
}
