/*
 * Checks the keyframe array, a DCArray of KeyframedSample, mainly through its ContainerInterface:
 * adding, replacing, removing, growing and copying keys. Small helpers build arrays in which a
 * key's time equals its value, so one comparison shows whether a whole key moved or just a part of
 * it. Tables of cases run one operation on a new array and compare the values, the capacity and
 * the bounds afterwards. The last test uses text values, where a shallow move or copy would leave
 * two keys sharing one buffer.
 */
#include "GameEngine/animation/AnimatedValueTypes.h"

#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace keyframedsamplearraytest {

class KeyframedSampleArrayTest : public MetaRegistered {};

template <class T>
using Keys = DCArray<KeyframedSample<T>>;

// Leaves mValue to the caller, because its default depends on the type: alpha 1 for Color, mR 1
// for Polar, w 1 for Quaternion and 0 for int.
template <class T>
void ExpectDefaultKey(const KeyframedSample<T>& key) {
    EXPECT_EQ(key.mTime, 0.0f);
    EXPECT_EQ(key.mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(key.mbInterpolateToNextKey);
    EXPECT_EQ(key.mTangentMode, eTangentUnknown);
}

TEST_F(KeyframedSampleArrayTest, KeysAddedWithoutAValueAreDefaultKeysOfTheirType) {
    Keys<Color> colours;
    ContainerInterface& colourFace = colours;
    ASSERT_TRUE(colourFace.InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(colours.mCapacity, 4);
    ExpectDefaultKey(colours[0]);
    EXPECT_EQ(colours[0].mValue.a, 1.0f);

    Keys<Polar> polars;
    ASSERT_TRUE(static_cast<ContainerInterface&>(polars).InsertElement(0, nullptr, nullptr, nullptr));
    ExpectDefaultKey(polars[0]);
    EXPECT_EQ(polars[0].mValue.mR, 1.0f);

    Keys<Quaternion> rotations;
    ASSERT_TRUE(static_cast<ContainerInterface&>(rotations).InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(rotations[0].mValue.w, 1.0f);

    // Set without a value puts the default key back.
    Keys<int> numbers;
    KeyframedSample<int> key;
    key.mTime = 3.0f;
    key.mValue = 9;
    key.mTangentMode = eTangentFlat;
    ContainerInterface& numberFace = numbers;
    ASSERT_TRUE(numberFace.InsertElement(0, nullptr, &key, nullptr));
    EXPECT_EQ(numbers[0].mValue, 9);
    ASSERT_TRUE(numberFace.SetElement(0, nullptr, nullptr, nullptr));
    ExpectDefaultKey(numbers[0]);
    EXPECT_EQ(numbers[0].mValue, 0);
}

// A full array grows by max(capacity, 4). From 0 it goes to 4, then 8, then 16 at the ninth add; a
// reserved 6 doubles to 12 at the seventh add; a reserved 2 becomes 2 + 4 = 6 at the third.
// Reserve itself takes the exact number, and reserving 0 must succeed.
TEST_F(KeyframedSampleArrayTest, StorageGrowsByTheLargerOfItsCapacityAndFour) {
    struct Case {
        int32_t reserved;
        int32_t added;
        std::vector<int32_t> capacities; // after each add
    };
    const Case cases[] = {
        {0, 9, {4, 4, 4, 4, 8, 8, 8, 8, 16}},
        {6, 7, {6, 6, 6, 6, 6, 6, 12}},
        {2, 3, {2, 2, 6}},
    };
    for (const Case& c : cases) {
        Keys<float> keys;
        ASSERT_TRUE(keys.Reserve(c.reserved));
        ContainerInterface& face = keys;
        for (int32_t i = 0; i < c.added; ++i) {
            ASSERT_TRUE(face.InsertElement(face.GetNumElements(), nullptr, nullptr, nullptr));
            EXPECT_EQ(keys.mCapacity, c.capacities[i]) << c.reserved << " add " << i;
        }
    }
}

// The time repeats the value so that a key torn apart by a move can be recognised. The pointer
// from AddElement is used before the next add, which may move the storage.
Keys<int> Numbered(std::initializer_list<int> values) {
    Keys<int> keys;
    for (int v : values) {
        KeyframedSample<int>* key = keys.AddElement();
        key->mValue = v;
        key->mTime = float(v);
    }
    return keys;
}

std::vector<int> ValuesOf(const Keys<int>& keys) {
    std::vector<int> values;
    for (const auto& key : keys) values.push_back(key.mValue);
    return values;
}

TEST_F(KeyframedSampleArrayTest, InsertRemoveAndSetMoveWholeKeysAndCheckTheirPositions) {
    KeyframedSample<int> fresh;
    fresh.mValue = 100;
    struct Case {
        const char* what;
        void (*change)(ContainerInterface&, const KeyframedSample<int>&);
        std::vector<int> expected;
        bool result;
    };
    // Positions at the edges differ by operation. Inserting at the size appends, while -1 and size
    // + 1 change nothing. Removing past the end drops the last key, so {1, 2, 3} becomes {1, 2},
    // but a negative position removes nothing. Setting needs an existing key, so position 3 of
    // three is refused.
    const Case cases[] = {
        {"insert first", [](ContainerInterface& a, const KeyframedSample<int>& k) { a.InsertElement(0, nullptr, &k, nullptr); },
         {100, 1, 2, 3}, true},
        {"insert at the end", [](ContainerInterface& a, const KeyframedSample<int>& k) { a.InsertElement(3, nullptr, &k, nullptr); },
         {1, 2, 3, 100}, true},
        {"insert past the end", [](ContainerInterface& a, const KeyframedSample<int>& k) { a.InsertElement(4, nullptr, &k, nullptr); },
         {1, 2, 3}, false},
        {"insert before the start", [](ContainerInterface& a, const KeyframedSample<int>& k) { a.InsertElement(-1, nullptr, &k, nullptr); },
         {1, 2, 3}, false},
        {"remove first", [](ContainerInterface& a, const KeyframedSample<int>&) { a.RemoveElement(0); }, {2, 3}, true},
        {"remove past the end", [](ContainerInterface& a, const KeyframedSample<int>&) { a.RemoveElement(9); }, {1, 2}, true},
        {"remove before the start", [](ContainerInterface& a, const KeyframedSample<int>&) { a.RemoveElement(-1); }, {1, 2, 3}, true},
        {"set middle", [](ContainerInterface& a, const KeyframedSample<int>& k) { a.SetElement(1, nullptr, &k, nullptr); },
         {1, 100, 3}, true},
        {"set past the end", [](ContainerInterface& a, const KeyframedSample<int>& k) { a.SetElement(3, nullptr, &k, nullptr); },
         {1, 2, 3}, false},
        {"clear", [](ContainerInterface& a, const KeyframedSample<int>&) { a.Clear(); }, {}, true},
    };
    for (const Case& c : cases) {
        Keys<int> keys = Numbered({1, 2, 3});
        c.change(keys, fresh);
        EXPECT_EQ(ValuesOf(keys), c.expected) << c.what;
        EXPECT_GE(keys.mCapacity, 3) << c.what; // storage is kept
        // The bound follows the new size: after a clear even position 0 gives null, although the
        // storage is still there.
        EXPECT_EQ(static_cast<ContainerInterface&>(keys).GetElement(keys.mSize), nullptr) << c.what;
        EXPECT_EQ(static_cast<ContainerInterface&>(keys).GetElement(-1), nullptr) << c.what;
        // Whole keys move: each key's time still matches its value.
        for (const auto& key : keys) {
            // The inserted key has value 100 and a default time, so it is left out of the
            // comparison.
            if (key.mValue != 100) {
                EXPECT_EQ(key.mTime, float(key.mValue)) << c.what;
            }
        }
    }

    Keys<int> empty;
    static_cast<ContainerInterface&>(empty).RemoveElement(0);
    EXPECT_EQ(empty.mSize, 0);
    // Resize takes the exact count, giving a capacity of 3 where a first insertion would give 4.
    ASSERT_TRUE(empty.Resize(3));
    EXPECT_EQ(empty.mSize, 3);
    EXPECT_EQ(empty.mCapacity, 3);
}

TEST_F(KeyframedSampleArrayTest, KeysOfTextOwnTheirTextThroughEveryMove) {
    Keys<String> keys;
    const char* texts[] = {"first text that is long enough to leave the inline buffer", "b", "c"};
    for (const char* t : texts) {
        KeyframedSample<String> key;
        key.mValue = t;
        // Inserting at the front shifts the earlier keys each time, so the order becomes c, b,
        // long text. Removing position 1 then drops b and moves the long text down.
        ASSERT_TRUE(static_cast<ContainerInterface&>(keys).InsertElement(0, nullptr, &key, nullptr));
    }
    static_cast<ContainerInterface&>(keys).RemoveElement(1);
    Keys<String> copy(keys);
    // Clearing the source before looking at the copy shows that the copy has text of its own.
    keys.Clear();
    ASSERT_EQ(copy.mSize, 2);
    EXPECT_EQ(copy[0].mValue, String("c"));
    EXPECT_EQ(copy[1].mValue, String(texts[0]));
}

} // namespace keyframedsamplearraytest
