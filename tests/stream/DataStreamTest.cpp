/*
 * Checks the stream interface and its window, append, copy, null, buffer and lending behaviour
 * against byte vectors built in the test. Memory streams with small pages serve as sources and
 * destinations, so short data already crosses page ends. Where a test needs a failure, a short
 * transfer or a record of writes, a scripted stream takes the place of a real one. Most tests walk
 * a table of offsets and sizes that includes the exact end, positions past it and values near
 * UINT64_MAX, where careless sums wrap. Reading past the end counts as success with 0 bytes, so
 * flags and byte counts are checked separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/DataStreamBuffer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/DataStreamNull.h"

namespace datastreamtest {

using Bytes = std::vector<uint8_t>;

// i * 7 repeats in its low byte every 256 bytes; adding i >> 8 moves each following block by one,
// so with seed 0 byte 0 is 0 and byte 256 is 1. Different seeds tell the pieces of joined streams
// apart.
Bytes Pattern(size_t size, uint8_t seed = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    return bytes;
}

// Stores the bytes with a single write at the op's default offset. The small default page size
// spreads even short data over several pages: 200 bytes take four pages of 64.
Ptr<DataStream> MemoryWith(const Bytes& bytes, uint64_t pageSize = 64, const char* name = "mem") {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(name), pageSize, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Write(op));
    return stream;
}

struct ReadResult {
    bool mOk;
    Bytes mBytes; // the bytes transferred
};

// The buffer is cut to the transferred count, so comparing mBytes checks length and content
// together. The 0xEE fill exposes bytes that were counted without being stored.
ReadResult ReadAt(DataStream& stream, uint64_t offset, uint32_t size) {
    Bytes buffer(size, 0xEE);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = size;
    op.mOffset = offset;
    const bool ok = stream.Read(op);
    buffer.resize(op.mTransferred);
    return {ok, buffer};
}

Bytes Slice(const Bytes& bytes, size_t offset, size_t size) {
    return Bytes(bytes.begin() + offset, bytes.begin() + offset + size);
}

// A stream whose behaviour a test chooses: how many bytes each write takes, whether reads fail or come up
// short, and a record of every write.
class ScriptedStream : public DataStream {
public:
    struct WriteRecord {
        uint64_t mOffset;
        uint32_t mSize;
        bool mbFinal;
    };

    explicit ScriptedStream(uint64_t size) : DataStream(ResourceAddress(Symbol("scripted"))), mSize(size) {}

    bool Read(DataStreamOp& op) override {
        // The count is cleared before the failure check, so a failed read reports no bytes.
        op.mTransferred = 0;
        if (mbFailReads) return false;
        // Reading at or past the end succeeds with nothing. The test also keeps mSize - mOffset
        // below from wrapping.
        if (op.mOffset >= mSize) return true;
        uint64_t n = std::min<uint64_t>(op.mSize, mSize - op.mOffset);
        // Holds back one byte while still returning true. With 15 bytes due, 14 arrive, and only
        // the count gives it away; a read of a single byte stays whole.
        if (mbShortReads && n > 1) n -= 1;
        std::memset(op.mpBuffer, 0x5A, n);
        op.mTransferred = static_cast<uint32_t>(n);
        return true;
    }
    bool Write(DataStreamOp& op) override {
        // The record is made before the outcome is decided, so refused writes are counted as well.
        // A failing write may still report bytes in mTransferred, which means a caller has to go
        // by the return value.
        mWrites.push_back({op.mOffset, op.mSize, op.mbFinal});
        op.mTransferred = std::min(op.mSize, mAcceptPerWrite);
        return !mbFailWrites;
    }
    bool GetInfo(DataStreamInfo& info) override {
        // The size is the one set at construction; writes do not change it.
        info.mSize = mSize;
        info.mDeviceClass = eDataStreamDevice_File;
        return true;
    }

    uint64_t mSize;
    bool mbFailReads = false;
    bool mbShortReads = false;
    bool mbFailWrites = false;
    uint32_t mAcceptPerWrite = UINT32_MAX;
    std::vector<WriteRecord> mWrites;
};

// ---------------------------------------------------------------------------------------------------------
// Window arithmetic

TEST(StreamWindow, ClampAndCompose) {
    // Size 0 means everything up to the end of the data: 100 - 30 gives 70. A size of 80 from
    // offset 30 is cut to the same 70. An offset of 150 must give 0, where a plain 100 - 150 would
    // wrap to a huge size.
    const struct {
        uint64_t mData, mOffset, mSize, mExpected;
    } clamps[] = {{100, 150, 0, 0}, {100, 30, 0, 70}, {100, 30, 50, 50}, {100, 30, 80, 70}, {100, 100, 0, 0}};
    for (const auto& c : clamps)
        EXPECT_EQ(ClampStreamWindowSize(c.mData, c.mOffset, c.mSize), c.mExpected) << c.mOffset << "+" << c.mSize;

    // A window opened inside another ends where the outer one ends.
    const struct {
        uint64_t mO1, mS1, mO2, mS2;
        bool mOpens;
        uint64_t mOffset, mSize;
    } composes[] = {
        {10, 100, 50, 0, true, 60, 50},   {10, 0, 50, 30, true, 60, 30},  {10, 100, 50, 200, true, 60, 50},
        {10, 0, 5, 0, true, 15, 0},       {10, 100, 50, 20, true, 60, 20}, {10, 100, 100, 0, false, 0, 0},
        {10, 100, 150, 5, false, 0, 0},   {UINT64_MAX, 0, 1, 0, false, 0, 0},
    };
    for (const auto& c : composes) {
        uint64_t offset = 0, size = 0;
        EXPECT_EQ(ComposeStreamWindow(offset, size, c.mO1, c.mS1, c.mO2, c.mS2), c.mOpens) << c.mO2;
        // For a refused window only the return value is checked; offset and size have no meaning
        // then.
        if (!c.mOpens) continue;
        EXPECT_EQ(offset, c.mOffset);
        EXPECT_EQ(size, c.mSize);
    }

    DataStreamInfo info, first;
    first.mDeviceClass = eDataStreamDevice_Wrapper;
    first.mInnerDeviceClass = 7;
    // A first piece that is itself a wrapper passes on its inner class, here 7. A plain piece, as
    // in the second call, gives its own class, here 2. Either way the composite reports what lies
    // beneath the wrappers.
    MergeCompositeStreamKind(info, first);
    EXPECT_EQ(info.mDeviceClass, eDataStreamDevice_Wrapper);
    EXPECT_EQ(info.mInnerDeviceClass, 7);
    first.mDeviceClass = 2;
    MergeCompositeStreamKind(info, first);
    EXPECT_EQ(info.mInnerDeviceClass, 2);
}

// ---------------------------------------------------------------------------------------------------------
// Sub-streams

struct WindowReadCase {
    uint64_t mWindowOffset;
    uint64_t mWindowSize;
    uint64_t mReadOffset;
    uint32_t mReadSize;
    size_t mExpectedSize;
    // Left at 0 in rows that expect no bytes, which keeps the empty slice inside the data even for
    // windows far past the parent.
    size_t mExpectedParentOffset;
};

TEST(DataStreamSubStream, ReadsStayInsideTheWindow) {
    const Bytes data = Pattern(200);
    const WindowReadCase cases[] = {
        {50, 100, 0, 10, 10, 50},
        {50, 100, 90, 50, 10, 140},   // cut at the window's end
        {50, 100, 99, 1, 1, 149},
        {50, 100, 100, 10, 0, 0},     // at the end
        {50, 100, 150, 10, 0, 0},     // past the end: no wrap into a huge size
        {50, 100, UINT64_MAX - 5, 10, 0, 0},
        {150, 0, 0, 100, 50, 150},    // size 0: to the parent's end
        {150, 0, 60, 10, 0, 0},
        {300, 0, 0, 10, 0, 0},        // window past the parent
        {UINT64_MAX - 10, 0, 20, 10, 0, 0}, // offset that would overflow
        {0, 0, 0, 200, 200, 0},
    };
    const Ptr<DataStream> parent = MemoryWith(data);
    for (const WindowReadCase& c : cases) {
        // The window lives on the stack and must not be put in a Ptr, since dropping the last
        // reference deletes a stream. The sums to watch are those that wrap: 50 + (UINT64_MAX - 5)
        // is 44, and (UINT64_MAX - 10) + 20 is 9, both real positions in the parent.
        DataStreamSubStream window(ResourceAddress(Symbol("w")), parent, c.mWindowOffset, c.mWindowSize);
        const ReadResult r = ReadAt(window, c.mReadOffset, c.mReadSize);
        EXPECT_TRUE(r.mOk);
        EXPECT_EQ(r.mBytes, Slice(data, c.mExpectedParentOffset, c.mExpectedSize))
            << c.mWindowOffset << "+" << c.mWindowSize << " read " << c.mReadOffset << "," << c.mReadSize;
    }
}

TEST(DataStreamSubStream, WritesStayInsideTheWindow) {
    const Bytes data = Pattern(200);
    const Bytes payload(10, 0xAB);
    // At offset 95 only 5 of the 10 bytes fit before the window's end at 100. Further out nothing
    // is written, although the parent has room up to 200. UINT64_MAX - 3 plus the window's 50
    // would wrap to 46, just ahead of the window.
    const struct {
        uint64_t mOffset;
        uint32_t mExpectedTransferred;
    } cases[] = {{0, 10}, {95, 5}, {100, 0}, {150, 0}, {UINT64_MAX - 3, 0}};
    for (const auto& c : cases) {
        // A new parent per row, so that one row's write cannot show in the next.
        const Ptr<DataStream> parent = MemoryWith(data);
        DataStreamSubStream window(ResourceAddress(Symbol("w")), parent, 50, 100);
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(payload.data());
        op.mSize = 10;
        op.mOffset = c.mOffset;
        EXPECT_TRUE(window.Write(op));
        EXPECT_EQ(op.mTransferred, c.mExpectedTransferred) << c.mOffset;
        Bytes expected = data;
        if (c.mExpectedTransferred) std::fill_n(expected.begin() + 50 + c.mOffset, c.mExpectedTransferred, 0xAB);
        EXPECT_EQ(parent->GetSize(), 200u) << c.mOffset;
        // The whole parent is compared, not just the window, so a stray byte on either side is
        // noticed.
        EXPECT_EQ(ReadAt(*parent, 0, 300).mBytes, expected) << c.mOffset;
    }
}

TEST(DataStreamSubStream, GetInfoClampsToTheWindow) {
    const Ptr<DataStream> parent = MemoryWith(Pattern(200));
    const struct {
        uint64_t mOffset, mSize, mExpected;
    } cases[] = {{50, 100, 100}, {50, 0, 150}, {150, 100, 50}, {200, 0, 0}, {300, 10, 0}};
    for (const auto& c : cases) {
        // A window of 100 at offset 150 has 50 bytes behind it, and one starting at or past the
        // parent's 200 reports 0. The device class is that of the parent, not a class for windows.
        DataStreamSubStream window(ResourceAddress(Symbol("w")), parent, c.mOffset, c.mSize);
        DataStreamInfo info;
        window.GetInfo(info);
        EXPECT_EQ(info.mSize, c.mExpected) << c.mOffset << "+" << c.mSize;
        EXPECT_EQ(info.mDeviceClass, eDataStreamDevice_Memory);
    }
}

TEST(DataStreamSubStream, OwnAddressWithNoWindowIsTheStreamItself) {
    const Ptr<DataStream> stream = MemoryWith(Pattern(10));
    EXPECT_EQ(stream->CreateSubStream(0, 0), stream);
    EXPECT_NE(stream->CreateSubStream(1, 0), stream);
    DataStreamSubStreamRequest other;
    // Another address needs another object even when the range is the whole stream, since the
    // address belongs to the stream.
    other.mAddress = ResourceAddress(Symbol("other"));
    EXPECT_NE(stream->CreateSubStream(other), stream);
}

TEST(DataStreamSubStream, WindowsOfWindowsHangOffTheFirstParent) {
    const Bytes data = Pattern(300);
    const Ptr<DataStream> parent = MemoryWith(data);
    const Ptr<DataStream> first = parent->CreateSubStream(50, 100);
    // The offsets add up and the outer end limits the size: 50 + 10 is 60, and 100 - 10 leaves 90
    // whether 0 or 500 is asked for. The last row asks for no window at all and must still show
    // the outer offset and size.
    const struct {
        uint64_t mOffset, mSize, mExpectedOffset, mExpectedSize;
    } cases[] = {
        {10, 20, 60, 20},
        {10, 0, 60, 90},  // ends where the outer window ends
        {10, 500, 60, 90},
        {0, 0, 50, 100},
    };
    for (const auto& c : cases) {
        const Ptr<DataStream> second = first->CreateSubStream(c.mOffset, c.mSize);
        auto* pWindow = dynamic_cast<DataStreamSubStream*>(second.Get());
        ASSERT_NE(pWindow, nullptr);
        EXPECT_EQ(pWindow->GetParent(), parent);
        EXPECT_EQ(pWindow->GetOffset(), c.mExpectedOffset);
        EXPECT_EQ(pWindow->GetWindowSize(), c.mExpectedSize);
    }
    // Three levels down, still one hop to the bytes.
    const Ptr<DataStream> third = first->CreateSubStream(10, 50)->CreateSubStream(5, 10);
    EXPECT_EQ(static_cast<DataStreamSubStream*>(third.Get())->GetParent(), parent);
    EXPECT_EQ(ReadAt(*third, 0, 100).mBytes, Slice(data, 65, 10));
    // Unlike a read past the end, which succeeds with nothing, opening a window there gives null,
    // so callers have to check for it.
    EXPECT_EQ(first->CreateSubStream(UINT64_MAX, 0), nullptr);
    // Nothing of the outer window lies at or past its end, so nothing opens there.
    EXPECT_EQ(first->CreateSubStream(100, 0), nullptr);
    // The last valid stretch: offset 90 leaves 10 bytes, which lie at 140 in the parent.
    EXPECT_EQ(ReadAt(*first->CreateSubStream(90, 0), 0, 100).mBytes, Slice(data, 140, 10));
}

TEST(DataStreamSubStream, KeepsItsParentAlive) {
    const Bytes data = Pattern(64);
    Ptr<DataStream> parent = MemoryWith(data);
    WeakPtr<DataStream> watch(parent.Get());
    const Ptr<DataStream> window = parent->CreateSubStream(8, 8);
    // The window's own reference is now what keeps the parent alive, and watch shows it without
    // adding to the count.
    parent = nullptr;
    EXPECT_NE(watch.Get(), nullptr);
    EXPECT_EQ(ReadAt(*window, 0, 8).mBytes, Slice(data, 8, 8));
}

TEST(DataStream, TheLastReferenceDeletesTheStream) {
    Ptr<DataStream> stream = MemoryWith(Pattern(8));
    WeakPtr<DataStream> watch(stream.Get());
    Ptr<DataStream> second = stream;
    // Two strong references are counted; the weak one is not, so it cannot delay the deletion
    // checked below.
    EXPECT_EQ(stream->GetRefCount(), 2);
    stream = nullptr;
    EXPECT_NE(watch.Get(), nullptr);
    second = nullptr;
    EXPECT_EQ(watch.Get(), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Append streams

struct AppendFixture {
    // The byte vectors are declared before the streams because members are initialised in order
    // and the streams are filled from them. The lengths 10, 20 and 5 put the joints at 10 and 30,
    // with the end at 35.
    Bytes mA = Pattern(10, 1), mB = Pattern(20, 2), mC = Pattern(5, 3);
    Ptr<DataStream> mpA = MemoryWith(mA, 64, "a"), mpB = MemoryWith(mB, 64, "b"), mpC = MemoryWith(mC, 64, "c");
    Bytes Joined(std::initializer_list<const Bytes*> parts) const {
        Bytes all;
        for (const Bytes* p : parts) all.insert(all.end(), p->begin(), p->end());
        return all;
    }
};

TEST(DataStreamAppendStream, AppendingAnAppendStreamFlattensItsPieces) {
    AppendFixture f;
    const Ptr<DataStream> ab = f.mpA->Append(f.mpB);
    // The pieces of ab are taken over one by one, so cab holds three streams and no append stream
    // inside another. ab keeps its own two pieces, and cab takes the address of the stream it was
    // called on.
    const Ptr<DataStream> cab = f.mpC->Append(ab);
    auto* pAb = dynamic_cast<DataStreamAppendStream*>(ab.Get());
    auto* pCab = dynamic_cast<DataStreamAppendStream*>(cab.Get());
    ASSERT_TRUE(pAb && pCab);
    ASSERT_EQ(pCab->GetPieceCount(), 3u);
    EXPECT_EQ(pCab->GetPiece(0), f.mpC);
    EXPECT_EQ(pCab->GetPiece(1), f.mpA);
    EXPECT_EQ(pCab->GetPiece(2), f.mpB);
    EXPECT_EQ(pAb->GetPieceCount(), 2u); // unchanged
    EXPECT_EQ(cab->GetResourceAddress(), f.mpC->GetResourceAddress());
    // Appending to an append stream makes a new one too.
    const Ptr<DataStream> abc = ab->Append(f.mpC);
    EXPECT_NE(abc, ab);
    EXPECT_EQ(static_cast<DataStreamAppendStream*>(abc.Get())->GetPieceCount(), 3u);
    EXPECT_EQ(pAb->GetPieceCount(), 2u);
    // Appending nothing gives null rather than the stream itself.
    EXPECT_EQ(f.mpA->Append(nullptr), nullptr);
}

TEST(DataStreamAppendStream, ReadsRunAcrossPieces) {
    AppendFixture f;
    const Ptr<DataStream> abc = f.mpA->Append(f.mpB)->Append(f.mpC);
    const Bytes all = f.Joined({&f.mA, &f.mB, &f.mC});
    // The offsets sit around the joints at 10 and 30. Reading 25 bytes from 8 touches all three
    // pieces, 2 from 29 straddle the second joint, and 20 from 25 are cut to the 10 left before
    // the end.
    const struct {
        uint64_t mOffset;
        uint32_t mSize;
        size_t mExpectedSize;
    } cases[] = {
        {0, 35, 35}, {5, 10, 10}, {8, 25, 25}, {10, 20, 20}, {29, 2, 2}, {25, 20, 10}, {35, 5, 0}, {40, 5, 0}, {3, 0, 0},
    };
    for (const auto& c : cases) {
        const ReadResult r = ReadAt(*abc, c.mOffset, c.mSize);
        EXPECT_TRUE(r.mOk) << c.mOffset;
        EXPECT_EQ(r.mBytes, Slice(all, c.mOffset, c.mExpectedSize)) << c.mOffset << "," << c.mSize;
    }
    DataStreamInfo info;
    abc->GetInfo(info);
    EXPECT_EQ(info.mSize, 35u);
    EXPECT_EQ(info.mDeviceClass, eDataStreamDevice_Wrapper);
    // The outer class says wrapper; the inner one comes from the first piece, a memory stream.
    EXPECT_EQ(info.mInnerDeviceClass, eDataStreamDevice_Memory);
}

TEST(DataStreamAppendStream, EmptyPiecesAreSteppedOver) {
    AppendFixture f;
    const Ptr<DataStream> joined = f.mpA->Append(CreateNullStream(Symbol("n")))->Append(f.mpB);
    // Bytes 5 to 9 come from the first piece and 10 to 14 from the last. The null piece in between
    // has size 0, and its empty read must not be taken for the end of the stream.
    EXPECT_EQ(ReadAt(*joined, 5, 10).mBytes, Slice(f.Joined({&f.mA, &f.mB}), 5, 10));
}

TEST(DataStreamAppendStream, APieceThatFailsOrComesUpShortFailsTheRead) {
    AppendFixture f;
    for (bool failing : {true, false}) {
        // Its size of 20 promises bytes it will not deliver, so a short answer inside that size is
        // an error and not the end of the data.
        auto* pBad = new ScriptedStream(20);
        (failing ? pBad->mbFailReads : pBad->mbShortReads) = true;
        const Ptr<DataStream> joined = f.mpA->Append(Ptr<DataStream>(pBad));
        // The first piece gives 5 bytes and the bad one is asked for the other 15. It either fails
        // or returns 14, and both must fail the read as a whole.
        EXPECT_FALSE(ReadAt(*joined, 5, 20).mOk);
        EXPECT_TRUE(ReadAt(*joined, 0, 10).mOk); // the good piece alone
    }
}

TEST(DataStreamAppendStream, WritingIsRefusedAndChangesNothing) {
    AppendFixture f;
    const Ptr<DataStream> ab = f.mpA->Append(f.mpB);
    Bytes payload(4, 0);
    DataStreamOp op;
    op.mpBuffer = payload.data();
    op.mSize = 4;
    EXPECT_FALSE(ab->Write(op));
    // The count must be 0 as well, so that a caller who looks at it does not take part of the data
    // as stored.
    EXPECT_EQ(op.mTransferred, 0u);
    EXPECT_EQ(ReadAt(*f.mpA, 0, 10).mBytes, f.mA);
}

TEST(DataStreamAppendStream, CopyWalksThePieces) {
    AppendFixture f;
    const Ptr<DataStream> abc = f.mpA->Append(f.mpB)->Append(f.mpC);
    const Bytes all = f.Joined({&f.mA, &f.mB, &f.mC});
    const Ptr<DataStream> dest = CreateMemoryStream(Symbol("d"), 16, eMemoryStreamAlloc_EngineHeap);
    EXPECT_EQ(abc->Copy(dest, 0, 0, 0), 35u);
    EXPECT_EQ(ReadAt(*dest, 0, 100).mBytes, all);
    const Ptr<DataStream> part = CreateMemoryStream(Symbol("p"), 16, eMemoryStreamAlloc_EngineHeap);
    // The arguments after the destination are its offset, the source offset and the size. The
    // range 8 to 27 takes 2 bytes from the first piece and 18 from the second, and has to land
    // without a break at offset 3.
    EXPECT_EQ(abc->Copy(part, 3, 8, 20), 20u);
    EXPECT_EQ(ReadAt(*part, 3, 100).mBytes, Slice(all, 8, 20));
}

// ---------------------------------------------------------------------------------------------------------
// Copy

TEST(DataStreamCopy, SizeZeroCopiesTheWholeStream) {
    const Bytes data = Pattern(1000);
    const Ptr<DataStream> source = MemoryWith(data, 128);
    const Ptr<DataStream> dest = CreateMemoryStream(Symbol("d"), 64, eMemoryStreamAlloc_LockedHeap);
    // Pages of 128 and 64 bytes do not end together with the 1000 bytes, so the last step on both
    // sides is a partial page.
    EXPECT_EQ(source->Copy(dest, 0, 0, 0), 1000u);
    EXPECT_EQ(ReadAt(*dest, 0, 2000).mBytes, data);
}

TEST(DataStreamCopy, LargeCopiesTakeSeveralBufferLoads) {
    // Larger than the biggest copy buffer, through the default copy of a buffer stream.
    Bytes data = Pattern(3 * 0x80000 + 123);
    const Ptr<DataStream> source = CreateBufferStream(Symbol("b"), data.data(), data.size());
    for (bool onWorker : {false, true}) {
        // A thread without an engine context copies through a small heap buffer.
        const Ptr<DataStream> dest = CreateMemoryStream(Symbol("d"), 0x10000, eMemoryStreamAlloc_EngineHeap);
        // Set by the worker through the reference capture. Joining at once makes it ready to read
        // below and keeps the captured locals alive for the thread.
        uint64_t copied = 0;
        if (onWorker)
            std::thread([&] { copied = source->Copy(dest, 7, 0, 0); }).join();
        else
            copied = source->Copy(dest, 7, 0, 0);
        EXPECT_EQ(copied, data.size());
        EXPECT_EQ(ReadAt(*dest, 7, static_cast<uint32_t>(data.size())).mBytes, data);
    }
}

TEST(DataStreamCopy, ADestinationThatTakesLessStopsTheCopy) {
    const Bytes data = Pattern(30);
    Bytes small(10, 0);
    const Ptr<DataStream> source = CreateBufferStream(Symbol("src"), const_cast<uint8_t*>(data.data()), data.size());
    const Ptr<DataStream> dest = CreateBufferStream(Symbol("dst"), small.data(), small.size());
    // The return value here is the number of bytes that arrived. The request form below tells
    // more: it also reports that 20 of the 30 bytes were not copied.
    EXPECT_EQ(source->Copy(dest, 0, 0, 0), 10u);
    EXPECT_EQ(small, Slice(data, 0, 10));

    DataStreamCopyRequest request;
    request.mpDest = dest;
    request.mSize = 30;
    EXPECT_FALSE(source->Copy(request)); // a short write is not a copy
    EXPECT_EQ(request.mCopied, 10u);
}

TEST(DataStreamCopy, FailuresStopWithTheBytesDone) {
    Bytes data = Pattern(20000);
    const Ptr<DataStream> source = CreateBufferStream(Symbol("src"), data.data(), data.size());
    auto* pDest = new ScriptedStream(0);
    pDest->mbFailWrites = true;
    const Ptr<DataStream> dest(pDest);
    DataStreamCopyRequest request;
    request.mpDest = dest;
    request.mSize = data.size();
    // One recorded write means that the copy gave up at the first failure and did not try again or
    // go on with the next load.
    EXPECT_FALSE(source->Copy(request));
    EXPECT_EQ(pDest->mWrites.size(), 1u);

    auto* pFailingSource = new ScriptedStream(100);
    pFailingSource->mbFailReads = true;
    const Ptr<DataStream> failing(pFailingSource);
    // The request is used again with a good destination, so the failure can only come from the
    // source's reads.
    request.mpDest = CreateMemoryStream(Symbol("d"), 0, eMemoryStreamAlloc_EngineHeap);
    request.mSize = 100;
    EXPECT_FALSE(failing->Copy(request));
    EXPECT_EQ(request.mCopied, 0u);

    // A missing destination has to be refused and not dereferenced.
    request.mpDest = nullptr;
    EXPECT_FALSE(source->Copy(request));
}

TEST(DataStreamCopy, OnlyTheWriteThatCompletesTheCopyIsFinal) {
    Bytes data = Pattern(20000);
    const Ptr<DataStream> source = CreateBufferStream(Symbol("src"), data.data(), data.size());
    for (bool final : {true, false}) {
        // dest owns the stream for the whole turn of the loop, so pDest stays valid for the checks
        // after the thread has ended.
        auto* pDest = new ScriptedStream(0);
        const Ptr<DataStream> dest(pDest);
        std::thread([&] {
            DataStreamCopyRequest request;
            request.mpDest = dest;
            request.mSize = data.size();
            request.mDestOffset = 100;
            request.mbFinal = final;
            EXPECT_TRUE(source->Copy(request));
            EXPECT_EQ(request.mCopied, data.size());
        }).join();
        // 20000 bytes in loads of 8192 make 8192, 8192 and 3616. The ASSERT also guards the
        // indexing that follows.
        ASSERT_EQ(pDest->mWrites.size(), 3u); // 8192-byte loads on a thread without scratch memory
        EXPECT_EQ(pDest->mWrites[0].mOffset, 100u);
        EXPECT_EQ(pDest->mWrites[2].mOffset, 100u + 2 * 8192);
        EXPECT_FALSE(pDest->mWrites[0].mbFinal);
        EXPECT_FALSE(pDest->mWrites[1].mbFinal);
        // The last write carries the flag of the request and the earlier two stay false even when
        // it is set, so a destination does not finish while bytes are still to come.
        EXPECT_EQ(pDest->mWrites[2].mbFinal, final);
    }
}

TEST(DataStreamCopy, AsyncCopyCompletesThroughTheCallback) {
    const Bytes data = Pattern(5000);
    const Ptr<DataStream> source = MemoryWith(data, 1024);
    struct Outcome {
        int mCalls = 0;
        bool mOk = false;
        uint64_t mTransferred = 0;
    };
    // The lambda captures nothing and finds its Outcome through mpUserData, so that object must
    // still exist when the callback runs.
    auto record = [](const DataStreamAsyncResult& result) {
        auto* pOutcome = static_cast<Outcome*>(result.mpUserData);
        ++pOutcome->mCalls;
        pOutcome->mOk = result.mbSuccess;
        pOutcome->mTransferred = result.mTransferred;
    };

    const Ptr<DataStream> dest = CreateMemoryStream(Symbol("d"), 0, eMemoryStreamAlloc_LockedHeap);
    Outcome outcome;
    DataStreamCopyRequest request;
    request.mpDest = dest;
    request.mSrcOffset = 1000;
    request.mDestOffset = 10;
    request.mSize = 3000;
    source->CopyAsync(DataStreamCallback{record, &outcome}, request);
    // Nothing waits before this check: with memory streams the callback has already run when
    // CopyAsync returns. Counting the calls also catches a second completion.
    EXPECT_EQ(outcome.mCalls, 1);
    EXPECT_TRUE(outcome.mOk);
    EXPECT_EQ(outcome.mTransferred, 3000u);
    EXPECT_EQ(ReadAt(*dest, 10, 5000).mBytes, Slice(data, 1000, 3000));

    // Through a window: the range is cut at the window's end.
    const Ptr<DataStream> window = source->CreateSubStream(4000, 0);
    // The outcome is cleared before it is used again, so an old success cannot pass for a new one.
    outcome = Outcome();
    request.mSrcOffset = 500;
    request.mDestOffset = 0;
    // The window has 1000 bytes, from 4000 to 4999. Starting at 500 leaves 500 of the 3000 still
    // set in the request, and the shorter copy counts as a success.
    window->CopyAsync(DataStreamCallback{record, &outcome}, request);
    EXPECT_TRUE(outcome.mOk);
    EXPECT_EQ(outcome.mTransferred, 500u);

    // A range that cannot travel in one buffer is refused at once.
    outcome = Outcome();
    // One more than a 32-bit op size can hold; cut to 32 bits it would become 0. The refusal also
    // goes through the callback, exactly once, so a caller waiting for completion is not left
    // hanging.
    request.mSize = uint64_t(UINT32_MAX) + 1;
    source->CopyAsync(DataStreamCallback{record, &outcome}, request);
    EXPECT_EQ(outcome.mCalls, 1);
    EXPECT_FALSE(outcome.mOk);

    auto* pFailing = new ScriptedStream(100);
    pFailing->mbFailReads = true;
    const Ptr<DataStream> failing(pFailing);
    outcome = Outcome();
    request.mSize = 50;
    request.mSrcOffset = 0;
    // A failed read ends in the callback with a failure, not in silence.
    failing->CopyAsync(DataStreamCallback{record, &outcome}, request);
    EXPECT_EQ(outcome.mCalls, 1);
    EXPECT_FALSE(outcome.mOk);
}

TEST(DataStream, DefaultAsyncOperationsRunAtOnce) {
    const Ptr<DataStream> stream = MemoryWith(Pattern(100));
    Bytes buffer(40);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = 40;
    // 100 - 80 leaves 20 of the 40 bytes asked for. The local transferred can be checked right
    // after the call, because the operation has completed inside it.
    op.mOffset = 80;
    uint64_t transferred = 0;
    stream->ReadAsync(DataStreamCallback{[](const DataStreamAsyncResult& r) { *static_cast<uint64_t*>(r.mpUserData) = r.mTransferred; },
                                         &transferred},
                      op);
    EXPECT_EQ(transferred, 20u);
    // This stream does not support being shortened and says so by returning false.
    EXPECT_FALSE(stream->Truncate(10));
}

// ---------------------------------------------------------------------------------------------------------
// Null and buffer streams

TEST(DataStreamNull, MovesNothingAndSucceeds) {
    const Ptr<DataStream> null = CreateNullStream(Symbol("n"));
    EXPECT_EQ(null->GetResourceAddress(), ResourceAddress(Symbol("n"), eResourceScheme_Memory));
    Bytes buffer(8, 1);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = 8;
    // Taking no bytes is a success here, so a caller that must know whether its data was stored
    // has to look at mTransferred.
    EXPECT_TRUE(null->Read(op));
    EXPECT_EQ(op.mTransferred, 0u);
    EXPECT_TRUE(null->Write(op));
    EXPECT_EQ(op.mTransferred, 0u);
    DataStreamInfo info;
    null->GetInfo(info);
    EXPECT_EQ(info.mSize, 0u);
    EXPECT_EQ(info.mDeviceClass, eDataStreamDevice_Memory);
}

TEST(DataStreamBuffer, TransfersStopAtTheBufferEnd) {
    Bytes storage(110, 0xCC); // 100 bytes of stream, 10 guard bytes
    const Bytes data = Pattern(100);
    std::copy(data.begin(), data.end(), storage.begin());
    // The stream is told of 100 bytes only, which leaves the last 10 as a guard that shows any
    // write past its end.
    const Ptr<DataStream> stream = CreateBufferStream(Symbol("b"), storage.data(), 100);
    const struct {
        uint64_t mOffset;
        uint32_t mSize;
        size_t mExpected;
    } cases[] = {{0, 100, 100}, {90, 50, 10}, {100, 5, 0}, {120, 10, 0}, {UINT64_MAX, 10, 0}};
    for (const auto& c : cases) {
        const ReadResult r = ReadAt(*stream, c.mOffset, c.mSize);
        EXPECT_TRUE(r.mOk);
        // Only sizes are compared, since the writes of earlier rows have already replaced part of
        // the data. In the last row UINT64_MAX + 10 would wrap to 9, an offset inside the buffer.
        EXPECT_EQ(r.mBytes.size(), c.mExpected) << c.mOffset;
        Bytes payload(c.mSize, 0x11);
        DataStreamOp op;
        op.mpBuffer = payload.data();
        op.mSize = c.mSize;
        op.mOffset = c.mOffset;
        EXPECT_TRUE(stream->Write(op));
        EXPECT_EQ(op.mTransferred, c.mExpected) << c.mOffset;
    }
    EXPECT_EQ(Slice(storage, 100, 10), Bytes(10, 0xCC)); // never grown, never overrun
}

TEST(DataStreamBuffer, NoBytesGiveANullStream) {
    uint8_t byte = 0;
    const ResourceAddress address(Symbol("b"), eResourceScheme_Memory);
    // Either a null pointer or a size of 0 is enough to get a null stream, whatever the other
    // argument says. The address must survive the swap.
    for (const Ptr<DataStream>& stream :
         {CreateBufferStream(address, nullptr, 10), CreateBufferStream(address, &byte, 0)}) {
        EXPECT_NE(dynamic_cast<DataStreamNull*>(stream.Get()), nullptr);
        EXPECT_EQ(stream->GetResourceAddress(), address);
        DataStreamOp op;
        op.mpBuffer = &byte;
        op.mSize = 1;
        EXPECT_TRUE(stream->Write(op));
        EXPECT_EQ(op.mTransferred, 0u);
    }
}

TEST(DataStreamBuffer, SubStreamsAreBuffersOverTheRest) {
    Bytes data = Pattern(100);
    const Ptr<DataStream> stream = CreateBufferStream(Symbol("b"), data.data(), data.size());
    const struct {
        uint64_t mOffset, mSize, mExpectedSize;
    } cases[] = {{10, 0, 90}, {10, 20, 20}, {10, 500, 90}, {99, 0, 1}, {100, 0, 0}, {150, 5, 0}};
    for (const auto& c : cases) {
        const Ptr<DataStream> sub = stream->CreateSubStream(c.mOffset, c.mSize);
        // Offsets at or past the end give an empty stream here, not null as with a window opened
        // inside another window.
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->GetSize(), c.mExpectedSize) << c.mOffset;
        // The start is limited to 100 so that the empty slice for offset 150 stays inside data.
        EXPECT_EQ(ReadAt(*sub, 0, 200).mBytes, Slice(data, std::min<uint64_t>(c.mOffset, 100), c.mExpectedSize));
    }
}


// ---------------------------------------------------------------------------------------------------------
// Lending bytes in place

// The bytes a stream lends at offset, copied out; null and size 0 go together.
Bytes Lent(DataStream& stream, uint64_t offset, uint64_t wanted) {
    // The size goes in as the number of bytes wanted and comes back as the number lent, which may
    // be smaller. A caller that needs more has to ask again from the next offset.
    uint64_t size = wanted;
    const void* bytes = stream.LendBytes(offset, size);
    EXPECT_EQ(bytes == nullptr, size == 0) << offset << "," << wanted;
    EXPECT_LE(size, wanted);
    if (!bytes) return {};
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    return Bytes(from, from + size);
}

TEST(DataStream, StreamsInMemoryLendUpToAPageOrPieceEndAndOthersLendNothing) {
    // 64-byte pages: bytes 0..199 written, pages 4 and 5 (256..383) never written, 400..409 written.
    Bytes paged = Pattern(200);
    const Ptr<DataStream> memory = MemoryWith(paged, 64);
    DataStreamOp op;
    Bytes tail = Pattern(10, 9);
    op.mpBuffer = tail.data();
    op.mSize = 10;
    op.mOffset = 400;
    ASSERT_TRUE(memory->Write(op));
    // The gap from 200 to 399 reads as zeros, which gives the expected contents the stream's full
    // length of 410.
    paged.resize(400, 0);
    paged.insert(paged.end(), tail.begin(), tail.end());
    Bytes data = Pattern(100, 4);
    const Ptr<DataStream> buffer = CreateBufferStream(Symbol("b"), data.data(), data.size());
    const Ptr<DataStream> window = memory->CreateSubStream(50, 100);
    AppendFixture f;
    const Ptr<DataStream> joined = f.mpA->Append(CreateNullStream(Symbol("n")))->Append(f.mpB);
    const Bytes ab = f.Joined({&f.mA, &f.mB});
    // It does not override LendBytes and so shows the default: no bytes are lent and a caller has
    // to read instead.
    ScriptedStream copying(100);
    const Ptr<DataStream> null = CreateNullStream(Symbol("n"));

    // Lending stops at the nearest end of any kind. From 10 there are 54 bytes to the page end,
    // and from 190 there are 2, as page 2 ends at 192. Window offset 0 is byte 50 of the parent,
    // 14 short of its page end; offset 78 is byte 128, where the window's end at 150 allows 22. In
    // the joined stream offset 10 passes over the null piece and gets the 20 bytes of the next
    // one.
    const struct {
        DataStream* mpStream;
        const Bytes* mpContents; // what the stream reads as
        uint64_t mOffset, mWanted, mLent;
        uint64_t mFrom; // where in mpContents the lent bytes start
    } cases[] = {
        {memory.Get(), &paged, 0, 10, 10, 0},     {memory.Get(), &paged, 10, 100, 54, 10}, // to the page end
        {memory.Get(), &paged, 64, 64, 64, 64},   {memory.Get(), &paged, 190, 50, 2, 190}, // to the length
        {memory.Get(), &paged, 260, 8, 0, 0},     {memory.Get(), &paged, 383, 8, 0, 0},    // gap pages
        {memory.Get(), &paged, 405, 50, 5, 405},  {memory.Get(), &paged, 410, 5, 0, 0},    // the end
        {memory.Get(), &paged, 5, 0, 0, 0},       {buffer.Get(), &data, 0, 100, 100, 0},
        {buffer.Get(), &data, 90, 50, 10, 90},    {buffer.Get(), &data, 100, 1, 0, 0},
        {buffer.Get(), &data, UINT64_MAX, 1, 0, 0}, {window.Get(), &paged, 0, 200, 14, 50},  // parent's page end
        {window.Get(), &paged, 78, 200, 22, 128}, {window.Get(), &paged, 100, 1, 0, 0},    // window's end
        {joined.Get(), &ab, 2, 50, 8, 2},         {joined.Get(), &ab, 10, 50, 20, 10},     // over the null piece
        {joined.Get(), &ab, 29, 5, 1, 29},        {joined.Get(), &ab, 30, 5, 0, 0},
        {&copying, nullptr, 0, 10, 0, 0},         {null.Get(), nullptr, 0, 10, 0, 0},
    };
    for (const auto& c : cases) {
        const Bytes lent = Lent(*c.mpStream, c.mOffset, c.mWanted);
        ASSERT_EQ(lent.size(), c.mLent) << c.mOffset << "," << c.mWanted;
        // Rows without lent bytes may have no contents pointer, so it is followed only when
        // something was lent.
        if (c.mLent) { EXPECT_EQ(lent, Slice(*c.mpContents, c.mFrom, c.mLent)) << c.mOffset << "," << c.mWanted; }
    }
}

} // namespace datastreamtest
