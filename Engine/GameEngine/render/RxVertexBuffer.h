#pragma once

#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/render/RxRenderResource.h"

#include <cstdint>
#include <memory>

class GfxBuffer;
class MetaStream;
class RenderResourceUpdateQueue;

// Vertex component types (RxVertexComponent::mType).
enum RxVertexType : int32_t {
    eVTypeNone = 0,
    eVTypeFloat = 1,
    eVTypeS8N = 2,
    eVTypeU8N = 3,
    eVTypeS16N = 4,
    eVTypeU16N = 5,
    eVTypePacked = 6, // x, y, z in one word: 11, 11 and 10 signed bits
    eVTypeS8 = 7,
    eVTypeU8 = 8,
    eVTypeS16 = 9,
    eVTypeU16 = 10,
    eVTypeHalf = 11,
    eVTypeCount = 12,
};

// One attribute of a vertex: where it starts, how many elements, of which type (0: absent).
struct RxVertexComponent {
    uint32_t mOffset = 0;
    uint32_t mCount = 0;
    int32_t mType = eVTypeNone;
    bool operator==(const RxVertexComponent&) const = default;
};

constexpr int32_t kVertexComponentCount = 13;
using RxVertexComponentTable = RxVertexComponent[kVertexComponentCount];

// Bytes of a component (0 for an unknown type).
uint32_t VertexComponentSize(int32_t type, uint32_t count);

// Reads a component's elements as floats into out[0..count); `mode` 1 divides by 2^n rather than 2^n - 1.
void ReadVertexComponent(float* out, const uint8_t* source, const RxVertexComponent& component, int32_t mode);
// Writes the elements from values, each scaled down by its range.
void WriteVertexComponent(uint8_t* destination, const float* values, const float* ranges,
                          const RxVertexComponent& component, int32_t mode);
// Rewrites `count` vertices of the source layout into the destination layout.
void ConvertVertexLayout(uint8_t* destination, const RxVertexComponentTable& destinationTable, uint32_t destinationStride,
                         const uint8_t* source, const RxVertexComponentTable& sourceTable, uint32_t sourceStride,
                         uint32_t count, int32_t mode);

float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

// Vertices of one fixed size. Filled on the game thread or by loaders into a main-memory copy (the kept
// data), made into a device buffer on the thread that draws (UploadKeptData), or created there directly.
// Lock counts are plain: one thread at a time uses a buffer.
class RxVertexBuffer : public RxRenderResource {
public:
    enum : int32_t { eUsage_Static = 0, eUsage_Dynamic = 1, eUsage_System = 2 };

    RxVertexBuffer();
    ~RxVertexBuffer() override;

    // Answers the component's size.
    uint32_t SetComponent(int32_t slot, uint32_t offset, uint32_t count, int32_t type);
    bool Create(int32_t count, int32_t vertexSize, int32_t usage, const void* data);
    // A static buffer of a per-frame vertex format (its components set), empty; the second form also locks it
    // for writing and answers the data, null on failure.
    bool CreateWithFormat(int32_t format, int32_t count);
    uint8_t* CreateAndLockWithFormat(int32_t format, int32_t count);
    bool UnlockWrite() { return Unlock(); }
    bool CreateDeviceBuffer();
    bool Lock(bool readOnly);
    bool Unlock();
    bool LockDevice(bool readOnly);
    bool UnlockDevice();
    // The first `bytes` of the device buffer (discarded first when dynamic), without taking the buffer's lock:
    // the kept data may be locked meanwhile. False without a device buffer or when its lock fails.
    bool WriteDevice(const void* data, uint32_t bytes);
    // Game thread: a copy of the kept data goes to the device buffer through the queue, ahead of the frame
    // being built, so frames queued earlier draw what they were built with. The dependent's binding goes
    // when the device buffer is made anew. False without a queue (no frames are drawn then), kept data or
    // memory.
    bool QueueKeptDataUpload(RenderResourceUpdateQueue* queue, RxRenderResource* dependent);
    // Thread that draws: the device buffer is made from the kept data, which goes unless it is to stay.
    bool UploadKeptData();
    // Before the first upload: the kept data stays after it, for the game thread to read (it must never read
    // the device buffer, which belongs to the thread that draws).
    void KeepDataAfterUpload() { mKeptFlags |= kKeepAfterUpload; }
    // The vertex bytes after the description: 1, 0 for a short read or write, 3 for a bad description or
    // no memory (nothing is kept then).
    int32_t StreamData(MetaStream& stream);
    // Whether the description read makes sense for `bytesLeft` bytes of data to follow.
    bool IsDescriptionValid(uint64_t bytesLeft) const;
    // Reads a slot's elements as floats for min(count, mNumVerts) vertices; false without that component.
    bool ReadComponent(float* destination, uint32_t strideBytes, int32_t count, int32_t slot, int32_t mode);
    bool SetData(const void* data);
    bool CopyFrom(RxVertexBuffer& other, int32_t count);
    bool WriteVertex(int32_t index, const void* data);
    // Kept data only: converts it to the new table (and the vertex size it implies).
    bool ChangeLayout(const RxVertexComponentTable& table, int32_t mode);
    void OnDeviceLost() override;
    void ReleaseDeviceBuffer();

