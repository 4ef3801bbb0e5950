// Meshes: their records' defaults, the file as written and read back (stream flags, stream order, legacy
// components), hostile buffer descriptions and indices, the cached property set, base samples and the
// copy-on-write steps of sample blocks.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/D3DMeshBuilder.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace meshtest {

using namespace metatest;

// One component of a stream's layout, in the order SetComponent takes it: {2, 12, 3, eVTypeFloat}
// puts three floats at byte 12 of each vertex into slot 2.
struct Component {
    int32_t mSlot;
    uint32_t mOffset, mCount;
    int32_t mType;
};

// A vertex stream with kept data: count vertices of `size` bytes, the components, then the bytes.
RxVertexBuffer* MakeStream(int32_t count, int32_t size, std::initializer_list<Component> components, const Bytes& data) {
    // The tests hand the returned raw pointer to SetVertexStream and never release it themselves.
    auto* buffer = EngineNew<RxVertexBuffer>();
    buffer->mNumVerts = count;
    buffer->mVertSize = size;
    EXPECT_TRUE(buffer->AllocateKeptData(count, size));
    for (const Component& c : components) buffer->SetComponent(c.mSlot, c.mOffset, c.mCount, c.mType);
    // Lock(false) comes before writes and Lock(true) before reads throughout these tests;
    // GetLockedData is used only between a lock and its Unlock.
    EXPECT_TRUE(buffer->Lock(false));
    // The copy takes the smaller of the data and the buffer, count * size bytes. Longer data is
    // cut, and shorter data leaves the tail of the buffer as it was allocated.
    std::memcpy(buffer->GetLockedData(), data.data(), std::min<size_t>(data.size(), size_t(count) * size_t(size)));
    buffer->Unlock();
    return buffer;
}

// The values pass through their bits and not through arithmetic, so a NaN or a negative zero
// reaches the stream unchanged. 1.0f has the bits 0x3F800000.
Bytes Floats(std::initializer_list<float> values) {
    Bytes bytes;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        bytes = bytes + LE32(bits);
    }
    return bytes;
}

// The low byte comes first: 0x7FFF gives FF 7F.
Bytes LE16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// Builds a buffer of 16-bit indices whose count is that of the list. Tests that need 32-bit
// indices allocate their own buffer with eFormat_Index32.
RxIndexBuffer* MakeIndices(std::initializer_list<uint16_t> indices) {
    auto* buffer = EngineNew<RxIndexBuffer>();
    EXPECT_TRUE(buffer->AllocateKeptData(int32_t(indices.size()), RxIndexBuffer::eFormat_Index16));
    EXPECT_TRUE(buffer->Lock(false));
    int32_t i = 0;
    for (uint16_t index : indices) buffer->SetIndex(i++, index);
    buffer->Unlock();
    return buffer;
}

// Where `pattern` first starts in `bytes`, or npos.
size_t Find(const Bytes& bytes, const Bytes& pattern, size_t from = 0) {
    // The search starts at `from`, but the place returned counts from the start of `bytes`. `from`
    // must not exceed the size of `bytes`.
    auto at = std::search(bytes.begin() + std::ptrdiff_t(from), bytes.end(), pattern.begin(), pattern.end());
    return at == bytes.end() ? std::string::npos : size_t(at - bytes.begin());
}

// Replaces the first `pattern` with `replacement`; fails the test when there is none.
Bytes Patch(Bytes bytes, const Bytes& pattern, const Bytes& replacement) {
    // The replacement is written over the bytes in place and nothing is inserted or removed, so a
    // replacement of the pattern's length keeps the file's size and the place of everything behind
    // it. Only the first match changes, so a pattern has to be distinctive enough that its first
    // match is the one meant.
    const size_t at = Find(bytes, pattern);
    EXPECT_NE(at, std::string::npos) << "pattern not in the file";
    // Without a match the bytes go back unchanged; the failure is already recorded by then, and
    // the check keeps the copy from starting at npos.
    if (at != std::string::npos) std::copy(replacement.begin(), replacement.end(), bytes.begin() + std::ptrdiff_t(at));
    return bytes;
}

// Gives each test a fresh handle table on top of the registered types, and owns the meshes that
// Read makes, so that they go away at a fixed point of the teardown.
class MeshTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        // The table has to exist before the empty record is made in the next step, and before a
        // test names a texture or reads a mesh, as both use handles.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // The meshes hold handles to textures and property sets, so they must be destroyed while
        // the handle table is still there. The base class, set up first, is taken down last.
        mMeshes.clear();
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // A triangle of three positions and indices, named `name`.
    static std::unique_ptr<D3DMesh> Triangle(const char* name) {
        // The smallest mesh whose set is drawable after a read: three vertices, three indices and
        // one primitive. Tests take it and spoil or extend one thing at a time.
        auto mesh = std::make_unique<D3DMesh>();
        mesh->mName = name;
        mesh->SetVertexStream(D3DMesh::eStreamPosition,
                              MakeStream(3, 12, {{0, 0, 3, eVTypeFloat}}, Floats({0, 0, 0, 1, 0, 0, 0, 1, 0})));
        mesh->SetIndexBuffer(MakeIndices({0, 1, 2}));
        mesh->mTriangleSets.Push(D3DMesh::TriangleSet());
        D3DMesh::TriangleSet& set = mesh->mTriangleSets[0];
        set.mNumPrimitives = 1;
        // The highest vertex is inclusive, so three vertices give 2 and not 3.
        set.mMaxVertIndex = 2;
        return mesh;
    }

    // Writing changes the mesh too: its version becomes 17 and its stream bits are set to match
    // the streams it holds. That is why the parameter is not const.
    static Bytes Write(D3DMesh& mesh) { return WriteObject(&mesh, TypeDescriptionOf<D3DMesh>()); }

    // A mesh read from the bytes, kept until the test ends; `result` receives the read's answer.
    D3DMesh& Read(const Bytes& file, int32_t* result = nullptr) {
        // Each mesh has its own allocation, so a reference returned earlier stays valid when a
        // later read makes the vector grow. Tests that compare two reads rely on this.
        mMeshes.push_back(std::make_unique<D3DMesh>());
        const int32_t answer = ReadObject(file, mMeshes.back().get(), TypeDescriptionOf<D3DMesh>());
        // A caller that passes `result` judges the answer itself, which the tests of refused files
        // need. Without it, a read that does not succeed fails the test.
        if (result) *result = answer;
        else EXPECT_EQ(answer, eMetaOp_Succeed);
        return *mMeshes.back();
    }

    // The cast is unchecked, so the handle must refer to a PropertySet. A null object stays null
    // through the cast, and callers test for that first.
    static PropertySet* Properties(D3DMesh& mesh) { return static_cast<PropertySet*>(mesh.meshProperties.GetObject()); }

    std::vector<std::unique_ptr<D3DMesh>> mMeshes;
};

// ---- Defaults --------------------------------------------------------------------------------------------------

TEST_F(MeshTest, NewMeshesAndRecordsHoldTheirDefaults) {
    D3DMesh mesh;
    // Compares the whole flag word, so a new mesh must have the manual sort bit and no other, in
    // particular no stream bit.
    EXPECT_EQ(mesh.mFlags.Bits(), uint32_t(D3DMesh::eIsManualSort));
    EXPECT_EQ(mesh.mTriangleStripState, 1);
    for (const Vector2* scale : {&mesh.mDiffuseScale, &mesh.mLightMapScale, &mesh.mShadowMapScale, &mesh.mDetailScale,
                                 &mesh.mScaledUVScale}) {
        EXPECT_EQ(scale->x, 1.0f);
        EXPECT_EQ(scale->y, 1.0f);
    }
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_EQ(mesh.GetAverageVertexAlpha(), 0.0f) << "no colour stream";

    const D3DMesh::TriangleSet set;
    EXPECT_EQ(set.mFlags.Bits(), 0x180u);
    // -1 means that the set uses no texture of that slot; 0 would already name the slot's first
    // texture.
    for (int slot = 0; slot < eTextureSlot_Count; ++slot) EXPECT_EQ(set.mTxIndex[slot], -1);
    EXPECT_EQ(set.mReceiveShadowIntensity, -1.0f);
    EXPECT_EQ(set.mBonePaletteIndex, -1);

    const D3DMesh::LocalTransformEntry local;
    EXPECT_EQ(local.mCameraFacingType, -1);
    EXPECT_EQ(local.mTransform.mRot.w, 1.0f);
    EXPECT_EQ(local.mTransform.mTrans.x, 0.0f);
    const D3DMesh::AnimatedVertexSubGroupEntry sub;
    EXPECT_EQ(sub.mVertexOffset, -1);
    EXPECT_EQ(sub.mNumVertices, -1);
    EXPECT_EQ(D3DMesh::AnimatedVertexGroupEntry().mVertexOffset, -1);

    D3DMesh::Texture texture;
    EXPECT_EQ(texture.mMaxObjAreaPerUVArea, -1.0f);
    EXPECT_EQ(texture.mAverageObjAreaPerUVArea, -1.0f);
    EXPECT_TRUE(texture.mName.IsEmpty());
    texture.mName = Handle<RxTexture>(Symbol("grass.d3dtx"));
    HandleObjectInfo* record = texture.mName.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Counted after the assignment above, so the texture's own handle is included and the copy
    // must add exactly one.
    const int32_t before = record->GetRefCount();
    {
        // The copy is built in raw memory through the type description, as a container would do
        // it. Free runs no destructor, so Destroy has to come first; otherwise the reference taken
        // by the copied handle would stay and the last count would be one too high.
        void* copy = EngineHeap::Alloc(sizeof(D3DMesh::Texture), alignof(D3DMesh::Texture));
        TypeDescriptionOf<D3DMesh::Texture>()->CopyConstruct(copy, &texture);
        EXPECT_EQ(record->GetRefCount(), before + 1) << "a copy holds the texture too";
        TypeDescriptionOf<D3DMesh::Texture>()->Destroy(copy);
        EngineHeap::Free(copy);
    }
    EXPECT_EQ(record->GetRefCount(), before);
}

