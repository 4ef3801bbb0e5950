#include "HeapCallCounter.h"

#include <cstdlib>
#include <new>

std::atomic<int64_t> HeapCallCounter::sCalls{0};

// These replace the program's own new and delete, so malloc pairs with free by construction; an optimising
// build that sees both in one batch of sources would still call them mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Clang's ThreadSanitizer runtime defines these operators itself, not to be replaced: there nothing is counted.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HEAP_CALL_COUNTER_NOT_REPLACED 1
#endif
#endif

#ifndef HEAP_CALL_COUNTER_NOT_REPLACED
void* operator new(std::size_t size) {
    HeapCallCounter::sCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
