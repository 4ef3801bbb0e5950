#pragma once

#include <cstdint>
#include <mutex>

// The heap behind every String buffer: a 1 MB region managed by the TLSF allocator, falling back to the
// engine heap when the region is full.
class StringHeap {
public:
    static void* Alloc(uint32_t bytes);
    // The count is not needed; null is ignored.
    static void Free(void* buffer, uint32_t bytes);
    static std::recursive_mutex& Lock();
    static void Destroy();
};
