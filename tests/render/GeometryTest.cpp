// Vertex and index buffers, vertex arrays, their uploads through the update queue, the dynamic draw pool
// and the built-in geometry, on the recording device.

#include "render/RenderDeviceTestSupport.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/RenderServices.h"
#include "meta/MetaStreamTestSupport.h"
#include "Host/gfx/GfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace geometrytest {

using namespace rendertest;
using namespace testsupport;

// Every bit set, so Bit() of any type below 32 is contained. Cases narrow it with & ~Bit(...) or
// build a small set of their own with |.
constexpr uint32_t kAllDeclTypes = 0xFFFFFFFFu;
// The enumerator's value is the bit's index, so it has to stay below 32; the shift is done on an
// unsigned one so that bit 31 is reachable too.
constexpr uint32_t Bit(GfxDeclType type) { return 1u << type; }

// Fixture that prepares the heap and the configuration but leaves the device uninitialised: a test
// calls StartDevice itself, with the vertex element types it wants the device to have. Tests of
// pure layout or binding logic skip that call and run without a device.
class GeometryTest : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        // The locked heap is shared by the whole process and may already exist. The flag remembers
        // who made it, so that TearDown destroys only a heap made here.
        mbMadeLockedHeap = !LockedHeap::Exists();
        if (mbMadeLockedHeap) LockedHeap::Create();
    }
    void TearDown() override {
        // Pool records and built-in resources hold device buffers and live in statics, so they
        // would outlast the test. They go first, while the device is still up; the locked heap
        // goes last. Both calls also run after tests that made nothing, so they have to accept an
        // empty state.
        DynamicDrawPool::ReleaseAll();
        DestroyStaticRenderResources();
        RenderDeviceTest::TearDown();
        if (mbMadeLockedHeap) LockedHeap::Destroy();
    }
    // The device reads vertex element types by these bits.
    void StartDevice(uint32_t declTypes = kAllDeclTypes) {
        // Adapter and device get the same set, and both before Initialize, so that the device
        // comes up with the element types the test asked for.
        mConfig.mAdapterCaps.mDeclTypes = declTypes;
        mConfig.mDeviceCaps.mDeclTypes = declTypes;
        ASSERT_TRUE(Initialize());
    }
    // Reads `data` as the vertex bytes of a buffer of that description; answers StreamData's result.
    static int32_t ReadVertices(RxVertexBuffer& buffer, const Bytes& data) {
        // The bytes make a round trip through a real stream: written to a file image first, then
        // opened for reading. The stream holds nothing but `data`, which is what lets a test ask
        // for more vertices than there are bytes left.
        const Bytes file = metatest::WriteFile([&](MetaStream& stream) {
            if (!data.empty()) stream.RawBytes(const_cast<uint8_t*>(data.data()), uint32_t(data.size()));
        });
        MetaStream stream;
        EXPECT_TRUE(stream.Open(metatest::StreamOf(file), eMetaStream_Read, nullptr));
        // StreamData gets only the stream, so the buffer's count, vertex size and components must
        // be set before this helper is called. The tests below expect 1 from a read that worked
        // and 3 from one that was refused.
        const int32_t result = buffer.StreamData(stream);
        stream.Close();
        return result;
    }

    bool mbMadeLockedHeap = false;
};

