#pragma once

#include <atomic>
#include <cstdint>

class RxRenderResource;

// The render thread and its queue of frames.
//
// Not built yet: there is no render thread and no frame manager runs, so frames are drawn on the main
// thread, resources are deleted when they are released, nothing is queued and nothing waits. What exists
// is the running flag and the frame number that render resources consult (tests stand in for the manager
// through SetRunning and SetCurrentFrameNumber).
class RenderFrameManager {
public:
    static void InitPool() {}
    static void Reset() {}
    static void SubmitFrame() {}
    // A frame that only keeps the timing, when a free frame is available.
    static void SubmitIdleFrame() {}
    static void DeleteResourceList() {}
    // Whether a frame manager exists (render resources released on the game thread then wait for it).
    static bool IsRunning() { return sbRunning.load(std::memory_order_acquire); }
    // The number of the frame being built; 0 while no frame manager exists.
    static uint64_t CurrentFrameNumber() { return IsRunning() ? sFrameNumber.load(std::memory_order_acquire) : 0; }
    static void SetRunning(bool running) { sbRunning.store(running, std::memory_order_release); }
    static void SetCurrentFrameNumber(uint64_t frame) { sFrameNumber.store(frame, std::memory_order_release); }
    // Deferred deletions are run now (in place: frames are executed on the game thread).
    static void SubmitDeferredDeletesFrame();
    // A deleted resource leaves the frames' pending lists; a released one leaves the update queue of the
    // frame being built.
    static void RemovePendingResource(RxRenderResource*) {}
    static void ForgetInCurrentUpdateQueue(RxRenderResource*) {}

private:
    static inline std::atomic<bool> sbRunning{false};
    static inline std::atomic<uint64_t> sFrameNumber{0};
};

inline void RenderThreadStart() {}
inline void RenderThreadStop() {}
inline void RenderThreadWaitIdle() {}
