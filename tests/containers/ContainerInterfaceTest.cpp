/*
 * Drives five container families through ContainerInterface pointers, so that walking, inserting,
 * removing, clearing and checksumming are checked without naming the concrete type. A shared table
 * gives a display name and a factory per family; tests that loop over it take a fresh container
 * holding 1, 2 and 3, own it for one pass and print the name when an expectation fails. An
 * iterator is used in a fixed order: CreateIterator fills it, AdvanceIterator moves it, Release
 * gives its state back. The remaining tests use concrete containers, where the element type or a
 * move matters.
 */
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Deque.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/Symbol.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <memory>
#include <vector>

namespace {

// One container of every family holding the ints 1, 2, 3 (as values of keys 1, 2, 3 for Map).
struct Family {
    const char* mName;
    std::function<ContainerInterface*()> mMake;
    // Whether Clear through the interface empties the family; where false, the three elements
    // stay.
    bool mbClears;
};

template <class C>
ContainerInterface* Filled() {
    C* c = new C();
    // The index is the current count, so it runs 0, 1, 2 and appends. Key and value both point at
    // the loop variable, which changes on the next pass, so the container has to copy what it is
    // given.
    for (int i = 1; i <= 3; ++i) c->InsertElement(c->GetNumElements(), &i, &i, nullptr);
    return c;
}

const std::vector<Family>& Families() {
    static const std::vector<Family> families = {
        {"DCArray", Filled<DCArray<int>>, true}, {"List", Filled<List<int>>, false},
        {"Map", Filled<Map<int, int>>, false},   {"Set", Filled<Set<int>>, false},
        {"Deque", Filled<Deque<int>>, false},
    };
    return families;
}

using Owned = std::unique_ptr<ContainerInterface>;

// Elements arrive as void* and are read as int, so this fits only containers of int. For a Map the
// elements are the values, not the keys.
std::vector<int> Walk(ContainerInterface& c) {
    std::vector<int> seen;
    ForEachContainerElement(c, [&seen](void* e) { seen.push_back(*static_cast<int*>(e)); });
    return seen;
}

} // namespace

TEST(ContainerInterface, EveryFamilyWalksItsElementsInOrder) {
    for (const Family& f : Families()) {
        Owned c(f.mMake());
        EXPECT_EQ(Walk(*c), (std::vector<int>{1, 2, 3})) << f.mName;
        EXPECT_TRUE(c->AlwaysTrue()) << f.mName;
    }
}

// The result of AdvanceIterator says whether an element is there after the step: from 1 to 2 and
// from 2 to 3 it is true, past 3 it is false.
TEST(ContainerInterface, IteratorAdvancesTrueTrueFalse) {
    for (const Family& f : Families()) {
        Owned c(f.mMake());
        ContainerIterator it;
        ASSERT_EQ(c->CreateIterator(&it), &it);
        EXPECT_FALSE(c->IsIteratorAtEnd(&it)) << f.mName;
        EXPECT_TRUE(c->AdvanceIterator(&it)) << f.mName;
        EXPECT_TRUE(c->AdvanceIterator(&it)) << f.mName;
        EXPECT_EQ(*static_cast<int*>(c->GetIteratorElement(&it)), 3) << f.mName;
        EXPECT_FALSE(c->AdvanceIterator(&it)) << f.mName;
        EXPECT_TRUE(c->IsIteratorAtEnd(&it)) << f.mName;
        // Reset frees the old state (the leak checker would see it otherwise) and starts again.
        c->ResetIterator(&it);
        EXPECT_EQ(*static_cast<int*>(c->GetIteratorElement(&it)), 1) << f.mName;
        it.Release();
    }
}

TEST(ContainerInterface, EmptyContainersMakeNoIterator) {
    for (const Family& f : Families()) {
        Owned c(f.mMake());
        while (c->GetNumElements() > 0) c->RemoveElement(0);
        bool visited = false;
        ForEachContainerElement(*c, [&visited](void*) { visited = true; });
        EXPECT_FALSE(visited) << f.mName;
        // A start other than 0 shows that folding no elements leaves the caller's value alone
        // instead of resetting it.
        uint32_t crc = 0x1234;
        EXPECT_EQ(ContainerStateChecksum(c.get(), nullptr, nullptr, &crc), 1);
        EXPECT_EQ(crc, 0x1234u) << f.mName;
        EXPECT_TRUE(c->AlwaysTrue());
    }
}

TEST(ContainerInterface, OnlyArraysClear) {
    for (const Family& f : Families()) {
        Owned c(f.mMake());
        c->Clear();
        EXPECT_EQ(c->GetNumElements(), f.mbClears ? 0 : 3) << f.mName;
    }
}

