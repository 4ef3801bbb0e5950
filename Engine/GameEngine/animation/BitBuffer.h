#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "bit blocks are read as little-endian words");

// A block of bits read least significant bit first: bit k is bit (k mod 8) of byte k/8, so a field of w bits
// at position p is the number whose bit i is block bit p + i, whatever words it crosses.
//
// Every read is bounded by the bit length: a field that would end past it reads 0, moves nothing and sets
// the error flag, and every later read then answers 0 as well. A decoder reads a whole key or block header
// and looks at the flag once; damaged data never reads outside the block.
//
// The bytes are either the caller's (Attach: an animation's load arena, never freed here) or owned (taken
// from the engine heap by AllocateBits and freed with the buffer).
class BitBuffer {
public:
    BitBuffer() = default;
    // A copy reads the same bits from the same position; owned bytes are duplicated, attached bytes shared.
    // When the copy cannot get its bytes it is empty with its error flag set.
    BitBuffer(const BitBuffer& other);
    BitBuffer& operator=(const BitBuffer& other);
    ~BitBuffer() { Release(); }

    // Points at the caller's bytes (not owned), bit length 8 × count; the position stays where it was.
    // False, with the buffer empty and flagged, when 8 × count does not fit the 32-bit bit length.
    bool Attach(const void* bytes, uint32_t byteCount);
    // Owned, zero-filled storage for `bits` bits ((bits + 7)/8 bytes from the engine heap); position 0.
    // False, with the buffer empty and flagged, when the heap refuses.
    bool AllocateBits(uint32_t bits);
    bool AllocateBytes(uint32_t bytes);
    // Frees owned bytes and empties the record (flag cleared).
    void Release();
    // Every field zero. Owned bytes are freed first rather than lost.
    void Clear() { Release(); }

    void SetPosition(uint32_t bit) { mPosition = bit; }
    uint32_t GetPosition() const { return mPosition; }
    uint32_t GetBitLength() const { return mBitLength; }
    uint32_t BitsLeft() const { return mPosition < mBitLength ? mBitLength - mPosition : 0; }
    const uint8_t* GetData() const { return mpData; }
    // Owned bytes only (null for attached ones): where a writer puts its bits.
    uint8_t* GetOwnedData() { return mbOwned ? const_cast<uint8_t*>(mpData) : nullptr; }
    bool OwnsData() const { return mbOwned; }

    // Set by a read past the end, or by a decoder that found a field outside its format.
    bool HasError() const { return mbError; }
    void MarkDamaged() { mbError = true; }
    void ClearError() { mbError = false; }

    // The next `width` bits (0 to 32) as an unsigned number; a 0-bit field is 0 and moves nothing.
    inline uint32_t ReadBits(uint32_t width);
    // The next 32 bits taken as the bits of an IEEE single.
    float ReadFloat32() {
        const uint32_t bits = ReadBits(32);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // `count` fields of the given widths (0 to 32 each) into consecutive words; answers the new position.
    inline uint32_t ReadBitFields(uint32_t* out, const uint8_t* widths, uint32_t count);
    // As ReadBitFields, for widths of 0 to 32 that add up to `total`: a run of at most 57 bits away from the
    // block's end comes from one 8-byte load.
    inline void ReadFieldRun(uint32_t* out, const uint8_t* widths, uint32_t count, uint32_t total);

private:
    void Copy(const BitBuffer& other);
    // The next `width` bits (0 to 32), known to lie inside the block.
    inline uint32_t Extract(uint32_t width);

    const uint8_t* mpData = nullptr;
    uint32_t mByteCount = 0; // bytes at mpData: (mBitLength + 7)/8
    uint32_t mBitLength = 0;
    uint32_t mPosition = 0;
    bool mbOwned = false;
    bool mbError = false;
};

inline uint32_t BitBuffer::ReadBits(uint32_t width) {
    if (width == 0) return 0;
    if (mbError || width > 32 || uint64_t(mPosition) + width > mBitLength) {
        mbError = true;
        return 0;
    }
    return Extract(width);
}

inline uint32_t BitBuffer::Extract(uint32_t width) {
    if (width == 0) return 0;
    // A field of up to 32 bits starting anywhere in a byte spans at most 5 bytes: one 8-byte load where the
    // block has them, the bytes that remain near its end.
    const uint32_t byte = mPosition >> 3;
    uint64_t word = 0;
    if (mByteCount - byte >= 8)
        std::memcpy(&word, mpData + byte, 8);
    else
        std::memcpy(&word, mpData + byte, mByteCount - byte);
    const uint64_t value = (word >> (mPosition & 7)) & ((uint64_t(1) << width) - 1);
    mPosition += width;
    return uint32_t(value);
}

inline uint32_t BitBuffer::ReadBitFields(uint32_t* out, const uint8_t* widths, uint32_t count) {
    // One bound check for the whole run of fields when every width is valid and the run fits.
    uint64_t total = 0;
    bool valid = !mbError;
    for (uint32_t i = 0; i < count; ++i) {
        total += widths[i];
        valid &= widths[i] <= 32;
    }
    if (!valid || mPosition + total > mBitLength) {
        for (uint32_t i = 0; i < count; ++i) out[i] = ReadBits(widths[i]);
        return mPosition;
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = Extract(widths[i]);
    return mPosition;
}

inline void BitBuffer::ReadFieldRun(uint32_t* out, const uint8_t* widths, uint32_t count, uint32_t total) {
    const uint32_t byte = mPosition >> 3;
    if (total > 57 || mbError || uint64_t(mPosition) + total > mBitLength || mByteCount - byte < 8) {
        ReadBitFields(out, widths, count);
        return;
    }
    uint64_t word;
    std::memcpy(&word, mpData + byte, 8);
    word >>= mPosition & 7;
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = uint32_t(word & ((uint64_t(1) << widths[i]) - 1));
        word >>= widths[i];
    }
    mPosition += total;
}
