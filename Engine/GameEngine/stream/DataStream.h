#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/stream/ResourceAddress.h"

class DataStream;

// Kinds of device behind a stream; the asynchronous stream manager picks its service queue by them.
enum DataStreamDeviceClass : int32_t {
    eDataStreamDevice_Unknown = -1,
    eDataStreamDevice_File = 0,
    eDataStreamDevice_Memory = 3,  // null, memory and buffer streams
    eDataStreamDevice_Wrapper = 4, // streams made of other streams (containers, append streams)
};

// One read or write. Streams keep no position: every transfer names its offset.
struct DataStreamOp {
    void* mpBuffer = nullptr; // destination of a read, source of a write
    uint32_t mSize = 0;       // bytes asked for
    uint64_t mOffset = 0;     // position in the stream
    uint32_t mTransferred = 0; // out: bytes actually moved
    bool mbFinal = false;     // marks the last write of a copy; no stream acts on it
    int32_t mPriorityClass = 1;
    float mPriority = 0.0f;
};

// What GetInfo answers. The size and both classes are preset so that a stream may leave them.
struct DataStreamInfo {
    uint64_t mSize = 0;
    uint32_t mReserved = 0;
    int32_t mDeviceClass = eDataStreamDevice_Unknown;
    int32_t mInnerDeviceClass = eDataStreamDevice_Unknown; // for wrappers: the class of the wrapped stream
};

struct DataStreamSubStreamRequest {
    ResourceAddress mAddress; // address of the new stream
    uint64_t mOffset = 0;
    uint64_t mSize = 0;       // 0: to the end
};

struct DataStreamCopyRequest {
    Ptr<DataStream> mpDest;
    uint64_t mDestOffset = 0;
    uint64_t mSrcOffset = 0;
    uint64_t mSize = 0;
    uint64_t mCopied = 0; // out
    bool mbFinal = false; // the write that completes the copy carries mbFinal
    int32_t mPriorityClass = 1;
    float mPriority = 0.0f;
};

struct DataStreamAsyncResult {
    void* mpUserData = nullptr;
    bool mbSuccess = false;
    uint64_t mTransferred = 0;
};

struct DataStreamCallback {
    void (*mpFunction)(const DataStreamAsyncResult& result) = nullptr;
    void* mpUserData = nullptr;

    void Call(bool success, uint64_t transferred) const {
        if (mpFunction) mpFunction(DataStreamAsyncResult{mpUserData, success, transferred});
    }
};

// Stream objects and their request records come from the size-class pool that fits them (the engine heap
// for larger ones), and go back there from their deleting destructor. Allocation failure answers null.
// Each class looks its pool up once and keeps it.
class MemoryPool;
MemoryPool* DataStreamFindPool(size_t size); // null: the engine heap serves that size
void* DataStreamPoolAlloc(MemoryPool* pool, size_t size, const char* tag);
void DataStreamPoolFree(MemoryPool* pool, void* block);

