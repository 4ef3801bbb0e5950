#include "Host/gfx/GfxDevice.h"

#include "Host/gfx/GfxOpenGLDevice.h"
#include "Host/gfx/GfxRecordingDevice.h"

#include <cassert>
#include <cstring>

GfxDevice::GfxDevice() : mOwner(std::this_thread::get_id()) {}

std::unique_ptr<GfxDevice> GfxDevice::Create(eGfxBackend backend, const GfxStartSettings& settings, std::string* error) {
    switch (backend) {
    case eGfxBackend_Recording: return std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), settings.mpWindow);
    case eGfxBackend_OpenGL: return GfxOpenGLDevice::Create(settings, error);
    }
    if (error) *error = "unknown graphics backend";
    return nullptr;
}

const char* GfxDevice::BackendName(eGfxBackend backend) {
    switch (backend) {
    case eGfxBackend_Recording: return "recording";
    case eGfxBackend_OpenGL: return "OpenGL";
    }
    return "unknown";
}

void GfxDevice::AcquireContext() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mContextLock);
    mContextFree.wait(lock, [&] {
        const std::thread::id owner = mOwner.load(std::memory_order_acquire);
        return owner == std::thread::id() || owner == self;
    });
    if (mOwner.load(std::memory_order_relaxed) == self) return;
    mOwner.store(self, std::memory_order_release);
    BindContext(true);
}

void GfxDevice::ReleaseContext() {
    std::unique_lock<std::mutex> lock(mContextLock);
    if (mOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    BindContext(false);
    mOwner.store(std::thread::id(), std::memory_order_release);
    lock.unlock();
    mContextFree.notify_all();
}

void GfxDevice::CheckOwner() const {
    // A device call from a thread without the context is a fault of the render code's threading.
    assert(IsContextOwner() && "graphics device used by a thread that does not hold its context");
}

GfxResult GfxBuffer::Write(uint32_t offset, uint32_t bytes, const void* data, uint32_t flags) {
    if (!data) return eGfxResult_InvalidCall;
    if (bytes == 0) return offset <= GetDesc().mBytes ? eGfxResult_Ok : eGfxResult_InvalidCall;
    void* target = nullptr;
    const GfxResult result = Lock(offset, bytes, &target, flags & ~uint32_t(eGfxLock_ReadOnly));
    if (result != eGfxResult_Ok) return result;
    if (!target) {
        Unlock();
        return eGfxResult_InvalidCall;
    }
    std::memcpy(target, data, bytes);
    return Unlock();
}
