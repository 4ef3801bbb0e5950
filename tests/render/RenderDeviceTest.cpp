// The render device: creation over adapters of every kind (capability bits, format tables), the display
// preferences it reads and writes, resets (also failing ones), lost devices, presenting, errors and
// shutdown.

#include "render/RenderDeviceTestSupport.h"

#include "GameEngine/resource/RenderServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>

using rendertest::CountingResource;

namespace {

// Takes the render device through its whole life on a recording graphics device: creation, resets,
// loss, presenting, memory errors and shutdown. A test describes the adapter in mConfig and the
// failures to come in mFaults, then calls Initialize, which builds the device from them; faults
// for a device already running are set through Gfx().Faults(). The outcome is read from the state
// of RenderDevice, the recorded calls, the logged lines and resources that count what they are
// told. Loops over several adapters shut the device down after each row, because a second
// Initialize would reset the old device instead of creating one.
class DeviceCreationTest : public rendertest::RenderDeviceTest {};

// Builds the expected capability word from bit numbers, the same numbers that HasCapability takes:
// Bits({7, 11}) is 0x80 | 0x800 = 0x880. Numbers must lie between 0 and 31, the width of the word.
uint32_t Bits(std::initializer_list<int> bits) {
    uint32_t word = 0;
    for (int bit : bits) word |= 1u << bit;
    return word;
}

} // namespace

