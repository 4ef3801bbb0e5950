/*
 * Writes page containers into memory streams, opens them again and compares every decoded byte
 * with the content they were made from. Most tests follow one path: generated content goes through
 * Build to the writer, Open turns the file into a stream, and ReadAt results are matched against
 * Padded and Slice, which model what a right read gives. Other tests lay out containers byte by
 * byte with RawContainer, so that headers and pages the writer would not produce can be tried. The
 * pools, stream manager, page cache and shared cipher are set up once for the whole suite, so a
 * test that changes one of them has to put it back.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "GameEngine/core/Thread.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "resource/ProbeStream.h"

namespace datastreamcontainertest {

using Bytes = std::vector<uint8_t>;

// Stretches of noise (pages that do not compress) between stretches of text (pages that do).
Bytes MixedContent(size_t size, uint32_t seed = 1) {
    // The seed makes the content repeatable. Noise comes first: bytes 0 to 2999 are noise, 3000 to
    // 5999 are text, and so on, so content of up to 3000 bytes is pure noise.
    Bytes bytes(size);
    // The added 1 gives seed 0 a state other than zero. The xorshift steps below would turn a zero
    // state into zero for ever.
    uint32_t state = seed * 2654435761u + 1;
    const char* text = "the quick brown fox jumps over the lazy dog; ";
    const size_t textLength = std::strlen(text);
    for (size_t i = 0; i < size; ++i) {
        if ((i / 3000) % 2 == 0) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bytes[i] = static_cast<uint8_t>(state);
        } else {
            bytes[i] = static_cast<uint8_t>(text[i % textLength]);
        }
    }
    return bytes;
}

// Uses the same generator as MixedContent without the stretches of text, so pages cut from it are
// expected to be stored at full size. Tests that count exact file sizes depend on that.
Bytes Noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return bytes;
}

Ptr<DataStream> NewMemory() { return CreateMemoryStream(Symbol("container"), 0, eMemoryStreamAlloc_EngineHeap); }

// The returned stream starts at offset 0 with a copy of the bytes written through it. The
// const_cast is there because a DataStreamOp carries one buffer pointer for reads and writes
// alike.
Ptr<DataStream> MemoryWith(const Bytes& bytes) {
    Ptr<DataStream> stream = NewMemory();
    // An empty vector may give a null data pointer, so empty content is left as a stream nobody
    // has written to.
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = static_cast<uint32_t>(bytes.size());
        stream->Write(op);
    }
    return stream;
}

// Reads once and returns just the bytes that the stream reports as transferred. A short result
// therefore means a read cut at the end, while success or failure comes back separately through
// ok. Callers that pass no ok see a failure only as wrong or absent bytes.
Bytes ReadAt(const Ptr<DataStream>& stream, uint64_t offset, uint32_t size, bool* ok = nullptr) {
    // The 0xEE fill makes a byte that was counted as transferred but not written differ from the
    // zeros and text expected in most places.
    Bytes buffer(size, 0xEE);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = size;
    op.mOffset = offset;
    const bool result = stream->Read(op);
    if (ok) *ok = result;
    // The minimum keeps the buffer from growing if a stream reports more bytes than were asked
    // for.
    buffer.resize(std::min(op.mTransferred, size));
    return buffer;
}

// The model for a correct read: the range is cut at the end of the content, and a start at or past
// the end gives nothing. With 8000 bytes, offset 7990 and size 100 gives the last 10 bytes, and
// offset 8000 gives none.
Bytes Slice(const Bytes& bytes, uint64_t offset, uint64_t size) {
    if (offset >= bytes.size()) return {};
    const uint64_t end = std::min<uint64_t>(bytes.size(), offset + size);
    return Bytes(bytes.begin() + offset, bytes.begin() + end);
}

// The decoded bytes of a container of content: the last page filled with zeros.
Bytes Padded(const Bytes& content, uint32_t pageSize) {
    Bytes padded(content);
    // Rounds up to whole pages: with 512-byte pages, 100 bytes become 512 and 513 become 1024.
    // Empty content stays empty, and content that already fills its last page gains nothing.
    padded.resize((content.size() + pageSize - 1) / pageSize * pageSize, 0);
    return padded;
}

// Holds the finished file with the writer's return value. A count of 0 means failure and cannot be
// confused with an empty container, since even that has a header and so a count above 0.
struct Built {
    Ptr<DataStream> mpFile;
    uint64_t mWritten = 0;
};

// Runs the writer over an in-memory copy of the content. It does not check the result itself,
// because some tests expect the write to fail and look for a count of 0.
Built Build(const Bytes& content, uint32_t pageSize, bool compress, uint64_t destOffset = 0, bool encrypt = false) {
    Built built;
    built.mpFile = NewMemory();
    ContainerWriteParams params;
    params.mpDest = built.mpFile;
    params.mpSource = MemoryWith(content);
    params.mDestOffset = destOffset;
    params.mPageSize = pageSize;
    params.mbCompress = compress;
    params.mbEncrypt = encrypt;
    built.mWritten = DataStream_Container::Create(params);
    return built;
}

// Header fields are little-endian, written lowest byte first by shifting, so the result does not
// depend on the byte order of the machine running the test.
void PutU32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutU64(Bytes& bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Starts from the highest byte at index 7 and shifts down to index 0, which undoes PutU64. The
// caller must make sure that eight bytes are there.
uint64_t GetU64(const Bytes& bytes, size_t at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// A container written by hand: header fields as given, then the payload.
Bytes RawContainer(uint32_t magic, uint32_t pageSize, uint32_t pageCount, const std::vector<uint64_t>& offsets,
                   const Bytes& payload) {
    // The fixed fields take 12 bytes and a well-formed table has one offset more than there are
    // pages, the last one marking the end of the data. The payload of n pages therefore starts at
    // 20 + 8n: 28 for one page, 36 for two. Nothing is checked here, so that a test can pass a
    // table that breaks these rules.
    Bytes bytes;
    PutU32(bytes, magic);
    PutU32(bytes, pageSize);
    PutU32(bytes, pageCount);
    for (uint64_t offset : offsets) PutU64(bytes, offset);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Compresses one page by itself, for containers put together by hand. The input may be longer or
// shorter than a page, which is how the bad pages are made.
Bytes RawDeflate(const Bytes& input) {
    z_stream stream{};
    // The spare 1024 bytes leave room for input that grows when deflated, so that a single call
    // with Z_FINISH can complete the page-sized inputs used here.
    Bytes out(input.size() + 1024);
    // Negative window bits ask zlib for bare deflate data, without the zlib header and checksum
    // around it. The container's pages are stored in this form.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes AllOf(const Ptr<DataStream>& stream) { return ReadAt(stream, 0, static_cast<uint32_t>(stream->GetSize())); }

// The pools, the stream manager and this thread's page cache, as engine start-up provides them.
class DataStreamContainerTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one. Cached pages, the cipher
    // key and the pool's work item gate therefore carry over from test to test unless they are
    // reset.
    static void SetUpTestSuite() {
        ThreadPool::CreatePools(2);
        AsyncStreamManager::Create();
        CreateContainerPageCache();
        SetDefaultBlowfishKey();
    }
    // The stream manager and the pools, whose workers can be reading containers, are taken down
    // before this thread's page cache.
    static void TearDownTestSuite() {
        ReleaseDefaultBlowfish();
        AsyncStreamManager::Destroy();
        ThreadPool::DestroyPools();
        DestroyContainerPageCache();
    }
};


TEST_F(DataStreamContainerTest, RoundTripsAtManySizesAndPageSizes) {
    struct Kind {
        const char* mName;
        bool mbCompress;
        bool mbEncrypt;
    };
    // The first four characters of each name are the magic expected at the start of the file;
    // anything after them only labels the trace. Encryption without compression still gives the
    // ECOx magic, so that magic alone does not tell whether pages are compressed.
    const Kind kinds[] = {{"ZCOx", true, false}, {"ECOx", true, true}, {"ECOx stored", false, true}, {"NCOx", false, false}};
    const uint32_t pageSizes[] = {512, 4096, 65536};
    for (const uint32_t pageSize : pageSizes) {
        // Covers no pages at all, a single padded page, both sides of a page boundary, a partly
        // filled last page and an exact multiple. For 512-byte pages, size 513 has to decode to
        // 1024 bytes.
        const uint64_t sizes[] = {0, 1, 100, pageSize - 1, pageSize, pageSize + 1, 3ull * pageSize + 17, 10ull * pageSize};
        for (const uint64_t size : sizes) {
            for (const Kind& kind : kinds) {
                SCOPED_TRACE(testing::Message() << kind.mName << " page " << pageSize << " size " << size);
                const Bytes content = MixedContent(size, uint32_t(size + pageSize));
                // Starting at offset 7 shows that the page offsets count from the start of the
                // container and not of the file, and that an unaligned start works.
                const Built built = Build(content, pageSize, kind.mbCompress, 7, kind.mbEncrypt);
                ASSERT_NE(built.mWritten, 0u);
                EXPECT_EQ(built.mpFile->GetSize(), 7 + built.mWritten);
                EXPECT_EQ(ReadAt(built.mpFile, 7, 4), Bytes(kind.mName, kind.mName + 4));

                uint64_t stored = 0;
                const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 7, &stored);
                ASSERT_TRUE(stream);
                if (kind.mbCompress || kind.mbEncrypt) {
                    const Bytes expected = Padded(content, pageSize);
                    // For paged kinds the stored size is the whole container with its header. For
                    // the plain kind below it is the content length alone, 12 bytes less than what
                    // was written.
                    EXPECT_EQ(stored, built.mWritten);
                    EXPECT_EQ(stream->GetSize(), expected.size());
                    EXPECT_EQ(AllOf(stream), expected);
                    DataStreamInfo info;
                    stream->GetInfo(info);
                    EXPECT_EQ(info.mDeviceClass, eDataStreamDevice_Wrapper);
                    EXPECT_EQ(info.mInnerDeviceClass, eDataStreamDevice_Memory);
                    EXPECT_EQ(DataStream_Container::IsEncrypted(stream), kind.mbEncrypt);
                    // Nothing is claimed when compression was asked for: an empty container has no
                    // pages, and a container whose pages were all stored at full size counts as
                    // not compressed.
                    if (!kind.mbCompress) {
                        EXPECT_FALSE(DataStream_Container::IsCompressed(stream));
                    }
                } else {
                    // The plain kind keeps the content as it is, unpadded.
                    EXPECT_EQ(built.mWritten, 12 + size);
                    EXPECT_EQ(stored, size);
                    EXPECT_EQ(stream->GetSize(), size);
                    EXPECT_EQ(AllOf(stream), content);
                    EXPECT_FALSE(DataStream_Container::IsCompressed(stream));
                    EXPECT_FALSE(DataStream_Container::IsEncrypted(stream));
                }
            }
        }
    }
}

// When the "CPU" pool cannot take an item, page jobs are done on the thread that has them instead of being
// dropped: reads and writes still give the right bytes.
TEST_F(DataStreamContainerTest, PagesAreCodedInPlaceWhenThePoolCannotTakeThem) {
    // A static can be used in the lambda below without being captured. The counter is atomic
    // because the gate may be called from more than one thread.
    static std::atomic<int32_t> sRefused{0};
    // The destructor takes the gate away even when an ASSERT leaves the test early. Otherwise the
    // pools would go on refusing work in the tests that follow.
    struct GateOff {
        ~GateOff() { ThreadPool::SetWorkItemAllocGate(nullptr); }
    } gateOff;
    // Counts the request, then returns false to turn the work item down.
    ThreadPool::SetWorkItemAllocGate([] {
        sRefused.fetch_add(1, std::memory_order_acq_rel);
        return false;
    });

    const uint32_t P = 4096;
    const Bytes content = MixedContent(9 * P + 100, 21);
    const Bytes expected = Padded(content, P);
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "ECOx" : "ZCOx");
        sRefused = 0;
        const Built built = Build(content, P, true, 0, encrypt);
        ASSERT_NE(built.mWritten, 0u);
        EXPECT_GT(sRefused.load(), 0); // the writer asked the pool and was refused

        const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(DataStream_Container::IsCompressed(stream));
        // Reset so that the count checked after the read cannot come from Build.
        sRefused = 0;
        EXPECT_EQ(AllOf(stream), expected);
        EXPECT_GT(sRefused.load(), 0);
        // Starts 10 bytes into page 2 and ends 10 bytes into page 3, so both pages are read in
        // part.
        EXPECT_EQ(ReadAt(stream, 2 * P + 10, P), Slice(expected, 2 * P + 10, P));
    }
}

TEST_F(DataStreamContainerTest, EnciphermentCoversWholeBlocksOnly) {
    // Noise does not compress: every page is stored at its full 1003 bytes, of which 1000 are enciphered.
    const uint32_t P = 1003;
    const Bytes content = Noise(2 * P, 15);
    const Built built = Build(content, P, true, 0, true);
    // The header and table take 20 + 16 = 36 bytes and the two full pages 2006, so 2042 in all.
    // This also proves that neither page was compressed, which the byte positions below rely on.
    ASSERT_EQ(built.mWritten, 20 + 8 * 2 + 2 * P);
    const uint64_t first = 20 + 8 * 2;
    Bytes page = ReadAt(built.mpFile, first + P, P); // page 1 as stored
    ASSERT_EQ(page.size(), P);
    EXPECT_EQ(Bytes(page.begin() + 1000, page.end()), Slice(content, P + 1000, 3)); // the tail stays plain
    EXPECT_NE(Bytes(page.begin(), page.begin() + 1000), Slice(content, P, 1000));
    // Page 1 is decrypted from its own first byte, without page 0, so each page can be deciphered
    // independently of those before it.
    GetDefaultBlowfish()->DecryptBlocks(page.data(), 1000);
    EXPECT_EQ(page, Slice(content, P, P));

    const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(DataStream_Container::IsEncrypted(stream));
    // Takes bytes 998 to 1002 from page 0, of which the last three lie in its plain tail, and the
    // first five enciphered bytes of page 1.
    EXPECT_EQ(ReadAt(stream, P - 5, 10), Slice(content, P - 5, 10));
    EXPECT_EQ(AllOf(stream), content);
}

TEST_F(DataStreamContainerTest, EncipheredPagesNeedAKeyedCipher) {
    const Bytes content = Padded(MixedContent(3 * 2048, 16), 2048);
    const Built built = Build(content, 2048, true, 0, true);
    const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);

    ReleaseDefaultBlowfish(); // the next shared cipher is made without a key
    bool ok = true;
    // The first read covers a whole page and the next a part of one, so both ways of decoding have
    // to notice the missing key. The container was opened while the key was still set.
    ReadAt(stream, 0, 2048, &ok);
    EXPECT_FALSE(ok);
    ReadAt(stream, 2048 + 3, 10, &ok);
    EXPECT_FALSE(ok);
    // The writer has to fail as well, rather than produce a file whose pages are marked as
    // enciphered but are not.
    EXPECT_EQ(Build(content, 2048, true, 0, true).mWritten, 0u);

    // The stream opened earlier works again without being reopened, so it looks up the shared
    // cipher when it reads. Later tests also need the key back.
    ASSERT_TRUE(SetDefaultBlowfishKey());
    EXPECT_EQ(AllOf(stream), content);
}

TEST_F(DataStreamContainerTest, ReadsAtArbitraryOffsets) {
    // The sizes are one that is no power of two, so offsets cannot be split by masking bits, and
    // 65536, the largest page that partial reads support.
    for (const uint32_t pageSize : {1000u, 65536u}) {
        const Bytes content = MixedContent(7 * pageSize + 333, pageSize);
        const Bytes expected = Padded(content, pageSize);
        const Built built = Build(content, pageSize, true);
        const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
        ASSERT_TRUE(stream);
        uint32_t state = 12345;
        for (int i = 0; i < 150; ++i) {
            state = state * 1103515245u + 12345u;
            // The low bits of this kind of generator repeat after short periods, so they are
            // shifted out. The range goes 99 bytes past the last byte's end, so some reads start
            // beyond the content; these must succeed and return nothing.
            const uint64_t offset = (state >> 4) % (expected.size() + 100);
            state = state * 1103515245u + 12345u;
            // Sizes run from 0 to one byte less than three pages, so a read may be empty, stay in
            // one page or cover partial pages on both sides of whole ones.
            const uint32_t size = (state >> 4) % (3 * pageSize);
            bool ok = false;
            const Bytes got = ReadAt(stream, offset, size, &ok);
            EXPECT_TRUE(ok) << offset << "+" << size;
            EXPECT_EQ(got, Slice(expected, offset, size)) << "page " << pageSize << " at " << offset << "+" << size;
        }
        // Within one page, across a boundary, at the very end and past it.
        const uint64_t cases[][2] = {{5, 10}, {pageSize - 3, 6}, {expected.size() - 1, 1}, {expected.size(), 10},
                                     {expected.size() + 5000, 10}, {0, 0}};
        for (const auto& c : cases) {
            bool ok = false;
            EXPECT_EQ(ReadAt(stream, c[0], uint32_t(c[1]), &ok), Slice(expected, c[0], c[1]));
            EXPECT_TRUE(ok);
        }
    }
}

TEST_F(DataStreamContainerTest, HeaderAndPageLayout) {
    // Page 0 does not compress, pages 1 and 2 do.
    Bytes content = Noise(65536, 3);
    // The resize keeps the noise as page 0 and fills pages 1 and 2 with a single letter, so it is
    // known in advance which pages shrink.
    content.resize(3 * 65536, 'z');
    const Built built = Build(content, 65536, true);
    const Bytes file = ReadAt(built.mpFile, 0, static_cast<uint32_t>(built.mWritten));
    ASSERT_EQ(file.size(), built.mWritten);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'Z', 'C', 'O', 'x'}));
    EXPECT_EQ(GetU64(file, 12), 44u); // 20 + 8 x 3
    // Three pages have four offsets, at bytes 12, 20, 28 and 36 of the file. A page's stored size
    // is the difference between its offset and the next one.
    const uint64_t offsets[4] = {GetU64(file, 12), GetU64(file, 20), GetU64(file, 28), GetU64(file, 36)};
    EXPECT_EQ(offsets[3], built.mWritten);
    EXPECT_EQ(offsets[1] - offsets[0], 65536u); // stored as it is
    EXPECT_LT(offsets[2] - offsets[1], 65536u); // compressed
    EXPECT_LT(offsets[3] - offsets[2], 65536u);

    const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);
    // One page smaller than the page size is enough, even though page 0 is stored as it is.
    EXPECT_TRUE(DataStream_Container::IsCompressed(stream));
    EXPECT_EQ(AllOf(stream), content);
    EXPECT_EQ(DataStream_Container::GetStoredSize(stream, 0, 65536), 65536u);
    EXPECT_EQ(DataStream_Container::GetStoredSize(stream, 65536, 65536), offsets[2] - offsets[1]);
    // Half of a page stored as it is counts for 32768 bytes, not for the whole page it lies in.
    EXPECT_EQ(DataStream_Container::GetStoredSize(stream, 0, 32768), 32768u);
    EXPECT_EQ(DataStream_Container::GetStoredSize(stream, 0, 0), 0u);
    EXPECT_EQ(DataStream_Container::GetStoredSize(built.mpFile, 0, 100), 0u); // not a container

    // Incompressible everywhere: every page stored, nothing compressed.
    const Built noise = Build(Noise(2999, 9), 1000, true);
    const Ptr<DataStream> noisy = DataStream_Container::Open(noise.mpFile, 0);
    ASSERT_TRUE(noisy);
    // The 2999 bytes are padded to 3000, so even the last page, with its one zero, takes its full
    // 1000 bytes: 20 + 24 + 3000 = 3044.
    EXPECT_EQ(noise.mWritten, 20 + 8 * 3 + 3000u);
    EXPECT_FALSE(DataStream_Container::IsCompressed(noisy));
}

TEST_F(DataStreamContainerTest, PartialPagesGoThroughTheCacheWholePagesDoNot) {
    const Bytes content = Padded(MixedContent(6 * 65536, 5), 65536);
    const Built built = Build(content, 65536, true);
    // The probe counts the reads that reach the file and reports the device class it is given,
    // which lets the test tell decoding from cache hits.
    const Ptr<DataStream> file = ProbeStream::Make(built.mpFile, eDataStreamDevice_File);
    ProbeStream& probe = ProbeStream::Of(file);
    const Ptr<DataStream> stream = DataStream_Container::Open(file, 0);
    ASSERT_TRUE(stream);
    auto* container = static_cast<DataStream_Container*>(stream.Get());
    DataStreamInfo info;
    stream->GetInfo(info);
    EXPECT_EQ(info.mInnerDeviceClass, eDataStreamDevice_File);

    // Taken after Open, so that reading the header does not count.
    int32_t reads = probe.mReads.load();
    // Bytes 70000 to 70099 lie in page 1, which runs from 65536 to 131071. The whole page is read
    // and decoded once and kept, so the next read at 70050 costs no file access.
    EXPECT_EQ(ReadAt(stream, 70000, 100), Slice(content, 70000, 100));
    EXPECT_EQ(probe.mReads.load(), reads + 1);
    EXPECT_EQ(container->GetImpl()->CachedPageCount(), 1);
    reads = probe.mReads.load();
    EXPECT_EQ(ReadAt(stream, 70050, 100), Slice(content, 70050, 100)); // from the cache
    EXPECT_EQ(probe.mReads.load(), reads);

    // Pages 2 to 4 exactly: decoded straight into the caller's buffer.
    EXPECT_EQ(ReadAt(stream, 131072, 196608), Slice(content, 131072, 196608));
    // One read for each whole page. The cached count stays at 1, because pages decoded into the
    // caller's buffer are not kept.
    EXPECT_EQ(probe.mReads.load(), reads + 3);
    EXPECT_EQ(container->GetImpl()->CachedPageCount(), 1);

    // A read ending inside page 5 and starting inside page 0 caches both ends.
    EXPECT_EQ(ReadAt(stream, 10, 5 * 65536), Slice(content, 10, 5 * 65536));
    EXPECT_EQ(container->GetImpl()->CachedPageCount(), 3);
    // This thread's cache holds the same three pages and no others, so nothing is left over from
    // containers closed by earlier tests.
    EXPECT_EQ(GetContainerPageCache()->PublishedCount(), 3);
}

TEST_F(DataStreamContainerTest, SubStreamsShareCachedPagesUntilBothClose) {
    const Bytes content = Padded(MixedContent(4 * 4096, 6), 4096);
    const Built built = Build(content, 4096, true);
    Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);
    Ptr<DataStream> window = stream->CreateSubStream(5000, 6000);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->GetSize(), 6000u);
    // This reference keeps the shared object alive after its streams close, so that its counts can
    // still be asked for. It does not hold the container open: the cached pages go when the last
    // stream does.
    const Ptr<DataStreamContainerImpl> impl = static_cast<DataStream_Container*>(stream.Get())->GetImpl();
    EXPECT_EQ(static_cast<DataStream_Container*>(window.Get())->GetImpl(), impl);

    EXPECT_EQ(ReadAt(window, 0, 100), Slice(content, 5000, 100));
    EXPECT_EQ(impl->CachedPageCount(), 1);
    // Offset 5000 of the whole stream and offset 0 of the window are the same byte, in page 1, so
    // both views find the same cached page.
    EXPECT_EQ(ReadAt(stream, 5000, 10), Slice(content, 5000, 10)); // the page the window decoded
    EXPECT_EQ(ReadAt(window, 5990, 100), Slice(content, 10990, 10)); // cut at the window's end
    EXPECT_FALSE(window->CreateSubStream(6000, 10)); // at the window's end: nothing there to open
    // A size of 0 asks for everything from the offset on: 6000 - 1000 = 5000 bytes. A window can
    // itself be opened on a window.
    Ptr<DataStream> inner = window->CreateSubStream(1000, 0);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetSize(), 5000u);

    ContainerPageCache* cache = GetContainerPageCache();
    const int32_t published = cache->PublishedCount();
    // The window's reads touched page 1 at offset 5000 and page 2 at offset 10990.
    EXPECT_GE(published, 2);
    stream = nullptr;
    EXPECT_EQ(cache->PublishedCount(), published); // the window still holds the container open
    // The inner window also holds the container open, so the pages are given up only when both are
    // gone.
    window = nullptr;
    inner = nullptr;
    EXPECT_EQ(cache->PublishedCount(), 0);
    // Every entry is back on the cache's list, so closing the container left none in use.
    EXPECT_EQ(cache->ListedCount(), ContainerPageCache::kEntryCount);
    EXPECT_EQ(impl->CachedPageCount(), 0);
    EXPECT_EQ(impl->mRefCount.load(), 1); // only this test holds it now
}

TEST_F(DataStreamContainerTest, PlainContainers) {
    // Bytes of other values before and after the container show up at once if the window is placed
    // or sized wrongly.
    Bytes file(100, 0x55);
    PutU32(file, DataStream_Container::kMagicNCOx);
    PutU64(file, 10);
    const Bytes content = MixedContent(10, 4);
    file.insert(file.end(), content.begin(), content.end());
    file.resize(file.size() + 50, 0x66);
    const Ptr<DataStream> source = MemoryWith(file);

    uint64_t stored = 0;
    const Ptr<DataStream> stream = DataStream_Container::Open(source, 100, &stored);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stored, 10u);
    // A plain container needs no decoding, so Open gives an ordinary window on the source. It
    // starts at 112: the container's offset 100 plus 4 bytes of magic and 8 of length.
    auto* window = dynamic_cast<DataStreamSubStream*>(stream.Get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetOffset(), 112u);
    EXPECT_EQ(window->GetWindowSize(), 10u);
    EXPECT_EQ(AllOf(stream), content);

    // Zero bytes: an empty stream, not the rest of the source.
    Bytes empty;
    PutU32(empty, DataStream_Container::kMagicNCOx);
    PutU64(empty, 0);
    empty.resize(40, 0x77);
    // A substream size of 0 means the rest of the stream, so a zero length passed on as it is
    // would expose the 28 filler bytes. The stored value still holds 10 from above, so seeing 0
    // shows that Open wrote it.
    const Ptr<DataStream> none = DataStream_Container::Open(MemoryWith(empty), 0, &stored);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetSize(), 0u);
    EXPECT_EQ(stored, 0u);

    // A length past the source's end.
    Bytes overlong;
    PutU32(overlong, DataStream_Container::kMagicNCOx);
    PutU64(overlong, 1000);
    overlong.resize(500, 0);
    // Only 488 bytes follow the 12-byte header, while the length claims 1000. The open fails
    // instead of giving a shortened stream.
    EXPECT_FALSE(DataStream_Container::Open(MemoryWith(overlong), 0));
}

TEST_F(DataStreamContainerTest, CorruptHeadersAreRefused) {
    const uint32_t Z = DataStream_Container::kMagicZCOx;
    const Bytes page(100, 'p');
    struct Case {
        const char* mWhat;
        Bytes mBytes;
    };
    // Each entry breaks one rule of the header. One page must start at 12 + 8 x 2 = 28, so a first
    // offset of 30 is refused; 28 to 129 is 101 bytes, one over the page size; and 1000 pages need
    // a table reaching byte 8020, of which only the first offset is there.
    const Case cases[] = {
        {"unknown magic", RawContainer(0x12345678, 100, 1, {28, 128}, page)},
        {"page size over the limit", RawContainer(Z, 0x100000, 0, {20}, {})},
        {"page count over the limit", RawContainer(Z, 100, 0x100000, {}, {})},
        {"first page not after the table", RawContainer(Z, 100, 1, {30, 130}, page)},
        {"offsets going back", RawContainer(Z, 100, 2, {36, 136, 100}, Bytes(200, 'p'))},
        {"empty page", RawContainer(Z, 100, 2, {36, 36, 136}, page)},
        {"page longer than the page size", RawContainer(Z, 100, 1, {28, 129}, Bytes(101, 'p'))},
        {"pages past the source's end", RawContainer(Z, 100, 1, {28, 128}, Bytes(99, 'p'))},
        {"page count larger than the table", RawContainer(Z, 100, 1000, {8020}, {})},
        {"pages without a page size", RawContainer(Z, 0, 1, {28, 29}, Bytes(1, 'p'))},
    };
    for (const Case& c : cases) EXPECT_FALSE(DataStream_Container::Open(MemoryWith(c.mBytes), 0)) << c.mWhat;

    // Every cut of a good header fails the open.
    const Bytes good = RawContainer(Z, 100, 2, {36, 136, 236}, Bytes(200, 'p'));
    ASSERT_TRUE(DataStream_Container::Open(MemoryWith(good), 0));
    // The cuts run from 0 to 235 bytes and fall in the fixed fields, the offset table and both
    // pages. Even one byte missing from the last page has to be noticed on opening, before any
    // page is read.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(DataStream_Container::Open(MemoryWith(Bytes(good.begin(), good.begin() + cut)), 0)) << cut;

    // An empty container is a container of nothing.
    const Ptr<DataStream> empty = DataStream_Container::Open(MemoryWith(RawContainer(Z, 100, 0, {20}, {})), 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetSize(), 0u);
    bool ok = false;
    // The read succeeds with no bytes, as at the end of any other container.
    EXPECT_TRUE(ReadAt(empty, 0, 10, &ok).empty());
    EXPECT_TRUE(ok);
}

TEST_F(DataStreamContainerTest, BadPageDataFailsOnlyTheReadsOfThatPage) {
    const uint32_t P = 4096;
    const Bytes good0(P, 'a');
    const Bytes good2(P, 'c');
    struct Case {
        const char* mWhat;
        Bytes mStored; // page 1 as stored
    };
    Bytes garbage = RawDeflate(Bytes(P, 'b'));
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] ^= 0xA5;
    // One byte under and one byte over the page size. Both are sound deflate data, so the decoder
    // has to compare the length it gets with the page size as well as check for zlib errors.
    Bytes shortPage = RawDeflate(Bytes(P - 1, 'b'));
    Bytes longPage = RawDeflate(Bytes(P + 1, 'b'));
    Bytes unfinished = RawDeflate(Bytes(P, 'b'));
    unfinished.resize(unfinished.size() / 2);
    const Case cases[] = {
        {"not deflate data", garbage},
        {"inflates to fewer bytes", shortPage},
        {"inflates to more bytes", longPage},
        {"deflate data cut short", unfinished},
    };
    const Bytes deflated0 = RawDeflate(good0);
    const Bytes deflated2 = RawDeflate(good2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // A page stored at exactly the page size is taken as it is and not inflated, so a bad page
        // of that length would not test the decoder.
        ASSERT_LT(c.mStored.size(), P);
        Bytes payload = deflated0;
        payload.insert(payload.end(), c.mStored.begin(), c.mStored.end());
        payload.insert(payload.end(), deflated2.begin(), deflated2.end());
        // Three pages need four offsets, so the data starts at 44. Each later offset adds the
        // stored size of the page before it, which keeps the header valid and lets Open succeed;
        // the damage shows only on reading.
        const uint64_t o0 = 20 + 8 * 3;
        const uint64_t o1 = o0 + deflated0.size();
        const uint64_t o2 = o1 + c.mStored.size();
        const uint64_t o3 = o2 + deflated2.size();
        const Ptr<DataStream> stream = DataStream_Container::Open(
            MemoryWith(RawContainer(DataStream_Container::kMagicZCOx, P, 3, {o0, o1, o2, o3}, payload)), 0);
        ASSERT_TRUE(stream);

        bool ok = true;
        ReadAt(stream, 0, 3 * P, &ok); // whole pages, page 1 into the caller's buffer
        EXPECT_FALSE(ok);
        ReadAt(stream, P + 10, 20, &ok); // through the cache
        EXPECT_FALSE(ok);
        // A page that failed to decode must not stay in the cache, where a later read would take
        // its contents for good data.
        EXPECT_EQ(static_cast<DataStream_Container*>(stream.Get())->GetImpl()->CachedPageCount(), 0);
        // The thread's later reads of good pages are not failed by the earlier failure.
        EXPECT_EQ(ReadAt(stream, 0, P, &ok), good0);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ReadAt(stream, 2 * P + 5, 10, &ok), Bytes(10, 'c'));
        EXPECT_TRUE(ok);
    }
}

TEST_F(DataStreamContainerTest, LargePagesAreReadWholeOnly) {
    // 131072 bytes, twice the 64 KB of a cache slot but still accepted by the writer and by Open.
    const uint32_t P = 0x20000;
    const Bytes content = Padded(MixedContent(2 * P + 5, 8), P);
    const Built built = Build(content, P, true);
    ASSERT_NE(built.mWritten, 0u);
    const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);
    bool ok = false;
    // The content is padded to three pages, so this read and the next begin and end on page
    // boundaries. They decode into the caller's buffer and need no cache slot.
    EXPECT_EQ(ReadAt(stream, 0, 3 * P, &ok), content);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadAt(stream, P, P, &ok), Slice(content, P, P));
    EXPECT_TRUE(ok);
    ReadAt(stream, 10, 100, &ok); // a part of a page would need a cache slot larger than 64 KB
    EXPECT_FALSE(ok);
}

TEST_F(DataStreamContainerTest, WriterReportsFailureInsteadOfAByteCount) {
    const Bytes content = MixedContent(5 * 4096 + 100, 10);
    struct Case {
        const char* mWhat;
        uint32_t mPageSize;
        bool mbFailRead;
        bool mbFailWrite;
    };
    // The first two cases are turned down for their page size alone. The other two fail while data
    // is moving, and a count of what was written so far would be mistaken for success, so the
    // result has to be 0.
    const Case cases[] = {
        {"page size 0", 0, false, false},
        {"page size over the limit", 0x100000, false, false},
        {"a source page cannot be read", 4096, true, false},
        {"the destination refuses the bytes", 4096, false, true},
    };
    for (const Case& c : cases) {
        const Ptr<DataStream> source = ProbeStream::Make(MemoryWith(content), eDataStreamDevice_Memory);
        // The range lies inside page 2, bytes 8192 to 12287, so pages 0 and 1 can still be read
        // before the failure.
        if (c.mbFailRead) ProbeStream::Of(source).FailReadsIn(2 * 4096 + 1, 2 * 4096 + 2);
        const Ptr<DataStream> dest = ProbeStream::Make(NewMemory(), eDataStreamDevice_Memory);
        ProbeStream::Of(dest).mbFailWrites = c.mbFailWrite;
        ContainerWriteParams params;
        params.mpDest = dest;
        params.mpSource = source;
        params.mPageSize = c.mPageSize;
        EXPECT_EQ(DataStream_Container::Create(params), 0u) << c.mWhat;
    }
    ContainerWriteParams plain;
    plain.mpSource = MemoryWith(content);
    plain.mpDest = ProbeStream::Make(NewMemory(), eDataStreamDevice_Memory);
    // Without compression the content is written by the plain path, which has to report a refused
    // write too.
    plain.mbCompress = false;
    ProbeStream::Of(plain.mpDest).mbFailWrites = true;
    EXPECT_EQ(DataStream_Container::Create(plain), 0u);
    // With neither source nor destination set, the writer gives 0 like any other failure.
    ContainerWriteParams missing;
    EXPECT_EQ(DataStream_Container::Create(missing), 0u);
}

TEST_F(DataStreamContainerTest, ContainersAreReadOnly) {
    const Built built = Build(MixedContent(5000), 1024, true);
    const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);
    Bytes bytes(10, 1);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = 10;
    // Set to a value other than zero so that the 0 expected below proves the refused write cleared
    // it.
    op.mTransferred = 99;
    EXPECT_FALSE(stream->Write(op));
    EXPECT_EQ(op.mTransferred, 0u);
    // Asks for 10 bytes without a buffer; the read must fail and not touch memory.
    DataStreamOp nullBuffer;
    nullBuffer.mSize = 10;
    EXPECT_FALSE(stream->Read(nullBuffer));
}

TEST_F(DataStreamContainerTest, SourceCachedInMemoryServesThePages) {
    const Bytes content = Padded(MixedContent(3 * 2048, 11), 2048);
    const Built built = Build(content, 2048, true);
    const Ptr<DataStream> file = ProbeStream::Make(built.mpFile, eDataStreamDevice_File);
    const Ptr<DataStream> stream = DataStream_Container::Open(file, 0);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(DataStream_Container::CacheSourceInMemory(built.mpFile)); // not a container
    EXPECT_TRUE(DataStream_Container::CacheSourceInMemory(stream));
    // Taken after the source was loaded, so the reads that filled the memory copy are not counted.
    const int32_t reads = ProbeStream::Of(file).mReads.load();
    EXPECT_EQ(AllOf(stream), content);
    EXPECT_EQ(ProbeStream::Of(file).mReads.load(), reads);
    EXPECT_TRUE(DataStream_Container::ReleaseSourceCache(stream));
    EXPECT_EQ(ReadAt(stream, 0, 2048), Slice(content, 0, 2048));
    // With the memory copy gone, page 0 comes from the file again. It was read whole before and so
    // was not kept in the page cache, which makes this exactly one read.
    EXPECT_EQ(ProbeStream::Of(file).mReads.load(), reads + 1);
}

TEST_F(DataStreamContainerTest, ThreadsWithoutAContextAreRefusedCleanly) {
    const Bytes content = Padded(MixedContent(4096, 12), 1024);
    const Built built = Build(content, 1024, true);
    const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);
    bool ok = true;
    // A std::thread is not started through the engine's Thread and has no page cache of its own,
    // which a read of part of a page needs. The read has to fail and not crash. The join makes it
    // safe to look at ok afterwards.
    std::thread foreign([&] { ReadAt(stream, 10, 10, &ok); });
    foreign.join();
    EXPECT_FALSE(ok);
}

TEST_F(DataStreamContainerTest, PoolWorkersAndStreamWorkersReadContainers) {
    const Bytes content = Padded(MixedContent(9 * 4096, 13), 4096);
    const Built built = Build(content, 4096, true);
    const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);

    // On a "CPU" worker the page jobs run where they are, instead of waiting for their own pool.
    struct Job {
        Ptr<DataStream> mpStream;
        Bytes mGot;
        Event mDone{false};
        static void Run(void* self) {
            auto* job = static_cast<Job*>(self);
            // Covers the end of page 0, all of pages 1 to 7 and the first 100 bytes of page 8, so
            // one read needs both the worker's cache and page jobs.
            job->mGot = ReadAt(job->mpStream, 100, 8 * 4096);
            job->mDone.Set();
        }
    };
    for (const int32_t pool : {ThreadPool::ePool_CPU, ThreadPool::ePool_Load}) {
        Job job{stream, {}};
        ASSERT_TRUE(ThreadPool::Get(pool)->QueueWorkItem(&Job::Run, &job));
        // The job lives on this stack and the worker writes to it, so it must not go out of scope
        // before the event is set. The event is set last, after the bytes are in place.
        job.mDone.Wait();
        EXPECT_EQ(job.mGot, Slice(content, 100, 8 * 4096)) << pool;
    }

    // Through the stream manager, on the worker of wrapped memory streams.
    AsyncStreamManager* manager = GetAsyncStreamManager();
    ASSERT_NE(manager, nullptr);
    struct Result {
        Bytes mBytes;
        // The request names no buffer, so the bytes are copied during the callback and not looked
        // up afterwards. A failed request leaves mBytes empty, which makes the comparison below
        // fail.
        static void Callback(AsyncStreamResult* result) {
            auto* self = static_cast<Result*>(result->mInfo.mpUserData);
            const auto* bytes = static_cast<const uint8_t*>(result->mInfo.mpBuffer);
            if (result->mResult == eAsyncStream_Success) self->mBytes.assign(bytes, bytes + result->mTransferred);
        }
    } result;
    AsyncStreamRequestInfo info;
    info.mpStream = stream;
    info.mOffset = 5000;
    info.mSize = 20000;
    info.mpCallback = &Result::Callback;
    info.mpUserData = &result;
    manager->WaitForRequest(manager->ReadAsync(info));
    EXPECT_EQ(result.mBytes, Slice(content, 5000, 20000));
    // The container is a wrapper, but its request went to the worker for the class of the stream
    // inside it, which is memory here.
    EXPECT_TRUE(manager->WorkerHasThread(eDataStreamDevice_Memory));
}

// Reader threads decode pages of one container at once, through their own caches and each other's
// published pages, while windows on it open and close.
TEST_F(DataStreamContainerTest, StressConcurrentReaders) {
    const uint32_t P = 4096;
    const Bytes content = Padded(MixedContent(40 * P, 14), P);
    const Built built = Build(content, P, true);
    const Ptr<DataStream> stream = DataStream_Container::Open(built.mpFile, 0);
    ASSERT_TRUE(stream);

    struct Shared {
        Ptr<DataStream> mpStream;
        const Bytes* mpContent;
        std::atomic<int32_t> mWrong{0};
        std::atomic<uint32_t> mSeed{1};
        static void Reader(void* self) {
            auto* shared = static_cast<Shared*>(self);
            // Each reader takes its own seed from the shared counter, so the threads follow
            // different sequences of offsets.
            uint32_t state = shared->mSeed.fetch_add(7919);
            const uint64_t total = shared->mpContent->size();
            for (int i = 0; i < 300; ++i) {
                state = state * 1103515245u + 12345u;
                const uint64_t offset = (state >> 3) % total;
                state = state * 1103515245u + 12345u;
                // From 1 to 12288 bytes, up to three pages. Reads that run over the end are cut by
                // the stream and by Slice in the same way.
                const uint32_t size = 1 + (state >> 3) % (3 * 4096);
                Ptr<DataStream> source = shared->mpStream;
                uint64_t base = 0;
                if (i % 5 == 0) { // a window that closes again at once
                    // The window starts halfway to the offset and runs to the end, so the same
                    // bytes are found at offset - base. For offset 10001 the window starts at 5000
                    // and is read at 5001. It closes when source goes out of scope, while other
                    // threads may be reading.
                    base = offset / 2;
                    source = shared->mpStream->CreateSubStream(base, 0);
                }
                bool ok = false;
                const Bytes got = ReadAt(source, offset - base, size, &ok);
                // Errors are only counted here; the main thread checks the total once all readers
                // have finished.
                if (!ok || got != Slice(*shared->mpContent, offset, size)) shared->mWrong.fetch_add(1);
            }
        }
    } shared{stream, &content};

    constexpr int kReaders = 3;
    Thread* threads[kReaders];
    for (int i = 0; i < kReaders; ++i) {
        Thread::Settings settings;
        settings.mName = String::Format("Reader%d", i);
        settings.mpEntry = &Shared::Reader;
        settings.mpUserData = &shared;
        settings.mStackSize = 0x40000;
        threads[i] = Thread::Create(settings);
        ASSERT_NE(threads[i], nullptr);
    }
    Shared::Reader(&shared); // this thread too
    for (Thread* thread : threads) {
        // All readers are joined before the test goes on, because they use shared and content,
        // which live on this stack.
        thread->Join();
        delete thread;
    }
    EXPECT_EQ(shared.mWrong.load(), 0);
    // Every reader thread's cache went with its thread: only this thread's pages are still published.
    const Ptr<DataStreamContainerImpl> impl = static_cast<DataStream_Container*>(stream.Get())->GetImpl();
    // One thread's cache can publish no more than kEntryCount pages, so a higher count would mean
    // that pages of finished threads are still listed.
    EXPECT_LE(impl->CachedPageCount(), ContainerPageCache::kEntryCount);
}

} // namespace datastreamcontainertest
