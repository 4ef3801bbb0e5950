/*
 * Checks what the meta system knows about container types: composed names, element and key
 * descriptions, and the operations on ContainerInterface's description. Local types are registered
 * through MetaTypeName and MetaTypeSetUp specialisations to cover a type with its own operations,
 * types with an empty set-up, one with a name only and one with neither. Tests compare description
 * pointers directly, since repeated lookups of a type give the same one, or fetch an operation and
 * call it. Operations take the object and their in-out data as void*, so both casts must match.
 */
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/containers/Set.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/TypedObjectCollector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Described test types: a value, a key with a text form, a one-byte value and an undescribed one.
struct TestPoint {
    int x = 0;
    int y = 0;
};
struct TestKey {
    int mId = 0;
    friend bool operator<(const TestKey& a, const TestKey& b) { return a.mId < b.mId; }
};
struct TestFlag {
    unsigned char mValue = 0;
    friend bool operator<(const TestFlag& a, const TestFlag& b) { return a.mValue < b.mValue; }
};
struct Rule {};
// Has neither a MetaTypeName nor a MetaTypeSetUp, so it has no description and containers of it
// report a null element type.
struct Undescribed {
    int mValue = 0;
};

// The user data must point at a String, which receives the text: mId 5 gives "key5".
int32_t FormatTestKey(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    *static_cast<String*>(userData) = String::Format("key%d", static_cast<TestKey*>(object)->mId);
    return 1;
}
// Keys hide themselves from collectors.
int32_t CollectNothing(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 1; }

} // namespace

template <>
struct MetaTypeName<TestPoint> {
    static constexpr auto kName = MetaName("TestPoint");
};
template <>
struct MetaTypeSetUp<TestPoint> {
    // An empty body still gives the type a description, with no members and no operations of its
    // own.
    static void Describe(MetaTypeBuilder<TestPoint>&) {}
};
template <>
struct MetaTypeName<TestKey> {
    static constexpr auto kName = MetaName("TestKey");
};
template <>
struct MetaTypeSetUp<TestKey> {
    static void Describe(MetaTypeBuilder<TestKey>& b) {
        b.Operation(MetaOperation_FormatText, &FormatTestKey);
        b.Operation(MetaOperation_CollectTyped, &CollectNothing);
    }
};
template <>
struct MetaTypeName<TestFlag> {
    static constexpr auto kName = MetaName("TestFlag");
};
template <>
struct MetaTypeSetUp<TestFlag> {
    static void Describe(MetaTypeBuilder<TestFlag>&) {}
};
template <>
struct MetaTypeName<Rule> {
    static constexpr auto kName = MetaName("Rule");
};

