/*
 * Checks how a PropertyValue makes, copies, replaces and drops values whose type is known only at
 * run time. Small payload types are registered with the meta system through specialisations of
 * MetaTypeName and MetaTypeSetUp, placed after the types and before their first use, as C++
 * requires. The tests then hand SetData a type description and a source pointer, and cast GetData
 * back to the real type to look at the result. A global count of live objects shows whether
 * constructions and destructions balance.
 */
#include "props/PropsTestSupport.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/props/PropertyValue.h"

#include <memory>

namespace {

int gLive = 0; // Blob objects alive

// The size is a parameter so that Blob<32> fills the inline space exactly and Blob<33> is one byte
// too large for it.
template <int N>
struct Blob {
    Blob() {
        ++gLive;
        std::memset(mBytes, 0, sizeof mBytes);
    }
    // Written out because an implicit copy constructor would copy the bytes without raising gLive,
    // and the count would drop below zero once the copies were destroyed.
    Blob(const Blob& other) {
        ++gLive;
        std::memcpy(mBytes, other.mBytes, sizeof mBytes);
    }
    ~Blob() { --gLive; }
    unsigned char mBytes[N];
};

struct TwoStrings {
    String mFirst;
    String mSecond;
};

// The unique_ptr removes the implicit copy constructor but leaves default construction, so this
// type can be made from nothing yet not from a source.
struct NotCopyable {
    std::unique_ptr<int> mValue;
};

} // namespace

template <>
struct MetaTypeName<Blob<32>> {
    static constexpr auto kName = MetaName("PropsTestBlob32");
};
template <>
struct MetaTypeSetUp<Blob<32>> {
    // An empty description is enough: the tests handle whole values and do not visit members.
    static void Describe(MetaTypeBuilder<Blob<32>>&) {}
};
template <>
struct MetaTypeName<Blob<33>> {
    static constexpr auto kName = MetaName("PropsTestBlob33");
};
template <>
struct MetaTypeSetUp<Blob<33>> {
    static void Describe(MetaTypeBuilder<Blob<33>>&) {}
};
template <>
struct MetaTypeName<TwoStrings> {
    static constexpr auto kName = MetaName("PropsTestTwoStrings");
};
template <>
struct MetaTypeSetUp<TwoStrings> {
    static void Describe(MetaTypeBuilder<TwoStrings>&) {}
};
template <>
struct MetaTypeName<NotCopyable> {
    static constexpr auto kName = MetaName("PropsTestNotCopyable");
};
template <>
struct MetaTypeSetUp<NotCopyable> {
    static void Describe(MetaTypeBuilder<NotCopyable>&) {}
};

