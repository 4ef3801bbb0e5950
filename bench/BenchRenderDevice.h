// The engine start-up and the OpenGL device (headless) that the render benchmarks share.
#pragma once
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/gfx/GfxDevice.h"

namespace benchrender {

// What the render code needs of the engine, once per process.
inline void StartEngine() {
    static const bool once = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaRegistration::RegisterAllTypes();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        return true;
    }();
    (void)once;
}

// The OpenGL device for one benchmark; mbOk is false where none can be made.
struct GlDevice {
    GlDevice() {
        StartEngine();
        RenderDevice::SetBackend(eGfxBackend_OpenGL);
        mbOk = RenderDevice::Initialize(nullptr) && RenderDevice::GetGfxDevice()->GetBackend() == eGfxBackend_OpenGL;
    }
    ~GlDevice() {
        DynamicDrawPool::ReleaseAll();
        RenderDevice::Shutdown();
    }
    GlDevice(const GlDevice&) = delete;
    GlDevice& operator=(const GlDevice&) = delete;
    bool mbOk = false;
};

} // namespace benchrender