TEST_F(DeviceCreationTest, CapabilityBitsAndFormatsComeFromTheAdapter) {
    GfxRecordingConfig noIntz;
    noIntz.mFormats.erase(eGfxFormat_INTZ);
    // The limit is set in the capabilities of the adapter and of the device alike, so both tell
    // the same story whichever is asked.
    noIntz.mDeviceCaps.mMaxSimultaneousTargets = noIntz.mAdapterCaps.mMaxSimultaneousTargets = 2;
    GfxRecordingConfig profiled = GfxRecordingConfig::Everything();
    // Everything else stays as in the full configuration. The row below therefore differs from the
    // full one in bit 19 alone, with the same formats.
    profiled.mbProfilerAttached = true;
    // A row pairs an adapter with the capability word and the formats that must follow from it.
    // Without INTZ, for example, Depth16 and DepthStencil32 have no device format at all, while a
    // missing ATI1 makes DXT5A fall back to DXT5.
    struct Case {
        const char* what;
        GfxRecordingConfig config;
        uint32_t bits;
        GfxFormat depth16, depthStencil32, dxt5a, dxn, nullTarget;
    } cases[] = {
        // The OpenGL backend's adapter: no depth bounds (4), not extended (19).
        {"default", GfxRecordingConfig(), Bits({0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17}), eGfxFormat_INTZ,
         eGfxFormat_INTZ, eGfxFormat_ATI1, eGfxFormat_ATI2, eGfxFormat_NULL},
        {"everything", GfxRecordingConfig::Everything(),
         Bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 19}), eGfxFormat_DF16, eGfxFormat_INTZ, eGfxFormat_ATI1,
         eGfxFormat_ATI2, eGfxFormat_NULL},
        {"a profiler holds the adapter", profiled, Bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17}),
         eGfxFormat_DF16, eGfxFormat_INTZ, eGfxFormat_ATI1, eGfxFormat_ATI2, eGfxFormat_NULL},
        // Without ATI2 two-channel blocks are decoded to ARGB8 on upload.
        {"shader model 2", GfxRecordingConfig::Minimal(), Bits({7, 11}), eGfxFormat_Unknown, eGfxFormat_Unknown,
         eGfxFormat_DXT5, eGfxFormat_A8R8G8B8, eGfxFormat_A8R8G8B8},
        {"no INTZ, two targets", noIntz, Bits({0, 5, 3, 7, 8, 10, 11, 12, 13}), eGfxFormat_Unknown, eGfxFormat_Unknown,
         eGfxFormat_ATI1, eGfxFormat_ATI2, eGfxFormat_NULL},
    };
    for (const Case& c : cases) {
        mConfig = c.config;
        ASSERT_TRUE(Initialize()) << c.what;
        // Compared as bitsets, a mismatch is printed bit by bit, which shows at once which
        // capability differs.
        EXPECT_EQ(std::bitset<32>(RenderDevice::GetCapabilities()), std::bitset<32>(c.bits)) << c.what;
        EXPECT_EQ(RenderDevice::GetDeviceFormat(eSurface_Depth16), c.depth16) << c.what;
        EXPECT_EQ(RenderDevice::GetDeviceFormat(eSurface_DepthStencil32), c.depthStencil32) << c.what;
        EXPECT_EQ(RenderDevice::GetDeviceFormat(eSurface_DXT5A), c.dxt5a) << c.what;
        EXPECT_EQ(RenderDevice::GetDeviceFormat(eSurface_DXN), c.dxn) << c.what;
        EXPECT_EQ(RenderDevice::GetNullTargetFormat(), c.nullTarget) << c.what;
        EXPECT_EQ(RenderDevice::GetDeviceFormat(eSurface_ARGB8), eGfxFormat_A8R8G8B8) << c.what;
        // A surface format with no counterpart on the device, and a number such as 200 that names
        // no format, both give Unknown; callers have to expect that answer.
        EXPECT_EQ(RenderDevice::GetDeviceFormat(eSurface_BC7), eGfxFormat_Unknown) << c.what;
        EXPECT_EQ(RenderDevice::GetDeviceFormat(200), eGfxFormat_Unknown) << c.what;
        const bool extended = RenderDevice::HasCapability(19);
        // An extended Direct3D 9 device has no managed pool, so static buffers go to the default
        // pool there and to the managed pool elsewhere.
        EXPECT_EQ(RenderDevice::StaticBufferPool(), extended ? eGfxPool_Default : eGfxPool_Managed) << c.what;
        // Mode 2 asks for a border; without capability 10 it falls back to clamping.
        EXPECT_EQ(RenderDevice::GetAddressMode(2), RenderDevice::HasCapability(10) ? eGfxAddress_Border : eGfxAddress_Clamp);
        // Vertex type 2 also depends on the device: it stays 4 where declaration types are
        // reported and becomes 1 where there are none, as in the shader model 2 row.
        EXPECT_EQ(RenderDevice::GetVertexType(2), c.config.mDeviceCaps.mDeclTypes ? 4 : 1) << c.what;
        // Presenting goes the extended way only on the extended kind.
        RenderDevice::Present();
        const std::vector<GfxCall> presents = Gfx().FindCalls("Present");
        ASSERT_FALSE(presents.empty()) << c.what;
        EXPECT_EQ(presents.back().Arg(0), extended ? 1u : 0u) << c.what;
        RenderDevice::Shutdown();
        // Shutdown clears the word, so no capability of one row can leak into the next.
        EXPECT_EQ(RenderDevice::GetCapabilities(), 0u);
    }
}