// Four bytes per value in the machine's own order; the elements of an initializer_list are
// contiguous, so one copy takes them all.
Bytes Floats(std::initializer_list<float> values) {
    Bytes bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Position float3 at 0, a signed-byte normal (3 bytes, padded to 4) at 12, a colour of four bytes at 16.
void DescribeMeshVertex(RxVertexBuffer& buffer, int32_t count) {
    // The first argument is the slot in mVertexComponents, and the tests look the components up
    // again by the same numbers: 0 for the position, 2 for the normal, 5 for the colour.
    buffer.SetComponent(0, 0, 3, eVTypeFloat);
    buffer.SetComponent(2, 12, 3, eVTypeS8N);
    buffer.SetComponent(5, 16, 4, eVTypeU8N);
    // Only the description is filled in, no storage is made. The size counts the padding byte
    // behind the normal: 12 + 4 + 4 = 20.
    buffer.mNumVerts = count;
    buffer.mVertSize = 20;
}

// Builds the 20 bytes DescribeMeshVertex describes, so the two have to change together. Only x,
// the normal's x and the red byte vary. The normal's z is the byte of -127, which reads back as
// -1, and alpha is 255, which reads back as 1.
Bytes MeshVertex(float x, int8_t nx, uint8_t red) {
    return Floats({x, 2.0f, 3.0f}) + Bytes{uint8_t(nx), 0, uint8_t(-127), 0} + Bytes{red, 0, 0, 255};
}

// Reads the same two vertices on devices with different element types and checks that the layout
// is rewritten to types the device has, while the values stay the same.
TEST_F(GeometryTest, ReadingConvertsComponentsTheDeviceCannotUse) {
    // The sizes follow from the new types. The normal starts at 12 in each case: as four 16-bit
    // values it ends at 20, as three floats at 24. The colour behind it then takes 4 bytes (20 + 4
    // = 24), 8 bytes (20 + 8 = 28) or 16 bytes (24 + 16 = 40).
    const struct Case {
        const char* name;
        uint32_t declTypes;
        int32_t normalType, colourType, colourOffset, vertexSize;
    } cases[] = {
        // SHORT4N: the normal becomes 16-bit, 4 → 8 bytes, and the colour behind it moves by 4.
        {"short4n", kAllDeclTypes, eVTypeS16N, eVTypeU8N, 20, 24},
        // Without UBYTE4N the colour goes to 16 bits as well.
        {"no ubyte4n", kAllDeclTypes & ~Bit(eGfxDecl_UByte4N), eVTypeS16N, eVTypeU16N, 20, 28},
        // Neither: floats everywhere.
        {"floats", Bit(eGfxDecl_Float1) | Bit(eGfxDecl_Float3), eVTypeFloat, eVTypeFloat, 24, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartDevice(c.declTypes);
        RxVertexBuffer buffer;
        DescribeMeshVertex(buffer, 2);
        ASSERT_EQ(ReadVertices(buffer, MeshVertex(1.5f, 127, 255) + MeshVertex(-4.0f, -127, 0)), 1);
        EXPECT_TRUE(buffer.HasKeptData());
        // Reading does not touch the device: the converted bytes wait in memory until
        // UploadKeptData below.
        EXPECT_FALSE(buffer.GetDeviceBuffer()) << "kept until the update queue uploads it";
        EXPECT_EQ(buffer.mVertSize, c.vertexSize);
        EXPECT_EQ(buffer.mVertexComponents[2].mType, c.normalType);
        EXPECT_EQ(buffer.mVertexComponents[2].mOffset, 12u);
        EXPECT_EQ(buffer.mVertexComponents[5].mType, c.colourType);
        EXPECT_EQ(buffer.mVertexComponents[5].mOffset, uint32_t(c.colourOffset));
        // The values survive as the new types read them.
        float normals[2][3] = {};
        // The arguments are the destination, the distance between two results in bytes, the number
        // of vertices and the slot. Values arrive as floats whatever the stored type is, so the
        // same checks serve all three cases.
        ASSERT_TRUE(buffer.ReadComponent(&normals[0][0], sizeof(normals[0]), 2, 2, 0));
        EXPECT_FLOAT_EQ(normals[0][0], 1.0f);
        EXPECT_FLOAT_EQ(normals[1][0], -1.0f);
        EXPECT_FLOAT_EQ(normals[1][2], -1.0f);
        float positions[2][3] = {};
        // Asks for five vertices of a buffer that has two. The array has room for two only, so the
        // read has to stop at the buffer's end.
        ASSERT_TRUE(buffer.ReadComponent(&positions[0][0], sizeof(positions[0]), 5, 0, 0));
        EXPECT_FLOAT_EQ(positions[1][0], -4.0f);
        float colours[2][4] = {};
        ASSERT_TRUE(buffer.ReadComponent(&colours[0][0], sizeof(colours[0]), 2, 5, 0));
        EXPECT_FLOAT_EQ(colours[0][0], 1.0f);
        EXPECT_FLOAT_EQ(colours[0][3], 1.0f);
        EXPECT_FLOAT_EQ(colours[1][0], 0.0f);
        // The queue's creation makes the device buffer from the kept data.
        EXPECT_TRUE(buffer.UploadKeptData());
        EXPECT_FALSE(buffer.HasKeptData());
        ASSERT_TRUE(buffer.GetDeviceBuffer());
        // The device buffer is sized by the converted vertex, not the 20 bytes read: 48, 56 or 80
        // bytes for the two vertices.
        EXPECT_EQ(buffer.GetDeviceBuffer()->GetDesc().mBytes, uint32_t(2 * c.vertexSize));
        EXPECT_EQ(buffer.GetSize(), uint64_t(2 * c.vertexSize));
        // The next case needs a device with other element types, and those are given at
        // initialisation, so this one is shut down inside the loop.
        RenderDevice::Shutdown();
    }
}

// A buffer whose kept data is to stay (what the game thread reads of an animated mesh) keeps it after the
// upload and reads from it, while the device buffer holds the same bytes; others let it go.
TEST_F(GeometryTest, KeptDataMarkedToStayOutlivesTheUploadAndIsWhatReadsSee) {
    StartDevice();
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        RxVertexBuffer buffer;
        DescribeMeshVertex(buffer, 2);
        ASSERT_EQ(ReadVertices(buffer, MeshVertex(1.5f, 127, 255) + MeshVertex(-4.0f, -127, 0)), 1);
        // The mark is set between the read and the upload, since the upload is the moment at which
        // unmarked data is let go.
        if (keep) buffer.KeepDataAfterUpload();
        ASSERT_TRUE(buffer.UploadKeptData());
        ASSERT_TRUE(buffer.GetDeviceBuffer());
        EXPECT_EQ(buffer.HasKeptData(), keep);
        // Without kept data there is nothing left to compare with the device.
        if (!keep) continue;
        float positions[2][3] = {};
        ASSERT_TRUE(buffer.ReadComponent(&positions[0][0], sizeof(positions[0]), 2, 0, 0));
        EXPECT_FLOAT_EQ(positions[1][0], -4.0f);
        // ReadComponent has to leave the lock count as it found it; a lock left behind would upset
        // the count for the explicit Lock below.
        EXPECT_EQ(buffer.GetLockCount(), 0);
        void* device = nullptr;
        // The device buffer is locked directly, past RxVertexBuffer, so that its bytes and the
        // kept ones can be seen side by side. The comparison runs over mVertSize as it is after
        // the conversion, 24 here, so 48 bytes.
        ASSERT_EQ(buffer.GetDeviceBuffer()->Lock(0, 0, &device, eGfxLock_ReadOnly), eGfxResult_Ok);
        ASSERT_TRUE(buffer.Lock(true));
        EXPECT_EQ(std::memcmp(device, buffer.GetLockedData(), size_t(2 * buffer.mVertSize)), 0);
        buffer.Unlock();
        buffer.GetDeviceBuffer()->Unlock();
    }
    RenderDevice::Shutdown();
}

// Each case spoils one thing in an otherwise good description. A refused read has to answer 3,
// keep no data and set the vertex count to 0, so that nothing later trusts the described count.
TEST_F(GeometryTest, BadDescriptionsFailTheReadAndKeepNothing) {
    StartDevice();
    const Bytes twoVertices = MeshVertex(1, 1, 1) + MeshVertex(2, 2, 2);
    // The first four cases put the normal slot 0 back, so only count or size is wrong: three
    // vertices need 60 bytes of the 40 there are, and 0x40000000 squared is 2^60, whose low 32
    // bits are 0 and would pass as an empty read. In the others the component is wrong: 12 + 3
    // floats ends at 24, past 20, and 0xFFFFFFFC + 8 wraps to 4 in 32 bits, which would look as if
    // it fitted.
    const struct Case {
        const char* name;
        int32_t count, size;
        int32_t slot;
        RxVertexComponent component;
    } cases[] = {
        {"negative count", -2, 20, 0, {0, 3, eVTypeFloat}},
        {"negative size", 2, -20, 0, {0, 3, eVTypeFloat}},
        {"more than the bytes left", 3, 20, 0, {0, 3, eVTypeFloat}},
        {"64-bit size", 0x40000000, 0x40000000, 0, {0, 3, eVTypeFloat}},
        {"count 0", 2, 20, 1, {12, 0, eVTypeFloat}},
        {"count 5", 2, 20, 1, {0, 5, eVTypeFloat}},
        {"past the vertex", 2, 20, 1, {12, 3, eVTypeFloat}},
        {"offset wraps", 2, 20, 1, {0xFFFFFFFCu, 2, eVTypeFloat}},
        {"unknown type", 2, 20, 1, {0, 1, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RxVertexBuffer buffer;
        // DescribeMeshVertex sets the size to 20 and fills the slots, so the case's own size and
        // component have to be written after it.
        DescribeMeshVertex(buffer, c.count);
        buffer.mVertSize = c.size;
        buffer.mVertexComponents[c.slot] = c.component;
        EXPECT_EQ(ReadVertices(buffer, twoVertices), 3);
        EXPECT_FALSE(buffer.HasKeptData());
        EXPECT_EQ(buffer.mNumVerts, 0);
    }
    // The file holds 40 bytes. Format 101 takes two per index, so 20 fit and 21 (42 bytes) do not;
    // format 102 takes four, so 10 fit and 11 (44 bytes) do not. A count of 0 is a successful read
    // that keeps nothing.
    const struct IndexCase {
        int32_t count, format;
        int32_t result;
    } indexCases[] = {{-1, 101, 3}, {21, 101, 3}, {11, 102, 3}, {20, 101, 1}, {10, 102, 1}, {0, 101, 1}};
    for (const IndexCase& c : indexCases) {
        RxIndexBuffer buffer;
        buffer.mNumIndicies = c.count;
        buffer.mFormat = c.format;
        const Bytes file = metatest::WriteFile([&](MetaStream& stream) { stream.RawBytes(const_cast<uint8_t*>(twoVertices.data()), 40); });
        MetaStream stream;
        ASSERT_TRUE(stream.Open(metatest::StreamOf(file), eMetaStream_Read, nullptr));
        EXPECT_EQ(buffer.StreamData(stream), c.result) << c.count << " " << c.format;
        EXPECT_EQ(buffer.HasKeptData(), c.result == 1 && c.count > 0);
        if (c.result == 1 && c.count > 0) {
            ASSERT_TRUE(buffer.Lock(true));
            // The file starts with the float 1.0, whose bits are 0x3F800000. A 32-bit index reads
            // all of them, a 16-bit one only the low half, which is 0 in little-endian order.
            EXPECT_EQ(buffer.GetIndex(0), c.format == 101 ? 0u : 0x3F800000u);
            buffer.Unlock();
        }
        stream.Close();
    }
}

// Calls the converter and the half-float helpers directly on small arrays, so no device is needed.
TEST_F(GeometryTest, ConversionsBetweenComponentTypes) {
    RxVertexComponentTable from{}, to{};
    from[3] = {0, 1, eVTypeFloat};
    to[3] = {0, 4, eVTypeU8N};
    const float weight = 0.5f;
    // Filled with 9 so that the three bytes the float does not land in are shown to be written as
    // 0, not left alone.
    uint8_t out[4] = {9, 9, 9, 9};
    // Destination with its table and vertex size, then the source with the same, the vertex count
    // and the mode. 0.5 x 255 is 127.5 and the fraction is cut off, hence 127; with mode 1 it is
    // 0.5 x 256 = 128.
    ConvertVertexLayout(out, to, 4, reinterpret_cast<const uint8_t*>(&weight), from, 4, 1, 0);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 0, 127})) << "a float weight goes to the fourth byte, times 255";
    ConvertVertexLayout(out, to, 4, reinterpret_cast<const uint8_t*>(&weight), from, 4, 1, 1);
    EXPECT_EQ(out[3], 128) << "mode 1 scales by 256";

    // Values beyond 1 widen the range of their element for the following vertices.
    from[0] = {0, 1, eVTypeFloat};
    to[0] = {0, 1, eVTypeS16N};
    // Fresh tables with slot 0 alone: the earlier ones still describe slot 3, which would be
    // converted along with it.
    RxVertexComponentTable fromX{}, toX{};
    fromX[0] = from[0];
    toX[0] = to[0];
    // The order of the values matters. 0.5 is converted while the range is still 1: 0.5 x 32767,
    // cut to 16383. 2.0 widens the range to 2 and becomes the full 32767. 1.0 is then half of the
    // range and gives 16383 again, the same bits as the 0.5 before it.
    const float xs[] = {0.5f, 2.0f, 1.0f};
    int16_t packed[3] = {};
    ConvertVertexLayout(reinterpret_cast<uint8_t*>(packed), toX, 2, reinterpret_cast<const uint8_t*>(xs), fromX, 4, 3, 0);
    EXPECT_EQ(packed[0], 16383);
    EXPECT_EQ(packed[1], 32767);
    EXPECT_EQ(packed[2], 16383) << "the range of 2 stays for later vertices";

    // The ends of the format are covered: 65504 is the largest finite half, 1e6 is beyond it and
    // becomes infinity (0x7C00), and 5.96e-8 is 2^-24, the smallest value above zero, stored as
    // the denormal 1.
    const struct HalfCase {
        float value;
        uint16_t half;
    } halves[] = {{0.0f, 0x0000}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {1e6f, 0x7C00}, {0.5f, 0x3800},
                  {5.9604645e-8f, 0x0001}};
    for (const HalfCase& c : halves) {
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
        // From 65520 on, halfway between 65504 and the next step, a value rounds to infinity, so
        // the way back yields HUGE_VALF there. Of the cases only 1e6 is that large.
        EXPECT_FLOAT_EQ(HalfToFloat(c.half), c.value < 65520.0f ? c.value : HUGE_VALF);
    }
}

