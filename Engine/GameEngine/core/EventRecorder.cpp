/*
 * Holds one process-wide recorder pointer that is never null. Install's release store pairs with
 * Get's acquire load; the caller keeps ownership.
 */
#include "GameEngine/core/EventRecorder.h"

#include <atomic>

namespace {

NullEventRecorder gNullEventRecorder;
std::atomic<EventRecorder*> gpEventRecorder{&gNullEventRecorder};

} // namespace

EventRecorder& EventRecorder::Get() { return *gpEventRecorder.load(std::memory_order_acquire); }

void EventRecorder::Install(EventRecorder* recorder) {
    gpEventRecorder.store(recorder ? recorder : &gNullEventRecorder, std::memory_order_release);
}