// Anisotropic minification is capped at 4 on the sixteen pixel samplers, whatever more the device offers; a
// device without it (or without capability 6) gets no cap at all.
TEST_F(DeviceCreationTest, TheAnisotropyCapIsTheDevicesUpTo4OnTheSixteenPixelSamplers) {
    // Sets the limit and the filter flag independently, which allows a device that reports 16 yet
    // cannot filter anisotropically when minifying.
    auto reporting = [](uint32_t anisotropy, bool anisotropic) {
        GfxRecordingConfig config;
        config.mAdapterCaps.mMaxAnisotropy = config.mDeviceCaps.mMaxAnisotropy = anisotropy;
        config.mAdapterCaps.mbAnisotropicMinFilter = config.mDeviceCaps.mbAnisotropicMinFilter = anisotropic;
        return config;
    };
    // The cap is the smaller of the reported value and 4: 16 gives 4 and 2 gives 2. In the last
    // two rows 0 stands for no call, not for a cap of zero.
    struct Case {
        const char* what;
        GfxRecordingConfig config;
        uint32_t cap; // 0: none set
    } cases[] = {
        {"16 reported", reporting(16, true), 4},
        {"2 reported", reporting(2, true), 2},
        {"no anisotropic minification", reporting(16, false), 0},
        {"shader model 2", GfxRecordingConfig::Minimal(), 0},
    };
    for (const Case& c : cases) {
        mConfig = c.config;
        ASSERT_TRUE(Initialize()) << c.what;
        std::vector<uint64_t> samplers;
        // Creation sets other sampler states as well; only the anisotropy calls are picked out,
        // and the sampler numbers are kept in call order.
        for (const GfxCall& call : Gfx().FindCalls("SetSamplerState"))
            if (call.Arg(1) == eGfxSS_MaxAnisotropy) {
                samplers.push_back(call.Arg(0));
                EXPECT_EQ(call.Arg(2), c.cap) << c.what << ": sampler " << call.Arg(0);
            }
        std::vector<uint64_t> expected;
        // With a cap the list is 0 to 15, once each and in ascending order. With a cap of 0 the
        // loop does not run, and the empty list demands that no such call was made.
        for (uint64_t sampler = 0; c.cap && sampler < 16; ++sampler) expected.push_back(sampler);
        EXPECT_EQ(samplers, expected) << c.what;
        RenderDevice::Shutdown();
    }
}

TEST_F(DeviceCreationTest, HardwareCreationFirstSoftwareWhenAskedOrWhenHardwareFails) {
    // failCreateAt counts creation attempts from 1, and 0 means that none fails. The flags list
    // one entry for each attempt: when the first fails, the hardware flags are followed by the
    // software flags.
    struct Case {
        const char* what;
        bool forceSoftware;
        uint32_t failCreateAt;
        std::vector<uint64_t> flags;
    } cases[] = {
        {"hardware", false, 0, {0x56}},
        {"forced software", true, 0, {0x26}},
        {"hardware fails", false, 1, {0x56, 0x26}},
    };
    for (const Case& c : cases) {
        // The preference is read while the device is being created, so it has to be in place
        // before Initialize; the same goes for the faults.
        Preferences().SetKeyValue<bool>(Symbol("Force software vertex processing"), c.forceSoftware, true);
        // The faults start fresh in each row, so nothing is left of those the row before has used
        // up.
        mFaults = GfxRecordingFaults();
        mFaults.mFailCreateAt = c.failCreateAt;
        ASSERT_TRUE(Initialize()) << c.what;
        std::vector<uint64_t> flags;
        for (const GfxCall& call : Gfx().FindCalls("CreateDevice")) flags.push_back(call.Arg(4));
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_TRUE(RenderDevice::IsReady());
        RenderDevice::Shutdown();
    }
}

TEST_F(DeviceCreationTest, AnAdapterBelowShaderModel2FailsWithItsVersionsInHexadecimal) {
    // Only the pixel shader version is lowered. The vertex shader version in the logged message is
    // thus the one the configuration has by default.
    mConfig.mAdapterCaps.mPixelShaderVersion = mConfig.mDeviceCaps.mPixelShaderVersion = 0xFFFF0104u;
    EXPECT_FALSE(Initialize());
    EXPECT_FALSE(RenderDevice::IsReady());
    // One message of two lines.
    EXPECT_TRUE(Logged("-|Failed to create Direct3D Device: Unknown Error"));
    EXPECT_TRUE(Logged("-|Vertex Shader FFFE0300, Pixel Shader FFFF0104"));
    EXPECT_FALSE(Gfx().HasDevice()) << "no device is kept";
    EXPECT_EQ(Gfx().CountCalls("CreateDevice"), 2u) << "hardware, then software";

    // No device can be made at all.
    RenderDevice::Shutdown();
    // The adapter is made good again, so that the failure below comes from the creation calls
    // alone.
    mConfig = GfxRecordingConfig();
    mFaults.mbFailEveryCreate = true;
    EXPECT_FALSE(Initialize());
    EXPECT_TRUE(Logged("Failed to create Direct3D Device"));
}