// Follows the lock count through nested locks, then what a lost device does to dynamic and static
// buffers, and last what a refused allocation leaves behind.
TEST_F(GeometryTest, LocksCountAndDynamicBuffersLoseTheirDeviceBuffer) {
    StartDevice();
    RxVertexBuffer buffer;
    buffer.SetComponent(0, 0, 3, eVTypeFloat);
    const float vertex[3] = {1, 2, 3};
    ASSERT_TRUE(buffer.Create(4, 12, RxVertexBuffer::eUsage_Dynamic, nullptr));
    EXPECT_EQ(buffer.GetDeviceBuffer()->GetDesc().mPool, eGfxPool_Default);
    ASSERT_TRUE(buffer.Lock(false));
    // Locks nest: each Lock needs its own Unlock, the data pointer stays valid until the last one,
    // and only that last Unlock answers true.
    ASSERT_TRUE(buffer.Lock(false));
    EXPECT_EQ(buffer.GetLockCount(), 2);
    EXPECT_FALSE(buffer.Unlock()) << "still locked once";
    EXPECT_TRUE(buffer.GetLockedData());
    EXPECT_TRUE(buffer.Unlock());
    EXPECT_EQ(buffer.GetLockCount(), 0);
    EXPECT_FALSE(buffer.GetLockedData());

    buffer.OnDeviceLost();
    EXPECT_FALSE(buffer.GetDeviceBuffer());
    // Vertex 3 is the last of the four. WriteVertex locks the buffer itself, and the lock is what
    // brings the device buffer back; OnDeviceLost only drops it.
    EXPECT_TRUE(buffer.WriteVertex(3, vertex)) << "the next lock makes it again";
    EXPECT_TRUE(buffer.GetDeviceBuffer());

    RxVertexBuffer still;
    const float twoVertices[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(still.Create(2, 12, RxVertexBuffer::eUsage_Static, twoVertices));
    still.OnDeviceLost();
    EXPECT_TRUE(still.GetDeviceBuffer()) << "only dynamic buffers go with the device";

    RxIndexBuffer indices;
    const uint16_t values[3] = {7, 8, 9};
    ASSERT_TRUE(indices.Create(3, RxIndexBuffer::eFormat_Index16, 0, values));
    ASSERT_TRUE(indices.Lock(true));
    EXPECT_EQ(indices.GetIndex(2), 9u);
    EXPECT_TRUE(indices.Unlock());

    mFaults.mFailAllocations = 0;
    Gfx().Faults().mFailAllocations = 1;
    // Taken once before the attempt, so that a shortfall noted earlier on this thread does not end
    // up in the sum. The refused buffer then accounts for exactly 100 x 16 = 1600 bytes.
    RenderShortfall::TakeDevice();
    RxVertexBuffer refused;
    EXPECT_FALSE(refused.Create(100, 16, RxVertexBuffer::eUsage_Static, nullptr));
    EXPECT_EQ(RenderShortfall::TakeDevice(), 1600u) << "the bytes count as the thread's shortfall";
}

// The per-frame formats also make plain static buffers: empty, their components set, locked for writing by
// the second form and unlocked by UnlockWrite; an unknown format makes nothing. Uploads of a format carry its
// vertex size.
TEST_F(GeometryTest, BuffersOfAPerFrameFormatAreMadeEmptyAndLockedForWriting) {
    StartDevice();
    const int32_t format = 1;
    // Guards the checks below: a format without a size would make the comparison of mVertSize
    // meaningless.
    ASSERT_GT(DynamicVertexSize(format), 0);
    RxVertexBuffer plain, locked, unknown;
    EXPECT_TRUE(plain.CreateWithFormat(format, 8));
    EXPECT_EQ(plain.mNumVerts, 8);
    EXPECT_EQ(plain.mVertSize, DynamicVertexSize(format));
    EXPECT_EQ(plain.GetLockCount(), 0);
    uint8_t* data = locked.CreateAndLockWithFormat(format, 3);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(locked.GetLockCount(), 1);
    EXPECT_TRUE(locked.UnlockWrite());
    EXPECT_EQ(locked.GetLockCount(), 0);
    // Format -1 is refused with null instead of a block to write to, so callers have to check the
    // pointer.
    EXPECT_EQ(unknown.CreateAndLockWithFormat(-1, 3), nullptr);

    RxIndexBuffer indices;
    ASSERT_NE(indices.CreateAndLock16(6), nullptr);
    EXPECT_EQ(indices.mFormat, int32_t(RxIndexBuffer::eFormat_Index16));
    EXPECT_TRUE(indices.UnlockWrite());

    LinearHeap heap(0x10000);
    RenderResourceUpdateQueue queue(heap);
    // The queue is not flushed here; only the answers count. A known format yields a block to
    // fill, an unknown one yields null.
    EXPECT_NE(queue.AddVertexUploadWithFormat(&plain, format, 8), nullptr);
    EXPECT_EQ(queue.AddVertexUploadWithFormat(&plain, -1, 8), nullptr);
}

// The buffers have descriptions but no storage, as binding looks only at which slots a buffer has
// components in; so no device is started.
TEST_F(GeometryTest, VertexArraysBindSlotsAndKeepTheInstanceBuffer) {
    RxVertexBuffer quad, instance, other;
    quad.SetComponent(0, 0, 2, eVTypeFloat);
    quad.SetComponent(1, 8, 2, eVTypeFloat);
    instance.SetComponent(1, 0, 2, eVTypeFloat);
    other.SetComponent(0, 0, 3, eVTypeFloat);
    other.SetComponent(1, 12, 2, eVTypeFloat);
    other.SetComponent(5, 20, 4, eVTypeU8N);

    RxVertexArray array;
    array.SetVertexBuffer(&quad);
    // Both buffers have a component in slot 1. The instance buffer takes the slot from the quad,
    // and must hold on to it when another vertex buffer is set afterwards.
    array.SetInstanceBuffer(&instance);
    // Effect data describes bindings for the buffers of the moment. It is put in before the change
    // of buffers so that the change can be seen to empty the list.
    array.AddEffectData(EngineNew<RxVertexArrayEffectData_D3D>(3u));
    array.SetVertexBuffer(&other);
    EXPECT_EQ(array.GetVertexBuffer(0), &other);
    EXPECT_EQ(array.GetVertexBuffer(1), &instance) << "the instance buffer keeps its slots";
    EXPECT_EQ(array.GetVertexBuffer(5), &other);
    EXPECT_EQ(array.GetVertexBuffer(2), nullptr);
    EXPECT_TRUE(array.GetEffectData().empty());
    array.SetVertexBuffer(nullptr);
    EXPECT_EQ(array.GetVertexBuffer(0), &other) << "null is ignored";

    RxIndexBuffer indices;
    array.SetIndexBuffer(&indices);
    // The copy takes over the slots as they are bound, so slot 1 still leads to the instance
    // buffer although the copy does not know it as one.
    const RxVertexArray copy(array);
    EXPECT_EQ(copy.GetVertexBuffer(1), &instance);
    EXPECT_EQ(copy.GetIndexBuffer(), &indices);
    EXPECT_EQ(copy.GetInstanceBuffer(), nullptr) << "a copy has no instance buffer";
    array.Reset();
    EXPECT_EQ(array.GetVertexBuffer(0), nullptr);
    EXPECT_EQ(array.GetIndexBuffer(), nullptr);
}

// A frame heap and its queue.
struct QueueOfFrame {
    QueueOfFrame() : mHeap(0x80000), mQueue(mHeap) {}
    // For tests that only care whether the flush went through; the two shortfall counts are
    // dropped. A test that checks them calls mQueue.Flush itself.
    bool Flush() {
        uint32_t heap = 0, device = 0;
        return mQueue.Flush(heap, device);
    }
    // Declared before the queue because the queue is built on it: members are made in this order
    // and destroyed in reverse, so the heap outlives the queue.
    LinearHeap mHeap;
    RenderResourceUpdateQueue mQueue;
};

// An upload may refill the device buffer it finds or has to replace it; the vertex array named
// with the upload must lose its bindings only in the second case.
TEST_F(GeometryTest, UploadsRefillInPlaceOrMakeTheBufferAnew) {
    StartDevice();
    RxVertexBuffer buffer;
    SetDynamicVertexFormat(&buffer, 0);
    RxVertexArray array;
    array.SetVertexBuffer(&buffer);
    {
        QueueOfFrame frame;
        // Buffer, dependent array, vertex count, vertex size and usage. The returned block is the
        // room for 4 x 12 = 48 bytes, the twelve floats written below; they reach the device at
        // the flush.
        float* block = static_cast<float*>(frame.mQueue.AddVertexUpload(&buffer, &array, 4, 12, 1));
        ASSERT_TRUE(block);
        for (int i = 0; i < 12; ++i) block[i] = float(i);
        ASSERT_TRUE(frame.Flush());
    }
    ASSERT_TRUE(buffer.GetDeviceBuffer());
    const uint32_t id = buffer.GetDeviceBuffer()->GetId();
    // Each case starts from the buffer the one before left. After the upload of 3 the buffer still
    // has room for 4, so 4 is a refill too; what counts is the room, not the last count. Five do
    // not fit, and a different vertex size or usage also calls for a new buffer.
    const struct Case {
        int32_t count, size, usage;
        bool reused;
    } cases[] = {{3, 12, 1, true}, {4, 12, 1, true}, {5, 12, 1, false}, {4, 16, 1, false}, {4, 12, 0, false}};
    for (const Case& c : cases) {
        const uint32_t before = buffer.GetDeviceBuffer()->GetId();
        const size_t createsBefore = Gfx().CountCalls("CreateBuffer");
        // Put in anew for each case, so that an empty list after the flush means this flush
        // emptied it; after a refill it is still there and is cleared at the end of the round.
        array.AddEffectData(EngineNew<RxVertexArrayEffectData_D3D>(1u));
        QueueOfFrame frame;
        uint8_t* block = static_cast<uint8_t*>(frame.mQueue.AddVertexUpload(&buffer, &array, c.count, c.size, c.usage));
        ASSERT_TRUE(block);
        std::memset(block, 0x5A, size_t(c.count) * size_t(c.size));
        ASSERT_TRUE(frame.Flush());
        EXPECT_EQ(buffer.GetDeviceBuffer()->GetId() == before, c.reused) << c.count << " " << c.size << " " << c.usage;
        EXPECT_EQ(Gfx().CountCalls("CreateBuffer") == createsBefore, c.reused);
        EXPECT_EQ(array.GetEffectData().empty(), !c.reused) << "a buffer made anew drops the array's bindings";
        array.ClearEffectData();
    }
    EXPECT_NE(buffer.GetDeviceBuffer()->GetId(), id);

    // The dependent's removal takes its uploads along; a failed creation stops the flush where it was.
    QueueOfFrame frame;
    RxVertexBuffer second;
    // The array is named as the dependent only, not as the target, yet removing it has to take the
    // upload out of the list.
    ASSERT_TRUE(frame.mQueue.AddVertexUpload(&second, &array, 2, 12, 1));
    frame.mQueue.RemoveResource(&array);
    EXPECT_EQ(frame.mQueue.Count(RenderResourceUpdateQueue::eList_VertexUpload), 0);
    // No dependent this time, so that the upload stands for itself. Its 2 x 12 = 24 bytes are what
    // the failed flush reports as the device's shortfall.
    ASSERT_TRUE(frame.mQueue.AddVertexUpload(&second, nullptr, 2, 12, 1));
    Gfx().Faults().mFailAllocations = 1;
    uint32_t heap = 0, device = 0;
    EXPECT_FALSE(frame.mQueue.Flush(heap, device));
    EXPECT_EQ(device, 24u);
    EXPECT_EQ(frame.mQueue.Count(RenderResourceUpdateQueue::eList_VertexUpload), 1);
    // The fault covered one allocation only. The upload was left in the list with its data, so
    // flushing the same queue again completes it without the caller queueing anything twice.
    EXPECT_TRUE(frame.Flush());
    EXPECT_TRUE(second.GetDeviceBuffer());
}

// The queue takes creations only for buffers that have something to make: a null pointer and an
// index buffer without kept data are passed over quietly.
TEST_F(GeometryTest, KeptBuffersAreMadeOnTheDeviceByTheQueue) {
    StartDevice();
    RxVertexBuffer buffer;
    DescribeMeshVertex(buffer, 1);
    ASSERT_EQ(ReadVertices(buffer, MeshVertex(1, 1, 1)), 1);
    RxIndexBuffer indices;
    QueueOfFrame frame;
    frame.mQueue.AddVertexBufferCreate(&buffer);
    frame.mQueue.AddVertexBufferCreate(nullptr);
    frame.mQueue.AddIndexBufferCreate(&indices);
    EXPECT_EQ(frame.mQueue.Count(RenderResourceUpdateQueue::eList_VertexCreate), 1);
    EXPECT_EQ(frame.mQueue.Count(RenderResourceUpdateQueue::eList_IndexCreate), 0) << "nothing kept, nothing queued";
    ASSERT_TRUE(frame.Flush());
    EXPECT_TRUE(buffer.GetDeviceBuffer());
    EXPECT_FALSE(buffer.HasKeptData());
}

// One acquisition of format 0 (12-byte positions) in the current generation.
DynamicDrawData* AcquirePositions(RenderResourceUpdateQueue& queue, int32_t vertices) {
    DynamicDrawResult result;
    // The block comes from the queue's heap, so it may only be written while that frame exists.
    // The record belongs to the pool and stays in use until EndFrame.
    EXPECT_TRUE(DynamicDrawPool::AcquireVertices(result, &queue, 0, vertices, 0));
    return result.mpRecord;
}

// Without a render thread a record used in generation G can be lent again from G + 2 on. Among
// free records of the same format the smallest that fits is taken, and of equal ones the later.
TEST_F(GeometryTest, DynamicDrawRecordsAreRecycledByCapacityAndGeneration) {
    StartDevice();
    QueueOfFrame frame;
    DynamicDrawData* a = AcquirePositions(frame.mQueue, 30);
    ASSERT_TRUE(a);
    // 30 and a third more is 40, rounded up to whole groups of 16: 48.
    EXPECT_EQ(a->mVertexCapacity, 48);
    EXPECT_EQ(a->mVertexSize, 12);
    EXPECT_EQ(a->mpVertexBuffer->GetCategory(), eRenderResource_DynamicMesh);
    DynamicDrawData* b = AcquirePositions(frame.mQueue, 30);
    EXPECT_NE(b, a) << "in use this generation";
    DynamicDrawPool::EndFrame(); // a and b are free at the end of generation G
    DynamicDrawData* c = AcquirePositions(frame.mQueue, 30);
    EXPECT_TRUE(c != a && c != b) << "not in G + 1";
    DynamicDrawPool::EndFrame();
    // A new record for 48 vertices would get 64, but reuse asks only whether the record holds 48,
    // which these just do. c was used in G + 1 and is not ready yet.
    EXPECT_EQ(AcquirePositions(frame.mQueue, 48), b) << "from G + 2 on 48 fits; of equal capacities the later one";
    EXPECT_EQ(AcquirePositions(frame.mQueue, 48), a);
    // Three generations on, a, b and c are all old enough, so that only their capacity can keep
    // them from being taken for 49 vertices.
    DynamicDrawPool::EndFrame();
    DynamicDrawPool::EndFrame();
    DynamicDrawPool::EndFrame();
    DynamicDrawData* d = AcquirePositions(frame.mQueue, 49);
    EXPECT_TRUE(d != a && d != b && d != c) << "49 does not fit";
    ASSERT_TRUE(frame.Flush());
    EXPECT_EQ(a->mpVertexBuffer->mUsage, RxVertexBuffer::eUsage_Dynamic);
    EXPECT_EQ(a->mpVertexBuffer->mNumVerts, 48);

    // Free records of 64, 32 and 32 vertices: a request of 20 takes the second 32.
    DynamicDrawPool::ReleaseAll();
    QueueOfFrame second;
    // 48 gives a capacity of 64; 20 and a third more is just under 27, rounded up to 32.
    DynamicDrawData* r64 = AcquirePositions(second.mQueue, 48);
    DynamicDrawData* r32a = AcquirePositions(second.mQueue, 20);
    DynamicDrawData* r32b = AcquirePositions(second.mQueue, 20);
    ASSERT_EQ(r64->mVertexCapacity, 64);
    ASSERT_EQ(r32a->mVertexCapacity, 32);
    DynamicDrawPool::EndFrame();
    DynamicDrawPool::EndFrame();
    DynamicDrawPool::EndFrame();
    EXPECT_EQ(AcquirePositions(second.mQueue, 20), r32b);
    DynamicDrawResult other;
    // Vertices, indices, index mode and instancing follow the format. The request would fit the
    // free records by count, so that the format alone decides here.
    DynamicDrawPool::Acquire(other, 6, 20, 0, 0, 0, &second.mQueue);
    EXPECT_TRUE(other.mpRecord != r64 && other.mpRecord != r32a) << "another format never matches";
    EXPECT_EQ(other.mpRecord->mVertexSize, 16);
}

// With frames drawn on the render thread a record waits one generation more: of the records freed in two
// successive generations only the older one comes back, and only once the frame before has been drawn.
TEST_F(GeometryTest, OnTheRenderThreadRecordsStillInFlightAreNotLent) {
    StartDevice();
    RenderThreadStart();
    ASSERT_TRUE(RenderFrameManager::IsMultithreaded());
    // No queue is passed, so only the lending of records is exercised and nothing is uploaded.
    auto acquire = [] {
        DynamicDrawResult result;
        DynamicDrawPool::Acquire(result, 0, 30, 0, 0, 0, nullptr);
        return result.mpRecord;
    };
    DynamicDrawData* a = acquire();
    DynamicDrawPool::EndFrame(); // a freed at the end of G
    DynamicDrawData* b = acquire();
    EXPECT_NE(b, a) << "G + 1";
    DynamicDrawPool::EndFrame();
    DynamicDrawData* c = acquire();
    EXPECT_TRUE(c != a && c != b) << "G + 2: the frame of G may still be drawing";
    DynamicDrawPool::EndFrame();
    // a was last used in G, so with the render thread it takes three ends of a generation, not
    // two, until it comes back. b, used in G + 1, follows one generation later.
    EXPECT_EQ(acquire(), a) << "G + 3";
    DynamicDrawData* d = acquire();
    EXPECT_TRUE(d != b && d != c) << "b and c are still in flight";
    DynamicDrawPool::EndFrame();
    EXPECT_EQ(acquire(), b) << "G + 4: b's turn, c's not yet";
    DynamicDrawData* e = acquire();
    EXPECT_TRUE(e != a && e != c && e != d) << "freed in G + 2 and G + 3";
    DynamicDrawPool::ReleaseAll();
    RenderThreadStop();
}

// Trim releases idle records one by one and stops as soon as the bytes released reach the limit,
// so it can go past it by up to one record. A limit of 0 releases all that are old enough.
TEST_F(GeometryTest, TrimStopsOnceItReachedItsLimit) {
    StartDevice();
    {
        QueueOfFrame frame;
        for (int i = 0; i < 4; ++i) AcquirePositions(frame.mQueue, 30); // 48 x 12 = 576 bytes each
        ASSERT_TRUE(frame.Flush());
    }
    // Eight ends of a generation make the records old enough for Trim, which leaves younger ones
    // alone.
    for (int i = 0; i < 8; ++i) DynamicDrawPool::EndFrame();
    ASSERT_EQ(DynamicDrawPool::FreeCount(), 4);
    // One record gives 576 bytes, still below 1000; the second makes it 1152, and Trim stops with
    // two of the four left.
    EXPECT_EQ(DynamicDrawPool::Trim(1000), 1152u) << "the second record brings the total past 1000";
    EXPECT_EQ(DynamicDrawPool::FreeCount(), 2);
    EXPECT_EQ(DynamicDrawPool::Trim(0), 1152u) << "no limit: every idle record";
    EXPECT_EQ(DynamicDrawPool::FreeCount(), 0);

    QueueOfFrame frame;
    AcquirePositions(frame.mQueue, 4);
    DynamicDrawPool::EndFrame();
    EXPECT_EQ(DynamicDrawPool::Trim(0), 0u) << "records younger than 8 generations stay";
    // The way through RenderServices must keep to the same age limit as the direct call.
    EXPECT_EQ(RenderServices::Get().ReleaseIdleDynamicDrawData(0), 0u);
}

// Capacities carry a third of headroom in whole groups of 16, computed wide: past about 536 million vertices
// four times the count no longer fits 32 bits.
TEST_F(GeometryTest, HugeDynamicRequestsAreRefusedWithoutOverflow) {
    StartDevice();
    // 49 and a third more is a little over 65, hence 80. 1610612724 is the last count that works:
    // four thirds of it are exactly 2147483632, a multiple of 16. One vertex more would round up
    // to 2147483648, past INT32_MAX, and -1 says so.
    const struct {
        int64_t vertices;
        int64_t capacity;
    } cases[] = {
        {0, 0}, {1, 16}, {30, 48}, {48, 64}, {49, 80}, {536870912, 715827888}, {1610612724, 2147483632},
        {1610612725, -1}, {int64_t(INT32_MAX), -1}, {-1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(DynamicDrawPool::CapacityFor(c.vertices), c.capacity) << c.vertices;

    QueueOfFrame frame;
    // 600 million vertices still have a valid capacity of 800 million, but at 12 bytes each that
    // is 9.6 billion bytes, so the size in bytes has to be checked as well. The other two already
    // fail as counts.
    for (const int32_t vertices : {600000000, INT32_MAX, -4}) {
        DynamicDrawResult result;
        EXPECT_EQ(DynamicDrawPool::AcquireIndexed(result, &frame.mQueue, 0, vertices, 6), nullptr) << vertices;
        EXPECT_EQ(result.mpRecord, nullptr);
    }
    EXPECT_EQ(DynamicDrawPool::InUseCount(), 0) << "nothing half made stays behind";
    EXPECT_EQ(frame.mQueue.TotalCount(), 0);
}

// After the first frame a generation's acquisitions share one buffer per format: each array starts at its
// own range, the frame's bytes go up in one upload, and the buffer grows between frames when a frame asked
// for more than it held.
TEST_F(GeometryTest, PerFrameGeometrySharesOneBufferPerFormat) {
    StartDevice();
    // Draws one whole frame: fresh results, a marker in the first float of each draw, flush, end
    // of generation. The records are back in the pool when it returns, but their arrays keep their
    // buffers and bases until they are lent again, so the results can be looked at afterwards.
    auto frameOf = [&](int32_t draws, int32_t vertices, std::vector<DynamicDrawResult>& results) {
        QueueOfFrame frame;
        results.assign(size_t(draws), DynamicDrawResult());
        for (int32_t d = 0; d < draws; ++d) {
            auto* block = static_cast<float*>(DynamicDrawPool::AcquireIndexed(results[size_t(d)], &frame.mQueue, 0, vertices, 6));
            EXPECT_TRUE(block && results[size_t(d)].mpIndexBlock);
            if (block) block[0] = float(d);
        }
        EXPECT_TRUE(frame.Flush());
        DynamicDrawPool::EndFrame();
    };
    std::vector<DynamicDrawResult> results;
    frameOf(10, 24, results);
    // The first frame finds no shared buffer and uses the records' own. It asked for 10 x 24 = 240
    // vertices; with a third more that is 320, rounded up to 1024.
    EXPECT_EQ(DynamicDrawPool::SharedVertices(0)->mCapacity, 1024) << "made for the next frame";
    const size_t buffersMade = Gfx().CountCalls("CreateBuffer");
    frameOf(10, 24, results);
    EXPECT_EQ(Gfx().CountCalls("CreateBuffer"), buffersMade + 2) << "one shared vertex and one index buffer";
    const DynamicDrawShared* shared = DynamicDrawPool::SharedVertices(0);
    // The frame's ranges follow one another from the start of its region of each buffer.
    const int32_t vertexRegion = results[0].mpVertexArray->GetBaseVertex();
    const int32_t indexRegion = results[0].mpVertexArray->GetBaseIndex();
    // The capacity is that of one region, so a region starts at a multiple of it; the base need
    // not be 0.
    EXPECT_EQ(vertexRegion % shared->mCapacity, 0);
    EXPECT_EQ(indexRegion % DynamicDrawPool::SharedIndices().mCapacity, 0);
    for (int32_t d = 0; d < 10; ++d) {
        RxVertexArray* array = results[size_t(d)].mpVertexArray;
        EXPECT_EQ(array->GetVertexBuffer(0), shared->mpBuffer);
        EXPECT_EQ(array->GetIndexBuffer(), DynamicDrawPool::SharedIndices().mpBuffer);
        EXPECT_EQ(array->GetBaseVertex(), vertexRegion + 24 * d);
        EXPECT_EQ(array->GetBaseIndex(), indexRegion + 6 * d);
    }
    // What each draw wrote is where its range starts.
    const std::shared_ptr<GfxBuffer>& device = static_cast<RxVertexBuffer*>(shared->mpBuffer)->GetDeviceBuffer();
    ASSERT_TRUE(device);
    void* bytes = nullptr;
    ASSERT_EQ(device->Lock(0, 0, &bytes, eGfxLock_ReadOnly), eGfxResult_Ok);
    for (int32_t d = 0; d < 10; ++d) {
        float first = -1.0f;
        // Bases count vertices, so they are turned into bytes with the 12-byte vertex of format 0.
        std::memcpy(&first, static_cast<const uint8_t*>(bytes) + size_t(vertexRegion + 24 * d) * 12, 4);
        EXPECT_EQ(first, float(d));
    }
    device->Unlock();

    // 100 draws of 24 overflow 1024: the rest use their own buffers this once, then a larger shared one.
    const RxRenderResource* small = shared->mpBuffer;
    frameOf(100, 24, results);
    // A region of 1024 holds 42 draws of 24 (1008 vertices). Draw 40 is therefore still in the
    // shared buffer and draw 60 well outside it.
    EXPECT_EQ(results[40].mpVertexArray->GetVertexBuffer(0), small);
    EXPECT_EQ(results[60].mpVertexArray->GetBaseVertex(), 0) << "an own buffer starts at 0";
    EXPECT_NE(results[60].mpVertexArray->GetVertexBuffer(0), small);
    EXPECT_EQ(DynamicDrawPool::SharedVertices(0)->mCapacity, 4096) << "2400 and a third, in whole kilo-vertices";
    // Frames to settle in: the larger buffer has to be made and the records have to come round
    // before a count of creations means anything.
    for (int i = 0; i < 3; ++i) frameOf(100, 24, results);
    const size_t steady = Gfx().CountCalls("CreateBuffer");
    frameOf(100, 24, results);
    EXPECT_EQ(Gfx().CountCalls("CreateBuffer"), steady) << "no buffer made once the size settled";
    EXPECT_EQ(results[99].mpVertexArray->GetBaseVertex(), results[0].mpVertexArray->GetBaseVertex() + 99 * 24);
    EXPECT_EQ(results[0].mpVertexArray->GetBaseVertex() % DynamicDrawPool::SharedVertices(0)->mCapacity, 0);
}

// Each generation writes its own region of the shared buffers, so that the two frames before it, which may
// still be queued, keep what they draw; on a device that keeps buffers mapped the ranges are written there
// directly, elsewhere they are copied there at the flush; either way the device holds each draw's bytes.
// The parameter: whether the device keeps buffers mapped.
class GeometryMappingTest : public GeometryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GeometryMappingTest, GenerationsWriteTheirOwnRegionsStraightIntoAMappedBufferOrThroughACopy) {
    const bool mapped = GetParam();
    mConfig.mbPersistentBuffers = mapped;
    StartDevice();
    // 20 draws of 24 are 480 vertices, which stay inside one region of 1024, so no draw of the
    // later frames falls back to its own buffer.
    constexpr int32_t kDraws = 20;
    // The first float of each draw of each frame: frame × 1000 + draw.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> bases; // {vertex base, index base} per draw
    std::vector<int32_t> regions;
    for (int32_t frameIndex = 0; frameIndex < 8; ++frameIndex) {
        QueueOfFrame frame;
        bases.emplace_back();
        // Looked up before the frame's first acquisition: the block handed out is checked against
        // the storage of the buffer as it stood then. It is null in the first frames, before a
        // flush has made the device buffer.
        const DynamicDrawShared* before = DynamicDrawPool::SharedVertices(0);
        const std::shared_ptr<GfxBuffer> device =
            before ? static_cast<RxVertexBuffer*>(before->mpBuffer)->GetDeviceBuffer() : nullptr;
        for (int32_t d = 0; d < kDraws; ++d) {
            DynamicDrawResult result;
            auto* block = static_cast<float*>(DynamicDrawPool::AcquireIndexed(result, &frame.mQueue, 0, 24, 6));
            ASSERT_TRUE(block && result.mpIndexBlock);
            // Frame and draw are both in the value, so a range overwritten by another frame shows
            // which one did it. The indices use a factor of 100 to stay within 16 bits.
            block[0] = float(frameIndex * 1000 + d);
            static_cast<uint16_t*>(result.mpIndexBlock)[0] = uint16_t(frameIndex * 100 + d);
            bases.back().emplace_back(result.mpVertexArray->GetBaseVertex(), result.mpVertexArray->GetBaseIndex());
            const uint8_t* storage = device ? device->GetPersistentData() : nullptr;
            // The block lies inside the device's own memory exactly when it was lent straight from
            // the mapped buffer. Without persistent data the pointer is null and the answer is
            // false.
            const bool inStorage = storage && reinterpret_cast<const uint8_t*>(block) >= storage &&
                                   reinterpret_cast<const uint8_t*>(block) < storage + device->GetDesc().mBytes;
            // The first frames stage their bytes: the shared buffer is made by the flush that copies them.
            if (frameIndex >= 2) {
                EXPECT_EQ(inStorage, mapped) << "frame " << frameIndex << " draw " << d;
            }
        }
        ASSERT_TRUE(frame.Flush());
        if (const DynamicDrawShared* shared = DynamicDrawPool::SharedVertices(0); shared && frameIndex >= 1)
            regions.push_back(bases.back()[0].first / shared->mCapacity);
        // This frame's bytes and those of the two before it, which may still be drawn, are on the device.
        const DynamicDrawShared* shared = DynamicDrawPool::SharedVertices(0);
        // Looking back two frames from frame 3 reaches frame 1, the first to use the shared
        // buffer. Frame 0 drew from the records' own buffers, and its bases mean nothing in the
        // shared one.
        if (!shared || frameIndex < 3) {
            DynamicDrawPool::EndFrame();
            continue;
        }
        const auto& vertexDevice = static_cast<RxVertexBuffer*>(shared->mpBuffer)->GetDeviceBuffer();
        const auto& indexDevice = static_cast<RxIndexBuffer*>(DynamicDrawPool::SharedIndices().mpBuffer)->GetDeviceBuffer();
        ASSERT_TRUE(vertexDevice && indexDevice);
        void* vertexBytes = nullptr;
        void* indexBytes = nullptr;
        ASSERT_EQ(vertexDevice->Lock(0, 0, &vertexBytes, eGfxLock_ReadOnly), eGfxResult_Ok);
        ASSERT_EQ(indexDevice->Lock(0, 0, &indexBytes, eGfxLock_ReadOnly), eGfxResult_Ok);
        // Reads at the bases noted when each frame was recorded. If regions were reused too soon,
        // the values of the frames one or two back would be those of this one.
        for (int32_t back = 0; back < 3; ++back) {
            const int32_t f = frameIndex - back;
            for (int32_t d = 0; d < kDraws; ++d) {
                float first = -1.0f;
                uint16_t index = 0;
                std::memcpy(&first, static_cast<const uint8_t*>(vertexBytes) + size_t(bases[size_t(f)][size_t(d)].first) * 12, 4);
                std::memcpy(&index, static_cast<const uint8_t*>(indexBytes) + size_t(bases[size_t(f)][size_t(d)].second) * 2, 2);
                EXPECT_EQ(first, float(f * 1000 + d)) << "frame " << f << " seen from " << frameIndex << ", draw " << d;
                EXPECT_EQ(index, uint16_t(f * 100 + d)) << "frame " << f << " seen from " << frameIndex << ", draw " << d;
            }
        }
        vertexDevice->Unlock();
        indexDevice->Unlock();
        DynamicDrawPool::EndFrame();
    }
    // Three regions in turn.
    ASSERT_GE(regions.size(), size_t(6));
    for (size_t i = 0; i + 3 < regions.size(); ++i) {
        EXPECT_EQ(regions[i], regions[i + 3]);
        EXPECT_NE(regions[i], regions[i + 1]);
        EXPECT_NE(regions[i], regions[i + 2]);
    }
}

// Runs the test once for false and once for true; the lambda names the two runs, so a failure
// tells which kind of device it was.
INSTANTIATE_TEST_SUITE_P(Devices, GeometryMappingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mapped" : "Copied"; });

// The record the pool must lend, found the long way: the whole free list from its head.
DynamicDrawData* ExpectedReuse(int32_t format, int32_t vertices, int32_t indices, int32_t indexMode, int32_t instanced) {
    // Models the rule without a render thread, where one whole generation has to lie between two
    // uses. The tests that call this do not start the render thread.
    const int32_t generation = DynamicDrawPool::GetGeneration();
    // The list runs from oldest to youngest, and the comparison with <= lets a later record
    // replace an earlier one of the same capacity: of 64, 32 and 32 the second 32 remains.
    DynamicDrawData* best = nullptr;
    for (DynamicDrawData* r : DynamicDrawPool::FreeRecords())
        if (r->mLastUsedGeneration + 1 < generation && r->mVertexCapacity >= vertices && r->mIndexCapacity >= indices &&
            r->mVertexFormat == format && r->mIndexMode == indexMode && r->mInstanced == instanced &&
            (!best || r->mVertexCapacity <= best->mVertexCapacity))
            best = r;
    return best;
}

// Sets the pool's own search against the plain scan of ExpectedReuse over thousands of random
// steps, mixed with ends of generations and trims that keep the free list changing.
TEST_F(GeometryTest, EveryAcquisitionLendsTheRecordAWholeScanOfTheFreeListWouldFind) {
    StartDevice();
    // A fixed seed repeats the same steps on each run of a given build, so the step number in a
    // failure message leads back to the same state.
    std::mt19937 random(50);
    auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
    int32_t reused = 0, created = 0;
    for (int step = 0; step < 4000; ++step) {
        const int32_t op = pick(0, 99);
        // Twelve in a hundred steps end the generation and two trim; nearly all the others
        // acquire, so that generations are long enough to fill the free list with records of mixed
        // sizes.
        if (op < 12) {
            DynamicDrawPool::EndFrame();
        } else if (op < 14) {
            // Trim takes the oldest free records of every class first: what stays is the younger end.
            const std::vector<DynamicDrawData*> before = DynamicDrawPool::FreeRecords();
            DynamicDrawPool::Trim(pick(0, 3000));
            const std::vector<DynamicDrawData*> after = DynamicDrawPool::FreeRecords();
            // Checked first because the next line steps back from the end of the old list by the
            // size of the new one.
            ASSERT_LE(after.size(), before.size());
            ASSERT_TRUE(std::equal(after.begin(), after.end(), before.end() - std::ptrdiff_t(after.size()))) << "step " << step;
            ASSERT_EQ(int32_t(after.size()), DynamicDrawPool::FreeCount());
        } else if (step == 2000) {
            DynamicDrawPool::ReleaseAll();
        } else {
            // Formats 0 and 6, each index mode, with and without instancing. Only mode 2 asks for
            // its own indices; the others pass 0, so the index capacity does not decide for them.
            const int32_t format = pick(0, 1) * 6, indexMode = pick(0, 2), instanced = pick(0, 1);
            const int32_t vertices = pick(1, 90), indices = indexMode == 2 ? pick(0, 90) : 0;
            // Has to be worked out before Acquire, which takes the record off the free list.
            DynamicDrawData* expected = ExpectedReuse(format, vertices, indices, indexMode, instanced);
            const int32_t freeBefore = DynamicDrawPool::FreeCount();
            DynamicDrawResult result;
            DynamicDrawPool::Acquire(result, format, vertices, indices, indexMode, instanced, nullptr);
            ASSERT_TRUE(result.mpRecord);
            if (expected) {
                ASSERT_EQ(result.mpRecord, expected) << "step " << step;
                ++reused;
            } else {
                // An unchanged free count shows that the record was not taken from the list
                // although the scan found nothing fitting.
                ASSERT_EQ(DynamicDrawPool::FreeCount(), freeBefore) << "step " << step << ": made anew";
                ASSERT_GE(result.mpRecord->mVertexCapacity, vertices);
                ++created;
            }
        }
    }
    // Make sure the random steps really went down both paths; without them the test could pass
    // with hardly any reuse checked.
    EXPECT_GT(reused, 500);
    EXPECT_GT(created, 100);
}

// Runs of the same request, the way per-frame geometry asks, with a few others between them and records of
// several capacities free: each lends what the whole scan would, and takes its own range of the shared buffer.
TEST_F(GeometryTest, RepeatedRequestsLendWhatAWholeScanWouldFind) {
    StartDevice();
    std::mt19937 random(51);
    auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
    int32_t checked = 0;
    for (int frameIndex = 0; frameIndex < 40; ++frameIndex) {
        QueueOfFrame frame;
        // Frames 8, 17, 26 and 35 trim before drawing, so that runs also start on a shortened free
        // list.
        if (frameIndex % 9 == 8) DynamicDrawPool::Trim(pick(0, 2000));
        const int32_t draws = pick(5, 40);
        int32_t expectedBase = -1;
        for (int32_t d = 0; d < draws; ++d) {
            // Mostly 24 vertices of format 0; now and then 8 or 40 of it, or another format.
            const int32_t roll = pick(0, 9);
            const int32_t format = roll == 9 ? 6 : 0;
            const int32_t vertices = roll == 7 ? 8 : roll == 8 ? 40 : 24;
            DynamicDrawData* expected = ExpectedReuse(format, vertices, 0, 0, 0);
            const DynamicDrawShared* shared = DynamicDrawPool::SharedVertices(format);
            // Where the next range must start: the beginning of this frame's region plus what is
            // already taken. Read before the acquisition, which moves mUsed on.
            const int32_t usedBefore = shared ? shared->mRegionFirst + shared->mUsed : 0;
            DynamicDrawResult result;
            auto* block = static_cast<float*>(DynamicDrawPool::AcquireVertices(result, &frame.mQueue, format, vertices, 0));
            ASSERT_TRUE(block && result.mpRecord) << "frame " << frameIndex << " draw " << d;
            block[0] = float(d);
            if (expected) {
                ASSERT_EQ(result.mpRecord, expected) << "frame " << frameIndex << " draw " << d;
            }
            ASSERT_EQ(result.mpRecord->mLastUsedGeneration, DynamicDrawPool::GetGeneration());
            ASSERT_EQ(result.mpIndexBlock, nullptr);
            // Looked up again, since the acquisition may have changed what the pool holds for this
            // format. A draw that got its own buffer, or one of format 6, is left out of the check
            // of ranges.
            shared = DynamicDrawPool::SharedVertices(format);
            if (shared && shared->mpBuffer == result.mpVertexArray->GetVertexBuffer(0) && format == 0) {
                EXPECT_EQ(result.mpVertexArray->GetBaseVertex(), usedBefore) << "the next range of the shared buffer";
                EXPECT_GT(result.mpVertexArray->GetBaseVertex(), expectedBase);
                expectedBase = result.mpVertexArray->GetBaseVertex();
            }
            ++checked;
        }
        ASSERT_TRUE(frame.Flush());
        DynamicDrawPool::EndFrame();
    }
    EXPECT_GT(checked, 400);
    EXPECT_EQ(DynamicDrawPool::InUseCount(), 0);
}

// The same, with nothing looking at the pool between acquisitions, so that a run of one request goes on
// uninterrupted: the records lent are those that repeated whole scans of the frame's free list would lend,
// none twice, each range following the last, and the counts settle when the pool is next looked at.
TEST_F(GeometryTest, UninterruptedRunsLendWhatRepeatedScansWouldFind) {
    StartDevice();
    std::mt19937 random(52);
    auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
    struct Request {
        int32_t mFormat, mVertices;
    };
    int32_t longestRun = 0;
    for (int frameIndex = 0; frameIndex < 30; ++frameIndex) {
        QueueOfFrame frame;
        if (frameIndex == 20) DynamicDrawPool::Trim(3000);
        // The scan's choices, made on a copy of the free list (oldest first) taken before the frame starts.
        const int32_t generation = DynamicDrawPool::GetGeneration();
        const int32_t freeBefore = DynamicDrawPool::FreeCount();
        // Lending changes a record, so its state at the start of the frame is copied. `model`
        // holds the matching pointers: the same index means the same record in both, and entries
        // are removed from both together.
        std::vector<DynamicDrawData> copies;
        std::vector<DynamicDrawData*> model;
        for (DynamicDrawData* r : DynamicDrawPool::FreeRecords())
            if (r->mLastUsedGeneration + 1 < generation && r->mIndexMode == 0 && r->mInstanced == 0) {
                copies.push_back(*r);
                model.push_back(r);
            }
        auto choose = [&](const Request& request) -> DynamicDrawData* {
            // The size of the list stands for no match. As in ExpectedReuse, <= prefers the later
            // of two equal capacities; removing the choice makes the next call see the list as it
            // would be after lending.
            size_t best = model.size();
            for (size_t i = 0; i < model.size(); ++i) {
                const DynamicDrawData& r = copies[i];
                if (r.mVertexCapacity >= request.mVertices && r.mVertexFormat == request.mFormat &&
                    (best == model.size() || r.mVertexCapacity <= copies[best].mVertexCapacity))
                    best = i;
            }
            if (best == model.size()) return nullptr;
            DynamicDrawData* chosen = model[best];
            model.erase(model.begin() + std::ptrdiff_t(best));
            copies.erase(copies.begin() + std::ptrdiff_t(best));
            return chosen;
        };
        // Drawn up ahead of time, so that the loop that acquires does nothing else with the pool
        // and a run is not broken by a look at it.
        std::vector<Request> requests;
        const int32_t draws = pick(20, 120);
        for (int32_t d = 0, run = 0; d < draws; ++d) {
            const int32_t roll = pick(0, 29);
            // 27 of 30 requests are the common one of 24 vertices; the rest interrupt the run with
            // another format or size. The longest run is tracked to prove at the end that long
            // runs did occur.
            requests.push_back(roll == 0 ? Request{6, 24} : roll == 1 ? Request{0, 8} : roll == 2 ? Request{0, 40} : Request{0, 24});
            run = roll > 2 ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
        std::vector<DynamicDrawResult> results(requests.size());
        for (size_t d = 0; d < requests.size(); ++d) {
            auto* block = static_cast<float*>(
                DynamicDrawPool::AcquireVertices(results[d], &frame.mQueue, requests[d].mFormat, requests[d].mVertices, 0));
            ASSERT_TRUE(block && results[d].mpRecord) << "frame " << frameIndex << " draw " << d;
            block[0] = float(d);
        }
        int32_t reused = 0;
        std::set<DynamicDrawData*> lent;
        const DynamicDrawShared* sharedOfFrame = DynamicDrawPool::SharedVertices(0);
        // The start of the frame's region, read after the acquisitions; each draw found in the
        // shared buffer must then begin where the one before it ended.
        int32_t nextBase = sharedOfFrame ? sharedOfFrame->mRegionFirst : 0;
        for (size_t d = 0; d < requests.size(); ++d) {
            DynamicDrawData* record = results[d].mpRecord;
            ASSERT_TRUE(lent.insert(record).second) << "frame " << frameIndex << " draw " << d << ": lent twice";
            DynamicDrawData* expected = choose(requests[d]);
            // Without an expected record a new one was made. Those are not counted as reused, so
            // that the free count below must have gone down by exactly the records lent from the
            // list.
            if (expected) {
                ASSERT_EQ(record, expected) << "frame " << frameIndex << " draw " << d;
                ++reused;
            }
            EXPECT_EQ(record->mLastUsedGeneration, generation);
            EXPECT_EQ(results[d].mpVertexArray, record->mpVertexArray);
            const DynamicDrawShared* shared = DynamicDrawPool::SharedVertices(0);
            if (requests[d].mFormat == 0 && shared && record->mpVertexArray->GetVertexBuffer(0) == shared->mpBuffer) {
                EXPECT_EQ(record->mpVertexArray->GetBaseVertex(), nextBase) << "frame " << frameIndex << " draw " << d;
                nextBase = record->mpVertexArray->GetBaseVertex() + requests[d].mVertices;
            }
        }
        EXPECT_EQ(DynamicDrawPool::InUseCount(), int32_t(requests.size()));
        EXPECT_EQ(DynamicDrawPool::FreeCount(), freeBefore - reused);
        ASSERT_TRUE(frame.Flush());
        DynamicDrawPool::EndFrame();
    }
    EXPECT_GT(longestRun, 20);
}

// Draws the same ten requests frame after frame; once the shared buffers and the records exist,
// further frames must get by with them.
TEST_F(GeometryTest, SteadyPerFrameGeometryStopsCreatingBuffers) {
    StartDevice();
    size_t createsAfterWarmUp = 0;
    for (int frameIndex = 0; frameIndex < 12; ++frameIndex) {
        QueueOfFrame frame;
        for (int i = 0; i < 10; ++i) {
            DynamicDrawResult result;
            float* block = static_cast<float*>(DynamicDrawPool::AcquireIndexed(result, &frame.mQueue, 0, 24 + i, 36));
            ASSERT_TRUE(block && result.mpIndexBlock);
            block[0] = float(frameIndex);
        }
        ASSERT_TRUE(frame.Flush());
        DynamicDrawPool::EndFrame();
        // By the end of frame 3 the shared buffers have been made and the first records have been
        // lent again, so the count taken here has to stay the same for the remaining eight frames.
        if (frameIndex == 3) createsAfterWarmUp = Gfx().CountCalls("CreateBuffer");
    }
    EXPECT_EQ(Gfx().CountCalls("CreateBuffer"), createsAfterWarmUp);
    // Records come back two generations later: two frames' worth serve every frame.
    EXPECT_EQ(DynamicDrawPool::InUseCount() + DynamicDrawPool::FreeCount(), 20);
}

// Checks the ready-made buffers by their numbers and sample values, then that a pooled draw is
// given them as its index and instance buffer.
TEST_F(GeometryTest, BuiltInGeometryHasItsCountsAndIsMadeOnce) {
    StartDevice();
    ASSERT_TRUE(CreateStaticRenderResources());
    const StaticGeometry& g = GetStaticGeometry();
    ASSERT_TRUE(g.mpQuadList && g.mpSphere && g.mpSphereLines && g.mpCornerQuad);
    EXPECT_EQ(g.mpQuadList->mNumIndicies, 98304);
    EXPECT_EQ(g.mpSphere->mNumVerts, 231);
    EXPECT_EQ(g.mpSphereLines->mNumIndicies, 800);
    ASSERT_TRUE(g.mpQuadList->Lock(true));
    // Quad 100 starts at index 600 and vertex 400, and its two triangles follow the pattern 0, 1,
    // 2, 2, 3, 0. The 98304 indices are 16384 such quads; the last starts at vertex 65532, which
    // its final index names again, so all vertices stay within 16 bits.
    const uint32_t expected[] = {400, 401, 402, 402, 403, 400};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.mpQuadList->GetIndex(600 + i), expected[i]);
    EXPECT_EQ(g.mpQuadList->GetIndex(98303), 65532u);
    g.mpQuadList->Unlock();
    float corners[4][2] = {};
    // The corners sit in slot 1, the slot that the instance buffer occupies in a vertex array;
    // slot 0 is left for the vertices of the draw.
    ASSERT_TRUE(g.mpCornerQuad->ReadComponent(&corners[0][0], 8, 4, 1, 0));
    EXPECT_EQ(corners[1][0], 1.0f);
    EXPECT_EQ(corners[1][1], -1.0f);
    EXPECT_EQ(g.mpCubeFacesArray->GetIndexBuffer(), g.mpCubeFaces);
    const size_t creates = Gfx().CountCalls("CreateBuffer");
    ASSERT_TRUE(CreateStaticRenderResources());
    EXPECT_EQ(Gfx().CountCalls("CreateBuffer"), creates) << "only what is missing is made";

    // Pooled quads draw with the static quad indices and the corner quad as their instance.
    QueueOfFrame frame;
    DynamicDrawResult result;
    // Format 10 with four vertices, index mode 1 and instancing. The mode is what selects the
    // static quad list, the instancing what binds the corner quad; slot 0 must lead to the
    // record's own buffer.
    DynamicDrawPool::AcquireVerticesPinned(result, &frame.mQueue, 10, 4, 1, 1);
    ASSERT_TRUE(result.mpVertexArray);
    EXPECT_EQ(result.mpVertexArray->GetIndexBuffer(), g.mpQuadList);
    EXPECT_EQ(result.mpVertexArray->GetInstanceBuffer(), g.mpCornerQuad);
    EXPECT_EQ(result.mpVertexArray->GetVertexBuffer(1), g.mpCornerQuad);
    EXPECT_EQ(result.mpVertexArray->GetVertexBuffer(0), result.mpRecord->mpVertexBuffer);
    // Taking the array parts the result from its record, which is why mpRecord is null afterwards.
    EXPECT_EQ(result.TakeVertexArray(), result.mpVertexArray);
    EXPECT_EQ(result.mpRecord, nullptr);
}

} // namespace geometrytest

namespace geometrytest {

TEST_F(GeometryTest, BuiltInTexturesHoldTheirColoursAndToonRampsAreMadeOnce) {
    StartDevice();
    ASSERT_TRUE(CreateStaticRenderResources());
    // Reads four bytes of one texel. A missing texture or a failed lock gives an empty result,
    // which differs from any expected colour, so the comparison fails without a pointer being
    // followed.
    auto Texel = [](RxTexture* texture, int32_t x) {
        RxTextureLock lock;
        Bytes texel;
        if (texture && texture->Lock(lock, RxTextureLockRequest{-1, 0, 0, true, false})) {
            texel.assign(lock.mpData + x * 4, lock.mpData + x * 4 + 4);
            texture->Unlock(lock);
        }
        return texel;
    };
    EXPECT_EQ(Texel(GetStaticWhiteTexture(), 0), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(Texel(GetStaticBlackTexture(), 0), (Bytes{0, 0, 0, 0})) << "transparent black";
    // The black one is every texture parameter's default, taken when the tables are filled, and dropped with it.
    InitEffectParameterTables();
    ASSERT_NE(GetStaticBlackTextureObject(), nullptr);
    EXPECT_EQ(GetStaticBlackTextureObject(), GetStaticBlackTexture());
    for (int32_t type = eEffectParameter_FirstTexture; type < eEffectParameter_Count; ++type)
        EXPECT_EQ(ParameterTypes::Get(type).defaultValue, GetStaticBlackTexture()) << type;
    RxTexture* spot = GetSpotLightWhiteTexture();
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->mSamplerState.GetField(RxSamplerStateBlock::eSamplerAddressU), 2u);
    EXPECT_EQ(spot->mSamplerState.GetField(RxSamplerStateBlock::eSamplerFiltered), 0u);
    EXPECT_EQ(GetRandomLookupTexture(), nullptr) << "no data, no lookup";

    LinearHeap heap(0x80000);
    RenderResourceUpdateQueue queue(heap);
    // Zero steps need no ramp: the white texture serves, and no fill is queued, which the count of
    // 1 below also confirms.
    EXPECT_EQ(GetToonGradientTexture(&queue, 0), GetStaticWhiteTexture());
    RxTexture* three = GetToonGradientTexture(&queue, 3);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->mName, String("ToonTexture_3"));
    // The second request for three steps finds the texture already made. Were it filled again, the
    // list would hold two fills.
    EXPECT_EQ(GetToonGradientTexture(&queue, 3), three);
    EXPECT_EQ(queue.Count(RenderResourceUpdateQueue::eList_GradientFill), 1) << "one fill per step count";
    uint32_t heapShortfall = 0, deviceShortfall = 0;
    // The ramp's texels are written by the queued fill, so they can be read only after the flush.
    // Texels 21 and 22 lie on either side of an edge between two steps; 63 is in the brightest
    // one.
    ASSERT_TRUE(queue.Flush(heapShortfall, deviceShortfall));
    EXPECT_EQ(Texel(three, 21), (Bytes{178, 178, 178, 255}));
    EXPECT_EQ(Texel(three, 22), (Bytes{216, 216, 216, 255}));
    EXPECT_EQ(Texel(three, 63), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(three->mSamplerState.GetField(RxSamplerStateBlock::eSamplerAddressU), 0u);

    // Gone with the device, the black texture is no default any more.
    DestroyStaticRenderResources();
    for (int32_t type = eEffectParameter_FirstTexture; type < eEffectParameter_Count; ++type)
        EXPECT_EQ(ParameterTypes::Get(type).defaultValue, nullptr) << type;
}

} // namespace geometrytest
