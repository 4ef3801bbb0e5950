#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamBuffer.h"
#include "GameEngine/stream/DataStreamLegacyEncrypted.h"
#include "support/StreamBytes.h"

namespace datastreamlegacyencryptedtest {

using Bytes = std::vector<uint8_t>;

struct KindLayout {
    int32_t mKind;
    uint32_t mBlockSize;
    uint32_t mCipherStride;
    uint32_t mInvertStride;
};

const KindLayout kLayouts[] = {
    {1, 64, 64, 100},
    {2, 128, 32, 80},
    {3, 256, 8, 24},
};

using testsupport::SeededBytes;

Ptr<Blowfish> TestCipher() {
    Ptr<Blowfish> cipher = EngineNew<Blowfish>("legacy test key");
    EXPECT_TRUE(cipher);
    return cipher;
}

// Test-only writer of the legacy format: the leading words as given, then the data with every complete
// block enciphered, inverted or left plain by its index.
Bytes WriteLegacy(const Blowfish& cipher, const KindLayout& layout, const Bytes& head, const Bytes& data) {
    Bytes stored = head;
    for (size_t at = 0; at < data.size(); at += layout.mBlockSize) {
        Bytes block(data.begin() + at, data.begin() + std::min(data.size(), at + layout.mBlockSize));
        const uint64_t k = at / layout.mBlockSize;
        if (block.size() == layout.mBlockSize) {
            if (k % layout.mCipherStride == 0)
                cipher.EncryptBlocks(block.data(), block.size());
            else if (k % layout.mInvertStride != 0)
                for (auto& b : block) b = uint8_t(~b);
        }
        stored.insert(stored.end(), block.begin(), block.end());
    }
    return stored;
}

// Keeps the stored bytes alive as long as the stream over them.
struct Fixture {
    Bytes mStored;
    Ptr<DataStream> mpSource;
    Ptr<DataStream> mpStream;
};

void Open(Fixture& f, const Ptr<Blowfish>& cipher, int32_t kind, uint32_t dataStart) {
    f.mpSource = CreateBufferStream(Symbol("legacy.src"), f.mStored.data(), f.mStored.size());
    f.mpStream = CreateLegacyEncryptedStream(f.mpSource, ResourceAddress(Symbol("legacy")), cipher, kind, dataStart);
    ASSERT_TRUE(f.mpStream);
}

struct ReadResult {
    bool mOk;
    Bytes mBytes;
};

ReadResult ReadAt(DataStream& stream, uint64_t offset, uint32_t size) {
    Bytes buffer(size, 0xEE);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = size;
    op.mOffset = offset;
    const bool ok = stream.Read(op);
    EXPECT_LE(op.mTransferred, size);
    buffer.resize(op.mTransferred);
    return {ok, buffer};
}

Bytes Slice(const Bytes& bytes, uint64_t offset, uint64_t size) {
    if (offset >= bytes.size()) return {};
    return Bytes(bytes.begin() + offset, bytes.begin() + std::min<uint64_t>(bytes.size(), offset + size));
}

TEST(DataStreamLegacyEncryptedTest, KindsChooseTheirLayout) {
    Ptr<Blowfish> cipher = TestCipher();
    Bytes empty;
    Ptr<DataStream> source = CreateBufferStream(Symbol("src"), nullptr, 0);
    const struct {
        int32_t mKind;
        KindLayout mLayout;
    } cases[] = {{1, kLayouts[0]}, {2, kLayouts[1]}, {3, kLayouts[2]}, {0, kLayouts[2]}, {7, kLayouts[2]}};
    for (const auto& c : cases) {
        DataStreamLegacyEncrypted stream(source, ResourceAddress(Symbol("legacy")), cipher, c.mKind, 4);
        EXPECT_EQ(stream.GetBlockSize(), c.mLayout.mBlockSize) << c.mKind;
        EXPECT_EQ(stream.GetCipherStride(), c.mLayout.mCipherStride) << c.mKind;
        EXPECT_EQ(stream.GetInvertStride(), c.mLayout.mInvertStride) << c.mKind;
    }
}

// Over stored zeros every complete block shows its treatment: inverted blocks read as 0xFF, plain ones as
// zeros, enciphered ones as the deciphered zero block.
TEST(DataStreamLegacyEncryptedTest, BlockTreatmentByIndex) {
    Ptr<Blowfish> cipher = TestCipher();
    const struct {
        KindLayout mLayout;
        uint32_t mBlocks;
        std::vector<uint32_t> mEnciphered;
        std::vector<uint32_t> mPlain;
    } cases[] = {
        {kLayouts[0], 210, {0, 64, 128, 192}, {100, 200}},
        {kLayouts[1], 170, {0, 32, 64, 96, 128, 160}, {80}},
        {kLayouts[2], 30, {0, 8, 16, 24}, {}}, // every multiple of 24 is one of 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLayout.mKind);
        const uint32_t size = c.mLayout.mBlockSize;
        Fixture f;
        f.mStored.assign(size_t(c.mBlocks) * size, 0);
        Open(f, cipher, c.mLayout.mKind, 0);
        Bytes deciphered(size, 0);
        cipher->DecryptBlocks(deciphered.data(), size);

        for (uint32_t k = 0; k < c.mBlocks; ++k) {
            ReadResult r = ReadAt(*f.mpStream, uint64_t(k) * size, size);
            ASSERT_TRUE(r.mOk);
            Bytes expected(size, 0xFF);
            if (std::count(c.mEnciphered.begin(), c.mEnciphered.end(), k))
                expected = deciphered;
            else if (std::count(c.mPlain.begin(), c.mPlain.end(), k))
                expected.assign(size, 0);
            EXPECT_EQ(r.mBytes, expected) << "block " << k;
        }
    }
}

// Reads at offsets and lengths of every kind of alignment give the original bytes, the leading words
// included, and stop at the end of the data.
TEST(DataStreamLegacyEncryptedTest, ReadsAtAnyOffsetAndLength) {
    Ptr<Blowfish> cipher = TestCipher();
    for (const KindLayout& layout : kLayouts) {
        for (uint32_t dataStart : {4u, 8u}) {
            SCOPED_TRACE(testing::Message() << "kind " << layout.mKind << " start " << dataStart);
            const Bytes head = SeededBytes(dataStart, 99);
            // Enough blocks to reach the first cipher stride twice, and a short last block.
            const Bytes data = SeededBytes(size_t(layout.mBlockSize) * (layout.mCipherStride + 2) + 10, layout.mKind);
            Bytes original = head;
            original.insert(original.end(), data.begin(), data.end());
            Fixture f;
            f.mStored = WriteLegacy(*cipher, layout, head, data);
            Open(f, cipher, layout.mKind, dataStart);
            const uint64_t total = original.size();
            const uint32_t b = layout.mBlockSize;

            const struct {
                uint64_t mOffset;
                uint32_t mSize;
            } reads[] = {
                {0, 1}, {0, dataStart}, {0, dataStart + 1}, {1, 3}, {dataStart - 1, 2},    // leading words
                {dataStart, b}, {dataStart + 6, 5}, {dataStart + b - 1, 2},               // in and across blocks
                {dataStart + b + 6, 3 * b}, {dataStart + 70, 1000},
                {dataStart + uint64_t(b) * layout.mCipherStride - 3, 7},                  // around a cipher block
                {0, uint32_t(total)}, {0, uint32_t(total) + 50},                          // whole, and beyond
                {total - 10, 10}, {total - 12, 5}, {total - 3, 100},                      // the short last block
                {total, 8}, {total + 1, 8}, {total + 1000, 1}, {(uint64_t(1) << 32) + 5, 16}, // past the end
            };
            for (const auto& read : reads) {
                ReadResult r = ReadAt(*f.mpStream, read.mOffset, read.mSize);
                EXPECT_TRUE(r.mOk) << read.mOffset << "+" << read.mSize;
                EXPECT_EQ(r.mBytes, Slice(original, read.mOffset, read.mSize)) << read.mOffset << "+" << read.mSize;
            }
            // Byte by byte, backwards: every block is loaded again and must decode the same.
            Bytes backwards(total);
            for (uint64_t at = total; at-- > 0;) {
                ReadResult r = ReadAt(*f.mpStream, at, 1);
                ASSERT_TRUE(r.mOk);
                ASSERT_EQ(r.mBytes.size(), 1u) << at;
                backwards[at] = r.mBytes[0];
            }
            EXPECT_EQ(backwards, original);
        }
    }
}

TEST(DataStreamLegacyEncryptedTest, ShortLastBlockIsStoredPlain) {
    Ptr<Blowfish> cipher = TestCipher();
    Fixture f;
    const Bytes tail = SeededBytes(10, 3);
    f.mStored = SeededBytes(64 * 3, 4);
    f.mStored.insert(f.mStored.end(), tail.begin(), tail.end());
    Open(f, cipher, 1, 0);

    ReadResult r = ReadAt(*f.mpStream, 64 * 3, 64);
    EXPECT_TRUE(r.mOk);
    EXPECT_EQ(r.mBytes, tail);
    // A single short block (data shorter than one block) is plain too, even at a cipher index.
    Fixture small;
    small.mStored = SeededBytes(20, 5);
    Open(small, cipher, 1, 4);
    r = ReadAt(*small.mpStream, 0, 100);
    EXPECT_TRUE(r.mOk);
    EXPECT_EQ(r.mBytes, small.mStored);
}

// A stream that counts its reads, fails them on request and scribbles into the caller's buffer when it
// fails, as a device that failed halfway might.
class FlakySource final : public DataStream {
public:
    explicit FlakySource(const Bytes& bytes) : DataStream(ResourceAddress(Symbol("flaky"))), mBytes(bytes) {}