TEST_F(MeshTest, TheDescriptionCopiesFreshMeshesAndAnswersItsOperations) {
    // The mesh is copied, queried and destroyed only through its description, so this exercises
    // the functions registered for the type and not direct C++ calls.
    MetaClassDescription* type = TypeDescriptionOf<D3DMesh>();
    EXPECT_TRUE(type->mFlags & 0x200000u) << "the mesh holds device memory";
    D3DMesh fresh;
    fresh.mName = "copied.d3dmesh";
    fresh.mTriangleSets.Push(D3DMesh::TriangleSet());
    // CopyConstruct builds into memory that the caller supplies, so the caller pairs it with
    // Destroy and then Free, in that order.
    void* place = EngineHeap::Alloc(sizeof(D3DMesh), alignof(D3DMesh));
    auto* copy = static_cast<D3DMesh*>(type->CopyConstruct(place, &fresh));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mName, fresh.mName);
    EXPECT_EQ(copy->mFlags.Bits(), uint32_t(D3DMesh::eIsManualSort));
    EXPECT_EQ(copy->mTriangleSets.GetSize(), 1);
    EXPECT_EQ(copy->mScaledUVScale.x, 1.0f);
    // Changing the set in the copy must not show in the source, so the array's elements have to be
    // copied and not shared.
    copy->mTriangleSets[0].mAlphaMode = 5;
    EXPECT_EQ(fresh.mTriangleSets[0].mAlphaMode, 0) << "the copy is independent";
    // Starts at a value that cannot be right, so the zero expected below must have been written by
    // the operation.
    uint32_t video = 99;
    EXPECT_EQ(MetaPerformOperation(copy, type, nullptr, MetaOperation_QueryVideoMemory, &video), eMetaOp_Succeed);
    EXPECT_EQ(video, 0u) << "no buffers";
    // The texture's handle is empty. Visiting the handles has to accept such an entry, and also
    // the null argument passed here.
    copy->mTextures[3].Push(D3DMesh::Texture());
    EXPECT_EQ(MetaPerformOperation(copy, type, nullptr, MetaOperation_VisitHandles, nullptr), eMetaOp_Succeed);
    type->Destroy(copy);
    EngineHeap::Free(place);
}

TEST_F(MeshTest, TextureSlotsMapToTheirSamplerParameters) {
    // The place in the list is the texture slot. Slots 7, 9 and 12 have no sampler parameter and
    // answer -1, the same answer as for the slots -1 and 14 outside the table.
    const int32_t expected[] = {14, 21, 16, 20, 15, 17, 18, -1, 23, -1, 22, 19, -1, 27};
    for (int32_t slot = 0; slot < 14; ++slot) EXPECT_EQ(TextureSlotToSamplerParameter(slot), expected[slot]) << slot;
    EXPECT_EQ(TextureSlotToSamplerParameter(-1), -1);
    EXPECT_EQ(TextureSlotToSamplerParameter(14), -1);
}

// ---- The file -------------------------------------------------------------------------------------------------

