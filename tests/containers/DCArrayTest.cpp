/*
 * Checks DCArray both through its own calls and through ContainerInterface: how capacity grows,
 * how elements shift, and what a refused position or a refused storage request leaves behind.
 * Tracked counts live elements in a static, so tests that read the count reset it first and
 * compare it again once the array's scope has closed. Refused gets its own DCArrayStorage
 * specialization, whose Alloc returns null while a static flag is up, so growth can be made to
 * fail on demand. That flag is shared by the whole process, so a test that raises it must lower it
 * before it ends.
 */
#include "GameEngine/containers/DCArray.h"

#include "ContainerTestTypes.h"
#include "GameEngine/core/Symbol.h"
#include "support/SelfAssign.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// An element whose storage requests fail while sRefuse is set: the path every failed growth takes.
struct Refused {
    int mValue = 0;
    Refused() = default;
    Refused(int value) : mValue(value) {}
    static inline bool sRefuse = false;
    // Counts destructor calls of temporaries and locals as well as of array elements, so a test
    // has to compare differences, not the absolute number.
    static inline int sDestroyed = 0;
    Refused(const Refused&) = default;
    Refused& operator=(const Refused&) = default;
    ~Refused() { ++sDestroyed; }
};

std::vector<int> Values(const DCArray<Tracked>& a) {
    std::vector<int> v;
    for (const Tracked& t : a) v.push_back(t.mValue);
    return v;
}

std::vector<int> Values(const DCArray<Refused>& a) {
    std::vector<int> v;
    for (const Refused& t : a) v.push_back(t.mValue);
    return v;
}

// ASSERT_TRUE leaves only this helper when a push fails; the calling test runs on with a shorter
// array.
void Fill(DCArray<Tracked>& a, std::initializer_list<int> values) {
    for (int v : values) ASSERT_TRUE(a.Push(Tracked(v)));
}

} // namespace

template <>
struct DCArrayStorage<Refused> {
    // Stands outside the unnamed namespace because a specialization has to be declared in a
    // namespace that encloses the primary template. With the flag down, memory comes from the same
    // kind of aligned request and goes back through EngineHeap in Free.
    static Refused* Alloc(int64_t count) {
        if (Refused::sRefuse) return nullptr;
        return static_cast<Refused*>(ContainerDetail::AllocStorage(count, sizeof(Refused), alignof(Refused)));
    }
    static void Free(Refused* storage) { EngineHeap::Free(storage); }
};

// Inserting at GetNumElements() appends. The first insert takes the capacity from 0 to 4; the
// inserts at i = 4, 8 and 16 find the array full and double it to 8, 16 and 32.
TEST(DCArray, GrowthAddsAtLeastFourAndThenDoubles) {
    DCArray<int> a;
    std::vector<int> capacities;
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(a.InsertElement(a.GetNumElements(), nullptr, &i, nullptr));
        capacities.push_back(a.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32}));
    for (int i = 0; i < 17; ++i) EXPECT_EQ(a[i], i);
}

