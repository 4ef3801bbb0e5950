#pragma once

#include <cstdint>

// Where the sample buffers of animated vertex data live. A sample keeps the address of the allocator that
// made its buffer and gives the buffer back through it. Both allocators are stateless; one constant
// instance of each serves the whole run from any thread.
class IRxAllocator {
public:
    virtual void* Alloc(uint32_t size) const = 0;
    virtual void Free(void* block) const = 0;

protected:
    ~IRxAllocator() = default;
};

// Buffers that live on: the engine heap (alignment 4). Null when the heap has no room.
class RxHeapAllocator final : public IRxAllocator {
public:
    void* Alloc(uint32_t size) const override;
    void Free(void* block) const override;

    static const RxHeapAllocator sInstance;
};

// Buffers that live while the calling thread computes a frame: its scratch stack (alignment 4). Null when
// the thread has no scratch stack or the stack cannot hold the request. Free does nothing: the memory comes
// back when the scratch stack is reset, so a block must not outlive the current use of the stack.
class RxFastTempAllocator final : public IRxAllocator {
public:
    void* Alloc(uint32_t size) const override;
    void Free(void* block) const override;

    static const RxFastTempAllocator sInstance;
};