TEST_F(MeshTest, AWrittenMeshCarriesExactlyItsStreamBitsAndVersion17) {
    // The mesh holds a position stream and an index buffer only. The flags set next claim normals,
    // colours and interleaved data as well, so the write has to work out the stream bits from the
    // buffers.
    std::unique_ptr<D3DMesh> mesh = Triangle("rock.d3dmesh");
    // Stale stream bits go, other bits stay.
    mesh->mFlags = Flags(D3DMesh::eHasNormStream | D3DMesh::eHasColorStream | D3DMesh::eHasInterleavedStream |
                         D3DMesh::eHasZeroVertexAlpha | D3DMesh::eIsManualSort);
    // An old number that must not reach the file: the write stores 17 and sets the member to it
    // too.
    mesh->mVersion = 3;
    mesh->mTriangleSets[0].mFlags = Flags(0x180u | 0x800u | 0x8000u); // unnamed bits too
    mesh->mTriangleSets[0].mAlphaMode = BlendMode::eAlphaTest;
    mesh->mTextures[0].Push(D3DMesh::Texture());
    mesh->mTextures[0][0].mName = Handle<RxTexture>(Symbol("rock.d3dtx"));
    // Index 0 is valid only because a texture was pushed into slot 0 above. With the slot empty,
    // the set would read back as not drawable.
    mesh->mTriangleSets[0].mTxIndex[0] = 0;
    const Bytes file = Write(*mesh);
    EXPECT_EQ(mesh->mVersion, 17);
    // Index and position bits appear because those buffers exist, and the three stale bits are
    // gone. The other two bits say nothing about streams and pass through.
    EXPECT_EQ(mesh->mFlags.Bits(), uint32_t(D3DMesh::eHasIndexBuffer | D3DMesh::eHasPosStream |
                                            D3DMesh::eHasZeroVertexAlpha | D3DMesh::eIsManualSort));

    D3DMesh& back = Read(file);
    EXPECT_EQ(back.mVersion, 17);
    EXPECT_EQ(back.mFlags.Bits(), mesh->mFlags.Bits());
    EXPECT_EQ(back.GetVertexCount(), 3);
    ASSERT_NE(back.GetIndexBuffer(), nullptr);
    // Index values are read from the locked buffer, so the lock is asserted before GetIndex is
    // called.
    ASSERT_TRUE(back.GetIndexBuffer()->Lock(true));
    EXPECT_EQ(back.GetIndexBuffer()->GetIndex(2), 2u);
    back.GetIndexBuffer()->Unlock();
    ASSERT_EQ(back.mTriangleSets.GetSize(), 1);
    EXPECT_EQ(back.mTriangleSets[0].mFlags.Bits(), 0x180u | 0x800u | 0x8000u);
    EXPECT_EQ(back.mTriangleSets[0].mAlphaMode, 3);
    // The read sets mbDrawable after checking the set against the buffers, textures and palettes,
    // so it also shows that texture index 0 was accepted.
    EXPECT_TRUE(back.mTriangleSets[0].mbDrawable);
    ASSERT_EQ(back.mTextures[0].GetSize(), 1);
    EXPECT_EQ(back.mTextures[0][0].mName.GetObjectName(), Symbol("rock.d3dtx"));
    float positions[9] = {};
    ASSERT_TRUE(back.GetVertexStream(D3DMesh::eStreamPosition)->ReadComponent(positions, 12, 3, 0, 0));
    EXPECT_EQ(std::vector<float>(positions, positions + 9), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST_F(MeshTest, StreamsFollowTheIndexBufferInFileOrderWithSmoothNormalsAfterColours) {
    // Each stream's bytes are a pattern of its own; the file holds them in the order of this table.
    const int32_t order[] = {D3DMesh::eStreamPosition, D3DMesh::eStreamNormal,        D3DMesh::eStreamUV1,
                             D3DMesh::eStreamTangent,  D3DMesh::eStreamColor,         D3DMesh::eStreamSmoothNormal,
                             D3DMesh::eStreamColor2,   D3DMesh::eStreamInterleaved,   D3DMesh::eStreamSoftwareSkinning};
    // Runs parallel to `order`: the component slot given to each stream. The last two streams both
    // use slot 0, which is no conflict because each buffer has its own component table.
    const int32_t slots[] = {0, 2, 1, 7, 5, 8, 6, 0, 0};
    D3DMesh mesh;
    mesh.mName = "order.d3dmesh";
    std::vector<Bytes> patterns;
    for (size_t i = 0; i < std::size(order); ++i) {
        // The first and third bytes change with the stream, so stream 0 holds A0 5C C0 3A and
        // stream 1 holds A1 5C C1 3A. No pattern can be taken for another, either in the file or
        // after reading.
        patterns.push_back(Bytes{uint8_t(0xA0 + i), 0x5C, uint8_t(0xC0 + i), 0x3A});
        mesh.SetVertexStream(order[i], MakeStream(1, 4, {{slots[i], 0, 4, eVTypeU8N}}, patterns.back()));
    }
    const Bytes file = Write(mesh);
    // Each pattern must start after the one before it. Zero suits the first one, as a mesh's
    // header and members come before its buffers.
    size_t last = 0;
    for (size_t i = 0; i < patterns.size(); ++i) {
        const size_t at = Find(file, patterns[i]);
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_GT(at, last) << "stream " << order[i] << " comes out of order";
        last = at;
    }
    D3DMesh& back = Read(file);
    // The order in the file alone does not show that the reader agrees with it. If the reader
    // mixed up two streams, each would hold the other's pattern here.
    for (size_t i = 0; i < std::size(order); ++i) {
        RxVertexBuffer* stream = back.GetVertexStream(order[i]);
        ASSERT_NE(stream, nullptr) << order[i];
        ASSERT_TRUE(stream->Lock(true));
        EXPECT_EQ(Bytes(stream->GetLockedData(), stream->GetLockedData() + 4), patterns[i]) << order[i];
        stream->Unlock();
    }
}

// Stores streams without components, then changes only the version in the file, so the same bytes
// are read once by the old rule and once by the current one.
TEST_F(MeshTest, OldFilesGetTheSingleComponentOfEachStream) {
    D3DMesh mesh;
    mesh.mName = "old.d3dmesh";
    mesh.SetVertexStream(D3DMesh::eStreamPosition, MakeStream(2, 12, {}, Floats({1, 2, 3, 4, 5, 6})));
    mesh.SetVertexStream(D3DMesh::eStreamColor, MakeStream(2, 4, {}, Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Too small for its component: it is left without one rather than read past its vertices.
    mesh.SetVertexStream(D3DMesh::eStreamNormal, MakeStream(2, 4, {}, Bytes(8, 0)));
    Bytes file = Write(mesh);
    // The version follows the name directly in the file. Searching for both together finds that
    // one 17 and not some other 17; the name is replaced by itself and the length stays the same.
    file = Patch(file, Text("old.d3dmesh") + LE32(17), Text("old.d3dmesh") + LE32(9));
    D3DMesh& back = Read(file);
    EXPECT_EQ(back.mVersion, 9);
    // The fields are byte offset, element count and type. A position stream gets three floats and
    // a colour stream four normalized bytes, both starting at byte 0 of the vertex.
    const RxVertexComponent expectedPosition{0, 3, eVTypeFloat}, expectedColour{0, 4, eVTypeU8N};
    EXPECT_EQ(back.GetVertexStream(D3DMesh::eStreamPosition)->mVertexComponents[0], expectedPosition);
    EXPECT_EQ(back.GetVertexStream(D3DMesh::eStreamPosition)->mVertSize, 12);
    EXPECT_EQ(back.GetVertexStream(D3DMesh::eStreamColor)->mVertexComponents[5], expectedColour);
    // The vertices of this stream are 4 bytes long. The mesh still reads successfully; only the
    // component is left out.
    EXPECT_EQ(back.GetVertexStream(D3DMesh::eStreamNormal)->mVertexComponents[2].mType, eVTypeNone);

    // The same file as version 17 keeps the components as stored (none).
    D3DMesh& current = Read(Write(mesh));
    EXPECT_EQ(current.GetVertexStream(D3DMesh::eStreamPosition)->mVertexComponents[0].mType, eVTypeNone);
}

TEST_F(MeshTest, WritingADynamicVertexBufferFails) {
    std::unique_ptr<D3DMesh> mesh = Triangle("dynamic.d3dmesh");
    // The triangle could be written as it stands, so the usage set here is the one reason for the
    // write to fail.
    mesh->GetVertexStream(D3DMesh::eStreamPosition)->mUsage = RxVertexBuffer::eUsage_Dynamic;
    MetaStream stream;
    ASSERT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("dynamic.d3dmesh")), nullptr));
    // The operation is called directly instead of through Write, because its answer is what
    // matters here.
    EXPECT_NE(MetaPerformOperation(mesh.get(), TypeDescriptionOf<D3DMesh>(), nullptr, MetaOperation_StreamMembers, &stream),
              eMetaOp_Succeed);
}

TEST_F(MeshTest, HostileBufferDescriptionsFailTheReadAndLeaveNoBuffers) {
    std::unique_ptr<D3DMesh> mesh = Triangle("hostile.d3dmesh");
    // The two flag values serve as markers. They end the byte patterns below, so a search finds
    // the index buffer's or the position stream's description and not the same counts elsewhere,
    // such as in the normal stream, which also has 3 vertices of 12 bytes.
    mesh->GetIndexBuffer()->mFlags = 0x7E57;
    mesh->GetVertexStream(D3DMesh::eStreamPosition)->mFlags = 0x7E58;
    mesh->SetVertexStream(D3DMesh::eStreamNormal, MakeStream(3, 12, {{2, 0, 3, eVTypeFloat}}, Bytes(36, 0)));
    const Bytes file = Write(*mesh);
    // An index buffer is described by format, count and flags, in this order; 101 is what a 16-bit
    // buffer stores for its format.
    const Bytes index = LE32(101) + LE32(3) + LE32(0x7E57);
    const Bytes vertex = LE32(3) + LE32(12) + LE32(0x7E58);
    // Each case changes one description and keeps its length. 0x10000000 vertices of 12 bytes
    // would need 3221225472 bytes, and 0x40000000 indices of 2 bytes would need 2 GiB, far more
    // than the file holds. The product of two 0x7FFFFFFF does not fit 32 bits, so a size worked
    // out in 32 bits could look small. An unknown format is refused even with no indices to read.
    const struct Case {
        const char* what;
        Bytes pattern, replacement;
    } cases[] = {
        {"a negative vertex count", vertex, LE32(uint32_t(-3)) + LE32(12) + LE32(0x7E58)},
        {"more vertices than bytes", vertex, LE32(0x10000000) + LE32(12) + LE32(0x7E58)},
        {"a vertex count whose bytes pass 32 bits", vertex, LE32(0x7FFFFFFF) + LE32(0x7FFFFFFF) + LE32(0x7E58)},
        {"a negative vertex size", vertex, LE32(3) + LE32(uint32_t(-12)) + LE32(0x7E58)},
        {"a negative index count", index, LE32(101) + LE32(uint32_t(-3)) + LE32(0x7E57)},
        {"more indices than bytes", index, LE32(101) + LE32(0x40000000) + LE32(0x7E57)},
        {"an unknown index format", index, LE32(103) + LE32(3) + LE32(0x7E57)},
        {"an unknown index format without indices", index, LE32(100) + LE32(0) + LE32(0x7E57)},
    };
    for (const Case& c : cases) {
        int32_t result = 0;
        D3DMesh& back = Read(Patch(file, c.pattern, c.replacement), &result);
        EXPECT_NE(result, eMetaOp_Succeed) << c.what;
        // The index buffer comes before the vertex streams, so in the vertex cases it was already
        // read when the fault appeared. It must be given up as well, and no stream may stay
        // behind.
        EXPECT_EQ(back.GetIndexBuffer(), nullptr) << c.what;
        for (int32_t s = 0; s < D3DMesh::kVertexStreamCount; ++s) EXPECT_EQ(back.GetVertexStream(s), nullptr) << c.what;
    }
    // A stream bit whose bytes are missing: the file cut inside the last buffer, and a bit set for a stream
    // that is not there.
    Bytes cutFile(file.begin(), file.end() - 5);
    // Bytes 4 to 7 of the file hold the section's size. It is lowered by the 5 bytes cut off, so
    // that the header agrees with the shorter file and the read gets as far as the last buffer
    // instead of stopping at the header.
    uint32_t sectionSize;
    std::memcpy(&sectionSize, &cutFile[4], 4);
    const Bytes shorter = LE32(sectionSize - 5);
    std::copy(shorter.begin(), shorter.end(), cutFile.begin() + 4);
    // The second file has all its bytes, but its flag word also announces a software skinning
    // stream. The pattern is the exact flag word that the write produced for indices, positions
    // and normals.
    for (const Bytes& cut : {cutFile,
                             Patch(file, LE32(D3DMesh::eHasIndexBuffer | D3DMesh::eHasPosStream | D3DMesh::eHasNormStream |
                                              D3DMesh::eIsManualSort),
                                   LE32(D3DMesh::eHasIndexBuffer | D3DMesh::eHasPosStream | D3DMesh::eHasNormStream |
                                        D3DMesh::eIsManualSort | D3DMesh::eHasSoftwareSkinningStream))}) {
        int32_t result = 0;
        D3DMesh& back = Read(cut, &result);
        EXPECT_NE(result, eMetaOp_Succeed);
        // The position stream is whole in both files, and still nothing of it may remain after the
        // failure.
        EXPECT_EQ(back.GetVertexStream(D3DMesh::eStreamPosition), nullptr);
    }
}

TEST_F(MeshTest, TriangleSetsWhoseIndicesDoNotFitAreKeptButNotDrawn) {
    using Set = D3DMesh::TriangleSet;
    // A plain function pointer is enough, as none of the lambdas captures anything. Each one
    // changes a single field, or a single list, of a set that is otherwise good.
    const struct Case {
        const char* what;
        void (*spoil)(Set&);
    } cases[] = {
        {"a start past the indices", [](Set& s) { s.mStartIndex = 1; }},
        {"too many primitives", [](Set& s) { s.mNumPrimitives = 2; }},
        {"a negative start", [](Set& s) { s.mStartIndex = -3; }},
        {"a vertex range past the vertices", [](Set& s) { s.mMaxVertIndex = 3; }},
        {"an inverted vertex range", [](Set& s) { s.mMinVertIndex = 2, s.mMaxVertIndex = 1; }},
        {"strips past the indices", [](Set& s) { s.mTriStrips.Push(0), s.mTriStrips.Push(4); }},
        {"strips going back", [](Set& s) { s.mTriStrips.Push(3), s.mTriStrips.Push(0); }},
        {"a texture that the slot lacks", [](Set& s) { s.mTxIndex[2] = 0; }},
        {"a bone palette that is not there", [](Set& s) { s.mBonePaletteIndex = 0; }},
        {"a local transform without its palette", [](Set& s) { s.mLocalTransformIndex = 0; }},
        {"a local transform palette that is not there", [](Set& s) { s.mLocalTransformPaletteIndex = 4; }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<D3DMesh> mesh = Triangle("sets.d3dmesh");
        // The second set starts as a copy of the good first one. Only the second is spoiled, so
        // the first shows that a fault in one set does not stop the others from being drawn.
        mesh->mTriangleSets.Push(mesh->mTriangleSets[0]);
        c.spoil(mesh->mTriangleSets[1]);
        // Read expects success here. A set whose description does not fit is marked and kept,
        // while an index value outside its set's vertices refuses the whole mesh. With three
        // indices, a start of 1 would need places 1 to 3, and two primitives would need six
        // indices.
        D3DMesh& back = Read(Write(*mesh));
        ASSERT_EQ(back.mTriangleSets.GetSize(), 2) << c.what;
        EXPECT_TRUE(back.mTriangleSets[0].mbDrawable) << c.what;
        EXPECT_FALSE(back.mTriangleSets[1].mbDrawable) << c.what;
    }
    std::unique_ptr<D3DMesh> mesh = Triangle("animated.d3dmesh");
    // Four animated vertices cannot come from three. The read sets the count to zero and makes no
    // base samples, so nothing later works with a count the streams cannot supply.
    mesh->mAnimatedVertexCount = 4;
    D3DMesh& back = Read(Write(*mesh));
    EXPECT_EQ(back.mAnimatedVertexCount, 0) << "more animated vertices than vertices";
    EXPECT_FALSE(back.BasePositions());
}

// Index values themselves: each must name a vertex of its set's range, or the mesh is refused by name, whatever
// the index size and whether the set draws a list or strips.
TEST_F(MeshTest, IndicesOutsideTheirSetsVerticesRefuseTheMeshByName) {
    std::vector<MeshSourceVertex> quad(4);
    // The low bit of v gives x and the next bit y, so the corners are (0,0), (1,0), (0,1) and
    // (1,1).
    for (int v = 0; v < 4; ++v) quad[size_t(v)].mPosition = Vector3(float(v & 1), float(v >> 1), 0.0f);
    MeshSourceMaterial materials[2];
    // The first set uses vertices 0..2 and the second 1..3. The ranges overlap but differ, so an
    // index can name a vertex of the mesh and still be outside its set.
    materials[0].mIndices = {0, 1, 2};
    materials[1].mIndices = {1, 3, 2};
    D3DMesh built;
    String error;
    ASSERT_TRUE(BuildStaticMesh(built, "damaged.d3dmesh", quad, materials, error)) << error.c_str();
    ASSERT_EQ(built.mTriangleSets[0].mMaxVertIndex, 2);
    const Bytes file = Write(built);
    // The indices 0, 1, 2, 1, 3, 2 as the file holds them, two bytes each. The cases look for
    // these bytes and change one index in them.
    const Bytes list16 = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 2, 0};

    // The same mesh with 32-bit indices, and one whose second set draws a strip over the same indices.
    D3DMesh wide;
    ASSERT_TRUE(BuildStaticMesh(wide, "damaged.d3dmesh", quad, materials, error)) << error.c_str();
    auto* indices = EngineNew<RxIndexBuffer>();
    ASSERT_TRUE(indices->AllocateKeptData(6, RxIndexBuffer::eFormat_Index32));
    ASSERT_TRUE(indices->Lock(false));
    // The low byte of each 16-bit index is at an even place, so i * 2 picks out 0, 1, 2, 1, 3, 2
    // again.
    for (int32_t i = 0; i < 6; ++i) indices->SetIndex(i, list16[size_t(i) * 2]);
    indices->Unlock();
    wide.SetIndexBuffer(indices);
    const Bytes wideFile = Write(wide);
    const Bytes list32 = LE32(0) + LE32(1) + LE32(2) + LE32(1) + LE32(3) + LE32(2);
    D3DMesh strip;
    ASSERT_TRUE(BuildStaticMesh(strip, "damaged.d3dmesh", quad, materials, error)) << error.c_str();
    // The set now draws through its strip list instead of a primitive count. The entries 3 and 6
    // bound one strip over the index places 3 to 5, and 6 is also the end of the whole list.
    strip.mTriangleSets[1].mNumPrimitives = 0;
    strip.mTriangleSets[1].mTriStrips.Push(3);
    strip.mTriangleSets[1].mTriStrips.Push(6);
    const Bytes stripFile = Write(strip);

    // Takes the list by value, so each case gets a changed copy. `at` counts indices, not bytes:
    // place 4 with a size of 2 writes bytes 8 and 9, low byte first.
    auto with = [](Bytes list, size_t at, uint32_t value, size_t size) {
        for (size_t b = 0; b < size; ++b) list[at * size + b] = uint8_t(value >> (8 * b));
        return list;
    };
    // Vertex 3 at place 1 exists in the mesh but is past the first set's 0..2, and vertex 0 at
    // place 5 is below the second set's 1..3. The value 0x10002 would become a valid 2 if it were
    // cut to 16 bits, so that case shows that the full width is checked.
    const struct Case {
        const char* what;
        const Bytes* file;
        Bytes pattern, replacement;
    } cases[] = {
        {"a vertex of the mesh outside the set's range", &file, list16, with(list16, 1, 3, 2)},
        {"the largest 16-bit index on four vertices", &file, list16, with(list16, 4, 0xFFFF, 2)},
        {"a vertex below the second set's range", &file, list16, with(list16, 5, 0, 2)},
        {"a 32-bit index just past the vertices", &wideFile, list32, with(list32, 4, 4, 4)},
        {"a 32-bit index past 16 bits", &wideFile, list32, with(list32, 0, 0x10002, 4)},
        {"a strip index past the vertices", &stripFile, list16, with(list16, 3, 7, 2)},
    };
    for (const Case& c : cases) {
        // The unchanged file is read first and both its sets must be drawable. The refusal that
        // follows is then due to the one changed index.
        D3DMesh& whole = Read(*c.file);
        EXPECT_TRUE(whole.mTriangleSets[0].mbDrawable && whole.mTriangleSets[1].mbDrawable) << c.what;
        mMeshes.push_back(std::make_unique<D3DMesh>());
        MetaStream stream;
        // The stream is opened here and not inside Read, since the error text is taken from it
        // afterwards.
        ASSERT_TRUE(stream.Open(StreamOf(Patch(*c.file, c.pattern, c.replacement)), eMetaStream_Read, nullptr)) << c.what;
        EXPECT_NE(MetaPerformOperation(mMeshes.back().get(), TypeDescriptionOf<D3DMesh>(), nullptr,
                                       MetaOperation_StreamMembers, &stream),
                  eMetaOp_Succeed)
            << c.what;
        ASSERT_GE(stream.ErrorCount(), 1u) << c.what;
        // Looks at the last error recorded, which has to carry the mesh's name so that the damaged
        // file can be found.
        EXPECT_NE(std::string(stream.GetError(stream.ErrorCount() - 1).mText.c_str()).find("Mesh damaged.d3dmesh"),
                  std::string::npos)
            << c.what << ": " << stream.GetError(stream.ErrorCount() - 1).mText.c_str();
        EXPECT_EQ(mMeshes.back()->GetIndexBuffer(), nullptr) << c.what << ": nothing is left to draw";
        for (int32_t s = 0; s < D3DMesh::kVertexStreamCount; ++s)
            EXPECT_EQ(mMeshes.back()->GetVertexStream(s), nullptr) << c.what;
    }
}

// Long index lists are checked in one pass over each set's range; the index at fault is still the first one, named
// with its place, whichever width the indices have and wherever in the list it lies.
TEST_F(MeshTest, TheFirstIndexOutsideItsSetIsNamedInLongLists) {
    // A strip of 2 x 100 vertices; the first set uses vertices 0..101, the second 100..199.
    std::vector<MeshSourceVertex> vertices(200);
    // Vertices go up in pairs, one column after the other: v / 2 is the column and v % 2 the row,
    // so vertex 5 is at (2, 1).
    for (int v = 0; v < 200; ++v) vertices[size_t(v)].mPosition = Vector3(float(v / 2), float(v % 2), 0.0f);
    MeshSourceMaterial materials[2];
    // 99 quads join the 100 columns. Quads 0 to 49 go to the first set and end at vertex 49 * 2 +
    // 3 = 101; quads 50 to 98 go to the second and start at vertex 100. Vertices 100 and 101
    // belong to both sets.
    for (uint32_t q = 0; q < 99; ++q) {
        const uint32_t a = q * 2, b = a + 1, c = a + 2, d = a + 3;
        materials[q < 50 ? 0 : 1].mIndices.insert(materials[q < 50 ? 0 : 1].mIndices.end(), {a, b, c, c, b, d});
    }
    // The first set has 50 * 6 = 300 indices out of 594. Places in the error texts count from the
    // start of the whole list, so firstCount + 77 is reported as index 377.
    const int32_t firstCount = int32_t(materials[0].mIndices.size()), total = 99 * 6;
    // The extremes 101, 100 and 199 must pass, as the ranges include both ends. In the case of two
    // faults the later place is listed first, yet the text must name place 40. 0x10001 would turn
    // into a valid 1 if cut to 16 bits, and 0xFFFFFFFF must be printed as 4294967295 and not as
    // -1.
    const struct Case {
        const char* what;
        int32_t format;
        std::vector<std::pair<int32_t, uint32_t>> changes; // index place, value
        const char* error; // null: the mesh reads
    } cases[] = {
        {"16-bit, untouched", RxIndexBuffer::eFormat_Index16, {}, nullptr},
        {"32-bit, untouched", RxIndexBuffer::eFormat_Index32, {}, nullptr},
        {"16-bit, each set's extremes", RxIndexBuffer::eFormat_Index16, {{7, 101}, {firstCount + 40, 100}, {total - 1, 199}},
         nullptr},
        {"16-bit, past the vertices in the middle of the first set", RxIndexBuffer::eFormat_Index16, {{97, 200}},
         "triangle set 0 uses vertex 200 (index 97), outside its vertices 0..101"},
        {"16-bit, one past the first set's vertices", RxIndexBuffer::eFormat_Index16, {{130, 102}},
         "triangle set 0 uses vertex 102 (index 130), outside its vertices 0..101"},
        {"32-bit, one below the second set's vertices", RxIndexBuffer::eFormat_Index32, {{firstCount + 77, 99}},
         "triangle set 1 uses vertex 99 (index 377), outside its vertices 100..199"},
        {"16-bit, the largest index in the last place", RxIndexBuffer::eFormat_Index16, {{total - 1, 0xFFFF}},
         "triangle set 1 uses vertex 65535 (index 593), outside its vertices 100..199"},
        {"16-bit, below the second set's vertices", RxIndexBuffer::eFormat_Index16, {{firstCount + 33, 97}},
         "triangle set 1 uses vertex 97 (index 333), outside its vertices 100..199"},
        {"16-bit, two faults: the first is named", RxIndexBuffer::eFormat_Index16, {{250, 150}, {40, 150}},
         "triangle set 0 uses vertex 150 (index 40), outside its vertices 0..101"},
        {"32-bit, past 16 bits in the first place", RxIndexBuffer::eFormat_Index32, {{0, 0x10001}},
         "triangle set 0 uses vertex 65537 (index 0), outside its vertices 0..101"},
        {"32-bit, the largest index", RxIndexBuffer::eFormat_Index32, {{firstCount + 101, 0xFFFFFFFFu}},
         "triangle set 1 uses vertex 4294967295 (index 401), outside its vertices 100..199"},
        {"32-bit, zero below the second set", RxIndexBuffer::eFormat_Index32, {{total - 2, 0}},
         "triangle set 1 uses vertex 0 (index 592), outside its vertices 100..199"},
    };
    for (const Case& c : cases) {
        D3DMesh mesh;
        String error;
        ASSERT_TRUE(BuildStaticMesh(mesh, "long.d3dmesh", vertices, materials, error)) << error.c_str();
        // The error texts above quote these ranges, so they are checked before the indices are
        // changed.
        ASSERT_EQ(mesh.mTriangleSets[0].mMaxVertIndex, 101);
        ASSERT_EQ(mesh.mTriangleSets[1].mMinVertIndex, 100);
        std::vector<uint32_t> list(materials[0].mIndices);
        list.insert(list.end(), materials[1].mIndices.begin(), materials[1].mIndices.end());
        // The changes are made after the mesh was built from good indices. The sets therefore keep
        // the ranges 0..101 and 100..199; a build from the changed list would not give the
        // mismatch that the read has to find.
        for (const auto& [at, value] : c.changes) list[size_t(at)] = value;
        auto* indices = EngineNew<RxIndexBuffer>();
        ASSERT_TRUE(indices->AllocateKeptData(total, c.format));
        ASSERT_TRUE(indices->Lock(false));
        for (int32_t i = 0; i < total; ++i) indices->SetIndex(i, list[size_t(i)]);
        indices->Unlock();
        mesh.SetIndexBuffer(indices);
        MetaStream stream;
        ASSERT_TRUE(stream.Open(StreamOf(Write(mesh)), eMetaStream_Read, nullptr)) << c.what;
        D3DMesh back;
        const int32_t result = MetaPerformOperation(&back, TypeDescriptionOf<D3DMesh>(), nullptr, MetaOperation_StreamMembers, &stream);
        if (!c.error) {
            EXPECT_EQ(result, eMetaOp_Succeed) << c.what;
            EXPECT_NE(back.GetIndexBuffer(), nullptr) << c.what;
            continue;
        }
        EXPECT_NE(result, eMetaOp_Succeed) << c.what;
        ASSERT_GE(stream.ErrorCount(), 1u) << c.what;
        // The whole text is compared, so the set, vertex, place and range must all be right, not
        // just the mesh's name.
        EXPECT_EQ(std::string(stream.GetError(stream.ErrorCount() - 1).mText.c_str()),
                  std::string("Mesh long.d3dmesh: ") + c.error)
            << c.what;
        EXPECT_EQ(back.GetIndexBuffer(), nullptr) << c.what;
    }
}

// The read takes the lowest and highest index part by part as the indices arrive; a set whose vertices hold them
// all needs no pass of its own. An index at fault in any part, the last short one too, still refuses the mesh.
TEST_F(MeshTest, IndicesReadInPartsAreAllCheckedAgainstASingleSet) {
    // A part of 16 KiB holds 8192 indices of 16 bits or 4096 of 32 bits. So 40002 indices make
    // four full parts and one of 7234, or nine full parts and one of 3138. The count is also a
    // multiple of 3, giving 13334 whole triangles.
    constexpr int32_t kVertices = 1000, kIndices = 40002; // many parts of 16 KiB, the last one short
    std::vector<MeshSourceVertex> vertices(kVertices);
    for (int v = 0; v < kVertices; ++v) vertices[size_t(v)].mPosition = Vector3(float(v % 40), float(v / 40), 0.0f);
    MeshSourceMaterial material;
    // 7 and 1000 share no factor, so each run of 1000 indices visits every vertex once. The one
    // set therefore spans all of 0..999, and each full part contains both extremes.
    for (int32_t i = 0; i < kIndices; ++i) material.mIndices.push_back(uint32_t((i * 7) % kVertices));
    // The places sit on the borders between parts: 16384 is 2 * 8192, the first of the third
    // 16-bit part, and 16383 is 4 * 4096 - 1, the last of the fourth 32-bit part. The value 1000
    // is only one past the last vertex.
    const struct Case {
        const char* what;
        int32_t format;
        int32_t at; // -1: untouched
        uint32_t value;
    } cases[] = {
        {"16-bit, untouched", RxIndexBuffer::eFormat_Index16, -1, 0},
        {"32-bit, untouched", RxIndexBuffer::eFormat_Index32, -1, 0},
        {"16-bit, first of the first part", RxIndexBuffer::eFormat_Index16, 0, 1000},
        {"16-bit, first of the third part", RxIndexBuffer::eFormat_Index16, 16384, 0xFFFF},
        {"16-bit, last of the short last part", RxIndexBuffer::eFormat_Index16, kIndices - 1, 1001},
        {"32-bit, last of the fourth part", RxIndexBuffer::eFormat_Index32, 16383, 1000},
        {"32-bit, inside a part", RxIndexBuffer::eFormat_Index32, 33000, 0x80000000u},
        {"32-bit, last of the short last part", RxIndexBuffer::eFormat_Index32, kIndices - 1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        D3DMesh mesh;
        String error;
        ASSERT_TRUE(BuildStaticMesh(mesh, "parts.d3dmesh", vertices, std::span(&material, 1), error)) << error.c_str();
        ASSERT_EQ(mesh.mTriangleSets[0].mMinVertIndex, 0);
        ASSERT_EQ(mesh.mTriangleSets[0].mMaxVertIndex, kVertices - 1);
        auto* indices = EngineNew<RxIndexBuffer>();
        ASSERT_TRUE(indices->AllocateKeptData(kIndices, c.format));
        ASSERT_TRUE(indices->Lock(false));
        // The one changed index is put in while the buffer is filled, so the material stays as it
        // was for the next case and the set's range still comes from good indices.
        for (int32_t i = 0; i < kIndices; ++i) indices->SetIndex(i, i == c.at ? c.value : material.mIndices[size_t(i)]);
        indices->Unlock();
        mesh.SetIndexBuffer(indices);
        MetaStream stream;
        ASSERT_TRUE(stream.Open(StreamOf(Write(mesh)), eMetaStream_Read, nullptr)) << c.what;
        D3DMesh back;
        const int32_t result = MetaPerformOperation(&back, TypeDescriptionOf<D3DMesh>(), nullptr, MetaOperation_StreamMembers, &stream);
        if (c.at < 0) {
            EXPECT_EQ(result, eMetaOp_Succeed) << c.what;
            ASSERT_NE(back.GetIndexBuffer(), nullptr) << c.what;
            ASSERT_TRUE(back.GetIndexBuffer()->Lock(true));
            // The last index lies in the short last part, so its value shows that the read went on
            // to the end: 40001 * 7 = 280007, which leaves 7.
            EXPECT_EQ(back.GetIndexBuffer()->GetIndex(kIndices - 1), material.mIndices.back()) << c.what;
            back.GetIndexBuffer()->Unlock();
            continue;
        }
        EXPECT_NE(result, eMetaOp_Succeed) << c.what;
        ASSERT_GE(stream.ErrorCount(), 1u) << c.what;
        // Although the extremes are gathered part by part, the text must still name the exact
        // place of the fault, counted over the whole list.
        EXPECT_EQ(std::string(stream.GetError(stream.ErrorCount() - 1).mText.c_str()),
                  "Mesh parts.d3dmesh: triangle set 0 uses vertex " + std::to_string(c.value) + " (index " +
                      std::to_string(c.at) + "), outside its vertices 0..999")
            << c.what;
        EXPECT_EQ(back.GetIndexBuffer(), nullptr) << c.what;
    }
}

// A stream shorter than the positions bounds the vertices a set may use: every stream but the software-skinning
// one is bound for the draw.
TEST_F(MeshTest, ASetReachingPastAShorterStreamIsNotDrawn) {
    // The set uses vertices 0..2, but the normal stream added next has only two. Vertex 2 would be
    // fetched from past its end.
    std::unique_ptr<D3DMesh> mesh = Triangle("short.d3dmesh");
    mesh->SetVertexStream(D3DMesh::eStreamNormal, MakeStream(2, 12, {{2, 0, 3, eVTypeFloat}}, Bytes(24, 0)));
    D3DMesh& back = Read(Write(*mesh));
    ASSERT_EQ(back.mTriangleSets.GetSize(), 1);
    EXPECT_FALSE(back.mTriangleSets[0].mbDrawable);
    // The bound count is the smallest of the streams used for drawing, here the 2 normals against
    // the 3 positions.
    EXPECT_EQ(back.GetBoundVertexCount(), 2);
}

// ---- Queries ---------------------------------------------------------------------------------------------------

TEST_F(MeshTest, ComponentsAreFoundInTheSharedStreamsFirst) {
    D3DMesh mesh;
    RxVertexBuffer* interleaved = MakeStream(1, 24, {{0, 0, 3, eVTypeFloat}, {2, 12, 3, eVTypeFloat}}, Bytes(24, 0));
    // The normal stream holds slot 5 and not its own slot 2. Asking for slot 5 still gives null
    // below, so the search does not accept a component that lies in a stream meant for another
    // one.
    RxVertexBuffer* normals = MakeStream(1, 4, {{5, 0, 4, eVTypeU8N}}, Bytes(4, 0)); // no component 2
    mesh.SetVertexStream(D3DMesh::eStreamInterleaved, interleaved);
    mesh.SetVertexStream(D3DMesh::eStreamNormal, normals);
    const struct Case {
        int32_t slot;
        RxVertexBuffer* buffer;
    } cases[] = {{0, interleaved}, {2, interleaved}, {5, nullptr}, {1, nullptr}, {13, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(mesh.GetVertexBufferForComponent(c.slot), c.buffer) << c.slot;
        EXPECT_EQ(mesh.HasVertexComponent(c.slot), c.buffer != nullptr) << c.slot;
    }
    // There is no position stream here, so the count has to come from one of the other streams.
    EXPECT_EQ(mesh.GetVertexCount(), 1);
}

// The lighting copies of positions and normals hold the first three elements of each, read as the element path
// reads them (fewer elements leave zeros), whatever the layout: floats are copied as they lie, others converted.
TEST_F(MeshTest, LightingVerticesReadEveryLayoutAsTheElementPathDoes) {
    const float nan = std::nanf("");
    // Three vertices that include a NaN, a very large value and a negative zero. A conversion
    // could alter them, so they show whether the floats are copied bit by bit.
    const Bytes positions = Floats({1, 2, 3, -4, 5.5f, nan, 1e30f, -0.0f, 7});
    // Each layout holds three vertices. Two floats per vertex leave z at zero, so the first normal
    // reads (1, 2, 0). Where a colour or filler surrounds the normal, its bytes are not zero, so a
    // wrong offset or stride shows in the values.
    const struct Case {
        const char* what;
        int32_t stream, size;
        std::vector<Component> components;
        Bytes data;
    } normalCases[] = {
        {"three floats", D3DMesh::eStreamNormal, 12, {{2, 0, 3, eVTypeFloat}}, Floats({0, 1, 0, 0.5f, -0.5f, 2, 9, 8, 7})},
        {"four floats", D3DMesh::eStreamNormal, 16, {{2, 0, 4, eVTypeFloat}},
         Floats({0, 1, 0, 5, 0.5f, -0.5f, 2, 6, 9, 8, 7, 4})},
        {"three floats after a colour", D3DMesh::eStreamNormal, 16, {{5, 0, 4, eVTypeU8N}, {2, 4, 3, eVTypeFloat}},
         Bytes{1, 2, 3, 4} + Floats({0, 1, 0}) + Bytes{5, 6, 7, 8} + Floats({3, 2, 1}) + Bytes{9, 9, 9, 9} +
             Floats({-1, -2, -3})},
        {"two floats", D3DMesh::eStreamNormal, 8, {{2, 0, 2, eVTypeFloat}}, Floats({1, 2, 3, 4, 5, 6})},
        {"signed bytes", D3DMesh::eStreamNormal, 4, {{2, 0, 4, eVTypeS8N}},
         Bytes{0, 127, 0, 0, 0x81, 64, 1, 0, 0x80, 0, 0x7F, 0}},
        {"signed shorts", D3DMesh::eStreamNormal, 8, {{2, 0, 3, eVTypeS16N}},
         LE16(0) + LE16(0x7FFF) + LE16(0x8001) + LE16(0) + LE16(100) + LE16(0x8000) + LE16(1) + LE16(2) + LE16(3) +
             LE16(0) + LE16(0) + LE16(0)},
        {"four signed shorts", D3DMesh::eStreamNormal, 8, {{2, 0, 4, eVTypeS16N}},
         LE16(0x7FFF) + LE16(0x8000) + LE16(0x8001) + LE16(5) + LE16(1) + LE16(0xFFFF) + LE16(12345) + LE16(7) +
             LE16(0) + LE16(0x4000) + LE16(0xC000) + LE16(0x7FFF)},
        {"two signed shorts after a colour", D3DMesh::eStreamNormal, 8, {{5, 0, 4, eVTypeU8N}, {2, 4, 2, eVTypeS16N}},
         Bytes{1, 2, 3, 4} + LE16(0x7FFF) + LE16(0x8000) + Bytes{5, 6, 7, 8} + LE16(3) + LE16(0xFFFD) + Bytes{0, 0, 0, 0} +
             LE16(0) + LE16(0x2000)},
        {"three signed shorts after a colour", D3DMesh::eStreamNormal, 12, {{5, 0, 4, eVTypeU8N}, {2, 4, 3, eVTypeS16N}},
         Bytes{1, 2, 3, 4} + LE16(0x7FFF) + LE16(0x8000) + LE16(0x8001) + Bytes{0xFF, 0x7F} + Bytes{5, 6, 7, 8} +
             LE16(3) + LE16(0xFFFD) + LE16(77) + Bytes{0, 0x80} + Bytes{0, 0, 0, 0} + LE16(0) + LE16(0x2000) +
             LE16(0xE000) + Bytes{9, 9}},
        {"halves", D3DMesh::eStreamNormal, 8, {{2, 0, 4, eVTypeHalf}},
         LE16(0x3C00) + LE16(0xBC00) + LE16(0) + LE16(0) + LE16(0x3800) + LE16(0x7C00) + LE16(1) + LE16(0) +
             LE16(0x8000) + LE16(0x4000) + LE16(0x3555) + LE16(0)},
        {"positions and normals interleaved", D3DMesh::eStreamInterleaved, 24,
         {{0, 0, 3, eVTypeFloat}, {2, 12, 3, eVTypeFloat}},
         Floats({1, 2, 3, 0, 0, 1, 4, 5, 6, 0, 1, 0, 7, 8, 9, 1, 0, 0})},
    };
    for (const Case& c : normalCases) {
        D3DMesh mesh;
        mesh.SetVertexStream(D3DMesh::eStreamPosition, MakeStream(3, 12, {{0, 0, 3, eVTypeFloat}}, positions));
        // The stream is made without components and gets them one at a time, because MakeStream
        // takes an initializer list and the case keeps a vector.
        RxVertexBuffer* stream = MakeStream(3, c.size, {}, c.data);
        for (const Component& component : c.components)
            stream->SetComponent(component.mSlot, component.mOffset, component.mCount, component.mType);
        mesh.SetVertexStream(c.stream, stream);
        const D3DMesh::LightingVertices* lighting = mesh.GetLightingVertices();
        ASSERT_NE(lighting, nullptr) << c.what;
        ASSERT_EQ(lighting->positions.size(), 3u) << c.what;
        ASSERT_EQ(lighting->normals.size(), 3u) << c.what;
        for (int32_t slot : {0, 2}) {
            // The buffer is looked up by component, so the interleaved case compares both slots
            // with the shared stream. That stream comes before the separate position stream, which
            // holds other values.
            RxVertexBuffer* buffer = mesh.GetVertexBufferForComponent(slot);
            ASSERT_NE(buffer, nullptr) << c.what;
            const RxVertexComponent& component = buffer->mVertexComponents[slot];
            ASSERT_TRUE(buffer->Lock(true));
            for (int32_t v = 0; v < 3; ++v) {
                // Starts at zero, so that an element which the component does not have is expected
                // to be zero.
                float expected[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                ReadVertexComponent(expected, buffer->GetLockedData() + size_t(v) * size_t(buffer->mVertSize) + component.mOffset,
                                    component, 0);
                const Vector3& got = (slot == 0 ? lighting->positions : lighting->normals)[size_t(v)];
                const float values[3] = {got.x, got.y, got.z};
                // Compares the bits of three floats. With ==, a NaN would never match itself and
                // -0.0 would pass for 0.0. A fourth element is left out, as the copies hold only
                // three.
                EXPECT_EQ(std::memcmp(values, expected, 12), 0)
                    << c.what << ", slot " << slot << ", vertex " << v << ": " << values[0] << " " << values[1] << " "
                    << values[2] << " against " << expected[0] << " " << expected[1] << " " << expected[2];
            }
            buffer->Unlock();
        }
    }
}

TEST_F(MeshTest, AverageAlphaReadsTheColourComponentWhereverItLies) {
    // Position floats first, the colour at offset 12: byte 3 of each vertex is a float's high byte.
    D3DMesh mesh;
    // Each vertex is 16 bytes and its alpha is byte 15. The alphas 0, 255, 255 and 0 average to
    // 0.5. Byte 3 of each vertex is 0x3F, the top of 1.0f, and would give about 0.25 instead.
    const Bytes vertices = Floats({1, 1, 1}) + Bytes{10, 20, 30, 0} + Floats({1, 1, 1}) + Bytes{10, 20, 30, 255} +
                           Floats({1, 1, 1}) + Bytes{10, 20, 30, 255} + Floats({1, 1, 1}) + Bytes{10, 20, 30, 0};
    mesh.SetVertexStream(D3DMesh::eStreamColor,
                         MakeStream(4, 16, {{0, 0, 3, eVTypeFloat}, {5, 12, 4, eVTypeU8N}}, vertices));
    EXPECT_FLOAT_EQ(mesh.GetAverageVertexAlpha(), 0.5f);
    D3DMesh floats;
    // Float colours take their alpha from the fourth element without scaling: (0.25 + 0.75) / 2 =
    // 0.5.
    floats.SetVertexStream(D3DMesh::eStreamColor,
                           MakeStream(2, 16, {{5, 0, 4, eVTypeFloat}}, Floats({0, 0, 0, 0.25f, 0, 0, 0, 0.75f})));
    EXPECT_FLOAT_EQ(floats.GetAverageVertexAlpha(), 0.5f);
}

// ---- The property set ------------------------------------------------------------------------------------------

TEST_F(MeshTest, ThePropertySetHoldsTheKeysOfEachTextureSlot) {
    // The single key of a mesh without textures is "Visible". Slot 1 alone adds none, slot 11 adds
    // two and slot 0 adds thirty, so the last case comes to 1 + 30 + 2 = 33.
    const struct Case {
        std::vector<int32_t> slots;
        int32_t keys;
        std::vector<const char*> present;
    } cases[] = {
        {{}, 1, {}},
        {{1}, 1, {}},
        {{11}, 3, {"Texture", "Light Intensity Emissive"}},
        {{2}, 3, {"Texture", "Bump Scale"}},
        {{3}, 2, {"Texture"}},
        {{4}, 16, {"Alpha", "Rotate", "Scale Origin V"}},
        {{0}, 31, {"Alpha Mode", "Render Size", "Light Enable Rim", "Shear U"}},
        {{0, 1, 11}, 33, {"Gloss", "Light Intensity Emissive"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        D3DMesh mesh;
        // The property set is shared by meshes of the same name, so each case needs a name of its
        // own. Otherwise a later case would find the keys of an earlier one and the count would be
        // wrong.
        mesh.mName = String("slots") + String(std::to_string(n++).c_str()) + ".d3dmesh";
        for (int32_t slot : c.slots) {
            D3DMesh::Texture texture;
            // The texture is named by its symbol alone, without a handle. The symbol is the prefix
            // of its keys, as in "tex11 - Texture".
            texture.mNameSymbol = Symbol(String("tex") + String(std::to_string(slot).c_str()));
            mesh.mTextures[slot].Push(texture);
        }
        D3DMesh& back = Read(Write(mesh));
        PropertySet* set = Properties(back);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetNumKeys(false), c.keys) << c.slots.size();
        EXPECT_TRUE(set->ExistKey(back.MakePropertyKey("Visible"), false));
        for (const char* key : c.present) {
            // A key may come from any slot of the case, so it is tried with the prefix of each one
            // and a single match is enough.
            bool found = false;
            for (int32_t slot : c.slots) {
                Symbol k(String("tex") + String(std::to_string(slot).c_str()));
                k.Concat(" - ");
                k.Concat(key);
                found |= set->ExistKey(k, false);
            }
            EXPECT_TRUE(found) << key;
        }
    }
}

TEST_F(MeshTest, TheKeyPrefixCutsTheLastExtensionAndTheSetIsSharedByName) {
    D3DMesh mesh;
    // The name has two dots. Only the part after the last one is cut, so the keys say "hill.v2".
    // The property set's own name, looked up below, keeps the full name in quotes.
    mesh.mName = "hill.v2.d3dmesh";
    const Bytes file = Write(mesh);
    D3DMesh& first = Read(file);
    EXPECT_EQ(first.MakePropertyKey("Visible"), Symbol("Mesh hill.v2 - Visible"));
    const HandleBase found = HandleObjectInfoTable::Find(
        ResourceAddress(Symbol("\"hill.v2.d3dmesh\" Mesh Properties"), eResourceScheme_OxCache));
    EXPECT_EQ(found.GetHandleObjectInfo(), first.meshProperties.GetHandleObjectInfo());
    PropertySet* set = Properties(first);
    ASSERT_NE(set, nullptr);
    // Changes the shared set before the second read. If that read built the set anew, this change
    // would be lost.
    EXPECT_TRUE(set->SetKeyValue(first.MakePropertyKey("Visible"), false, true));

    D3DMesh& second = Read(file);
    EXPECT_EQ(second.meshProperties.GetHandleObjectInfo(), first.meshProperties.GetHandleObjectInfo());
    // Starts as true, the opposite of the stored value, so the lookup has to write false.
    bool visible = true;
    EXPECT_TRUE(Properties(second)->GetKeyValue(second.MakePropertyKey("Visible"), visible, 0));
    EXPECT_FALSE(visible) << "the second read keeps the first set and its changes";
}

// ---- Base samples ----------------------------------------------------------------------------------------------

TEST_F(MeshTest, BaseSamplesHoldTheAnimatedVerticesOnTheHeap) {
    // A mesh without animated vertices gets no base samples at all, neither positions nor normals.
    std::unique_ptr<D3DMesh> plain = Triangle("plain.d3dmesh");
    D3DMesh& still = Read(Write(*plain));
    EXPECT_FALSE(still.BasePositions());
    EXPECT_FALSE(still.BaseNormals());

    std::unique_ptr<D3DMesh> mesh = Triangle("moving.d3dmesh");
    mesh->mAnimatedVertexCount = 2;
    // The stack is marked before the read and rewound after it, which frees whatever the read
    // placed there. The block of 0xEE written next would then overwrite samples that had been left
    // on the stack.
    const uint32_t mark = ScratchStack::Mark();
    D3DMesh& back = Read(Write(*mesh));
    ScratchStack::Rewind(mark);
    // Whatever the scratch stack is used for next does not touch the samples.
    std::memset(ScratchStack::Alloc(4096, 4), 0xEE, 4096);
    ScratchStack::Rewind(mark);
    ASSERT_TRUE(back.BasePositions());
    ASSERT_TRUE(back.BaseNormals());
    EXPECT_EQ(back.BasePositions()->mpAllocator, &RxHeapAllocator::sInstance);
    // Two of the three vertices are animated, and only those are copied: six floats, the positions
    // of vertices 0 and 1.
    EXPECT_EQ(back.BasePositions()->mNumVerts, 2);
    const float* p = back.BasePositions()->GetFloats();
    EXPECT_EQ(std::vector<float>(p, p + 6), (std::vector<float>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(back.BaseNormals()->mNumVerts, 2) << "no normal stream: zero normals of the right size";
    const float* n = back.BaseNormals()->GetFloats();
    EXPECT_EQ(std::vector<float>(n, n + 6), std::vector<float>(6, 0.0f));
}

TEST(RxVertexSampleData, ScratchCopiesOnWriteAndCopyFrom) {
    // The inner block releases its pointers before the stack is rewound below. Samples held past
    // the rewind would refer to memory already given back.
    const uint32_t mark = ScratchStack::Mark();
    {
        Ptr<RxVertexSampleDataBase> a, b;
        ASSERT_TRUE(RxVertexSampleData::Create(a, &RxHeapAllocator::sInstance));
        ASSERT_TRUE(a->Resize(2));
        // Each vertex is three floats, so float 4 is the y of the second vertex. It serves as the
        // mark that must survive the copies.
        a->GetFloats()[4] = 5.0f;
        b = a;
        EXPECT_EQ(a->GetRefCount(), 2);
        // `b` shares its block with `a`, so it gets a copy of its own and gives up its share. Both
        // counts are 1 afterwards and the block of `a` is untouched, which is what lets a writer
        // change its samples without affecting other holders.
        RxVertexSampleDataBase* mine = RxVertexSampleData::MakeUniqueScratch(b);
        ASSERT_NE(mine, nullptr);
        EXPECT_NE(mine, a.Get());
        EXPECT_EQ(mine->mpAllocator, &RxFastTempAllocator::sInstance);
        EXPECT_EQ(mine->GetRefCount(), 1);
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(mine->GetFloats()[4], 5.0f);
        EXPECT_EQ(RxVertexSampleData::MakeUniqueScratch(b), mine) << "already unique";

        Ptr<RxVertexSampleDataBase> empty, target;
        // The pointer is null at first and is filled with a new scratch block, as the next line
        // shows by using it. A vertex size of 12 means three floats.
        EXPECT_EQ(RxVertexSampleData::GetOrCreateScratch(empty)->mpAllocator, &RxFastTempAllocator::sInstance);
        EXPECT_EQ(empty->mVertSize, 12);
        ASSERT_TRUE(RxVertexSampleData::CopyFrom(target, a));
        EXPECT_EQ(target->mNumVerts, 2);
        EXPECT_EQ(target->GetFloats()[4], 5.0f);
        Ptr<RxVertexSampleDataBase> none;
        // The source is also an output: a null one receives a new, empty block. The target, which
        // held two vertices, takes over that emptiness and ends with none.
        ASSERT_TRUE(RxVertexSampleData::CopyFrom(target, none));
        EXPECT_EQ(target->mNumVerts, 0);
        EXPECT_EQ(none->mpAllocator, &RxHeapAllocator::sInstance) << "a missing source is made on the heap";
    }
    ScratchStack::Rewind(mark);
}

TEST(BlendModeDescription, ValuesAreNamedAsPlayersSeeThem) {
    BlendMode mode(BlendMode::eAlphaTest);
    MetaClassDescription* type = TypeDescriptionOf<BlendMode>();
    EXPECT_TRUE(type->mFlags & MetaFlag_Enum);
    // The text is produced through the description's operation and uses spaced words, not the
    // enumerator's spelling.
    String text;
    ASSERT_EQ(MetaPerformOperation(&mode, type, nullptr, MetaOperation_FormatText, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "Alpha Test");
    EXPECT_EQ(BlendMode().mVal, BlendMode::eDefault);
}

} // namespace meshtest

namespace meshtest {

// The conversions a device asks of a read take their own loops; they give what the element-by-element path
// gives, running ranges included (the extreme byte -128 comes in the middle of the data).
TEST(VertexConversion, TheFastConversionsMatchTheElementPath) {
    // Every pair of source and destination type runs with several element counts and in both
    // modes. The element path, a read followed by a write for each vertex, supplies the expected
    // bytes.
    const int32_t fromTypes[] = {eVTypeS8N, eVTypeU8N, eVTypeS16N, eVTypeHalf};
    const int32_t toTypes[] = {eVTypeFloat, eVTypeS16N, eVTypeU16N};
    constexpr uint32_t kCount = 300;
    for (int32_t from : fromTypes)
        for (int32_t to : toTypes)
            for (uint32_t fromCount : {1u, 3u, 4u})
                for (uint32_t toCount : {fromCount, 4u})
                    for (int32_t mode : {0, 1}) {
                        RxVertexComponentTable source{}, destination{};
                        // The component starts at byte 4 of the source and byte 2 of the
                        // destination, with spare bytes after it. Four signed bytes to four shorts
                        // give strides of 4 + 4 + 3 = 11 and 2 + 8 + 1 = 11, so the loops cannot
                        // count on aligned or tightly packed data.
                        source[2] = RxVertexComponent{4, fromCount, from};
                        destination[2] = RxVertexComponent{2, toCount, to};
                        const uint32_t inStride = 4 + VertexComponentSize(from, fromCount) + 3;
                        const uint32_t outStride = 2 + VertexComponentSize(to, toCount) + 1;
                        Bytes input = SeededBytes(size_t(kCount) * inStride, uint32_t(from * 100 + to * 10 + fromCount));
                        for (uint32_t v = 0; v < kCount; ++v)
                            for (uint32_t i = 0; i < VertexComponentSize(from, fromCount); ++i) {
                                uint8_t& byte = input[size_t(v) * inStride + 4 + i];
                                // The odd byte of a half is its high one. The mask clears the
                                // highest and the lowest exponent bit, so the exponent is never
                                // all ones and no infinity or NaN comes up.
                                if (from == eVTypeHalf && (i % 2) == 1) byte &= 0x3B; // finite halves
                                if (v == kCount / 2) byte = 0x80;                     // the extreme value
                            }
                        // Both buffers start with the same filler, so a fast loop that writes into
                        // the gaps between vertices fails the comparison too.
                        Bytes fast(size_t(kCount) * outStride, 0xCD), expected = fast;
                        ConvertVertexLayout(fast.data(), destination, outStride, input.data(), source, inStride, kCount, mode);
                        float ranges[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                        for (uint32_t v = 0; v < kCount; ++v) {
                            float scratch[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                            ReadVertexComponent(scratch, input.data() + size_t(v) * inStride + 4, source[2], mode);
                            // The range of each element never falls below 1 and grows with the
                            // largest magnitude seen so far. It is raised before the vertex is
                            // written, so a large value affects its own vertex and the later ones
                            // but not those before it. The fast loops must keep this order.
                            for (int i = 0; i < 4; ++i) ranges[i] = std::max(ranges[i], std::fabs(scratch[i]));
                            WriteVertexComponent(expected.data() + size_t(v) * outStride + 2, scratch, ranges, destination[2], mode);
                        }
                        ASSERT_EQ(fast, expected) << from << " x" << fromCount << " to " << to << " x" << toCount
                                                  << " mode " << mode;
                    }
}

// Long runs of bytes without the extreme value convert through fixed tables: the results still match the
// element path before the one extreme byte, at it, and after it (where the widened range holds).
TEST(VertexConversion, LongRunsOfByteElementsMatchTheElementPath) {
    // Long enough for two thousand vertices to be converted before the extreme byte and 999 after
    // it.
    constexpr uint32_t kCount = 3000;
    for (int32_t from : {eVTypeS8N, eVTypeU8N})
        for (int32_t to : {eVTypeS16N, eVTypeU16N})
            for (uint32_t fromCount : {1u, 3u, 4u})
                for (uint32_t toCount : {fromCount, 4u})
                    for (uint32_t inStride : {fromCount, fromCount + 5})
                        for (int32_t mode : {0, 1}) {
                            RxVertexComponentTable source{}, destination{};
                            source[2] = RxVertexComponent{0, fromCount, from};
                            destination[2] = RxVertexComponent{0, toCount, to};
                            const uint32_t outStride = VertexComponentSize(to, toCount);
                            Bytes input = SeededBytes(size_t(kCount) * inStride, uint32_t(from * 10 + to + inStride));
                            // Removes each 0x80 that the seeded data happens to hold, so that the
                            // one placed next is the first and only one.
                            for (uint8_t& byte : input)
                                if (byte == 0x80) byte = 0x81;
                            // This is the last element of vertex 2000. With three elements and a
                            // stride of 3 it is byte 2000 * 3 + 2 = 6002. Just that one element
                            // can have its range widened; the others must keep theirs.
                            input[size_t(kCount * 2 / 3) * inStride + fromCount - 1] = 0x80;
                            Bytes fast(size_t(kCount) * outStride, 0xCD), expected = fast;
                            ConvertVertexLayout(fast.data(), destination, outStride, input.data(), source, inStride,
                                                kCount, mode);
                            float ranges[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                            for (uint32_t v = 0; v < kCount; ++v) {
                                float scratch[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                                ReadVertexComponent(scratch, input.data() + size_t(v) * inStride, source[2], mode);
                                // The ranges carry over from vertex to vertex, so a fast loop that
                                // returned to its tables after vertex 2000 without the widened
                                // range would differ from here on.
                                for (int i = 0; i < 4; ++i) ranges[i] = std::max(ranges[i], std::fabs(scratch[i]));
                                WriteVertexComponent(expected.data() + size_t(v) * outStride, scratch, ranges,
                                                     destination[2], mode);
                            }
                            ASSERT_EQ(fast, expected) << from << " x" << fromCount << " to " << to << " x" << toCount
                                                      << " stride " << inStride << " mode " << mode;
                        }
}

} // namespace meshtest