    bool Read(DataStreamOp& op) override {
        ++mReads;
        op.mTransferred = 0;
        mLastPriorityClass = op.mPriorityClass;
        mLastPriority = op.mPriority;
        if (mbFail) {
            std::memset(op.mpBuffer, 0xA5, op.mSize / 2);
            op.mTransferred = op.mSize / 2;
            return false;
        }
        if (op.mOffset >= mBytes.size()) return true;
        const uint64_t n = std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset);
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, n);
        op.mTransferred = uint32_t(n);
        return true;
    }
    bool Write(DataStreamOp& op) override {
        op.mTransferred = 0;
        return false;
    }
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = mBytes.size();
        info.mReserved = 77;
        info.mDeviceClass = eDataStreamDevice_File;
        return true;
    }

    Bytes mBytes;
    bool mbFail = false;
    int mReads = 0;
    int32_t mLastPriorityClass = 0;
    float mLastPriority = 0.0f;
};

struct FlakyFixture {
    FlakySource* mpSource = nullptr;
    Ptr<DataStream> mpSourceRef;
    Ptr<DataStream> mpStream;
    Bytes mOriginal;
};

void OpenFlaky(FlakyFixture& f, const Ptr<Blowfish>& cipher, uint32_t blocks) {
    const KindLayout& layout = kLayouts[0];
    const Bytes head = {0x53, 0x45, 0x42, 0x4D};
    const Bytes data = SeededBytes(size_t(layout.mBlockSize) * blocks, 11);
    f.mOriginal = head;
    f.mOriginal.insert(f.mOriginal.end(), data.begin(), data.end());
    f.mpSource = new FlakySource(WriteLegacy(*cipher, layout, head, data));
    ASSERT_TRUE(f.mpSource);
    f.mpSourceRef = f.mpSource;
    f.mpStream = CreateLegacyEncryptedStream(f.mpSourceRef, ResourceAddress(Symbol("legacy")), cipher, 1, 4);
    ASSERT_TRUE(f.mpStream);
}