// Position 3 equals the count, so it appends; that is the highest position an insert into three
// elements accepts.
TEST(DCArray, InsertShiftsLaterElementsUp) {
    struct Case { int position; std::vector<int> expected; } cases[] = {
        {0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}}, {3, {1, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        Tracked::Reset();
        {
            DCArray<Tracked> a;
            Fill(a, {1, 2, 3});
            Tracked v(9);
            EXPECT_TRUE(a.InsertElement(c.position, nullptr, &v, nullptr));
            EXPECT_EQ(Values(a), c.expected) << c.position;
        }
        EXPECT_EQ(Tracked::sLive, 0);
    }
}

// In an empty array 0 is the only position open to an insert, so 1 already leaves a gap.
// SetElement needs an element that exists, so it refuses even 0.
TEST(DCArray, InsertRefusesPositionsOutsideTheArray) {
    DCArray<int> a;
    int v = 5;
    EXPECT_FALSE(a.InsertElement(1, nullptr, &v, nullptr));
    EXPECT_FALSE(a.InsertElement(-1, nullptr, &v, nullptr));
    EXPECT_EQ(a.GetNumElements(), 0);
    EXPECT_FALSE(a.SetElement(0, nullptr, &v, nullptr));
}

TEST(DCArray, InsertOfAnElementOfTheSameArraySurvivesGrowth) {
    DCArray<String> a;
    for (const char* s : {"a", "b", "c", "d"}) a.Push(String(s));
    // The array must be exactly full here, or the insert below would not replace the storage and
    // the test would prove nothing.
    ASSERT_EQ(a.GetCapacity(), 4);
    // The value lies in the storage that the growth replaces.
    EXPECT_TRUE(a.InsertElement(0, nullptr, &a[3], nullptr));
    EXPECT_EQ(a[0], "d");
    // The former a[3], moved up by one.
    EXPECT_EQ(a[4], "d");
    EXPECT_EQ(a.GetCapacity(), 8);
}

TEST(DCArray, NullValueStoresADefaultElement) {
    DCArray<String> strings;
    strings.Push(String("x"));
    EXPECT_TRUE(strings.InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(strings[0].empty());
    EXPECT_TRUE(strings.SetElement(1, nullptr, nullptr, nullptr));
    EXPECT_TRUE(strings[1].empty());

    DCArray<Symbol> symbols;
    EXPECT_TRUE(symbols.InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(symbols[0].IsEmpty());
}

// A position past the end removes the last element, so 10 gives {1, 2}, while a negative one
// removes nothing.
TEST(DCArray, RemoveElement) {
    struct Case { int position; std::vector<int> expected; } cases[] = {
        {0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}, {10, {1, 2}}, {-1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Tracked::Reset();
        {
            DCArray<Tracked> a;
            Fill(a, {1, 2, 3});
            a.RemoveElement(c.position);
            EXPECT_EQ(Values(a), c.expected) << c.position;
            // Shifting elements down must also destroy the one left over at the end; otherwise the
            // live count would stay at 3.
            EXPECT_EQ(Tracked::sLive, int(c.expected.size()));
        }
        EXPECT_EQ(Tracked::sLive, 0);
    }
    DCArray<Tracked> empty;
    empty.RemoveElement(0);
    EXPECT_EQ(empty.GetNumElements(), 0);
}

TEST(DCArray, ClearKeepsTheStorage) {
    Tracked::Reset();
    DCArray<Tracked> a;
    Fill(a, {1, 2, 3, 4, 5});
    ASSERT_EQ(a.GetCapacity(), 8);
    Tracked* storage = a.GetData();
    a.Clear();
    EXPECT_EQ(a.GetNumElements(), 0);
    EXPECT_EQ(Tracked::sLive, 0);
    EXPECT_EQ(a.GetCapacity(), 8);
    // Eight elements fit the kept capacity exactly, so the unchanged data pointer shows that no
    // new storage was taken.
    Fill(a, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(a.GetData(), storage);
}

// The new capacity is the old capacity plus the requested count, even when the array shrinks: 0 +
// 3 = 3 for a, and 4 + 2 = 6 for b, which drops to two elements.
TEST(DCArray, ResizeGrowsTheCapacityByTheCount) {
    Tracked::Reset();
    DCArray<Tracked> a;
    ASSERT_TRUE(a.Resize(3));
    EXPECT_EQ(a.GetNumElements(), 3);
    EXPECT_EQ(a.GetCapacity(), 3);
    EXPECT_EQ(Values(a), (std::vector<int>{0, 0, 0}));

    DCArray<Tracked> b;
    Fill(b, {1, 2, 3});
    ASSERT_EQ(b.GetCapacity(), 4);
    ASSERT_TRUE(b.Resize(2));
    EXPECT_EQ(b.GetCapacity(), 6);
    EXPECT_EQ(Values(b), (std::vector<int>{1, 2}));
    // Three elements in a and two in b; the third element of b was destroyed by the resize.
    EXPECT_EQ(Tracked::sLive, 5);

    EXPECT_TRUE(b.Resize(0));
    EXPECT_EQ(b.GetNumElements(), 0);
    EXPECT_EQ(b.GetCapacity(), 6);
    EXPECT_FALSE(b.Resize(-1));
}

TEST(DCArray, FailedGrowthLeavesTheArrayAsItWas) {
    DCArray<Refused> a;
    for (int v : {1, 2, 3, 4}) ASSERT_TRUE(a.Push(Refused(v)));
    ASSERT_EQ(a.GetCapacity(), 4);
    Refused* storage = a.GetData();

    Refused::sRefuse = true;
    // Read after the pushes, whose temporaries have already raised the counter. The local v is
    // still alive at the last comparison, so it adds nothing.
    const int destroyedBefore = Refused::sDestroyed;
    Refused v(9);
    EXPECT_FALSE(a.InsertElement(0, nullptr, &v, nullptr));
    EXPECT_FALSE(a.Push(v));
    EXPECT_EQ(a.AddElement(), nullptr);
    EXPECT_FALSE(a.Resize(2));
    EXPECT_FALSE(a.Reserve(10));
    Refused::sRefuse = false;

    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(a.GetCapacity(), 4);
    EXPECT_EQ(a.GetData(), storage);
    // Only the refused temporaries went; no element of the array was destroyed.
    EXPECT_EQ(Refused::sDestroyed - destroyedBefore, 2);
}

TEST(DCArray, ResizePastTheHeapsReachFails) {
    DCArray<int> a;
    for (int v : {1, 2, 3}) a.Push(v);
    // 4 + count elements of 4 bytes: one request past 32 bits, one the heap itself refuses.
    for (int32_t count : {INT32_MAX - 4, 0x3FFFFFF8}) {
        EXPECT_FALSE(a.Resize(count)) << count;
        EXPECT_EQ(a.GetNumElements(), 3);
        EXPECT_EQ(a.GetCapacity(), 4);
        EXPECT_EQ(a[2], 3);
    }
    // Here 4 + count does not even fit in 32 signed bits, so the sum has to be caught before it is
    // used as a capacity.
    EXPECT_FALSE(a.Resize(INT32_MAX));
}

TEST(DCArray, CopiesKeepCountAndCapacity) {
    Tracked::Reset();
    DCArray<Tracked> a;
    Fill(a, {1, 2, 3});
    ASSERT_TRUE(a.Reserve(8));
    DCArray<Tracked> b(a);
    EXPECT_EQ(b.GetNumElements(), 3);
    // The copy takes over the reserved capacity of 8, not just room for its three elements.
    EXPECT_EQ(b.GetCapacity(), 8);
    EXPECT_EQ(Values(b), Values(a));
    b[0].mValue = 7;
    EXPECT_EQ(a[0].mValue, 1);

    DCArray<Tracked> c;
    Fill(c, {5});
    c = a;
    EXPECT_EQ(Values(c), (std::vector<int>{1, 2, 3}));
    AssignToItself(c);
    EXPECT_EQ(Values(c), (std::vector<int>{1, 2, 3}));

    DCArray<Tracked> empty;
    DCArray<Tracked> d(empty);
    // Copying an array without storage requests none, so the data pointer stays null.
    EXPECT_EQ(d.GetCapacity(), 0);
    EXPECT_EQ(d.GetData(), nullptr);
}

TEST(DCArray, FailedCopyLeavesTheTargetAsItWas) {
    DCArray<Refused> source;
    for (int v : {1, 2}) source.Push(Refused(v));
    DCArray<Refused> target;
    target.Push(Refused(7));
    Refused::sRefuse = true;
    EXPECT_FALSE(target.CopyFrom(source));
    // A constructor has no result to report failure with, so a refused copy shows itself as an
    // empty array without storage.
    DCArray<Refused> copy(source);
    Refused::sRefuse = false;
    EXPECT_EQ(Values(target), (std::vector<int>{7}));
    EXPECT_EQ(copy.GetNumElements(), 0);
    EXPECT_EQ(copy.GetData(), nullptr);
}

TEST(DCArray, StorageIsAlignedForTheElement) {
    struct alignas(16) Wide { float v[4]; };
    DCArray<Symbol> symbols;
    symbols.Push(Symbol("a"));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(symbols.GetData()) % 8, 0u);
    DCArray<Wide> wide;
    wide.AddElement();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.GetData()) % 16, 0u);
    DCArray<bool> flags;
    flags.Push(true);
    EXPECT_TRUE(flags[0]);
}

TEST(DCArray, InterfaceAddressesStorageDirectly) {
    DCArray<int> a;
    for (int v : {4, 5, 6}) a.Push(v);
    ContainerInterface& c = a;
    EXPECT_EQ(c.GetElement(1), &a[1]);
    EXPECT_EQ(c.GetElement(3), nullptr);
    EXPECT_EQ(c.GetElement(-1), nullptr);
    EXPECT_EQ(c.GetElementName(2), "2");
    EXPECT_FALSE(c.IsKeyed());
    EXPECT_EQ(c.GetKey(0), nullptr);
    int v = 8;
    EXPECT_TRUE(c.SetElement(0, nullptr, &v, nullptr));
    EXPECT_EQ(a[0], 8);
}

// The delete goes through the interface pointer, which is valid only because the destructor is
// virtual.
TEST(DCArray, EngineNewAndDeleteUseTheEngineHeap) {
    DCArray<String>* a = new DCArray<String>();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(EngineHeap::Owns(a));
    a->Push(String("text"));
    ContainerInterface* c = a;
    delete c;
}