TEST(ContainerInterface, StateChecksumFoldsTheFirstFourBytesOfEachElement) {
    auto checksum = [](std::initializer_list<uint64_t> values) {
        Set<Symbol> set;
        for (uint64_t v : values) set.insert(Symbol(v));
        uint32_t crc = 0;
        ContainerStateChecksum(static_cast<ContainerInterface*>(&set), nullptr, nullptr, &crc);
        return crc;
    };
    // On a little-endian machine the first four bytes are the low word, which is 1 here and in
    // 0x0000000200000001 alike, so their sums agree.
    const uint32_t base = checksum({0x0000000100000001ull});
    EXPECT_EQ(checksum({0x0000000200000001ull}), base); // only the high word differs
    EXPECT_NE(checksum({0x0000000100000002ull}), base);
    const uint32_t low = 1;
    EXPECT_EQ(base, CRC32(0, &low, 4));
}

TEST(ContainerInterface, ParseTextClearsUnkeyedContainersOnly) {
    DCArray<String> array;
    array.Push(String("a"));
    array.Push(String("b"));
    String text("x,y,z");
    EXPECT_EQ(ContainerParseText(static_cast<ContainerInterface*>(&array), nullptr, nullptr, &text), 1);
    // The text is not turned into elements: the count goes from 2 to 0, not to 3.
    EXPECT_EQ(array.GetNumElements(), 0);

    Map<int, int> map;
    map[1] = 1;
    EXPECT_EQ(ContainerParseText(static_cast<ContainerInterface*>(&map), nullptr, nullptr, &text), 1);
    EXPECT_EQ(map.size(), 1u);

    String out("kept");
    EXPECT_EQ(ContainerFormatText(static_cast<ContainerInterface*>(&map), nullptr, nullptr, &out), 1);
    EXPECT_EQ(out, "kept");
}

TEST(ContainerInterface, NullValuesStoreDefaults) {
    for (const Family& f : Families()) {
        Owned c(f.mMake());
        const int key = 0;
        // Key 0 is new beside 1, 2 and 3, so a Map gains an entry instead of writing over one; the
        // null value pointer stores int's default, 0.
        c->InsertElement(0, &key, nullptr, nullptr);
        ASSERT_EQ(c->GetNumElements(), 4) << f.mName;
        bool sawZero = false;
        ForEachContainerElement(*c, [&sawZero](void* e) { sawZero |= *static_cast<int*>(e) == 0; });
        EXPECT_TRUE(sawZero) << f.mName;
    }
}

TEST(ContainerInterface, EmptyIteratorIsAtTheEnd) {
    DCArray<int> array;
    // The array holds an element, so the answers below come from the iterator's lack of state and
    // not from an empty container.
    array.Push(1);
    ContainerIterator it; // never filled, as after a failed state allocation
    EXPECT_TRUE(array.IsIteratorAtEnd(&it));
    EXPECT_FALSE(array.AdvanceIterator(&it));
    EXPECT_EQ(array.GetIteratorElement(&it), nullptr);
    EXPECT_TRUE(array.GetIteratorElementName(&it).empty());
    it.Release();
}

TEST(ContainerInterface, NodeContainersMoveWithoutThrowingAndCopyTheirElements) {
    // A std::vector moves its elements while growing only if their move constructor cannot throw;
    // otherwise it copies those that can be copied.
    static_assert(std::is_nothrow_move_constructible_v<List<String>>);
    static_assert(std::is_nothrow_move_constructible_v<Map<String, String>>);
    static_assert(std::is_nothrow_move_constructible_v<Set<String>>);
    static_assert(std::is_nothrow_move_assignable_v<List<String>>);
    static_assert(std::is_nothrow_move_assignable_v<Map<String, String>>);
    static_assert(std::is_nothrow_move_assignable_v<Set<String>>);

    Map<int, String> map;
    map[1] = "one";
    Map<int, String> copy = map;
    copy[2] = "two";
    EXPECT_EQ(map.GetNumElements(), 1);
    Map<int, String> moved = std::move(copy);
    EXPECT_EQ(moved.GetNumElements(), 2);
    EXPECT_EQ(moved.GetElementType(), map.GetElementType());
    // A copy walks through the interface on its own nodes.
    ContainerIterator it;
    moved.CreateIterator(&it);
    EXPECT_EQ(*static_cast<String*>(moved.GetIteratorElement(&it)), "one");
    EXPECT_TRUE(moved.AdvanceIterator(&it));
    EXPECT_EQ(*static_cast<int*>(moved.GetIteratorKey(&it)), 2);
    EXPECT_FALSE(moved.AdvanceIterator(&it));
    EXPECT_TRUE(moved.IsIteratorAtEnd(&it));
    it.Release();
}