TEST_F(DeviceCreationTest, TheDisplayStateComesFromThePreferences) {
    // The size 1000 x 700 is not in this list. The closest entry is 1024 x 768, 24 and 68 away,
    // against 24 and 100 for 1024 x 600.
    mWindow->SetDisplayModes({{1024, 768}, {800, 600}, {1024, 600}});
    // The expected sizes are those in the preferences after creation. Snapping also puts the
    // window size back to 800 x 450, although 640 x 360 was set; a listed mode or a windowed start
    // leaves it alone.
    struct Case {
        const char* what;
        bool windowed;
        Vector2 fullscreen;
        Vector2 expectedFullscreen, expectedWindow;
        uint32_t backWidth, backHeight;
    } cases[] = {
        {"a full-screen size without a mode snaps", false, {1000, 700}, {1024, 768}, {800, 450}, 1024, 768},
        {"a listed mode stays", false, {800, 600}, {800, 600}, {640, 360}, 800, 600},
        {"windowed, nothing is checked", true, {1000, 700}, {1000, 700}, {640, 360}, 640, 360},
    };
    for (const Case& c : cases) {
        Preferences().SetKeyValue<bool>(Symbol("Windowed"), c.windowed, true);
        Preferences().SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(640, 360), true);
        Preferences().SetKeyValue<Vector2>(Symbol("Fullscreen Size"), c.fullscreen, true);
        // Changes to keys are delivered late, so they are flushed before creation and cannot
        // arrive in the middle of it.
        PropertySet::FlushPendingCallbacks();
        mLines.clear();
        // The window was shown by the row before; it has to be hidden again for the mode line to
        // be held back.
        mWindow->Hide();
        ASSERT_TRUE(Initialize()) << c.what;
        Vector2 fullscreen, window;
        // The sizes are read from the preference set's own keys, which shows that a corrected size
        // is written back and not just used for this run.
        ASSERT_TRUE(Preferences().GetKeyValue<Vector2>(Symbol("Fullscreen Size"), fullscreen, PropertySet::eOwnKeysOnly));
        ASSERT_TRUE(Preferences().GetKeyValue<Vector2>(Symbol("Window Size"), window, PropertySet::eOwnKeysOnly));
        EXPECT_EQ(fullscreen.x, c.expectedFullscreen.x) << c.what;
        EXPECT_EQ(fullscreen.y, c.expectedFullscreen.y) << c.what;
        EXPECT_EQ(window.x, c.expectedWindow.x) << c.what;
        EXPECT_EQ(window.y, c.expectedWindow.y) << c.what;
        EXPECT_EQ(mDisplay.IsWindowed(), c.windowed) << c.what;
        EXPECT_EQ(mDisplay.BackBufferWidth(), int32_t(c.backWidth)) << c.what;
        EXPECT_EQ(mDisplay.BackBufferHeight(), int32_t(c.backHeight)) << c.what;
        EXPECT_EQ(Gfx().GetPresentParams().mWidth, c.backWidth) << c.what;
        EXPECT_EQ(Gfx().GetPresentParams().mbWindowed, c.windowed) << c.what;
        // Full screen waits for the display; a window presents at once.
        EXPECT_EQ(Gfx().GetPresentParams().mbWaitForRefresh, !c.windowed) << c.what;
        EXPECT_EQ(mWindow->IsFullscreen(), !c.windowed) << c.what;
        // The mode of a hidden window is told once it shows, so a set-up replaced before then says nothing.
        const char* modeLine = c.windowed ? "Display|Windowed, " : "Display|Full screen, ";
        EXPECT_FALSE(Logged(modeLine)) << c.what;
        mWindow->Show();
        RenderDevice::TellModeOnShow();
        // The second call must stay silent: the count below accepts exactly one display line with
        // a size in it.
        RenderDevice::TellModeOnShow();
        EXPECT_TRUE(Logged(modeLine)) << c.what;
        EXPECT_EQ(std::count_if(mLines.begin(), mLines.end(), [](const std::string& line) {
                      return line.rfind("Display|", 0) == 0 && line.find(" x ") != std::string::npos;
                  }), 1) << c.what;
        RenderDevice::Shutdown();
    }
}