namespace {

using propstest::PropsTest;

class PropertyValueTest : public PropsTest {};

// Tells whether p points into the holder's own bytes. The range is half-open, so the address just
// past the holder counts as outside.
bool Inside(const PropertyValue& holder, const void* p) {
    const char* begin = reinterpret_cast<const char*>(&holder);
    return p >= begin && p < begin + sizeof holder;
}

TEST_F(PropertyValueTest, ValuesUpToTheInlineSizeStayInTheHolder) {
    // The cases below put the boundary between Blob<32> and Blob<33>; another inline size stops
    // the build here instead of giving puzzling failures.
    static_assert(PropertyValue::kInlineSize == 32, "a String fits the holder on this host");
    struct Case {
        MetaClassDescription* type;
        bool inlined;
    } cases[] = {
        {TypeDescriptionOf<bool>(), true},   {TypeDescriptionOf<int>(), true},
        {TypeDescriptionOf<double>(), true}, {TypeDescriptionOf<Symbol>(), true},
        {TypeDescriptionOf<String>(), true}, {TypeDescriptionOf<Blob<32>>(), true},
        {TypeDescriptionOf<Blob<33>>(), false}, {TypeDescriptionOf<TwoStrings>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->mTypeName);
        PropertyValue holder;
        // With a null source the holder makes a default value of the type.
        ASSERT_TRUE(holder.SetData(nullptr, c.type));
        EXPECT_EQ(holder.IsStoredInline(), c.inlined);
        EXPECT_EQ(Inside(holder, holder.GetData()), c.inlined);
    }
}

TEST_F(PropertyValueTest, EveryValueMadeIsDestroyed) {
    // The count is shared by the whole process, so it starts from zero whatever ran before.
    gLive = 0;
    {
        // The inner scope destroys a, b and source before the count is read. A result above zero
        // would mean a lost destructor call, below zero one call too many.
        PropertyValue a;
        Blob<33> source;
        // Index 32 is the last of the 33 bytes, so a copy cut off at the inline size would lose
        // it.
        source.mBytes[32] = 7;
        ASSERT_TRUE(a.SetData(&source, TypeDescriptionOf<Blob<33>>()));
        EXPECT_EQ(static_cast<Blob<33>*>(a.GetData())->mBytes[32], 7);
        PropertyValue b(a);
        EXPECT_EQ(static_cast<Blob<33>*>(b.GetData())->mBytes[32], 7);
        EXPECT_NE(a.GetData(), b.GetData());
        // Moves b from a separate allocation to inline storage, and the assignment after it moves
        // b back, so both kinds of change are covered.
        ASSERT_TRUE(b.SetData(nullptr, TypeDescriptionOf<Blob<32>>()));
        b = a;
        EXPECT_EQ(b.GetType(), TypeDescriptionOf<Blob<33>>());
        a.Clear();
        EXPECT_FALSE(a.HasValue());
        EXPECT_EQ(a.GetData(), nullptr);
    }
    EXPECT_EQ(gLive, 0);
}

TEST_F(PropertyValueTest, AValueTakenFromInsideTheOldOneSurvivesTheReplacement) {
    PropertyValue holder;
    TwoStrings pair{String("first value, long enough for the heap"), String("second value, long enough as well")};
    ASSERT_TRUE(holder.SetData(&pair, TypeDescriptionOf<TwoStrings>()));
    // Points into the very value the next call replaces: SetData has to copy the string before it
    // destroys the old pair.
    const String* second = &static_cast<TwoStrings*>(holder.GetData())->mSecond;
    ASSERT_TRUE(holder.SetData(second, TypeDescriptionOf<String>()));
    EXPECT_EQ(*static_cast<String*>(holder.GetData()), "second value, long enough as well");

    // The value itself, again: nothing changes.
    ASSERT_TRUE(holder.SetData(holder.GetData(), TypeDescriptionOf<String>()));
    EXPECT_EQ(*static_cast<String*>(holder.GetData()), "second value, long enough as well");
}

// What the old value owns lies outside its bytes: an element of a held array, a value of a held map.
TEST_F(PropertyValueTest, AValueOwnedByTheOldOneSurvivesTheReplacement) {
    PropertyValue holder;
    DCArray<String> texts;
    texts.Push(String("an element long enough to live on the heap"));
    ASSERT_TRUE(holder.SetData(&texts, TypeDescriptionOf<DCArray<String>>()));
    // The string lives in the array's own storage, so comparing its address with the holder's byte
    // range would not reveal that the old value owns it.
    const String* element = &(*static_cast<DCArray<String>*>(holder.GetData()))[0];
    ASSERT_TRUE(holder.SetData(element, TypeDescriptionOf<String>()));
    EXPECT_EQ(*static_cast<String*>(holder.GetData()), "an element long enough to live on the heap");

    Map<String, DCArray<String>> index;
    index["key"] = texts;
    ASSERT_TRUE(holder.SetData(&index, TypeDescriptionOf<Map<String, DCArray<String>>>()));
    const DCArray<String>* inner = &(*static_cast<Map<String, DCArray<String>>*>(holder.GetData()))["key"];
    ASSERT_TRUE(holder.SetData(inner, TypeDescriptionOf<DCArray<String>>()));
    ASSERT_EQ(static_cast<DCArray<String>*>(holder.GetData())->GetSize(), 1);
    EXPECT_EQ((*static_cast<DCArray<String>*>(holder.GetData()))[0], "an element long enough to live on the heap");
}

TEST_F(PropertyValueTest, ATypeThatCannotBeCopiedLeavesTheHolderEmpty) {
    PropertyValue holder;
    // Gives the holder a value first, so that the failed copy below has something to remove.
    ASSERT_TRUE(holder.SetData(nullptr, TypeDescriptionOf<NotCopyable>()));
    NotCopyable source;
    EXPECT_FALSE(holder.SetData(&source, TypeDescriptionOf<NotCopyable>()));
    EXPECT_FALSE(holder.HasValue());
    // A null type asks for no value, which counts as success, unlike the refused copy above.
    EXPECT_TRUE(holder.SetData(nullptr, nullptr));
    EXPECT_FALSE(holder.HasValue());
}

} // namespace
