#pragma once

// What the tests of the render device share: a display of their own (preferences, a window without a
// screen, the display state, counted preference callbacks), the device made over a recording device of a
// chosen adapter, the console lines it printed, and resources that count their notifications.

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderDisplayServices.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace rendertest {

// A resource that counts what it is told, and whose deletion is seen.
class CountingResource : public RxRenderResource {
public:
    explicit CountingResource(std::atomic<int>* deletions = nullptr) : mpDeletions(deletions) {}
    ~CountingResource() override {
        if (mpDeletions) mpDeletions->fetch_add(1);
    }
    void OnReleaseRequested() override { ++mReleaseRequests; }
    void OnDeviceLost() override {
        ++mLost;
        if (mpMakeOnLoss) {
            *mpMakeOnLoss = EngineNew<CountingResource>();
            mMadeInList = (*mpMakeOnLoss)->GetStateList();
        }
        ReleaseOnNotify();
    }
    void OnDeviceReset() override {
        ++mReset;
        ReleaseOnNotify();
    }

    std::atomic<int>* mpDeletions;
    int mReleaseRequests = 0;
    int mLost = 0;
    int mReset = 0;
    // Set: the device-lost call makes a resource of its own and stores it here.
    CountingResource** mpMakeOnLoss = nullptr;
    // The list the resource made on a loss stood in while the loss was told.
    int32_t mMadeInList = -1;
    // Set: the next device-lost or reset call releases this resource (which may be this one).
    RxRenderResource* mpReleaseOnNotify = nullptr;

private:
    void ReleaseOnNotify() {
        RxRenderResource* resource = mpReleaseOnNotify;
        mpReleaseOnNotify = nullptr;
        RxRenderResource::Release(resource);
    }
};

// The display the tests give the device: their own preferences and a window without a screen.
class TestDisplay final : public NullRenderDisplayServices {
public:
    PropertySet* GetPreferences() override { return mpPreferences; }
    Window* GetGameWindow() override { return mpWindow && mpWindow->Exists() ? mpWindow : nullptr; }
    void GetRenderArea(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override {
        if (mbLetterbox) {
            x = mArea[0];
            y = mArea[1];
            width = mArea[2];
            height = mArea[3];
            return;
        }
        NullRenderDisplayServices::GetRenderArea(x, y, width, height);
    }
    // The mode with the nearest width, then the nearest height.
    void ChooseClosestDisplayMode(float& width, float& height) override {
        if (!mpWindow) return;
        float best = 1e30f;
        for (const WindowDisplayMode& mode : mpWindow->GetDisplayModes()) {
            const float d = std::abs(float(mode.mWidth) - width) * 100000.0f + std::abs(float(mode.mHeight) - height);
            if (d < best) {
                best = d;
                mChosen = Vector2(float(mode.mWidth), float(mode.mHeight));
            }
        }
        width = mChosen.x;
        height = mChosen.y;
    }
    void RestoreWindow(int32_t width, int32_t height) override {
        ++mRestores;
        if (!mpWindow) return;
        mpWindow->SetFullscreen(false, 0, 0);
        mpWindow->SetClientSize(width, height);
    }
    void OnBackgroundColor(const Color& color) override {
        ++mBackgroundCalls;
        mBackground = color;
    }
    void OnWindowedPreference(bool) override { ++mWindowedCalls; }
    void OnFullscreenSizePreference(const Vector2&) override { ++mFullscreenCalls; }
    void ReleaseCursorTextures() override { ++mCursorReleases; }

    int32_t BackBufferWidth() const { return mBackBufferWidth; }
    int32_t BackBufferHeight() const { return mBackBufferHeight; }

    PropertySet* mpPreferences = nullptr;
    HeadlessWindow* mpWindow = nullptr;
    bool mbLetterbox = false;
    int32_t mArea[4] = {};
    Vector2 mChosen;
    int mRestores = 0;
    int mBackgroundCalls = 0;
    int mWindowedCalls = 0;
    int mFullscreenCalls = 0;
    int mCursorReleases = 0;
    Color mBackground;
};

// The render device over a recording device of the test's adapter, with the test's display and the
// console lines it prints; everything goes at the end.
class RenderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &RenderDeviceTest::OnLine));
        mpPreviousConsole = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
        RenderDisplayServices::Install(&mDisplay);
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        RenderResourceRegistry::Create();
        mWindow = std::make_unique<HeadlessWindow>(Window::Settings());
        mDisplay.mpWindow = mWindow.get();
        RenderDevice::SetGfxFactory([this](Window* window, std::string*) {
            auto device = std::make_unique<GfxRecordingDevice>(mConfig, window);
            device->Faults() = mFaults;
            mpGfx = device.get();
            return std::unique_ptr<GfxDevice>(std::move(device));
        });
    }
    void TearDown() override {
        RenderFeatureTable::Destroy();
        RenderPrefs::Unregister();
        RenderDevice::Shutdown();
        RenderDevice::SetGfxFactory(nullptr);
        RenderFrameManager::SetRunning(false);
        RenderFrameManager::SetCurrentFrameNumber(0);
        RenderResourceRegistry::Destroy();
        RenderDisplayServices::Install(nullptr);
        ConsoleBase::SetInstance(mpPreviousConsole);
        if (mpPreferences) {
            delete mpPreferences;
            mpPreferences = nullptr;
        }
        RenderPrefs::spRefreshScenes = nullptr;
        RenderPrefs::spNotifyLights = nullptr;
    }

    PropertySet& Preferences() {
        if (!mpPreferences) {
            mpPreferences = new PropertySet();
            mDisplay.mpPreferences = mpPreferences;
        }
        return *mpPreferences;
    }

    bool Initialize() { return RenderDevice::Initialize(mWindow.get()); }
    GfxRecordingDevice& Gfx() { return *mpGfx; }

    void OnLine(const ConsoleLineBuffer::Line& line) {
        mLines.push_back(std::string(line.mChannel ? line.mChannel : "-") + "|" + line.Text());
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : mLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The values of the render state calls of the log, in order.
    std::vector<std::pair<uint32_t, uint32_t>> RenderStates() const {
        std::vector<std::pair<uint32_t, uint32_t>> states;
        for (const GfxCall& call : mpGfx->FindCalls("SetRenderState")) states.emplace_back(uint32_t(call.Arg(0)), uint32_t(call.Arg(1)));
        return states;
    }

    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    std::vector<std::string> mLines;
    TestDisplay mDisplay;
    std::unique_ptr<HeadlessWindow> mWindow;
    PropertySet* mpPreferences = nullptr;
    GfxRecordingConfig mConfig;
    GfxRecordingFaults mFaults;
    GfxRecordingDevice* mpGfx = nullptr;
};

} // namespace rendertest
