#pragma once

#include <cstddef>
#include <cstdint>

#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStream.h"

// The read-only stream over the older enciphered resource format. From the data start on, the source is
// cut into fixed-size blocks: blocks whose index is a multiple of the cipher stride are enciphered, of
// the others those whose index is not a multiple of the invert stride are bit-inverted, and the rest are
// stored plain; a short last block is always plain. Offsets are the source's: the bytes before the data
// start (the format's leading words) read as the source holds them.
//
// The decoded block is kept in the object, so one instance must not be read by two threads at once.
class DataStreamLegacyEncrypted final : public DataStream {
public:
    static constexpr uint32_t kMaxBlockSize = 256;

    // Kind 1 and 2 are the first two formats; every other kind reads as the third.
    DataStreamLegacyEncrypted(const Ptr<DataStream>& source, const ResourceAddress& address,
                              const Ptr<Blowfish>& cipher, int32_t kind, uint32_t dataStart);

    // Unlike other streams, this one lives on the engine heap.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size) noexcept;

    // Fails with the bytes delivered so far when the source fails, or when an enciphered block is met
    // without a cipher. Reading past the end of the data delivers fewer bytes and succeeds.
    bool Read(DataStreamOp& op) override;
    // Read only.
    bool Write(DataStreamOp& op) override;
    // The source's answer (start bytes included), reserved word 0.
    bool GetInfo(DataStreamInfo& info) override;

    uint32_t GetBlockSize() const { return mBlockSize; }
    uint32_t GetCipherStride() const { return mCipherStride; }
    uint32_t GetInvertStride() const { return mInvertStride; }
    uint32_t GetDataStart() const { return mDataStart; }

private:
    // Reads and decodes block k into the buffer; false when the source read fails (nothing held then).
    bool LoadBlock(uint64_t k, const DataStreamOp& op);

    Ptr<DataStream> mpSource;
    Ptr<Blowfish> mpCipher;
    uint32_t mDataStart;
    uint32_t mBlockSize;
    uint32_t mCipherStride;
    uint32_t mInvertStride;
    int64_t mCurrentBlock = -1; // none held
    uint32_t mBlockBytes = 0;
    alignas(8) uint8_t mBlock[kMaxBlockSize];
};

// A legacy stream on the engine heap; null when the heap refuses.
Ptr<DataStream> CreateLegacyEncryptedStream(const Ptr<DataStream>& source, const ResourceAddress& address,
                                            const Ptr<Blowfish>& cipher, int32_t kind, uint32_t dataStart);
