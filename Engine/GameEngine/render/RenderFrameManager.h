#pragma once

// The render thread and its queue of frames.
//
// Not built yet: there is no render thread; nothing is queued and nothing waits.
class RenderFrameManager {
public:
    static void InitPool() {}
    static void Reset() {}
    static void SubmitFrame() {}
    // A frame that only keeps the timing, when a free frame is available.
    static void SubmitIdleFrame() {}
    static void DeleteResourceList() {}
};

inline void RenderThreadStart() {}
inline void RenderThreadWaitIdle() {}
