#pragma once

#include <cstdint>

// Borrowed temporary memory: taken from the calling thread's scratch stack, or from the engine heap when
// the stack cannot serve. Release in the reverse order of allocation: releasing a scratch buffer rewinds
// the stack to where it was before the buffer, which also gives back everything taken after it.
class TempBuffer {
public:
    struct ZeroedWordsTag {};
    struct ZeroedBytesTag {};
    static constexpr ZeroedWordsTag kZeroedWords{};
    static constexpr ZeroedBytesTag kZeroedBytes{};

    TempBuffer() = default;
    TempBuffer(uint32_t size, uint32_t alignment) { Allocate(size, alignment); }
    // count 32-bit words (alignment 4), filled with zeros.
    TempBuffer(ZeroedWordsTag, uint32_t count);
    // count bytes (alignment 1), filled with zeros.
    TempBuffer(ZeroedBytesTag, uint32_t count);
    // Inline test: most buffers are never filled or are released already, and then no call is made.
    ~TempBuffer() {
        if (mpData) Release();
    }
    TempBuffer(const TempBuffer&) = delete;
    TempBuffer& operator=(const TempBuffer&) = delete;

    // Null without doing anything when the buffer already holds data or size is 0.
    void* Allocate(uint32_t size, uint32_t alignment);
    void Release();

    void* Data() const { return mpData; }
    uint32_t Size() const { return mSize; }
    bool FromHeap() const { return mpData && mMark < 0; }

private:
    void AllocateZeroed(uint64_t size, uint32_t alignment);

    void* mpData = nullptr;
    uint32_t mSize = 0;
    int32_t mMark = -1; // scratch mark before the buffer was taken; -1 when it came from the heap
};
