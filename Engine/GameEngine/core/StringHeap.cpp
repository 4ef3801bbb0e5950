/*
 * Serves string buffers from one region, taken from the engine heap at the first allocation, and
 * falls back to the engine heap when the region cannot serve a request. A release tells the two
 * kinds apart by address alone. Region work runs under one lock, while the address test reads an
 * atomic pointer without it.
 */
#include "GameEngine/core/StringHeap.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "Host/tlsf/TlsfRegion.h"

#include <atomic>

namespace {

// The category that large long-lived regions are taken with.
constexpr int32_t kStringRegionCategory = 1;

// Written under the lock; read without it by the range test of a release.
std::atomic<unsigned char*> gRegion{nullptr};
// Read and written only under the lock.
TlsfRegion* gTlsf = nullptr;

bool InRange(const unsigned char* region, const void* buffer) {
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    return region && p >= region && p < region + StringHeap::kRegionSize;
}

// Under the lock.
bool CreateRegion() {
    if (gTlsf) return true;
    void* region = EngineHeap::AllocCategory(kStringRegionCategory, StringHeap::kRegionSize, 32);
    if (!region) return false;
    gTlsf = TlsfRegion::Create(region, StringHeap::kRegionSize);
    if (!gTlsf) {
        // Nothing is kept after a failure, so the next allocation tries again.
        EngineHeap::Free(region);
        return false;
    }
    gRegion.store(static_cast<unsigned char*>(region), std::memory_order_release);
    return true;
}

} // namespace

std::recursive_mutex& StringHeap::Lock() {
    // Never destroyed: strings in static objects are released during exit.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

void* StringHeap::Alloc(uint32_t bytes) {
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (CreateRegion()) {
            if (void* buffer = gTlsf->Alloc(bytes)) return buffer;
        }
    }
    // Reached with the lock already released.
    return EngineHeap::AllocCategory(kStringFallbackCategory, bytes, 4);
}

void StringHeap::Free(void* buffer, uint32_t) {
    if (!buffer) return;
    // Engine heap buffers are released without taking the string lock.
    if (!InRange(gRegion.load(std::memory_order_acquire), buffer)) {
        EngineHeap::Free(buffer);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!gTlsf || !gTlsf->Free(buffer))
        ConsoleMessage(1, nullptr, "StringHeap::Free: %p is not a live string buffer", buffer);
}

// Region buffers must be released before this call; afterwards the range test no longer recognises
// them, and Free would pass them to the engine heap.
void StringHeap::Destroy() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    unsigned char* region = gRegion.exchange(nullptr, std::memory_order_acq_rel);
    gTlsf = nullptr;
    EngineHeap::Free(region);
}

bool StringHeap::InRegion(const void* buffer) { return InRange(gRegion.load(std::memory_order_acquire), buffer); }

uint32_t StringHeap::RegionBlockSize(const void* buffer) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Relaxed order is enough, as the pointer changes only under this lock.
    if (!gTlsf || !InRange(gRegion.load(std::memory_order_relaxed), buffer)) return 0;
    return static_cast<uint32_t>(gTlsf->BlockSize(buffer));
}