TEST(DataStreamLegacyEncryptedTest, SequentialReadsCostOneSourceReadPerBlock) {
    Ptr<Blowfish> cipher = TestCipher();
    FlakyFixture f;
    OpenFlaky(f, cipher, 4);
    Bytes got;
    for (uint64_t at = 4; at < f.mOriginal.size(); at += 8) {
        ReadResult r = ReadAt(*f.mpStream, at, 8);
        ASSERT_TRUE(r.mOk);
        got.insert(got.end(), r.mBytes.begin(), r.mBytes.end());
    }
    EXPECT_EQ(got, Slice(f.mOriginal, 4, f.mOriginal.size()));
    EXPECT_EQ(f.mpSource->mReads, 4);

    DataStreamOp op;
    uint8_t byte;
    op.mpBuffer = &byte;
    op.mSize = 1;
    op.mOffset = 4 + 64;
    op.mPriorityClass = 3;
    op.mPriority = 0.5f;
    EXPECT_TRUE(f.mpStream->Read(op));
    EXPECT_EQ(f.mpSource->mLastPriorityClass, 3);
    EXPECT_EQ(f.mpSource->mLastPriority, 0.5f);
}

// A failed source read reports the bytes delivered before it, and leaves no half-read block behind to be
// served later as if it had been decoded.
TEST(DataStreamLegacyEncryptedTest, FailedSourceReadKeepsNoStaleBlock) {
    Ptr<Blowfish> cipher = TestCipher();
    FlakyFixture f;
    OpenFlaky(f, cipher, 3);

    ReadResult r = ReadAt(*f.mpStream, 4 + 60, 4); // holds block 0
    ASSERT_TRUE(r.mOk);
    f.mpSource->mbFail = true;
    r = ReadAt(*f.mpStream, 4 + 60, 10); // 4 bytes from block 0, then block 1 fails
    EXPECT_FALSE(r.mOk);
    EXPECT_EQ(r.mBytes, Slice(f.mOriginal, 4 + 60, 4));
    r = ReadAt(*f.mpStream, 0, 8); // the leading words fail as well; a failed read delivers nothing
    EXPECT_FALSE(r.mOk);
    EXPECT_TRUE(r.mBytes.empty());

    f.mpSource->mbFail = false;
    for (uint64_t at : {4u, 4u + 64u, 4u + 128u}) {
        r = ReadAt(*f.mpStream, at, 64);
        EXPECT_TRUE(r.mOk);
        EXPECT_EQ(r.mBytes, Slice(f.mOriginal, at, 64)) << at;
    }
}

