/*
 * Holds the backend-independent part of the graphics layer: creating a device, passing its context
 * between threads, and copying caller data into buffers and textures. One thread at a time owns
 * the context; mOwner names it, and an empty id means that it is free. The write helpers check
 * their arguments first, then go through the resource's own lock and unlock calls, and unlock
 * again on each path that follows a successful lock.
 */
#include "Host/gfx/GfxDevice.h"

#include "Host/gfx/GfxOpenGLDevice.h"
#include "Host/gfx/GfxRecordingDevice.h"

#include <cassert>
#include <cstring>

// The constructing thread starts as the owner, so AcquireContext on another thread waits until
// this one releases.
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
    // Acquiring again on the owning thread does nothing and is not counted: a single
    // ReleaseContext gives the context up.
    if (mOwner.load(std::memory_order_relaxed) == self) return;
    mOwner.store(self, std::memory_order_release);
    BindContext(true);
}

void GfxDevice::ReleaseContext() {
    std::unique_lock<std::mutex> lock(mContextLock);
    if (mOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    // Unbound while the lock is held and before the owner is cleared, so the next thread binds
    // only after the context has left this one.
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
    // An empty write locks nothing and may sit exactly at the end: with 64 bytes, offset 64 is
    // accepted and 65 is refused.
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

// Converts a pixel rectangle, or the whole level when rect is null, into block units with right
// and bottom exclusive. On false, blocks is left untouched.
bool GfxBlockRect(GfxFormat format, uint32_t width, uint32_t height, const GfxRect* rect, GfxRect& blocks) {
    const GfxFormatInfo info = GfxGetFormatInfo(format);
    if (!info.mbKnown || info.mBlockBytes == 0) return false;
    GfxRect area{0, 0, int32_t(width), int32_t(height)};
    if (rect) {
        // Whole blocks inside the level; a rectangle may end at the level's edge within a block.
        if (rect->mLeft < 0 || rect->mTop < 0 || rect->mRight > int32_t(width) || rect->mBottom > int32_t(height) ||
            rect->mLeft >= rect->mRight || rect->mTop >= rect->mBottom || uint32_t(rect->mLeft) % info.mBlockWidth != 0 ||
            uint32_t(rect->mTop) % info.mBlockHeight != 0 ||
            (uint32_t(rect->mRight) % info.mBlockWidth != 0 && rect->mRight != int32_t(width)) ||
            (uint32_t(rect->mBottom) % info.mBlockHeight != 0 && rect->mBottom != int32_t(height)))
            return false;
        area = *rect;
    }
    blocks.mLeft = area.mLeft / int32_t(info.mBlockWidth);
    blocks.mTop = area.mTop / int32_t(info.mBlockHeight);
    // Rounded up so that a partial block at the edge counts. With 4x4 blocks in a 10x10 level,
    // pixels 4 to 10 become blocks 1 to 3, as (10 + 3) / 4 is 3.
    blocks.mRight = (area.mRight + int32_t(info.mBlockWidth) - 1) / int32_t(info.mBlockWidth);
    blocks.mBottom = (area.mBottom + int32_t(info.mBlockHeight) - 1) / int32_t(info.mBlockHeight);
    return true;
}

// data points at the first block of the rectangle, not of the level, and pitch is the distance in
// bytes between rows of blocks.
GfxResult GfxTexture::WriteFace(uint32_t face, uint32_t level, const GfxRect* rect, const void* data, uint32_t pitch) {
    if (!data) return eGfxResult_InvalidCall;
    const std::shared_ptr<GfxSurface> surface = GetFaceSurface(face, level);
    if (!surface) return eGfxResult_InvalidCall;
    const GfxSurfaceDesc desc = surface->GetDesc();
    GfxRect blocks;
    if (!GfxBlockRect(desc.mFormat, desc.mWidth, desc.mHeight, rect, blocks)) return eGfxResult_InvalidCall;
    const uint32_t rowBytes = uint32_t(blocks.mRight - blocks.mLeft) * GfxGetFormatInfo(desc.mFormat).mBlockBytes;
    if (pitch < rowBytes) return eGfxResult_InvalidCall;
    GfxLockedRect locked;
    // Only a write without a rectangle may discard the old contents; a partial one has to keep
    // what lies around it.
    const GfxResult result = LockFace(face, level, locked, rect, rect ? 0u : uint32_t(eGfxLock_Discard));
    if (result != eGfxResult_Ok) return result;
    if (!locked.mpBits) {
        UnlockFace(face, level);
        return eGfxResult_InvalidCall;
    }
    // Source and locked memory can have different pitches, so each block row is copied separately,
    // counted from the rectangle's top.
    for (int32_t row = blocks.mTop; row < blocks.mBottom; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.mpBits) + size_t(row - blocks.mTop) * locked.mPitch,
                    static_cast<const uint8_t*>(data) + size_t(row - blocks.mTop) * pitch, rowBytes);
    return UnlockFace(face, level);
}