TEST(ContainerMeta, NamesAreComposedAsStored) {
    // Names lose the spaces inside them, as in unsignedchar, and Map and Set also carry their
    // ordering, so a Map from Symbol to int ends in less<Symbol>. Nested containers repeat the
    // rule at each level.
    struct Case { std::string actual; const char* expected; } cases[] = {
        {MetaTypeNameOf<DCArray<String>>(), "DCArray<String>"},
        {MetaTypeNameOf<DCArray<DCArray<String>>>(), "DCArray<DCArray<String>>"},
        {MetaTypeNameOf<DCArray<unsigned char>>(), "DCArray<unsignedchar>"},
        {MetaTypeNameOf<List<unsigned int>>(), "List<unsignedint>"},
        {MetaTypeNameOf<Map<Symbol, int>>(), "Map<Symbol,int,less<Symbol>>"},
        {MetaTypeNameOf<Map<String, Map<String, DCArray<String>>>>(),
         "Map<String,Map<String,DCArray<String>,less<String>>,less<String>>"},
        {MetaTypeNameOf<Map<String, Rule*>>(), "Map<String,Rule*,less<String>>"},
        {MetaTypeNameOf<Set<Symbol>>(), "Set<Symbol,less<Symbol>>"},
        {MetaTypeNameOf<DArray<int>>(), "DArray<int>"},
        {MetaTypeNameOf<SArray<int, 3>>(), "SArray<int,3>"},
        {MetaTypeNameOf<SArray<DCArray<TestPoint>, 14>>(), "SArray<DCArray<TestPoint>,14>"},
        {MetaTypeNameOf<LinkedList<TestPoint, 0>>(), "LinkedList<TestPoint,0>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
        // Already clean: cleaning changes nothing, so the hash is the Symbol of exactly this text.
        EXPECT_EQ(std::string(MetaCleanTypeName(c.expected).c_str()), c.expected);
    }
    // The length is part of the name, so arrays of 3 and 4 ints hash to different types.
    EXPECT_NE(Symbol(MetaTypeNameOf<SArray<int, 3>>()), Symbol(MetaTypeNameOf<SArray<int, 4>>()));
}

TEST(ContainerMeta, InterfaceDescription) {
    MetaClassDescription* d = TypeDescriptionOf<ContainerInterface>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetTypeName(), "ContainerInterface");
    // The size of one pointer is that of the virtual table pointer alone: the interface has no
    // data of its own.
    EXPECT_EQ(d->mSize, sizeof(void*));
    EXPECT_EQ(d->mpFirstMember, nullptr);
    EXPECT_EQ(d->mFlags.load(), MetaFlag_Initialized);
    EXPECT_EQ(d->GetOperation(MetaOperation_ScriptRefAdd), &ContainerScriptRefAdd);
    EXPECT_EQ(d->GetOperation(MetaOperation_ScriptRefRelease), &ContainerScriptRefRelease);
    EXPECT_EQ(d->GetOperation(MetaOperation_CollectTyped), &ContainerCollectTyped);
    EXPECT_EQ(d->GetOperation(MetaOperation_StateChecksum), &ContainerStateChecksum);
    EXPECT_EQ(d->GetOperation(MetaOperation_FormatText), nullptr);
    EXPECT_EQ(d->New(), nullptr);

    // Delete runs the virtual destructor and frees; Destroy only destroys.
    ContainerInterface* owned = new Map<String, String>();
    static_cast<Map<String, String>*>(owned)->emplace(String("k"), String("v"));
    d->Delete(owned);
    // This Map lives in a raw stack buffer, so Destroy must end its life without handing the
    // memory to a heap. The long text allocates, which lets a leak checker notice a skipped
    // destructor.
    alignas(Map<int, String>) unsigned char place[sizeof(Map<int, String>)];
    auto* inPlace = new (place) Map<int, String>();
    (*inPlace)[1] = String("a long enough text to need its own buffer");
    d->Destroy(static_cast<ContainerInterface*>(inPlace));
    d->Delete(nullptr);
}

TEST(ContainerMeta, ElementTypesAreTheElementsOwnDescriptions) {
    DCArray<TestPoint> array;
    EXPECT_EQ(array.GetElementType(), TypeDescriptionOf<TestPoint>());
    Map<TestKey, TestPoint> map;
    EXPECT_EQ(map.GetElementType(), TypeDescriptionOf<TestPoint>());
    EXPECT_EQ(map.GetKeyType(), TypeDescriptionOf<TestKey>());
    Set<TestKey> set;
    EXPECT_EQ(set.GetElementType(), TypeDescriptionOf<TestKey>());
    // A Set has no separate key, so code that asks for a key type must expect null here.
    EXPECT_EQ(set.GetKeyType(), nullptr);
    DCArray<Undescribed> undescribed;
    EXPECT_EQ(undescribed.GetElementType(), nullptr);

    List<Rule*> rules;
    // A pointer type gets a description of its own, with the size of a pointer and neither members
    // nor operations; a later lookup returns the same object.
    MetaClassDescription* pointer = rules.GetElementType();
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->GetTypeName(), "Rule*");
    EXPECT_EQ(pointer->mSize, sizeof(Rule*));
    EXPECT_EQ(pointer->mpFirstMember, nullptr);
    EXPECT_EQ(pointer->mpFirstOperation.load(), nullptr);
    EXPECT_EQ(pointer, TypeDescriptionOf<Rule*>());
}