TEST(DataStreamLegacyEncryptedTest, TruncatedSources) {
    Ptr<Blowfish> cipher = TestCipher();
    const KindLayout& layout = kLayouts[1];
    const Bytes head = {0xFB, 0xDE, 0xAF, 0x64};
    const Bytes data = SeededBytes(128 * 5, 21);
    Bytes original = head;
    original.insert(original.end(), data.begin(), data.end());
    const Bytes full = WriteLegacy(*cipher, layout, head, data);

    // Cut inside the leading words, at the data start, inside a block and at a block boundary. A cut block
    // can no longer be told from a short last block: it reads as stored.
    for (size_t cut : {size_t(0), size_t(2), size_t(4), size_t(4 + 128 + 50), size_t(4 + 128 * 2)}) {
        SCOPED_TRACE(cut);
        Fixture f;
        f.mStored.assign(full.begin(), full.begin() + cut);
        Open(f, cipher, layout.mKind, 4);
        ReadResult r = ReadAt(*f.mpStream, 0, uint32_t(full.size()));
        EXPECT_TRUE(r.mOk);
        const size_t whole = cut < 4 ? cut : 4 + (cut - 4) / 128 * 128;
        ASSERT_EQ(r.mBytes.size(), cut);
        EXPECT_EQ(Slice(r.mBytes, 0, whole), Slice(original, 0, whole));
        EXPECT_EQ(Slice(r.mBytes, whole, cut), Slice(full, whole, cut - whole));
        r = ReadAt(*f.mpStream, cut, 16);
        EXPECT_TRUE(r.mOk);
        EXPECT_TRUE(r.mBytes.empty());
    }
}

