/*
 * Pins down how the engine's small value types (vectors, colours, rotations, rectangles, ranges,
 * bounds) are described to the meta system, by comparing each with hand-written tables.
 * TypeDescriptionOf gives the description; objects are then passed around as an untyped pointer
 * plus that description. Lifetime functions are called on the description itself, stream checks go
 * through WriteObject and ReadObject, and text, equality and conversion go through
 * MetaPerformOperation by way of the small helpers. Engine services are set up once for the whole
 * suite, so they must outlive its tests. Many checks compare raw memory, which works only for
 * types without padding bytes.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace metatest;

namespace mathdesctest {

// A record holding value types as members, to see which of them are stored inside a size block.
struct Holder {
    // Floats throughout: 12 + 8 + 16 = 36 bytes with no padding, which lets the record test
    // compare two holders with memcmp.
    Polar mPolar;
    Vector2 mScale;
    Sphere mBounds;
};

} // namespace mathdesctest

// A specialisation has to stand in a namespace enclosing its template and before the first use
// that would instantiate it. That is why mathdesctest closes here and opens again below, ahead of
// the tests.
template <>
struct MetaTypeName<mathdesctest::Holder> {
    static constexpr auto kName = MetaName("MathDescriptionTestHolder");
};
template <>
struct MetaTypeSetUp<mathdesctest::Holder> {
    // The order of these calls is the order of the stored bytes that the record test expects, so
    // moving one changes the expected section there.
    static void Describe(MetaTypeBuilder<mathdesctest::Holder>& b) {
        b.Member("mPolar", &mathdesctest::Holder::mPolar);
        b.Member("mScale", &mathdesctest::Holder::mScale);
        b.Member("mBounds", &mathdesctest::Holder::mBounds);
    }
};

namespace mathdesctest {

using testsupport::ReferenceNameHash;

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, where a cast
// would give 1. Negative zero keeps its sign bit too.
Bytes F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return LE32(bits);
}

// Joins the values in the order given with nothing between them, so the list reads as the stored
// form: three floats make 12 bytes.
Bytes Floats(std::initializer_list<float> values) {
    Bytes out;
    for (float f : values) out = out + F32(f);
    return out;
}

// The cast wraps modulo 2^32, so a negative value yields its two's complement pattern: -5 becomes
// 0xFFFFFFFB.
Bytes Ints(std::initializer_list<int32_t> values) {
    Bytes out;
    for (int32_t v : values) out = out + LE32(uint32_t(v));
    return out;
}

// Meta streams need the main thread's scratch stack, the locked heap and the interned addresses, which
// engine start-up provides; each test starts from unbuilt descriptions (MetaRegistered).
class MathDescriptionTest : public MetaRegistered {
protected:
    // Runs once before the first test of the suite. The ASSERT below is allowed because the
    // function returns void; when it fails, the interned set is not initialised.
    static void SetUpTestSuite() {
        ThreadContext::InitTable();
        // A scratch stack that already exists is kept; the default one is made only when there is
        // none.
        if (!ScratchStack::HasStack()) ScratchStack::InitDefault();
        ASSERT_TRUE(LockedHeap::Create());
        ResourceAddress::InitializeInternedSet();
    }
    // Undoes the set-up in reverse: interned addresses, then the heap, then the thread table. The
    // stream pages go first, while all three still exist. Keep this order when adding a service.
    static void TearDownTestSuite() {
        MemoryStreamPagePool::ReleaseAll();
        ResourceAddress::ShutdownInternedSet();
        LockedHeap::Destroy();
        ThreadContext::ShutdownTable();
    }
};

// ---- Names, flags, members, operations ------------------------------------------------------------------

struct MemberCase {
    // One expected entry of a type's member list. The offset counts bytes from the start of the
    // object, and the type is compared by pointer, so it must be the very description that
    // TypeDescriptionOf returns.
    const char* name;
    int32_t offset;
    MetaClassDescription* type;
};

// Walks the member and operation lists of each description beside a table row. A change to a
// type's layout, flags, member order or installed operations has to be made in its row as well.
TEST_F(MathDescriptionTest, DescriptionsCarryTheirStoredNamesFlagsMembersAndOperations) {
    MetaClassDescription* f32 = TypeDescriptionOf<float>();
    MetaClassDescription* i32 = TypeDescriptionOf<int32_t>();
    MetaClassDescription* u32 = TypeDescriptionOf<uint32_t>();
    MetaClassDescription* vec3 = TypeDescriptionOf<Vector3>();
    const struct Case {
        MetaClassDescription* type;
        const char* name;
        uint32_t size;
        uint32_t flags;
        std::vector<MemberCase> members;
        // The rows that contain 74 (Vector3, Quaternion, Matrix4) are the same types that add no
        // version entry in the stream test below.
        std::vector<int32_t> operations; // in installation order
    } cases[] = {
        {TypeDescriptionOf<Vector2>(), "Vector2", 8, 0x6, {{"x", 0, f32}, {"y", 4, f32}}, {23, 10, 9}},
        {vec3, "Vector3", 12, 0x6, {{"x", 0, f32}, {"y", 4, f32}, {"z", 8, f32}}, {74, 23, 10, 9}},
        {TypeDescriptionOf<Color>(), "Color", 16, 0x6, {{"r", 0, f32}, {"g", 4, f32}, {"b", 8, f32}, {"a", 12, f32}},
         {23, 10, 9}},
        {TypeDescriptionOf<ColorHDR>(), "ColorHDR", 16, 0x2,
         {{"r", 0, f32}, {"g", 4, f32}, {"b", 8, f32}, {"intensity", 12, f32}}, {23, 10, 9}},
        {TypeDescriptionOf<Polar>(), "Polar", 12, 0x0, {{"mR", 0, f32}, {"mTheta", 4, f32}, {"mPhi", 8, f32}},
         {23, 10, 9}},
        {TypeDescriptionOf<TRect<float>>(), "TRect<float>", 16, 0x2,
         {{"left", 0, f32}, {"right", 4, f32}, {"top", 8, f32}, {"bottom", 12, f32}}, {}},
        // Listed in another order than memory holds them.
        {TypeDescriptionOf<Rect>(), "Rect", 16, 0x2,
         {{"left", 0, i32}, {"right", 8, i32}, {"top", 4, i32}, {"bottom", 12, i32}}, {}},
        {TypeDescriptionOf<TRange<float>>(), "TRange<float>", 8, 0x6, {{"min", 0, f32}, {"max", 4, f32}}, {}},
        {TypeDescriptionOf<TRange<unsigned int>>(), "TRange<unsignedint>", 8, 0x6, {{"min", 0, u32}, {"max", 4, u32}},
         {}},
        {TypeDescriptionOf<Range>(), "Range", 8, 0x2, {{"min", 0, i32}, {"max", 4, i32}}, {}},
        {TypeDescriptionOf<Quaternion>(), "Quaternion", 16, 0x6,
         {{"x", 0, f32}, {"y", 4, f32}, {"z", 8, f32}, {"w", 12, f32}}, {74, 23, 10, 9}},
        {TypeDescriptionOf<Matrix4>(), "Matrix4", 64, 0x2, {}, {74}},
        {TypeDescriptionOf<Transform>(), "Transform", 28, 0x0,
         {{"mRot", 0, TypeDescriptionOf<Quaternion>()}, {"mTrans", 16, vec3}}, {23, 10}},
        {TypeDescriptionOf<BoundingBox>(), "BoundingBox", 24, 0x2, {{"mMin", 0, vec3}, {"mMax", 12, vec3}}, {}},
        {TypeDescriptionOf<Sphere>(), "Sphere", 16, 0x0, {{"mCenter", 0, vec3}, {"mRadius", 12, f32}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.type->GetTypeName().c_str(), c.name);
        // The hash must match one computed separately from the expected name, and looking that
        // hash up must lead back to the same description object, not to an equal copy.
        EXPECT_EQ(c.type->mHash, ReferenceNameHash(c.name));
        EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash(c.name)), c.type);
        EXPECT_EQ(c.type->mSize, c.size);
        // The initialised bit is masked off because it records the state of the description, not a
        // property of the type; the row lists the remaining bits.
        EXPECT_EQ(c.type->mFlags.load() & ~MetaFlag_Initialized, c.flags);

        std::vector<std::string> names;
        const MetaMemberEntry* m = c.type->mpFirstMember;
        for (const MemberCase& expected : c.members) {
            // Stops the test before a null entry is read. It leaves the whole test function, so
            // the types in later rows go unchecked after this failure.
            ASSERT_NE(m, nullptr) << "missing " << expected.name;
            EXPECT_STREQ(m->mName, expected.name);
            EXPECT_EQ(m->mOffset, expected.offset) << expected.name;
            EXPECT_EQ(m->mpType, expected.type) << expected.name;
            EXPECT_EQ(m->mFlags & ~MetaFlag_RuntimeAllocated, 0u) << expected.name; // a heap record
            m = m->mpNextMember;
        }
        // The loop covers only the expected members, so extra ones show up here. For Matrix4,
        // whose row lists none, this demands an empty list.
        EXPECT_EQ(m, nullptr) << "more members than listed";

        // The list holds the last installed first.
        std::vector<int32_t> installed;
        // Inserting at the front turns the list round: a chain 9, 10, 23 grows as {9}, {10, 9},
        // {23, 10, 9}, which is the order the table uses.
        for (const MetaOperationEntry* e = c.type->mpFirstOperation.load(); e; e = e->mpNext)
            installed.insert(installed.begin(), e->mId);
        EXPECT_EQ(installed, c.operations);
    }
    // The compiler's spelling "TRange<unsigned int>" cleans to the same name and hash.
    EXPECT_EQ(Symbol(MetaCleanTypeName("TRange<unsigned int>")).mCrc64, ReferenceNameHash("TRange<unsignedint>"));
}

// A container's name is built from the stored name of its element, so "unsigned int" loses its
// space inside the brackets as well. The element description must be the same object that
// TypeDescriptionOf gives.
TEST_F(MathDescriptionTest, ContainersSeeTheValueTypesDescribedUnderTheirNames) {
    EXPECT_STREQ(MetaTypeNameOf<DCArray<Vector3>>(), "DCArray<Vector3>");
    EXPECT_STREQ(MetaTypeNameOf<DCArray<TRange<unsigned int>>>(), "DCArray<TRange<unsignedint>>");
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // between the template arguments.
    EXPECT_STREQ((MetaTypeNameOf<SArray<TRange<float>, 3>>()), "SArray<TRange<float>,3>");
    EXPECT_EQ(ContainerElementType<Vector3>(), TypeDescriptionOf<Vector3>());
    EXPECT_EQ(ContainerElementType<Range>(), TypeDescriptionOf<Range>());
    EXPECT_EQ(ContainerElementType<Transform>(), TypeDescriptionOf<Transform>());
}

// ---- Lifetime -------------------------------------------------------------------------------------------

// New and Construct give the C++ default value; CopyConstruct copies; Delete frees (checked by the
// sanitizer build).
template <class T>
void ExpectPlainLifetime(const T& sample) {
    // The helper serves many types, so the trace puts the type's name into each failure message. A
    // fatal failure in here returns to the calling test, which goes on with the next type.
    MetaClassDescription* type = TypeDescriptionOf<T>();
    SCOPED_TRACE(type->GetTypeName().c_str());
    const T expected{};
    void* made = type->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::memcmp(made, &expected, sizeof(T)), 0) << "New gives the default value";

    alignas(T) unsigned char place[sizeof(T)];
    // Fills the storage with a pattern that is not a default, so a component that Construct leaves
    // unwritten shows up in the comparison.
    std::memset(place, 0xA5, sizeof(place));
    type->Construct(place);
    EXPECT_EQ(std::memcmp(place, &expected, sizeof(T)), 0) << "Construct gives the default value";
    type->Destroy(place);

    // The copy is built over the value New left, with no Destroy in between, so this helper suits
    // types that own no resources.
    type->CopyConstruct(made, &sample);
    EXPECT_EQ(std::memcmp(made, &sample, sizeof(T)), 0);
    type->Delete(made);
    // Nothing is asserted about the two null calls; they pass by returning normally.
    type->Delete(nullptr);
    type->Construct(nullptr);
}

// A sample should differ from its type's default, or the copy check would pass on what New had
// already written. For example, the quaternion sample has w = 0.8 where the default has 1.
TEST_F(MathDescriptionTest, LifetimeFunctionsGiveEachTypesDefault) {
    ExpectPlainLifetime(Vector2(1, 2));
    ExpectPlainLifetime(Vector3(1, 2, 3));
    ExpectPlainLifetime(Color(0.1f, 0.2f, 0.3f, 0.4f));
    ExpectPlainLifetime(ColorHDR(0.1f, 0.2f, 0.3f, 4.0f));
    ExpectPlainLifetime(Polar(2, 0.5f, 0.25f));
    ExpectPlainLifetime(TRect<float>{1, 2, 3, 4});
    ExpectPlainLifetime(Rect{1, 2, 3, 4});
    ExpectPlainLifetime(TRange<float>{1, 2});
    ExpectPlainLifetime(TRange<unsigned int>{1, 2});
    ExpectPlainLifetime(Range{-1, 7}); // a described Range starts at (0, 0)
    ExpectPlainLifetime(Quaternion(0, 0.6f, 0, 0.8f));
    ExpectPlainLifetime(Matrix4().SetScale(2));
    ExpectPlainLifetime(Transform(Quaternion(0, 1, 0, 0), Vector3(1, 2, 3)));
    ExpectPlainLifetime(BoundingBox(Vector3(-1, -2, -3), Vector3(1, 2, 3)));
    ExpectPlainLifetime(Sphere{Vector3(1, 2, 3), 4});

    // The defaults that are not all zero.
    const Color color;
    const ColorHDR hdr;
    const Polar polar;
    const Quaternion q;
    EXPECT_EQ(color.a, 1.0f);
    EXPECT_EQ(hdr.intensity, 1.0f);
    EXPECT_EQ(polar.mR, 1.0f);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_TRUE(Matrix4().IsIdentity(1e-6f));
}

// ---- Streams --------------------------------------------------------------------------------------------

// Every type written through its id 74 (own or default) into the exact bytes of its stored form, with the
// version entries the writer adds, and read back into a new instance.
TEST_F(MathDescriptionTest, StreamFormsAreByteExactAndReadBack) {
    Vector2 vec2(1.5f, -2.0f);
    Vector3 vec3(1.0f, 2.0f, -3.5f);
    Color color(0.25f, 0.5f, 0.75f, 1.0f);
    ColorHDR hdr(0.1f, 0.2f, 0.3f, 8.0f);
    Polar polar(2.0f, 0.5f, -0.25f);
    TRect<float> frect{1.0f, 2.0f, 3.0f, 4.0f};
    // Memory order here is left, top, right, bottom, while the description lists left, right, top,
    // bottom. The stored form follows the description, so 10, 20, 30, 40 is written as 10, 30, 20,
    // 40.
    Rect rect{10, 20, 30, 40}; // left, top, right, bottom
    TRange<float> frange{-1.0f, 1.0f};
    // The upper bound lies beyond the int32_t range and has no exact float form, so a detour
    // through either type would be noticed.
    TRange<unsigned int> urange{3u, 0xFFFFFFFEu};
    Range range{-5, 9};
    Quaternion quat(0.0f, 0.6f, 0.0f, 0.8f);
    Matrix4 matrix;
    // Gives each cell its own value, so swapped rows and columns would show: i = 5 puts 5.5 in
    // mEntries[1][1], and i = 6 puts 6.5 in mEntries[1][2]. The expected bytes run through the
    // rows in turn.
    for (int i = 0; i < 16; ++i) matrix.mEntries[i / 4][i % 4] = float(i) + 0.5f;
    Transform transform(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Vector3(4.0f, 5.0f, 6.0f));
    BoundingBox box(Vector3(-1.0f, -2.0f, -3.0f), Vector3(1.0f, 2.0f, 3.0f));
    Sphere sphere{Vector3(7.0f, 8.0f, 9.0f), 2.5f};

    Bytes matrixBytes;
    for (int i = 0; i < 16; ++i) matrixBytes = matrixBytes + F32(float(i) + 0.5f);

    const struct Case {
        void* object;
        MetaClassDescription* type;
        Bytes stored;
        // Only the outer type appears: Transform, BoundingBox and Sphere hold Vector3 or
        // Quaternion members, yet those add no entries of their own.
        std::vector<const char*> versionEntries; // types whose layouts the writer records
    } cases[] = {
        {&vec2, TypeDescriptionOf<Vector2>(), Floats({1.5f, -2.0f}), {"Vector2"}},
        {&vec3, TypeDescriptionOf<Vector3>(), Floats({1.0f, 2.0f, -3.5f}), {}},
        {&color, TypeDescriptionOf<Color>(), Floats({0.25f, 0.5f, 0.75f, 1.0f}), {"Color"}},
        {&hdr, TypeDescriptionOf<ColorHDR>(), Floats({0.1f, 0.2f, 0.3f, 8.0f}), {"ColorHDR"}},
        {&polar, TypeDescriptionOf<Polar>(), Floats({2.0f, 0.5f, -0.25f}), {"Polar"}},
        {&frect, TypeDescriptionOf<TRect<float>>(), Floats({1.0f, 2.0f, 3.0f, 4.0f}), {"TRect<float>"}},
        {&rect, TypeDescriptionOf<Rect>(), Ints({10, 30, 20, 40}), {"Rect"}}, // left, right, top, bottom
        {&frange, TypeDescriptionOf<TRange<float>>(), Floats({-1.0f, 1.0f}), {"TRange<float>"}},
        {&urange, TypeDescriptionOf<TRange<unsigned int>>(), LE32(3u) + LE32(0xFFFFFFFEu), {"TRange<unsignedint>"}},
        {&range, TypeDescriptionOf<Range>(), Ints({-5, 9}), {"Range"}},
        {&quat, TypeDescriptionOf<Quaternion>(), Floats({0.0f, 0.6f, 0.0f, 0.8f}), {}},
        {&matrix, TypeDescriptionOf<Matrix4>(), matrixBytes, {}},
        {&transform, TypeDescriptionOf<Transform>(), Floats({0.0f, 0.0f, 1.0f, 0.0f, 4.0f, 5.0f, 6.0f}),
         {"Transform"}},
        {&box, TypeDescriptionOf<BoundingBox>(), Floats({-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f}), {"BoundingBox"}},
        {&sphere, TypeDescriptionOf<Sphere>(), Floats({7.0f, 8.0f, 9.0f, 2.5f}), {"Sphere"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetTypeName().c_str());
        const Bytes file = WriteObject(c.object, c.type);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(DefaultSectionOf(file), c.stored);

        std::vector<uint64_t> table;
        // Reduces the version table to type hashes in file order, then compares the whole list, so
        // an unexpected extra entry fails just like a missing one.
        for (const MetaVersionInfo& e : TableOf(file)) table.push_back(e.mTypeSymbolCrc);
        std::vector<uint64_t> expectedTable;
        for (const char* name : c.versionEntries) expectedTable.push_back(ReferenceNameHash(name));
        EXPECT_EQ(table, expectedTable);

        void* read = c.type->New();
        ASSERT_NE(read, nullptr);
        uint32_t errors = 0;
        EXPECT_EQ(ReadObject(file, read, c.type, &errors), eMetaOp_Succeed);
        EXPECT_EQ(errors, 0u);
        // Compares bits, not values, so 0.1f must come back as exactly the same float.
        EXPECT_EQ(std::memcmp(read, c.object, c.type->mSize), 0) << "read back differs";
        c.type->Delete(read);
    }
}

// Inside another record, a member whose type lacks MetaFlag_NoBlock (Polar, Sphere) sits in a size block;
// Vector2's and Vector3's floats are stored bare.
TEST_F(MathDescriptionTest, ValueTypesWithoutNoBlockAreBlockedAsMembers) {
    // Expected section: a size word of 16 and 12 bytes for mPolar, 8 bare bytes for mScale, then a
    // size word of 20 and 16 bytes for mBounds, 44 bytes in total. A size word counts its own four
    // bytes. The sphere's centre gets no further block inside.
    mathdesctest::Holder holder;
    holder.mPolar = Polar(3.0f, 0.5f, 0.25f);
    holder.mScale = Vector2(2.0f, 4.0f);
    holder.mBounds = Sphere{Vector3(1.0f, 2.0f, 3.0f), 6.0f};
    MetaClassDescription* type = TypeDescriptionOf<mathdesctest::Holder>();
    const Bytes file = WriteObject(&holder, type);
    EXPECT_EQ(DefaultSectionOf(file), LE32(4 + 12) + Floats({3.0f, 0.5f, 0.25f}) + Floats({2.0f, 4.0f}) +
                                          LE32(4 + 16) + Floats({1.0f, 2.0f, 3.0f, 6.0f}));

    mathdesctest::Holder read;
    EXPECT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(std::memcmp(&read, &holder, sizeof(holder)), 0);
}

// A stored form that ends early fails the value instead of passing for a read.
TEST_F(MathDescriptionTest, TruncatedStreamFormsFail) {
    // Each form is cut between two floats: 8 of 12 bytes for Vector3, 12 of 16 for Quaternion, 20
    // of 64 for Matrix4. The read has to answer failure and also raise the error count; what the
    // object then holds is not checked.
    const struct Case {
        MetaClassDescription* type;
        Bytes stored;
    } cases[] = {
        {TypeDescriptionOf<Vector3>(), Floats({1.0f, 2.0f})},
        {TypeDescriptionOf<Quaternion>(), Floats({1.0f, 2.0f, 3.0f})},
        {TypeDescriptionOf<Matrix4>(), Floats({1.0f, 2.0f, 3.0f, 4.0f, 5.0f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetTypeName().c_str());
        void* read = c.type->New();
        ASSERT_NE(read, nullptr);
        uint32_t errors = 0;
        EXPECT_EQ(ReadObject(FileOf(c.stored), read, c.type, &errors), eMetaOp_Fail);
        EXPECT_GT(errors, 0u);
        c.type->Delete(read);
    }
}

// ---- Text -----------------------------------------------------------------------------------------------

std::string Format(void* object, MetaClassDescription* type) {
    // Starts with text in the string, so an operation that appends instead of replacing fails the
    // comparison in the caller.
    String text("old content");
    // EXPECT is needed here because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a string.
    EXPECT_EQ(MetaPerformOperation(object, type, nullptr, MetaOperation_FormatText, &text), eMetaOp_Succeed);
    return text.c_str();
}

// Returns the operation's raw answer instead of checking it, leaving the caller to state which
// result it expects.
int32_t Parse(void* object, MetaClassDescription* type, const char* text) {
    String in(text);
    return MetaPerformOperation(object, type, nullptr, MetaOperation_ParseText, &in);
}

bool Equal(const void* a, const void* b, MetaClassDescription* type) {
    // The result starts as false, so an operation that never sets it reads as "not equal". The
    // second operand travels in the data; the first is the object the operation runs on.
    MetaEqualsData data{false, b};
    EXPECT_EQ(MetaPerformOperation(const_cast<void*>(a), type, nullptr, MetaOperation_Equals, &data),
              eMetaOp_Succeed);
    return data.mbResult;
}

TEST_F(MathDescriptionTest, TextFormsGoThroughTheOperationsAndParseBack) {
    Vector2 vec2(0.5f, -1.0f);
    Vector3 vec3(1.0f, 0.0f, -2.0f);
    Color color(1.0f, 0.5f, 0.25f, 0.125f);
    Polar polar(2.0f, 1.5f, -0.75f);
    Quaternion identity;
    Transform transform(Quaternion(), Vector3(1.0f, 2.0f, 3.0f));
    const struct Case {
        void* object;
        MetaClassDescription* type;
        // Components have six decimals. The values (halves, quarters, an eighth) are exact in
        // binary and fit those digits, so parsing the text can restore the same bits.
        const char* text;
    } cases[] = {
        {&vec2, TypeDescriptionOf<Vector2>(), "0.500000,-1.000000"},
        {&vec3, TypeDescriptionOf<Vector3>(), "1.000000,0.000000,-2.000000"},
        {&color, TypeDescriptionOf<Color>(), "1.000000,0.500000,0.250000,0.125000"},
        {&polar, TypeDescriptionOf<Polar>(), "2.000000,1.500000,-0.750000"},
        {&identity, TypeDescriptionOf<Quaternion>(), "0.000000,0.000000,0.000000,1.000000"},
        {&transform, TypeDescriptionOf<Transform>(),
         "0.000000,0.000000,0.000000,1.000000|1.000000,2.000000,3.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Format(c.object, c.type), c.text);
        void* parsed = c.type->New();
        ASSERT_NE(parsed, nullptr);
        // Start from another value, so that parsing must set every component.
        std::memset(parsed, 0x3F, c.type->mSize);
        EXPECT_EQ(Parse(parsed, c.type, c.text), eMetaOp_Succeed);
        // The memory fill above leaves each float at about 0.747, a value no row contains. The
        // byte comparison also means "0.000000" must parse to positive zero.
        EXPECT_EQ(std::memcmp(parsed, c.object, c.type->mSize), 0);
        c.type->Delete(parsed);
    }
}

TEST_F(MathDescriptionTest, TextOperationsKeepTheEngineReadingRules) {
    // Missing components repeat the last one read; unreadable text gives zeros.
    Vector3 v(9.0f, 9.0f, 9.0f);
    // With two numbers for three components, x = 1, y = 2, and z repeats the 2. The old 9 must not
    // survive.
    EXPECT_EQ(Parse(&v, TypeDescriptionOf<Vector3>(), "1,2"), eMetaOp_Succeed);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 2.0f);
    // Success does not tell the caller that the text held numbers: "abc" also answers success, and
    // the old components are overwritten.
    EXPECT_EQ(Parse(&v, TypeDescriptionOf<Vector3>(), "abc"), eMetaOp_Succeed);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);

    // The intensity of an HDR colour is neither written nor read.
    ColorHDR hdr(0.5f, 0.25f, 1.0f, 3.0f);
    EXPECT_EQ(Format(&hdr, TypeDescriptionOf<ColorHDR>()), "0.500000,0.250000,1.000000");
    ColorHDR parsed(0.0f, 0.0f, 0.0f, 7.0f);
    // The fourth number is dropped, so the intensity keeps its 7 and does not become 3.
    EXPECT_EQ(Parse(&parsed, TypeDescriptionOf<ColorHDR>(), "0.5,0.25,1,3"), eMetaOp_Succeed);
    EXPECT_EQ(parsed.r, 0.5f);
    EXPECT_EQ(parsed.b, 1.0f);
    EXPECT_EQ(parsed.intensity, 7.0f);

    // A transform text without "|" leaves the transform as it was, and still answers 1.
    Transform t(Quaternion(0.0f, 1.0f, 0.0f, 0.0f), Vector3(1.0f, 2.0f, 3.0f));
    const Transform before = t;
    EXPECT_EQ(Parse(&t, TypeDescriptionOf<Transform>(), "1,2,3,4"), eMetaOp_Succeed);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof(t)), 0);
    // Only the first "|" splits.
    EXPECT_EQ(Parse(&t, TypeDescriptionOf<Transform>(), "0,0,0,1|4|5"), eMetaOp_Succeed);
    EXPECT_TRUE(t.mRot.Equals(Quaternion()));
    EXPECT_EQ(t.mTrans.x, 4.0f);
    EXPECT_EQ(t.mTrans.y, 4.0f) << "\"4|5\" reads 4 for every component";
}

// An operation reached without its user data or object answers failure and touches nothing.
TEST_F(MathDescriptionTest, OperationsRefuseMissingArguments) {
    // These are the types whose rows in the description table list at least one operation; the
    // others would have nothing to loop over.
    MetaClassDescription* types[] = {
        TypeDescriptionOf<Vector2>(), TypeDescriptionOf<Vector3>(),    TypeDescriptionOf<Color>(),
        TypeDescriptionOf<ColorHDR>(), TypeDescriptionOf<Polar>(),     TypeDescriptionOf<Quaternion>(),
        TypeDescriptionOf<Matrix4>(),  TypeDescriptionOf<Transform>(),
    };
    for (MetaClassDescription* type : types) {
        SCOPED_TRACE(type->GetTypeName().c_str());
        void* object = type->New();
        ASSERT_NE(object, nullptr);
        for (const MetaOperationEntry* e = type->mpFirstOperation.load(); e; e = e->mpNext) {
            // Calls the installed function directly, not through MetaPerformOperation, so the
            // answer comes from the type's own operation and no default can step in.
            EXPECT_EQ(e->mFn(object, type, nullptr, nullptr), eMetaOp_Fail) << "id " << e->mId;
            String text("1,2,3,4");
            MetaEqualsData equals{true, object};
            // The functions take an untyped pointer, so the argument has to match the id: equality
            // gets its data record, the others get a string. With valid user data, only the null
            // object can cause the failure.
            void* userData = e->mId == MetaOperation_Equals ? static_cast<void*>(&equals) : static_cast<void*>(&text);
            // Neither the string nor the equality record is what the streaming operation works on,
            // so it is tried only with null user data above.
            if (e->mId != MetaOperation_StreamMembers) {
                EXPECT_EQ(e->mFn(nullptr, type, nullptr, userData), eMetaOp_Fail) << "id " << e->mId;
            }
        }
        type->Delete(object);
    }
}

// ---- Equality -------------------------------------------------------------------------------------------

TEST_F(MathDescriptionTest, EqualityUsesEachTypesTolerance) {
    // Pairs sit on both sides of each limit: Vector3 accepts a difference of 0.00005 and refuses
    // 0.0002, while Vector2 still accepts 0.0005 and refuses 0.002. Color refuses 0.00001 but
    // takes -0 and 0 as equal, so it compares values and not bytes. For Quaternion, a single float
    // step above 1 is already a difference.
    const struct Case {
        MetaClassDescription* type;
        std::vector<float> a;
        std::vector<float> b;
        bool equal;
    } cases[] = {
        {TypeDescriptionOf<Vector3>(), {1, 2, 3}, {1.00005f, 2, 3}, true},
        {TypeDescriptionOf<Vector3>(), {1, 2, 3}, {1, 2.0002f, 3}, false},
        {TypeDescriptionOf<Vector2>(), {1, 2}, {1.0005f, 2}, true},
        {TypeDescriptionOf<Vector2>(), {1, 2}, {1, 2.002f}, false},
        {TypeDescriptionOf<Color>(), {0, 1, 1, 1}, {-0.0f, 1, 1, 1}, true},
        {TypeDescriptionOf<Color>(), {0.5f, 1, 1, 1}, {0.50001f, 1, 1, 1}, false},
        {TypeDescriptionOf<ColorHDR>(), {1, 1, 1, 2}, {1, 1, 1, 3}, false},
        {TypeDescriptionOf<Polar>(), {1, 2, 3}, {1, 2.0000005f, 3}, true},
        {TypeDescriptionOf<Polar>(), {1, 2, 3}, {1, 2, 3.00001f}, false},
        {TypeDescriptionOf<Quaternion>(), {0, 0, 0, 1}, {0, 0, 0, 1.0000001f}, false},
        // Types without their own equality compare member by member: a box through Vector3's tolerance.
        {TypeDescriptionOf<BoundingBox>(), {0, 0, 0, 1, 1, 1}, {0.00005f, 0, 0, 1, 1, 1}, true},
        {TypeDescriptionOf<BoundingBox>(), {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1.001f}, false},
        {TypeDescriptionOf<Sphere>(), {0, 0, 0, 1}, {0, 0, 0, 1.5f}, false},
        {TypeDescriptionOf<TRect<float>>(), {1, 2, 3, 4}, {1, 2, 3, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetTypeName().c_str());
        // The float arrays are passed off as objects of the type, so their length must match its
        // size exactly; a shorter row would be read past its end.
        ASSERT_EQ(c.a.size() * 4, c.type->mSize);
        EXPECT_EQ(Equal(c.a.data(), c.b.data(), c.type), c.equal);
        // Repeats the comparison with the operands swapped, since equality must not depend on
        // which side runs the operation.
        EXPECT_EQ(Equal(c.b.data(), c.a.data(), c.type), c.equal);
    }
    // Rect holds integers and cannot use the float rows above. The fourth value is bottom, the
    // only difference until it is set to 4.
    Rect a{1, 2, 3, 4};
    Rect b{1, 2, 3, 5};
    EXPECT_FALSE(Equal(&a, &b, TypeDescriptionOf<Rect>()));
    b.bottom = 4;
    EXPECT_TRUE(Equal(&a, &b, TypeDescriptionOf<Rect>()));
    Matrix4 m;
    Matrix4 n;
    // Far below the tolerances accepted above, yet enough to differ. Matrix4 describes no members,
    // so there is nothing to compare one by one.
    n.mEntries[3][2] = 1e-9f;
    EXPECT_FALSE(Equal(&m, &n, TypeDescriptionOf<Matrix4>())) << "a matrix compares its bytes";
}

// ---- Conversion -----------------------------------------------------------------------------------------

int32_t Convert(void* to, MetaClassDescription* toType, const void* from, MetaClassDescription* fromType) {
    // The operation runs on the target; the source value and its type travel in the data. The raw
    // answer is returned because some callers expect a refusal.
    MetaConvertData data{from, fromType};
    return MetaPerformOperation(to, toType, nullptr, MetaOperation_Convert, &data);
}

TEST_F(MathDescriptionTest, ColoursAndVector2ConvertThroughTheDefault) {
    MetaClassDescription* colorType = TypeDescriptionOf<Color>();
    MetaClassDescription* hdrType = TypeDescriptionOf<ColorHDR>();
    MetaClassDescription* floatType = TypeDescriptionOf<float>();

    const Color color(0.5f, 0.5f, 0.5f, 0.2f);
    ColorHDR hdr(9.0f, 9.0f, 9.0f, 9.0f);
    // The 9s show that all four components are replaced. The alpha of 0.2 is not carried over: the
    // intensity becomes 1.
    EXPECT_EQ(Convert(&hdr, hdrType, &color, colorType), eMetaOp_Succeed);
    EXPECT_TRUE(hdr.Equals(ColorHDR(0.5f, 0.5f, 0.5f, 1.0f)));

    const ColorHDR bright(1.0f, 0.5f, 0.0f, 2.0f);
    Color out;
    // The intensity multiplies the colour, (1, 0.5, 0) * 2 = (2, 1, 0), without clamping to 1, and
    // alpha is set to 1.
    EXPECT_EQ(Convert(&out, colorType, &bright, hdrType), eMetaOp_Succeed);
    EXPECT_TRUE(out.Equals(Color(2.0f, 1.0f, 0.0f, 1.0f)));

    // float takes an HDR colour's intensity, and nothing from a plain colour.
    float intensity = 0.0f;
    EXPECT_EQ(Convert(&intensity, floatType, &bright, hdrType), eMetaOp_Succeed);
    EXPECT_EQ(intensity, 2.0f);
    // Alpha does not stand in for an intensity. The check after this shows that the refused
    // conversion leaves the earlier 2 in place.
    EXPECT_EQ(Convert(&intensity, floatType, &color, colorType), eMetaOp_Fail);
    EXPECT_EQ(intensity, 2.0f);

    const float three = 3.0f;
    Vector2 v;
    // One float fills both components. Vector3 has no such conversion, as the refusal further down
    // shows.
    EXPECT_EQ(Convert(&v, TypeDescriptionOf<Vector2>(), &three, floatType), eMetaOp_Succeed);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 3.0f);

    // Conversions the default does not know answer 0 and leave the value.
    const int32_t four = 4;
    EXPECT_EQ(Convert(&v, TypeDescriptionOf<Vector2>(), &four, TypeDescriptionOf<int32_t>()), eMetaOp_Fail);
    Vector3 v3(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Convert(&v3, TypeDescriptionOf<Vector3>(), &three, floatType), eMetaOp_Fail);
    EXPECT_EQ(v3.x, 1.0f);
    EXPECT_EQ(Convert(&out, colorType, &v, TypeDescriptionOf<Vector2>()), eMetaOp_Fail);
    // The last successful write to v was the 3 from the float, so a 4 here would mean the refused
    // int32_t conversion had still stored its value.
    EXPECT_EQ(v.x, 3.0f);
}

} // namespace mathdesctest