TEST_F(DeviceCreationTest, ASecondInitializeResetsAndRegistersNothingTwice) {
    Preferences().SetKeyValue<Color>(Symbol("Background Color"), Color(0.1f, 0.2f, 0.3f, 1.0f), true);
    PropertySet::FlushPendingCallbacks();
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(mDisplay.mBackgroundCalls, 1) << "the held value takes effect at creation";
    auto* resource = EngineNew<CountingResource>();
    // With a device in place this takes the reset path: still one CreateDevice, one ResetDevice,
    // and the resource is told once of the loss and once of the reset.
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_EQ(Gfx().CountCalls("CreateDevice"), 1u);
    EXPECT_EQ(Gfx().CountCalls("ResetDevice"), 1u);
    EXPECT_EQ(resource->mLost, 1);
    EXPECT_EQ(resource->mReset, 1);
    Preferences().SetKeyValue<Color>(Symbol("Background Color"), Color(0.4f, 0.5f, 0.6f, 1.0f), true);
    PropertySet::FlushPendingCallbacks();
    // Creation made the first call and this change the second. Had the second Initialize
    // registered the callback again, the count would be 3.
    EXPECT_EQ(mDisplay.mBackgroundCalls, 2) << "one callback, not two";
    EXPECT_FLOAT_EQ(mDisplay.mBackground.g, 0.5f);

    // The device's own preferences follow their keys until shutdown.
    Preferences().SetKeyValue<bool>(Symbol("FX anti-aliasing"), true, true);
    Preferences().SetKeyValue<int32_t>(Symbol("FX Brush Quality"), 2, true);
    Preferences().SetKeyValue<int32_t>(Symbol("Texture Quality"), 1, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(RenderDevice::GetFxAntiAliasing());
    EXPECT_EQ(RenderDevice::GetFxBrushQuality(), 2);
    EXPECT_EQ(RenderDevice::GetTextureQuality(), 1);
    // A release while frames run is deferred, as the test of the resource layer shows, so running
    // is turned off before it.
    RenderFrameManager::SetRunning(false);
    RxRenderResource::Release(resource);
    RenderDevice::Shutdown();
    // The key changes after shutdown. A callback left registered would raise the count to 3 and
    // act for a device that no longer exists.
    Preferences().SetKeyValue<Color>(Symbol("Background Color"), Color(0.7f, 0.5f, 0.6f, 1.0f), true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(mDisplay.mBackgroundCalls, 2) << "gone with the device";
    EXPECT_EQ(mDisplay.mCursorReleases, 1);
}

TEST_F(DeviceCreationTest, AFailedResetKeepsTheDeviceNotReadyAndAsksAgain) {
    ASSERT_TRUE(Initialize());
    auto* resource = EngineNew<CountingResource>();
    // Set after creation, this makes just the next reset fail; the one after it goes through.
    Gfx().Faults().mFailResets = 1;
    mDisplay.SetResetRequested(true);
    EXPECT_NE(RenderDevice::ResetIfRequested(), eGfxResult_Ok);
    EXPECT_FALSE(RenderDevice::IsReady());
    EXPECT_TRUE(RenderDevice::IsResetRequested()) << "asked for again";
    // Resources let go before the reset is tried, so they have heard of the loss even though it
    // fails. They stay in that state until a later reset succeeds, and are not told of the loss a
    // second time as far as the reset count goes.
    EXPECT_EQ(resource->mLost, 1);
    EXPECT_EQ(resource->mReset, 0) << "nothing is told of a reset that did not happen";
    EXPECT_TRUE(Logged("Render|The device could not be reset"));

    // Presenting keeps probing the device meanwhile; the next frame's reset succeeds.
    RenderDevice::Present();
    // While the device is not ready, a present must not get through to the graphics device.
    EXPECT_EQ(Gfx().CountCalls("Present"), 0u);
    // No one asks for this reset again: it runs on the request that the failed one left behind.
    EXPECT_EQ(RenderDevice::ResetIfRequested(), eGfxResult_Ok);
    EXPECT_TRUE(RenderDevice::IsReady());
    EXPECT_FALSE(RenderDevice::IsResetRequested());
    EXPECT_EQ(resource->mReset, 1);
    RenderDevice::Present();
    EXPECT_EQ(Gfx().CountCalls("Present"), 1u);
    RenderFrameManager::SetRunning(false);
    RxRenderResource::Release(resource);
}

TEST_F(DeviceCreationTest, ALostDeviceStopsPresentingUntilItCanBeReset) {
    // The second present loses the device, and the probes after it go on reporting the loss for a
    // while before a reset becomes possible.
    mFaults.mLoseAtPresent = 2;
    mFaults.mLostProbes = 3;
    ASSERT_TRUE(Initialize());
    RenderDevice::Present();
    EXPECT_TRUE(RenderDevice::IsPresentable());
    RenderDevice::Present();
    EXPECT_FALSE(RenderDevice::IsPresentable()) << "lost at the second present";
    // A loss alone asks for no reset, since the device would refuse one until it can be reset.
    EXPECT_FALSE(RenderDevice::IsResetRequested());
    RenderDevice::Present();
    EXPECT_EQ(Gfx().CountCalls("Present"), 2u) << "nothing is presented while lost";
    // Still lost: the game thread's reset gives up until the device can be reset.
    mDisplay.SetResetRequested(true);
    EXPECT_EQ(RenderDevice::ResetIfRequested(), eGfxResult_DeviceLost);
    // The request is used up here, unlike after a failed reset, which asks again. The next request
    // comes from the probe in Present once the device can be reset.
    EXPECT_FALSE(RenderDevice::IsResetRequested());
    RenderDevice::Present();
    EXPECT_TRUE(RenderDevice::IsResetRequested()) << "resettable now";
    EXPECT_TRUE(RenderDevice::IsPresentable());
    EXPECT_EQ(RenderDevice::ResetIfRequested(), eGfxResult_Ok);
    // One call in all: the attempt made during the loss gave up before it reached ResetDevice.
    EXPECT_EQ(Gfx().CountCalls("ResetDevice"), 1u);
    RenderDevice::Present();
    // The first and the last present count; the one that lost the device does not.
    EXPECT_EQ(RenderDevice::GetPresentCount(), 2u);
}

TEST_F(DeviceCreationTest, OnlyMemoryErrorsAreRetriedAndOnlyOnce) {
    ASSERT_TRUE(Initialize());
    // HandleError answers whether the call is worth repeating. Only the two memory results say
    // yes; success needs no repeat, and a lost device or an invalid call would fail the same way
    // again.
    const struct {
        GfxResult result;
        bool retry;
    } cases[] = {{eGfxResult_Ok, false},
                 {eGfxResult_OutOfMemory, true},
                 {eGfxResult_OutOfVideoMemory, true},
                 {eGfxResult_DeviceLost, false},
                 {eGfxResult_InvalidCall, false}};
    for (const auto& c : cases) EXPECT_EQ(RenderDevice::HandleError(c.result, 4096), c.retry) << std::hex << c.result;
    EXPECT_TRUE(Logged("D3D reported error (0x8876017C) \"Unknown Error\", sizeHint is 4096, attempting to process..."));
    EXPECT_TRUE(Logged("  D3D error was NOT handled!"));

    // An allocation that keeps failing is tried twice, not forever.
    struct Try {
        uint32_t failures;
        GfxResult result;
        size_t calls;
    } tries[] = {{0, eGfxResult_Ok, 1}, {1, eGfxResult_Ok, 2}, {5, eGfxResult_OutOfVideoMemory, 2}};
    for (const Try& t : tries) {
        Gfx().Faults().mFailAllocations = t.failures;
        Gfx().ClearCalls();
        std::shared_ptr<GfxTexture> texture;
        // The callable may run twice, so it builds its description afresh and overwrites the
        // texture each time; what remains is the result of the last attempt, null if that failed.
        // The first argument is the size hint, 64 * 64 * 4 = 16384 bytes.
        const GfxResult result = RenderDevice::CallWithRetry(64 * 64 * 4, [&] {
            GfxResult made = eGfxResult_Ok;
            GfxTextureDesc desc;
            desc.mWidth = desc.mHeight = 64;
            texture = Gfx().CreateTexture(desc, &made);
            return made;
        });
        EXPECT_EQ(result, t.result) << t.failures;
        EXPECT_EQ(Gfx().CountCalls("CreateTexture"), t.calls) << t.failures;
        EXPECT_EQ(bool(texture), t.result == eGfxResult_Ok) << t.failures;
    }
}

TEST_F(DeviceCreationTest, TheResourceLayerSeesTheDeviceThroughItsServices) {
    EXPECT_FALSE(RenderServices::Get().IsDeviceCreated());
    ASSERT_TRUE(Initialize());
    EXPECT_TRUE(RenderServices::Get().IsDeviceCreated());
    auto* resource = EngineNew<CountingResource>();
    resource->SetSize(777);
    EXPECT_EQ(RenderServices::Get().ResourceBytesInUse(), RenderResourceRegistry::TotalBytes64());
    // With frames running, Release does not delete the resource but moves it to state list 2,
    // where it waits for the deferred deletes.
    RenderFrameManager::SetRunning(true);
    resource->SetLastUsedFrame(3);
    RxRenderResource::Release(resource);
    EXPECT_EQ(resource->GetStateList(), 2);
    std::atomic<int> deletions{0};
    // The resource is still alive at this point, so the counter can be attached after its release;
    // the deferred delete then raises it to 1.
    resource->mpDeletions = &deletions;
    RenderServices::Get().SubmitDeferredDeletesFrame();
    EXPECT_EQ(deletions.load(), 1);
    RenderDevice::Shutdown();
    EXPECT_FALSE(RenderServices::Get().IsDeviceCreated());
}

TEST_F(DeviceCreationTest, TheDeviceNamesItsBackendAtCreationAndRecordsWhenNoneStarts) {
    ASSERT_TRUE(Initialize());
    EXPECT_TRUE(Logged("Render|Render device: recording, recording"));
    RenderDevice::Shutdown();
    // The first device logged the same line, so the log is emptied to make sure that the line
    // found below comes from the second.
    mLines.clear();
    // A factory that returns null counts as no device started. Initialize still succeeds on the
    // recording backend, and the factory's error text appears in brackets in the log.
    RenderDevice::SetGfxFactory([](Window*, std::string* error) {
        *error = "no context";
        return std::unique_ptr<GfxDevice>();
    });
    ASSERT_TRUE(Initialize());
    EXPECT_TRUE(Logged("Render|No graphics device could be started (no context); frames are recorded"));
    EXPECT_TRUE(Logged("Render|Render device: recording, recording"));
    EXPECT_EQ(RenderDevice::GetGfxDevice()->GetBackend(), eGfxBackend_Recording);
}