TEST(ContainerMeta, MapElementNamesAreKeyTexts) {
    Map<TestKey, int> map;
    // Inserted as 5, 1, 3 but kept sorted, so index 0 is key 1 and index 2 is key 5; index 3 is
    // past the end and gives an empty name.
    for (int id : {5, 1, 3}) map[TestKey{id}] = id;
    EXPECT_EQ(map.GetElementName(0), "key1");
    EXPECT_EQ(map.GetElementName(2), "key5");
    EXPECT_TRUE(map.GetElementName(3).empty());
    ContainerIterator it;
    map.CreateIterator(&it);
    std::vector<String> names;
    // The iterator already stands on the first element after CreateIterator, so the name is read
    // before advancing; this form needs a non-empty map.
    do
        names.push_back(map.GetIteratorElementName(&it));
    while (map.AdvanceIterator(&it));
    it.Release();
    EXPECT_EQ(names, (std::vector<String>{"key1", "key3", "key5"}));

    // A key type without a text form, or without a description, gives empty names.
    Map<TestFlag, int> flags;
    flags[TestFlag{1}] = 1;
    EXPECT_TRUE(flags.GetElementName(0).empty());
    Map<int, int> ints;
    ints[1] = 1;
    EXPECT_TRUE(ints.GetElementName(0).empty());
}

TEST(ContainerMeta, InstalledChecksumReadsAtMostTheElement) {
    Set<TestFlag> set;
    set.insert(TestFlag{7});
    set.insert(TestFlag{9});
    uint32_t crc = 0;
    MetaOperationFn checksum = TypeDescriptionOf<ContainerInterface>()->GetOperation(MetaOperation_StateChecksum);
    ASSERT_NE(checksum, nullptr);
    EXPECT_EQ(checksum(static_cast<ContainerInterface*>(&set), TypeDescriptionOf<ContainerInterface>(), nullptr, &crc), 1);
    // TestFlag is one byte long, so each value is widened with zeros to four bytes rather than
    // read past its end. The sums chain in sorted order: the result for 7 seeds the one for 9.
    const unsigned char seven[4] = {7, 0, 0, 0}, nine[4] = {9, 0, 0, 0};
    EXPECT_EQ(crc, CRC32(CRC32(0, seven, 4), nine, 4));
}

TEST(ContainerMeta, CollectTypedVisitsEveryElement) {
    List<TestPoint> points(3);
    TypedObjectCollector collector(TypeDescriptionOf<TestPoint>(), 0);
    EXPECT_EQ(ContainerCollectTyped(static_cast<ContainerInterface*>(&points), nullptr, nullptr, &collector), 1);
    std::vector<void*> expected;
    // Addresses are compared, so the collector must hold the list's own elements, in list order,
    // and not copies.
    for (TestPoint& p : points) expected.push_back(&p);
    EXPECT_EQ(collector.mObjects, expected);

    // An element type's own operation replaces the default; undescribed elements are skipped.
    TypedObjectCollector keys(TypeDescriptionOf<TestKey>(), 0);
    Set<TestKey> set;
    set.insert(TestKey{1});
    ContainerCollectTyped(static_cast<ContainerInterface*>(&set), nullptr, nullptr, &keys);
    // CollectNothing, registered for TestKey, ran instead of the default, so a matching type alone
    // does not add the element.
    EXPECT_TRUE(keys.mObjects.empty());
    DCArray<Undescribed> undescribed;
    undescribed.AddElement();
    ContainerCollectTyped(static_cast<ContainerInterface*>(&undescribed), nullptr, nullptr, &keys);
    EXPECT_TRUE(keys.mObjects.empty());
}
