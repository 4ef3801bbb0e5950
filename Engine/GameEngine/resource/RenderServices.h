#pragma once

#include <cstdint>

// What the resource code asks of the render layer: whether a device exists, how much memory render
// resources hold, and a few frame submissions that keep the screen alive or flush deletions. The render
// subsystem installs its implementation when its device comes up and takes it away when the device goes;
// without it the headless one answers: no device, no render memory, nothing to release or submit.
//
// Called on the main thread; ResourceBytesInUse may be read on any thread.
class RenderServices {
public:
    virtual ~RenderServices() = default;

    // The device-created flag: set while the render device exists.
    virtual bool IsDeviceCreated() const = 0;
    // Bytes held by all render resources (textures, buffers, effects), counted against the engine budget.
    virtual uint64_t ResourceBytesInUse() const = 0;
    // Releases cached dynamic draw buffers unused for at least 8 frames until at least `bytes` are freed
    // (0: all such buffers); answers the bytes released.
    virtual uint64_t ReleaseIdleDynamicDrawData(uint64_t bytes) = 0;
    // Queues a timing-only frame so that the render thread keeps presenting during long loads.
    virtual void SubmitIdleFrame() = 0;
    // Runs the deferred deletions of released render resources now.
    virtual void SubmitDeferredDeletesFrame() = 0;

    // The installed implementation, or the headless one.
    static RenderServices& Get();
    // Null puts the headless one back. Not thread-safe: start-up and shutdown only.
    static void Install(RenderServices* services);
};

// No device: every query answers nothing and every submission is dropped.
class NullRenderServices final : public RenderServices {
public:
    bool IsDeviceCreated() const override { return false; }
    uint64_t ResourceBytesInUse() const override { return 0; }
    uint64_t ReleaseIdleDynamicDrawData(uint64_t) override { return 0; }
    void SubmitIdleFrame() override {}
    void SubmitDeferredDeletesFrame() override {}
};
