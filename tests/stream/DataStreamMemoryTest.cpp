/*
 * Exercises memory and cached streams through reads, writes, copies and windows, and compares the
 * results with bytes built in the test. Small helpers wrap one DataStreamOp per call and hand back
 * the bytes moved and the success flag separately. Memory streams are probed for where pages
 * appear, how gaps read back and how the shared page pool recycles pages. Cached streams get a
 * copy whose bytes differ from the source, which shows who served a read. The pool and the locked
 * heap are shared by the tests, so those that count pages empty the pool first, and the one that
 * destroys the heap creates it again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/stream/DataStreamBuffer.h"
#include "GameEngine/stream/DataStreamCached.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/DataStreamNull.h"

namespace datastreammemorytest {

using Bytes = std::vector<uint8_t>;

// The low byte of i * 13 repeats every 256 bytes, so i >> 9 shifts the sequence once per 512: with
// seed 0, bytes 0 and 256 are both 0 but byte 512 is 1. Data taken from a wrong 512-byte block
// therefore tends to show up as a mismatch.
Bytes Pattern(size_t size, uint8_t seed = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 9));
    return bytes;
}

// The op carries one non-const buffer pointer for both directions, hence the const_cast. The
// transferred count is handed out even when the write fails, so callers can check that a failure
// reports 0.
bool WriteAt(DataStream& stream, uint64_t offset, const Bytes& bytes, uint32_t* pTransferred = nullptr) {
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mOffset = offset;
    const bool ok = stream.Write(op);
    if (pTransferred) *pTransferred = op.mTransferred;
    return ok;
}

// The result is cut to mTransferred, so its length is the number of bytes read. The 0xEE fill
// makes bytes that were counted but never stored differ from the zeros that gaps must give.
Bytes ReadAt(DataStream& stream, uint64_t offset, uint32_t size, bool* pOk = nullptr) {
    Bytes buffer(size, 0xEE);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = size;
    op.mOffset = offset;
    const bool ok = stream.Read(op);
    if (pOk) *pOk = ok;
    buffer.resize(op.mTransferred);
    return buffer;
}

// The cast is unchecked, so the stream must really be a DataStreamMemory. The reference does not
// keep the stream alive; the caller's Ptr has to.
DataStreamMemory& AsMemory(const Ptr<DataStream>& stream) { return *static_cast<DataStreamMemory*>(stream.Get()); }

// ---------------------------------------------------------------------------------------------------------
// Memory streams

TEST(DataStreamMemory, AWriteFarOutCreatesOnlyItsPage) {
    const Ptr<DataStream> stream = CreateMemoryStream(Symbol("m"), 0x10000, eMemoryStreamAlloc_LockedHeap);
    // 1000000 / 65536 is 15, so the write lands on page 15 and the page table needs 16 entries, 15
    // of them still null.
    ASSERT_TRUE(WriteAt(*stream, 1000000, Pattern(10)));
    const DataStreamMemory& memory = AsMemory(stream);
    ASSERT_EQ(memory.GetPageCount(), 16u);
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(memory.GetPage(i), nullptr) << i;
    EXPECT_NE(memory.GetPage(15), nullptr);
    EXPECT_EQ(stream->GetSize(), 1000010u);
    bool ok = false;
    EXPECT_EQ(ReadAt(*stream, 0, 100, &ok), Bytes(100, 0)); // never written: zeros
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadAt(*stream, 1000000, 100), Pattern(10));
}

TEST(DataStreamMemory, GrowsAcrossPagesInEveryMode) {
    const Bytes data = Pattern(5000);
    for (int32_t mode : {eMemoryStreamAlloc_LockedHeap, eMemoryStreamAlloc_EngineHeap, eMemoryStreamAlloc_PagePool}) {
        const Ptr<DataStream> stream = CreateMemoryStream(Symbol("m"), 64, mode);
        // Pieces of odd sizes, some spanning several pages.
        size_t done = 0;
        // The pieces run 1, 4, 13, 40, 121, 364, 1093 and 3280, which makes 4916 bytes; the next
        // would be 9841 and is cut to the 84 left. With 64-byte pages the 121-byte piece at offset
        // 58 already touches three pages.
        for (size_t piece = 1; done < data.size(); piece = piece * 3 + 1) {
            const size_t n = std::min(piece, data.size() - done);
            ASSERT_TRUE(WriteAt(*stream, done, Bytes(data.begin() + done, data.begin() + done + n))) << mode;
            done += n;
        }
        EXPECT_EQ(stream->GetSize(), data.size());
        EXPECT_EQ(ReadAt(*stream, 0, 10000), data) << mode;
        // With 64-byte pages this takes the last byte of page 0, all of pages 1 and 2, and the
        // first byte of page 3: 1 + 128 + 1.
        EXPECT_EQ(ReadAt(*stream, 63, 130), Bytes(data.begin() + 63, data.begin() + 193)) << mode;
        // The page size is asked of the stream because the pool mode uses its own size instead of
        // the 64 requested. The count is rounded up: 5000 bytes on 64-byte pages need 79.
        const uint64_t pageSize = AsMemory(stream).GetPageSize();
        EXPECT_EQ(AsMemory(stream).GetPageCount(), (data.size() + pageSize - 1) / pageSize);
    }
}

TEST(DataStreamMemory, PageSizesAreBoundedPowersOfTwo) {
    // A request of 0 takes the default, 1000 goes up to the next power of two, and 1 is raised to
    // the minimum. UINT64_MAX has no power of two above it in 64 bits, so it must end at the
    // maximum and not wrap. The pool mode ignores the size asked for.
    const struct {
        uint64_t mAsked;
        int32_t mMode;
        uint64_t mExpected;
    } cases[] = {
        {0x40000, eMemoryStreamAlloc_LockedHeap, 0x40000},
        {0, eMemoryStreamAlloc_LockedHeap, DataStreamMemory::kDefaultPageSize},
        {1000, eMemoryStreamAlloc_EngineHeap, 1024},
        {1, eMemoryStreamAlloc_EngineHeap, DataStreamMemory::kMinPageSize},
        {UINT64_MAX, eMemoryStreamAlloc_EngineHeap, DataStreamMemory::kMaxPageSize},
        {4096, eMemoryStreamAlloc_PagePool, MemoryStreamPagePool::kPageSize},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsMemory(CreateMemoryStream(Symbol("m"), c.mAsked, c.mMode)).GetPageSize(), c.mExpected) << c.mAsked;
    // Modes 0 to 2 are the valid ones; a number on either side gives no stream at all.
    EXPECT_EQ(CreateMemoryStream(Symbol("m"), 64, 3), nullptr);
    EXPECT_EQ(CreateMemoryStream(Symbol("m"), 64, -1), nullptr);
}

TEST(DataStreamMemory, ReadsStopAtTheLength) {
    const Ptr<DataStream> stream = CreateMemoryStream(Symbol("m"), 16, eMemoryStreamAlloc_EngineHeap);
    const Bytes data = Pattern(40);
    WriteAt(*stream, 0, data);
    // A read that crosses the length is cut, and one at or past it succeeds with 0 bytes.
    // UINT64_MAX + 1 wraps to 0, so a check on offset + size alone would let that row through.
    const struct {
        uint64_t mOffset;
        uint32_t mSize;
        size_t mExpected;
    } cases[] = {{0, 100, 40}, {30, 20, 10}, {40, 10, 0}, {100, 10, 0}, {UINT64_MAX, 1, 0}, {5, 0, 0}};
    for (const auto& c : cases) {
        bool ok = false;
        const Bytes got = ReadAt(*stream, c.mOffset, c.mSize, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(got.size(), c.mExpected) << c.mOffset;
    }
}

TEST(DataStreamMemory, GapsReadAsZerosEvenOverRecycledPages) {
    // Pages left by earlier tests would upset the exact counts below.
    MemoryStreamPagePool::ReleaseAll();
    {
        // Leave a page full of 0xAA in the pool.
        const Ptr<DataStream> dirty = CreateMemoryStream(Symbol("d"), 0, eMemoryStreamAlloc_PagePool);
        // Filling the whole page matters: a byte left as it was could be zero by chance and hide a
        // missing clear. The page goes back to the pool when dirty leaves the scope.
        WriteAt(*dirty, 0, Bytes(MemoryStreamPagePool::kPageSize, 0xAA));
    }
    ASSERT_EQ(MemoryStreamPagePool::FreePageCount(), 1u);
    const Ptr<DataStream> stream = CreateMemoryStream(Symbol("m"), 0, eMemoryStreamAlloc_PagePool);
    // This write takes the recycled page, so bytes 0 to 99 must be cleared of 0xAA. The next one
    // moves the length from 110 to 510 and leaves the gap 110 to 499. The third falls inside the
    // length and must not disturb its surroundings.
    WriteAt(*stream, 100, Bytes(10, 1));
    WriteAt(*stream, 500, Bytes(10, 2));
    WriteAt(*stream, 300, Bytes(10, 3)); // inside the length
    Bytes expected(510, 0);
    std::fill_n(expected.begin() + 100, 10, 1);
    std::fill_n(expected.begin() + 300, 10, 3);
    std::fill_n(expected.begin() + 500, 10, 2);
    EXPECT_EQ(ReadAt(*stream, 0, 1000), expected);
}

TEST(DataStreamMemory, AGapPageFilledLaterKeepsItsOtherBytesZero) {
    const Ptr<DataStream> stream = CreateMemoryStream(Symbol("m"), 64, eMemoryStreamAlloc_LockedHeap);
    WriteAt(*stream, 0, Bytes(4, 9));
    WriteAt(*stream, 1000, Bytes(4, 9));
    // Offset 200 is on page 3 (192 to 255), which does not exist yet although the length is
    // already 1004. Clearing only on growth of the length would miss bytes 192 to 199 and 204 to
    // 255, so a new page has to start as zeros.
    WriteAt(*stream, 200, Bytes(4, 7)); // a new page in the middle of the length
    Bytes expected(1004, 0);
    std::fill_n(expected.begin(), 4, 9);
    std::fill_n(expected.begin() + 200, 4, 7);
    std::fill_n(expected.begin() + 1000, 4, 9);
    EXPECT_EQ(ReadAt(*stream, 0, 2000), expected);
}

TEST(DataStreamMemory, PagePoolReusesThePageReturnedLast) {
    MemoryStreamPagePool::ReleaseAll();
    Ptr<DataStream> first = CreateMemoryStream(Symbol("a"), 0, eMemoryStreamAlloc_PagePool);
    Ptr<DataStream> second = CreateMemoryStream(Symbol("b"), 0, eMemoryStreamAlloc_PagePool);
    WriteAt(*first, 0, Bytes(1, 1));
    WriteAt(*second, 0, Bytes(1, 2));
    // The addresses are kept only to be compared. Once the streams are gone the pages belong to
    // the pool and must not be read through these pointers.
    const void* pFirstPage = AsMemory(first).GetPage(0);
    const void* pSecondPage = AsMemory(second).GetPage(0);
    // The order of release decides the test: the second page goes back last, so the third stream
    // must get it and the fourth gets the first page.
    first = nullptr;
    second = nullptr;
    EXPECT_EQ(MemoryStreamPagePool::FreePageCount(), 2u);
    const Ptr<DataStream> third = CreateMemoryStream(Symbol("c"), 0, eMemoryStreamAlloc_PagePool);
    WriteAt(*third, 0, Bytes(1, 3));
    EXPECT_EQ(AsMemory(third).GetPage(0), pSecondPage);
    EXPECT_EQ(MemoryStreamPagePool::FreePageCount(), 1u);
    const Ptr<DataStream> fourth = CreateMemoryStream(Symbol("d"), 0, eMemoryStreamAlloc_PagePool);
    WriteAt(*fourth, 0, Bytes(1, 4));
    EXPECT_EQ(AsMemory(fourth).GetPage(0), pFirstPage);
    EXPECT_EQ(MemoryStreamPagePool::FreePageCount(), 0u);

}

TEST(DataStreamMemory, PagePoolReleaseFreesWholePagesFromTheFront) {
    MemoryStreamPagePool::ReleaseAll();
    for (int i = 0; i < 3; ++i) MemoryStreamPagePool::Return(MemoryStreamPagePool::Take());
    EXPECT_EQ(MemoryStreamPagePool::FreePageCount(), 1u); // the same page went round three times
    Ptr<DataStream> streams[3];
    // The three streams must be alive together. Dropping one before the next writes would pass a
    // single page around, as in the loop above. One byte is enough to make a stream take a page.
    for (Ptr<DataStream>& stream : streams) {
        stream = CreateMemoryStream(Symbol("p"), 0, eMemoryStreamAlloc_PagePool);
        WriteAt(*stream, 0, Bytes(1, 1));
    }
    for (Ptr<DataStream>& stream : streams) stream = nullptr;
    EXPECT_EQ(MemoryStreamPagePool::FreePageCount(), 3u);
    // The argument is a number of bytes, but pages are freed whole and the result is the bytes
    // really freed. Asking for 1 frees one page, kPageSize + 1 frees two, and an empty pool gives
    // 0.
    EXPECT_EQ(MemoryStreamPagePool::Release(1), MemoryStreamPagePool::kPageSize);
    EXPECT_EQ(MemoryStreamPagePool::Release(MemoryStreamPagePool::kPageSize + 1), 2 * uint64_t(MemoryStreamPagePool::kPageSize));
    EXPECT_EQ(MemoryStreamPagePool::FreePageCount(), 0u);
    EXPECT_EQ(MemoryStreamPagePool::Release(1), 0u);
}

TEST(DataStreamMemory, WritesThatCannotBeStoredFailAndKeepTheLength) {
    const Ptr<DataStream> stream = CreateMemoryStream(Symbol("m"), 16, eMemoryStreamAlloc_EngineHeap);
    WriteAt(*stream, 0, Bytes(8, 1));
    // Starting at 99 proves that the failed write itself set the count to 0.
    uint32_t transferred = 99;
    // A page table for this offset would not fit a heap request.
    EXPECT_FALSE(WriteAt(*stream, uint64_t(1) << 40, Bytes(8, 2), &transferred));
    EXPECT_EQ(transferred, 0u);
    // The end of this range wraps: UINT64_MAX - 3 + 8 is 4, which is below the length of 8 and
    // would look like a write inside the stream.
    EXPECT_FALSE(WriteAt(*stream, UINT64_MAX - 3, Bytes(8, 2), &transferred));
    EXPECT_EQ(stream->GetSize(), 8u);

    DataStreamOp noBuffer;
    noBuffer.mSize = 4;
    EXPECT_FALSE(stream->Write(noBuffer));
    EXPECT_EQ(stream->GetSize(), 8u);
}

TEST(DataStreamMemory, AFailedPageAllocationFailsTheWrite) {
    // Without the locked heap no locked-heap page can be had. Nothing else holds locked-heap blocks here.
    LockedHeap::Destroy();
    {
        // The inner scope drops the stream before the heap is created again, so its life lies
        // wholly in the time without a heap.
        const Ptr<DataStream> stream = CreateMemoryStream(Symbol("m"), 64, eMemoryStreamAlloc_LockedHeap);
        uint32_t transferred = 99;
        EXPECT_FALSE(WriteAt(*stream, 10, Bytes(100, 1), &transferred));
        EXPECT_EQ(transferred, 0u);
        EXPECT_EQ(stream->GetSize(), 0u);
        EXPECT_EQ(ReadAt(*stream, 0, 100).size(), 0u);
    }
    // Later tests need the heap back. The checks above are EXPECTs, which carry on after a
    // mismatch, so a failed check does not skip this line.
    ASSERT_TRUE(LockedHeap::Create());
}

// A destination that records every write and can stop taking bytes.
class RecordingStream : public DataStream {
public:
    RecordingStream() : DataStream(ResourceAddress(Symbol("rec"))) {}
    bool Read(DataStreamOp& op) override {
        op.mTransferred = 0;
        return true;
    }
    bool Write(DataStreamOp& op) override {
        mWrites.push_back({op.mOffset, op.mSize, op.mbFinal});
        // A short write still returns true, so a caller can notice it only by comparing
        // mTransferred with mSize.
        op.mTransferred = mbShort ? op.mSize / 2 : op.mSize;
        return true;
    }
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = 0;
        return true;
    }
    struct Record {
        uint64_t mOffset;
        uint32_t mSize;
        bool mbFinal;
        // Lets a whole vector of records be compared with one EXPECT_EQ.
        bool operator==(const Record&) const = default;
    };
    std::vector<Record> mWrites;
    bool mbShort = false;
};

TEST(DataStreamMemory, CopyWritesStraightFromThePages) {
    const Ptr<DataStream> stream = CreateMemoryStream(Symbol("m"), 64, eMemoryStreamAlloc_EngineHeap);
    WriteAt(*stream, 0, Pattern(100));
    WriteAt(*stream, 300, Pattern(20)); // pages 2 and 3 never written
    // The raw pointer is for looking at the records; dest owns the object and has to outlive its
    // use.
    auto* pRecorder = new RecordingStream;
    const Ptr<DataStream> dest(pRecorder);
    DataStreamCopyRequest request;
    request.mpDest = dest;
    request.mDestOffset = 1000;
    request.mSrcOffset = 10;
    request.mSize = 10000; // more than the length
    request.mbFinal = true;
    // The length is 320, so 310 bytes follow offset 10. Page 0 gives 54 bytes at 1000, page 1
    // gives 64 at 1054, and page 4 starts at source offset 256, which is 1000 + 246. The gap pages
    // cause no write, yet their 128 bytes count as copied.
    EXPECT_TRUE(stream->Copy(request));
    EXPECT_EQ(request.mCopied, 310u); // bounded by the length, gaps counted
    const std::vector<RecordingStream::Record> expected = {
        {1000, 54, false}, {1054, 64, false}, {1000 + 246, 64, true}};
    EXPECT_EQ(pRecorder->mWrites, expected);

    pRecorder->mWrites.clear();
    pRecorder->mbShort = true;
    request.mCopied = 0;
    // The first write offers 54 bytes and 27 are taken. The copy must stop there with those 27
    // counted, since going on would leave a hole in the destination.
    EXPECT_FALSE(stream->Copy(request));
    EXPECT_EQ(request.mCopied, 27u);
    EXPECT_EQ(pRecorder->mWrites.size(), 1u);
}

TEST(DataStreamMemory, MemoryCopyHoldsTheWholeSource) {
    Bytes data = Pattern(700000);
    const Ptr<DataStream> source = CreateBufferStream(Symbol("src"), data.data(), data.size());
    const Ptr<DataStream> copy = CreateMemoryCopy(source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetResourceAddress(), source->GetResourceAddress());
    EXPECT_EQ(AsMemory(copy).GetAllocMode(), eMemoryStreamAlloc_PagePool);
    EXPECT_EQ(ReadAt(*copy, 0, 800000), data);

    // With no bytes to hold, the copy is a null stream that still carries the source's address. A
    // null source gives null.
    const Ptr<DataStream> empty = CreateMemoryCopy(CreateMemoryStream(Symbol("e"), 0, eMemoryStreamAlloc_EngineHeap));
    EXPECT_NE(dynamic_cast<DataStreamNull*>(empty.Get()), nullptr);
    EXPECT_EQ(empty->GetResourceAddress(), ResourceAddress(Symbol("e"), eResourceScheme_Memory));
    EXPECT_EQ(CreateMemoryCopy(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Cached streams

struct CachedFixture {
    Bytes mSourceBytes = Bytes(100, 'S');
    Bytes mCopyBytes = Bytes(100, 'C'); // different on purpose, to see where a read went
    Ptr<DataStream> mpSource = CreateMemoryStream(Symbol("src"), 64, eMemoryStreamAlloc_EngineHeap);
    Ptr<DataStream> mpCopy = CreateMemoryStream(Symbol("copy"), 64, eMemoryStreamAlloc_EngineHeap);
    // Both streams hold 100 bytes on 64-byte pages, so they agree in size and differ only in
    // content.
    CachedFixture() {
        WriteAt(*mpSource, 0, mSourceBytes);
        WriteAt(*mpCopy, 0, mCopyBytes);
    }
};

TEST(DataStreamCached, ReadsFromTheCopyUntilAWriteSucceeds) {
    CachedFixture f;
    const Ptr<DataStream> cached = CreateCachedStream(WeakPtr<DataStream>(f.mpCopy.Get()), f.mpSource);
    ASSERT_NE(dynamic_cast<DataStreamCached*>(cached.Get()), nullptr);
    EXPECT_EQ(cached->GetResourceAddress(), f.mpSource->GetResourceAddress());
    EXPECT_EQ(ReadAt(*cached, 0, 10), Bytes(10, 'C'));

    WriteAt(*cached, 50, Bytes(2, 'W'));
    EXPECT_FALSE(static_cast<DataStreamCached*>(cached.Get())->IsCacheAlive());
    // Bytes 0 to 9 were not touched by the write and still come from the source now: one write
    // gives up the whole copy, not just the range written.
    EXPECT_EQ(ReadAt(*cached, 0, 10), Bytes(10, 'S'));
    EXPECT_EQ(ReadAt(*cached, 50, 2), Bytes(2, 'W'));
    EXPECT_EQ(ReadAt(*f.mpCopy, 50, 2), Bytes(2, 'C')); // the copy was never written
}

TEST(DataStreamCached, RangesBeyondTheCopyAndDeadCopiesGoToTheSource) {
    CachedFixture f;
    WriteAt(*f.mpSource, 100, Bytes(50, 'T')); // the source has grown past its copy
    const Ptr<DataStream> cached = CreateCachedStream(WeakPtr<DataStream>(f.mpCopy.Get()), f.mpSource);
    // The read ends exactly at the copy's length of 100, so the copy can still serve it.
    EXPECT_EQ(ReadAt(*cached, 90, 10), Bytes(10, 'C'));
    Bytes expected(5, 'S');
    expected.insert(expected.end(), 5, 'T');
    // 95 + 10 passes 100, and the whole read moves to the source. Bytes 95 to 99 come back as S
    // and not C, so a read is not split between the two.
    EXPECT_EQ(ReadAt(*cached, 95, 10), expected); // reaches past the copy
    // This was the last strong reference. The cached stream holds the copy weakly, so the copy
    // dies here and reads must fall back.
    f.mpCopy = nullptr;
    EXPECT_EQ(ReadAt(*cached, 0, 4), Bytes(4, 'S'));
    // Once the copy is gone, making a cached stream gives the source itself.
    EXPECT_EQ(CreateCachedStream(WeakPtr<DataStream>(), f.mpSource), f.mpSource);
}

TEST(DataStreamCached, WindowsFollowTheSubStreamRules) {
    CachedFixture f;
    const Ptr<DataStream> cached = CreateCachedStream(WeakPtr<DataStream>(f.mpCopy.Get()), f.mpSource);
    const Ptr<DataStream> window = cached->CreateSubStream(20, 30);
    auto* pWindow = dynamic_cast<DataStreamCached*>(window.Get());
    ASSERT_NE(pWindow, nullptr);
    EXPECT_EQ(window->GetSize(), 30u);
    EXPECT_EQ(ReadAt(*window, 25, 10), Bytes(5, 'C'));
    EXPECT_EQ(ReadAt(*window, 30, 10), Bytes());
    EXPECT_EQ(ReadAt(*window, 31, 10), Bytes()); // past the window's end: nothing

    f.mpCopy = nullptr;
    // Size 0 means up to the window's end. The offsets add to 20 + 5 = 25 and 30 - 5 = 25 bytes
    // remain. With the copy gone the result is a plain window hung directly on the source.
    const Ptr<DataStream> plain = window->CreateSubStream(5, 0);
    auto* pPlain = dynamic_cast<DataStreamSubStream*>(plain.Get());
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(pPlain->GetParent(), f.mpSource);
    EXPECT_EQ(pPlain->GetOffset(), 25u);
    EXPECT_EQ(pPlain->GetWindowSize(), 25u);
}

// ---------------------------------------------------------------------------------------------------------
// Threads

// Memory streams of every mode are made, filled, copied and dropped on several threads at once, while
// another thread trims the shared page pool.
TEST(DataStreamMemory, StreamsLiveAndDieOnManyThreads) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 60;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Trimming one page at a time keeps Release running against the workers' takes and returns
    // from the same pool.
    std::thread trimmer([&] {
        while (!stop.load()) {
            MemoryStreamPagePool::Release(MemoryStreamPagePool::kPageSize);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            // Length and seed differ per thread, so bytes that strayed from another thread's
            // stream would not match.
            const Bytes data = Pattern(70000 + t * 1000, static_cast<uint8_t>(t));
            for (int round = 0; round < kRounds; ++round) {
                // Six threads over three modes put two threads on each mode in a given round
                // number.
                const int32_t mode = (t + round) % 3;
                Ptr<DataStream> stream = CreateMemoryStream(Symbol("mt"), 4096, mode);
                if (!stream || !WriteAt(*stream, 0, data)) {
                    ++failures;
                    // The rest of the round dereferences the stream, so a failed one is counted
                    // and skipped.
                    continue;
                }
                const Ptr<DataStream> window = stream->CreateSubStream(1000, 5000);
                const Ptr<DataStream> copy = CreateMemoryCopy(window);
                // 6000 bytes are asked for and 5000 expected, which also checks that the copy ends
                // where the window does.
                if (!copy || ReadAt(*copy, 0, 6000) != Bytes(data.begin() + 1000, data.begin() + 6000)) ++failures;
                if (ReadAt(*stream, 0, static_cast<uint32_t>(data.size())) != data) ++failures;
            }
        });
    // The workers are joined before stop is set, so the trimmer runs for as long as they do. The
    // final count is taken after all threads have ended and no longer races with anything.
    for (std::thread& worker : workers) worker.join();
    stop = true;
    trimmer.join();
    EXPECT_EQ(failures.load(), 0);
    MemoryStreamPagePool::ReleaseAll();
    EXPECT_EQ(MemoryStreamPagePool::FreePageCount(), 0u);
}

} // namespace datastreammemorytest
