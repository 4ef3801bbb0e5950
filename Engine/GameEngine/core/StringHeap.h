#pragma once

#include <cstdint>
#include <mutex>

// The heap behind every String buffer: a 1 MB region managed by the TLSF allocator, falling back to the
// engine heap when the region is full.
class StringHeap {
public:
    static constexpr uint32_t kRegionSize = 0x100000;

    // Null only when neither the region nor the engine heap can serve.
    static void* Alloc(uint32_t bytes);
    // The count is not needed; null is ignored. A buffer outside the region goes to the engine heap; a
    // pointer inside the region that is not a live buffer is refused with a console message.
    static void Free(void* buffer, uint32_t bytes);
    static std::recursive_mutex& Lock();
    // Frees the region; buffers still in it must not be used or freed afterwards.
    static void Destroy();

    // True when the buffer lies in the region (false before the region exists).
    static bool InRegion(const void* buffer);
    // The usable size of a buffer in the region; 0 for anything else.
    static uint32_t RegionBlockSize(const void* buffer);
};
