#pragma once

// Lets AddressSanitizer see memory that the engine's own allocators hold free (pool elements between their
// free and their next allocation), as it sees freed blocks of the system heap: a use of such memory is then
// reported where it happens. Without AddressSanitizer these do nothing.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_ADDRESS_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_ADDRESS_POISONING 1
#endif
#endif

#if defined(ENGINE_ADDRESS_POISONING)
#include <sanitizer/asan_interface.h>

inline void PoisonAddressRange(const void* p, size_t size) { __asan_poison_memory_region(p, size); }
inline void UnpoisonAddressRange(const void* p, size_t size) { __asan_unpoison_memory_region(p, size); }
inline bool AddressRangeIsPoisoned(const void* p, size_t size) {
    return __asan_region_is_poisoned(const_cast<void*>(p), size) != nullptr;
}
#else
// Without the address sanitizer there is nothing to mark.
inline void PoisonAddressRange(const void*, size_t) {}
inline void UnpoisonAddressRange(const void*, size_t) {}
inline bool AddressRangeIsPoisoned(const void*, size_t) { return false; }
#endif

// Opens the first bytes of a block to its allocator's own bookkeeping (free-list words kept in free
// memory) and closes them again afterwards when they were closed before.
class ScopedAddressAccess {
public:
    ScopedAddressAccess(const void* p, size_t size)
        : mp(p), mSize(size), mbWasPoisoned(AddressRangeIsPoisoned(p, size)) {
        UnpoisonAddressRange(p, size);
    }
    ~ScopedAddressAccess() {
        if (mbWasPoisoned) PoisonAddressRange(mp, mSize);
    }
    ScopedAddressAccess(const ScopedAddressAccess&) = delete;
    ScopedAddressAccess& operator=(const ScopedAddressAccess&) = delete;

private:
    const void* mp;
    size_t mSize;
    bool mbWasPoisoned;
};