    bool HasKeptData() const { return (mKeptFlags & 1u) != 0; }
    int32_t GetLockCount() const { return mLockCount; }
    uint8_t* GetLockedData() const { return mpLockedData; }
    const std::shared_ptr<GfxBuffer>& GetDeviceBuffer() const { return mpDeviceBuffer; }
    // Keeps a main-memory copy of count x size bytes (16-byte aligned); false without memory.
    bool AllocateKeptData(int32_t count, int32_t vertexSize);

    RxVertexComponentTable mVertexComponents;
    int32_t mNumVerts = 0;
    int32_t mVertSize = 0;
    int32_t mUsage = eUsage_Static;
    uint32_t mFlags = 0;
    // Further usage bits for the device buffer of a dynamic buffer (eGfxUsage_Persistent).
    uint32_t mDeviceUsage = 0;

private:
    static constexpr uint32_t kKeepAfterUpload = 2;
    void FreeKeptData();

    std::shared_ptr<GfxBuffer> mpDeviceBuffer;
    SharedBuffer mKeptData;
    uint8_t* mpLockedData = nullptr;
    uint32_t mKeptFlags = 0;
    int32_t mLockCount = 0;
};

// 16- or 32-bit indices, kept or on the device like vertex buffers.
class RxIndexBuffer : public RxRenderResource {
public:
    enum : int32_t { eFormat_Index16 = 101, eFormat_Index32 = 102 };

    RxIndexBuffer();
    ~RxIndexBuffer() override;

    bool Create(int32_t count, int32_t format, int32_t usage, const void* data);
    // A static buffer of 16-bit indices, empty and locked for writing: answers the data, null on failure.
    uint8_t* CreateAndLock16(int32_t count);
    bool UnlockWrite() { return Unlock(); }
    bool Lock(bool readOnly);
    bool Unlock();
    bool LockDevice(bool readOnly);
    bool UnlockDevice();
    // As the vertex buffer's.
    bool WriteDevice(const void* data, uint32_t bytes);
    bool UploadKeptData();
    // The lowest and highest index a read met (lowest > highest: none).
    struct ReadRange {
        uint32_t mLowest = UINT32_MAX;
        uint32_t mHighest = 0;
    };
    // The indices after the description. A read also answers in `range` the lowest and highest of them, found
    // while each part read is still in the cache, so that no second pass over the buffer has to find them.
    int32_t StreamData(MetaStream& stream, ReadRange* range = nullptr);
    bool IsDescriptionValid(uint64_t bytesLeft) const;
    // Index i of the locked data (0 for another index size; writes nothing then).
    uint32_t GetIndex(int32_t i) const;
    void SetIndex(int32_t i, uint32_t value);

    bool HasKeptData() const { return (mKeptFlags & 1u) != 0; }
    int32_t GetLockCount() const { return mLockCount; }
    int32_t GetIndexSize() const { return mIndexSize; }
    uint8_t* GetLockedData() const { return mpLockedData; }
    const std::shared_ptr<GfxBuffer>& GetDeviceBuffer() const { return mpDeviceBuffer; }
    void ReleaseDeviceBuffer();
    // Keeps a main-memory copy of count zeroed indices of the format (101 or 102), as a read does; false for
    // another format, a negative count or without memory.
    bool AllocateKeptData(int32_t count, int32_t format);

    int32_t mFormat = eFormat_Index16;
    int32_t mNumIndicies = 0;
    uint32_t mFlags = 0;
    int32_t mUsage = 0;
    // As the vertex buffer's.
    uint32_t mDeviceUsage = 0;

private:
    void FreeKeptData();

    std::shared_ptr<GfxBuffer> mpDeviceBuffer;
    int32_t mLockCount = 0;
    int32_t mIndexSize = 0;
    SharedBuffer mKeptData;
    uint8_t* mpLockedData = nullptr;
    uint32_t mKeptFlags = 0;
};

// The eleven vertex formats of per-frame geometry: sets the buffer's components, answers the vertex size.
int32_t SetDynamicVertexFormat(RxVertexBuffer* buffer, int32_t format);
// The vertex size of a per-frame format (0 for an unknown one).
int32_t DynamicVertexSize(int32_t format);
