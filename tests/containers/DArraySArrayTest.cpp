/*
 * Pins down how DArray grows, reuses storage on assignment and refuses impossible sizes, and how
 * SArray initializes and copies its elements.
 */
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/SArray.h"

#include "GameEngine/core/String.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DArray, GrowthStartsAtEightAndDoubles) {
    DArray<int> a;
    std::vector<int> capacities;
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(a.Push(i));
        // Records a capacity only when it changes: 8 at the first push, 16 at the ninth, 32 at the
        // seventeenth.
        if (capacities.empty() || capacities.back() != a.GetCapacity()) capacities.push_back(a.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{8, 16, 32}));
    for (int i = 0; i < 17; ++i) EXPECT_EQ(a[i], i);
    // Grow adds to the capacity, not to the size: 32 + 5 = 37.
    ASSERT_TRUE(a.Grow(5));
    EXPECT_EQ(a.GetCapacity(), 37);
    EXPECT_EQ(a.GetSize(), 17);
}

TEST(DArray, AssignmentKeepsLargeEnoughStorage) {
    DArray<int> small, big;
    for (int i = 0; i < 3; ++i) small.Push(i);
    for (int i = 0; i < 20; ++i) big.Push(100 + i);
    ASSERT_EQ(big.GetCapacity(), 32);

    DArray<int> target = big; // copy: the source's capacity
    EXPECT_EQ(target.GetCapacity(), 32);
    // Kept to show that the assignment reuses this block instead of allocating another.
    int* storage = &target[0];
    target = small;
    EXPECT_EQ(target.GetSize(), 3);
    EXPECT_EQ(target.GetCapacity(), 32);
    EXPECT_EQ(&target[0], storage);
    EXPECT_EQ(target[2], 2);

    DArray<int> grown = small;
    grown = big;
    EXPECT_EQ(grown.GetCapacity(), 32);
    EXPECT_EQ(grown[19], 119);
}

TEST(DArray, FailedGrowthLeavesTheArrayAsItWas) {
    DArray<int> a;
    for (int i = 0; i < 3; ++i) a.Push(i);
    // On top of capacity 8 this asks for 0x3FFFFFFE ints, or 0xFFFFFFF8 bytes. The next request
    // would take the capacity itself past the int range.
    EXPECT_FALSE(a.Grow(0x3FFFFFF6));
    EXPECT_FALSE(a.Grow(INT32_MAX));
    EXPECT_FALSE(a.Grow(-1));
    EXPECT_TRUE(a.Grow(0));
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.GetCapacity(), 8);
    EXPECT_EQ(a[2], 2);
}

TEST(SArray, PlainElementsStartAtZero) {
    SArray<int, 3> a;
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(sizeof(a), 3 * sizeof(int));
    a[1] = 5;
    SArray<int, 3> b = a;
    EXPECT_EQ(b[1], 5);
    EXPECT_TRUE(a == b);

    SArray<String, 2> strings;
    strings[0] = String("x");
    SArray<String, 2> copy = strings;
    EXPECT_EQ(copy[0], "x");
    // The second string was never assigned, so its default empty value is what gets copied.
    EXPECT_TRUE(copy[1].empty());
}