TEST(DataStreamLegacyEncryptedTest, MissingCipherOrSourceFailsCleanly) {
    Ptr<Blowfish> cipher = TestCipher();
    Fixture f;
    f.mStored = WriteLegacy(*cipher, kLayouts[0], {1, 2, 3, 4}, SeededBytes(64 * 3, 8));
    Open(f, nullptr, 1, 4);
    // Block 1 is only inverted and reads without a cipher; block 0 cannot.
    ReadResult r = ReadAt(*f.mpStream, 4 + 64, 64);
    EXPECT_TRUE(r.mOk);
    EXPECT_EQ(r.mBytes.size(), 64u);
    r = ReadAt(*f.mpStream, 0, 100);
    EXPECT_FALSE(r.mOk);
    EXPECT_EQ(r.mBytes, Bytes({1, 2, 3, 4}));

    DataStreamLegacyEncrypted orphan(nullptr, ResourceAddress(Symbol("legacy")), cipher, 1, 4);
    uint8_t buffer[8];
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = sizeof(buffer);
    EXPECT_FALSE(orphan.Read(op));
    EXPECT_EQ(op.mTransferred, 0u);
    DataStreamInfo info;
    EXPECT_FALSE(orphan.GetInfo(info));
    EXPECT_EQ(info.mSize, 0u);
}

TEST(DataStreamLegacyEncryptedTest, WriteFailsAndInfoIsTheSources) {
    Ptr<Blowfish> cipher = TestCipher();
    FlakyFixture f;
    OpenFlaky(f, cipher, 2);

    Bytes bytes(8, 1);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = 8;
    op.mOffset = 4;
    EXPECT_FALSE(f.mpStream->Write(op));
    EXPECT_EQ(op.mTransferred, 0u);
    EXPECT_EQ(ReadAt(*f.mpStream, 4, 8).mBytes, Slice(f.mOriginal, 4, 8));

    DataStreamInfo info;
    EXPECT_TRUE(f.mpStream->GetInfo(info));
    EXPECT_EQ(info.mSize, f.mOriginal.size());
    EXPECT_EQ(info.mReserved, 0u);
    EXPECT_EQ(info.mDeviceClass, eDataStreamDevice_File);
}

TEST(DataStreamLegacyEncryptedTest, HoldsSourceAndCipherUntilItDies) {
    Ptr<Blowfish> cipher = TestCipher();
    FlakyFixture f;
    OpenFlaky(f, cipher, 1);
    EXPECT_EQ(f.mpSource->GetRefCount(), 2);
    EXPECT_EQ(cipher->mRefCount.load(), 2);
    EXPECT_EQ(f.mpStream->GetResourceAddress(), ResourceAddress(Symbol("legacy")));
    f.mpStream = nullptr;
    EXPECT_EQ(f.mpSource->GetRefCount(), 1);
    EXPECT_EQ(cipher->mRefCount.load(), 1);
}

// Whole-stream copies go through the default copy, which reads this stream block by block.
TEST(DataStreamLegacyEncryptedTest, SubStreamAndCopyReadDecodedBytes) {
    Ptr<Blowfish> cipher = TestCipher();
    Fixture f;
    const Bytes head = {9, 9, 9, 9};
    const Bytes data = SeededBytes(256 * 9 + 33, 17);
    f.mStored = WriteLegacy(*cipher, kLayouts[2], head, data);
    Open(f, cipher, 3, 4);

    Ptr<DataStream> window = f.mpStream->CreateSubStream(4, 0);
    ASSERT_TRUE(window);
    EXPECT_EQ(ReadAt(*window, 250, 600).mBytes, Slice(data, 250, 600));

    Bytes copy(f.mStored.size(), 0);
    Ptr<DataStream> dest = CreateBufferStream(Symbol("dest"), copy.data(), copy.size());
    EXPECT_EQ(f.mpStream->Copy(dest, 0, 4, 0), data.size());
    EXPECT_EQ(Slice(copy, 0, data.size()), data);
}

} // namespace datastreamlegacyencryptedtest