#define DATASTREAM_POOLED_CLASS(ClassName)                                                                     \
    static MemoryPool* ClassPool(size_t size) {                                                                \
        static MemoryPool* const spPool = DataStreamFindPool(sizeof(ClassName));                              \
        return size == sizeof(ClassName) ? spPool : DataStreamFindPool(size);                                 \
    }                                                                                                          \
    static void* operator new(size_t size) noexcept { return DataStreamPoolAlloc(ClassPool(size), size, #ClassName); } \
    static void operator delete(void* block, size_t size) noexcept { DataStreamPoolFree(ClassPool(size), block); }

// The engine's readable and writable sequence of bytes: files, windows onto other streams, concatenations,
// memory, paged containers. Reference counted through Ptr<DataStream>; carries the address it was opened
// for; addressed by explicit offsets only, so one stream may serve several readers at once.
//
// Lifecycle: a creating function answers a Ptr holding the one reference; sub-streams, append streams and
// asynchronous copies hold references to the streams they use; when the last Ptr lets go the stream
// deletes itself through its virtual destructor, which releases what it holds and returns the object to
// its pool. Weak pointers see a stream vanish without keeping it alive.
class DataStream : public WeakPointerID {
public:
    explicit DataStream(const ResourceAddress& address) : mResourceAddress(address) {}
    ~DataStream() override = default;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    virtual bool Read(DataStreamOp& op) = 0;
    virtual bool Write(DataStreamOp& op) = 0;
    virtual bool GetInfo(DataStreamInfo& info) = 0;
    virtual bool Copy(DataStreamCopyRequest& request);
    virtual Ptr<DataStream> CreateSubStream(const DataStreamSubStreamRequest& request);
    // Always a new stream: the stream appended to is unchanged.
    virtual Ptr<DataStream> Append(const Ptr<DataStream>& stream);
    virtual bool Truncate(uint64_t size);
    // The defaults run synchronously on the calling thread, then call the callback.
    virtual void ReadAsync(const DataStreamCallback& callback, DataStreamOp& op);
    virtual void WriteAsync(const DataStreamCallback& callback, DataStreamOp& op);
    virtual void CopyAsync(const DataStreamCallback& callback, DataStreamCopyRequest& request);
    // The bytes at offset, where the stream holds them in memory, to be read in place rather than copied;
    // `size` goes in as the bytes wanted and comes out as the bytes lent there, fewer where a page or piece
    // ends. They stay valid until the stream is next written or dies. Null, with size 0, where the stream
    // holds nothing in memory (the default): Read must copy them.
    virtual const void* LendBytes(uint64_t offset, uint64_t& size);

    // Copies size bytes (0: the whole stream) into the destination; answers the bytes copied.
    uint64_t Copy(const Ptr<DataStream>& dest, uint64_t destOffset, uint64_t srcOffset, uint64_t size);
    // A window onto this stream carrying this stream's address.
    Ptr<DataStream> CreateSubStream(uint64_t offset, uint64_t size);
    // The size GetInfo reports.
    uint64_t GetSize();

    const ResourceAddress& GetResourceAddress() const { return mResourceAddress; }

    void ModifyRefCount(int32_t delta) {
        if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
    }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    static void RefCountHook(DataStream* target, int delta) { target->ModifyRefCount(delta); }

    // Classes that name no pool of their own still take their objects from the pool of their size.
    static void* operator new(size_t size) noexcept {
        return DataStreamPoolAlloc(DataStreamFindPool(size), size, "DataStream");
    }
    static void operator delete(void* block, size_t size) noexcept {
        DataStreamPoolFree(DataStreamFindPool(size), block);
    }

protected:
    std::atomic<int32_t> mRefCount{0};
    ResourceAddress mResourceAddress;
};

// Window arithmetic shared by the windowed streams (sub-streams, containers, cached, buffer and file streams).
// A window is an offset and a size into the underlying data, size 0 meaning up to its end.

// The size a window reports over data of the given size.
uint64_t ClampStreamWindowSize(uint64_t dataSize, uint64_t windowOffset, uint64_t windowSize);
// The window of a sub-stream opened inside a window: offsets add, and the new window ends no later than the
// outer one (a window opened near the end of an archive entry must not reach into the next entry). False
// when the inner window starts at or past the outer window's end: there is nothing to open.
bool ComposeStreamWindow(uint64_t& offset, uint64_t& size, uint64_t outerOffset, uint64_t outerSize,
                         uint64_t innerOffset, uint64_t innerSize);
// Fits a transfer of size bytes at offset into a window: cuts the size at the window's end and moves the
// offset into the underlying data. False when nothing of the transfer lies inside the window (at or past
// its end, or an offset that would overflow): such a transfer moves 0 bytes.
bool FitStreamWindow(uint64_t windowOffset, uint64_t windowSize, uint64_t& offset, uint64_t& size);
// FitStreamWindow applied in place to a transfer's offset and size, or to a copy's source offset and size.
bool FitStreamOp(uint64_t windowOffset, uint64_t windowSize, DataStreamOp& op);
bool FitStreamCopy(uint64_t windowOffset, uint64_t windowSize, DataStreamCopyRequest& request);
// The device classes of a stream made of others, from the information of its first part.
void MergeCompositeStreamKind(DataStreamInfo& info, const DataStreamInfo& first);

// A window onto a parent stream. Windows never nest: a window of a window is made over the first parent.
class DataStreamSubStream final : public DataStream {
public:
    DATASTREAM_POOLED_CLASS(DataStreamSubStream)

    DataStreamSubStream(const ResourceAddress& address, const Ptr<DataStream>& parent, uint64_t offset,
                        uint64_t size)
        : DataStream(address), mpParent(parent), mOffset(offset), mSize(size) {}

    using DataStream::Copy;
    using DataStream::CreateSubStream;

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool GetInfo(DataStreamInfo& info) override;
    bool Copy(DataStreamCopyRequest& request) override;
    Ptr<DataStream> CreateSubStream(const DataStreamSubStreamRequest& request) override;
    void ReadAsync(const DataStreamCallback& callback, DataStreamOp& op) override;
    void WriteAsync(const DataStreamCallback& callback, DataStreamOp& op) override;
    void CopyAsync(const DataStreamCallback& callback, DataStreamCopyRequest& request) override;
    const void* LendBytes(uint64_t offset, uint64_t& size) override;

    const Ptr<DataStream>& GetParent() const { return mpParent; }
    uint64_t GetOffset() const { return mOffset; }
    uint64_t GetWindowSize() const { return mSize; }

private:
    // The operation moved into the parent; false when it lies wholly outside the window.
    bool FitOp(const DataStreamOp& op, DataStreamOp& inner) const;
    // A read or write of the parent through the window.
    bool Transfer(DataStreamOp& op, bool (DataStream::*transfer)(DataStreamOp&));
    bool FitCopy(const DataStreamCopyRequest& request, DataStreamCopyRequest& inner) const;

    Ptr<DataStream> mpParent;
    uint64_t mOffset;
    uint64_t mSize; // 0: to the end of the parent
};

// The pieces one after another, read only. Append streams never nest: appending one adds its pieces.
class DataStreamAppendStream final : public DataStream {
public:
    DATASTREAM_POOLED_CLASS(DataStreamAppendStream)

    explicit DataStreamAppendStream(const ResourceAddress& address) : DataStream(address) {}
    ~DataStreamAppendStream() override;

    using DataStream::Copy;

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool GetInfo(DataStreamInfo& info) override;
    bool Copy(DataStreamCopyRequest& request) override;
    Ptr<DataStream> Append(const Ptr<DataStream>& stream) override;
    // Lends from one piece at most.
    const void* LendBytes(uint64_t offset, uint64_t& size) override;

    // Adds one piece, or every piece of an append stream; false when the piece table cannot grow.
    bool AddPieces(const Ptr<DataStream>& stream);
    uint32_t GetPieceCount() const { return mCount; }
    const Ptr<DataStream>& GetPiece(uint32_t index) const { return mpStreams[index]; }

private:
    bool AddPiece(const Ptr<DataStream>& stream);
    // The piece holding offset and the offset inside it; past the end lands in the last piece.
    void Locate(uint64_t offset, uint32_t& piece, uint64_t& pieceOffset) const;
    static uint64_t PieceSize(DataStream* piece);

    Ptr<DataStream>* mpStreams = nullptr;
    uint32_t mCount = 0;
    uint32_t mCapacity = 0;
};
