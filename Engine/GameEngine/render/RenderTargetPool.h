#pragma once

#include "GameEngine/core/Ptr.h"

#include <atomic>
#include <cstdint>

class RxTexture;

// The kinds of render target the temporary pool makes.
enum RxRenderTargetUsage : int32_t {
    eRenderTargetUsage_Unused = -1,
    eRenderTargetUsage_Default = 0,
    eRenderTargetUsage_RGBA8 = 1,
    eRenderTargetUsage_sRGBA8 = 2,
    eRenderTargetUsage_RGB565 = 3,
    eRenderTargetUsage_RGBA16F = 4,
    eRenderTargetUsage_RGBA32F = 5,
    eRenderTargetUsage_RG16F = 7,
    eRenderTargetUsage_ShadowMap16 = 11,
    eRenderTargetUsage_ShadowMap24 = 12,
    eRenderTargetUsage_Depth = 13,
    eRenderTargetUsage_DepthStencil = 14,
    eRenderTargetUsage_WriteOnlyDepthStencil = 15,
    eRenderTargetUsage_LinearDepth = 16,
};

// "Unknown" for values without a name.
const char* RenderTargetUsageName(int32_t usage);

// One target of the pool; the pool holds a reference to its texture.
struct PooledRenderTarget {
    PooledRenderTarget* mpPrev = nullptr;
    PooledRenderTarget* mpNext = nullptr;
    Ptr<RxTexture> mpTexture;
    int32_t mUsage = eRenderTargetUsage_Default;
    int32_t mLastUse = 0;
};

// The temporary render targets of frames: a free list (released longest ago first) and an in-use list.
// Targets are reused by usage, size and levels, and deleted after 10 engine frames without use.
//
// Threads: acquiring, releasing and collecting on the thread that executes frames; clearing and listing on
// the main thread while that one is idle. The engine frame counter the pool stamps with is an atomic copy
// the game thread stores once per frame, as the thread that draws reads it.
class RenderTargetPool {
public:
    static RxTexture* Acquire(int32_t usage, int32_t width, int32_t height, int32_t mipLevels);
    // A record and its texture in no list; null when the texture cannot be made.
    static PooledRenderTarget* Create(int32_t usage, int32_t width, int32_t height, int32_t mipLevels);
    // False for a texture that is not in use from the pool.
    static bool Release(RxTexture* texture);
    // The caller owns the record from now on (delete it with DeleteDetached).
    static PooledRenderTarget* Detach(RxTexture* texture);
    static void DeleteDetached(PooledRenderTarget* record);
    // The per-frame step: free targets unused for 10 frames go.
    static bool Collect() {
        Purge(10);
        return true;
    }
    static void Purge(int32_t frames);
    static void Clear();
    static void DumpFree();
    // Every target, in use first, then the free ones.
    static void DumpAll();

    static void SetEngineFrame(int32_t frame) { sEngineFrame.store(frame, std::memory_order_release); }
    static int32_t GetEngineFrame() { return sEngineFrame.load(std::memory_order_acquire); }
    static int32_t FreeCount() { return sFree.mCount; }
    static int32_t InUseCount() { return sInUse.mCount; }

private:
    struct List {
        PooledRenderTarget* mpHead = nullptr;
        PooledRenderTarget* mpTail = nullptr;
        int32_t mCount = 0;
    };
    static void Append(List& list, PooledRenderTarget* record);
    static void Unlink(List& list, PooledRenderTarget* record);
    static PooledRenderTarget* Find(List& list, RxTexture* texture);

    static List sFree;
    static List sInUse;
    static inline std::atomic<int32_t> sEngineFrame{0};
};
