/*
 * Compares how List and Deque answer the same container interface calls, above all for positions
 * outside their range, where the two differ. List brings a negative position to the front and
 * inserts past the end at the back; Deque appends whatever the position and refuses replacement,
 * clearing and resizing through the interface. The iterator test walks a list node by node, and
 * the Tracked tests check that copies and removals leave no element alive.
 */
#include "GameEngine/containers/Deque.h"
#include "GameEngine/containers/List.h"

#include "ContainerTestTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Converts explicitly to int, so it serves containers whose elements convert to int that way.
template <class C>
std::vector<int> Values(const C& c) {
    std::vector<int> v;
    for (const auto& e : c) v.push_back(int(e));
    return v;
}

List<int> MakeList(std::initializer_list<int> values) {
    List<int> list;
    for (int v : values) list.push_back(v);
    return list;
}

Deque<int> MakeDeque(std::initializer_list<int> values) {
    Deque<int> deque;
    for (int v : values) deque.push_back(v);
    return deque;
}

} // namespace

// Positions are clamped to the list: with two elements, 5 acts as 2 and appends, while -3 acts as
// 0 and puts 9 in front.
TEST(List, InsertElementPutsTheValueAtThePosition) {
    struct Case { std::vector<int> start; int position; std::vector<int> expected; } cases[] = {
        {{}, 0, {9}},           {{1, 2}, 5, {1, 2, 9}}, {{1, 2}, -3, {9, 1, 2}},
        {{1, 2}, 1, {1, 9, 2}}, {{1, 2}, 2, {1, 2, 9}}, {{}, 4, {9}},
    };
    for (const Case& c : cases) {
        List<int> list;
        for (int v : c.start) list.push_back(v);
        const int v = 9;
        EXPECT_TRUE(list.InsertElement(c.position, nullptr, &v, nullptr));
        EXPECT_EQ(Values(list), c.expected) << c.position;
    }
}

// Reading and removing treat a negative position as 0, but a position at or past the count finds
// nothing. Names are formed from the number alone, so "7" and "-1" come back although no such
// element exists.
TEST(List, PositionsOutsideTheList) {
    List<int> list = MakeList({1, 2, 3});
    EXPECT_EQ(*static_cast<int*>(list.GetElement(-1)), 1);
    EXPECT_EQ(list.GetElement(3), nullptr);
    EXPECT_EQ(MakeList({}).GetElement(0), nullptr);
    EXPECT_EQ(list.GetElementName(7), "7");
    EXPECT_EQ(list.GetElementName(-1), "-1");

    list.RemoveElement(3);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    // Removes the first element, not the last, and not nothing as in a Deque.
    list.RemoveElement(-1);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3}));
    while (list.GetNumElements() > 0) list.RemoveElement(0);
    EXPECT_TRUE(list.empty());
}

TEST(List, SetElementReplacesInPlace) {
    List<int> list = MakeList({1, 2, 3});
    const int v = 7;
    EXPECT_TRUE(list.SetElement(1, nullptr, &v, nullptr));
    EXPECT_EQ(Values(list), (std::vector<int>{1, 7, 3}));
    // Position -2 stands for the front, and the null value stores a default int, so the 1 becomes
    // 0.
    EXPECT_TRUE(list.SetElement(-2, nullptr, nullptr, nullptr));
    EXPECT_EQ(Values(list), (std::vector<int>{0, 7, 3}));
    EXPECT_FALSE(list.SetElement(3, nullptr, &v, nullptr));
    EXPECT_EQ(Values(list), (std::vector<int>{0, 7, 3}));

    List<int> empty;
    EXPECT_FALSE(empty.SetElement(0, nullptr, &v, nullptr));
    EXPECT_TRUE(empty.empty());
}

TEST(List, NullValuesStoreDefaults) {
    List<String> strings;
    strings.push_back(String("x"));
    EXPECT_TRUE(strings.InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(strings.front().empty());
    EXPECT_TRUE(strings.SetElement(1, nullptr, nullptr, nullptr));
    EXPECT_TRUE(strings.back().empty());
}

// Name and element are read before each advance. The third advance returns false but still moves
// the iterator past the last node, so its position then reads "3" and its element is null.
TEST(List, IteratorKeepsItsNodeAndCountsItsPosition) {
    List<int> list = MakeList({10, 20, 30});
    ContainerIterator it;
    list.CreateIterator(&it);
    std::vector<String> names;
    std::vector<bool> advanced;
    std::vector<int> elements;
    for (;;) {
        names.push_back(list.GetIteratorElementName(&it));
        elements.push_back(*static_cast<int*>(list.GetIteratorElement(&it)));
        EXPECT_EQ(list.GetIteratorKey(&it), nullptr);
        const bool more = list.AdvanceIterator(&it);
        advanced.push_back(more);
        if (!more) break;
    }
    EXPECT_EQ(names, (std::vector<String>{"0", "1", "2"}));
    EXPECT_EQ(elements, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(advanced, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(list.IsIteratorAtEnd(&it));
    EXPECT_EQ(list.GetIteratorElementName(&it), "3");
    EXPECT_EQ(list.GetIteratorElement(&it), nullptr);
    // Released before the same iterator object is set up again for another list.
    it.Release();

    List<int> empty;
    empty.CreateIterator(&it);
    EXPECT_TRUE(empty.IsIteratorAtEnd(&it));
    it.Release();
}

TEST(List, CopiesAndDestructionFollowTheElements) {
    Tracked::Reset();
    {
        List<Tracked> list;
        for (int i = 0; i < 3; ++i) list.emplace_back(i);
        List<Tracked> copy(list);
        // Three elements in the original and three in the copy; removing one from the copy later
        // leaves five.
        EXPECT_EQ(Tracked::sLive, 6);
        copy.front().mValue = 9;
        EXPECT_EQ(list.front().mValue, 0);
        copy = list;
        EXPECT_EQ(copy.front().mValue, 0);
        copy.RemoveElement(0);
        EXPECT_EQ(Tracked::sLive, 5);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}

// The position is ignored, even 0 and 1, which lie inside the deque; a null value appends a
// default element.
TEST(Deque, InsertElementAppends) {
    struct Case { int position; } cases[] = {{0}, {1}, {-7}, {99}};
    for (const Case& c : cases) {
        Deque<int> deque = MakeDeque({1, 2});
        const int v = 9;
        EXPECT_TRUE(deque.InsertElement(c.position, nullptr, &v, nullptr));
        EXPECT_EQ(Values(deque), (std::vector<int>{1, 2, 9})) << c.position;
    }
    Deque<int> deque;
    EXPECT_TRUE(deque.InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(Values(deque), (std::vector<int>{0}));
}

TEST(Deque, PositionsOutsideTheDeque) {
    Deque<int> empty;
    EXPECT_EQ(empty.GetElement(0), nullptr);
    // Negative positions read the front element, but an empty deque has none, so the answer is
    // null here and 1 for the filled deque below.
    EXPECT_EQ(empty.GetElement(-5), nullptr);
    empty.RemoveElement(0);
    EXPECT_TRUE(empty.empty());

    Deque<int> deque = MakeDeque({1, 2, 3});
    EXPECT_EQ(*static_cast<int*>(deque.GetElement(-5)), 1);
    EXPECT_EQ(*static_cast<int*>(deque.GetElement(2)), 3);
    EXPECT_EQ(deque.GetElement(3), nullptr);
    EXPECT_EQ(MakeDeque({1}).GetElementName(3), "3");

    // Unlike reading, removal does not treat a negative position as the front: both -1 and 3 leave
    // the deque alone.
    deque.RemoveElement(-1);
    deque.RemoveElement(3);
    EXPECT_EQ(Values(deque), (std::vector<int>{1, 2, 3}));
    deque.RemoveElement(1);
    EXPECT_EQ(Values(deque), (std::vector<int>{1, 3}));
    while (deque.GetNumElements() > 0) deque.RemoveElement(0);
    EXPECT_TRUE(deque.empty());
}

// Clear reports nothing, so only the contents afterwards show that it kept both elements. Code
// that wants an empty deque through the interface has to remove position 0 until the count is 0,
// as the test above does.
TEST(Deque, SetClearAndResizeChangeNothing) {
    Deque<int> deque = MakeDeque({1, 2});
    const int v = 5;
    EXPECT_FALSE(deque.SetElement(0, nullptr, &v, nullptr));
    deque.Clear();
    EXPECT_FALSE(deque.Resize(4));
    EXPECT_EQ(Values(deque), (std::vector<int>{1, 2}));
}

TEST(Deque, WalkVisitsFrontToBack) {
    Deque<int> deque = MakeDeque({4, 5, 6});
    // Adds an element ahead of those pushed at the back, so the walk has to start from the deque's
    // front and not from the first element stored.
    deque.push_front(3);
    std::vector<int> seen;
    ForEachContainerElement(deque, [&seen](void* e) { seen.push_back(*static_cast<int*>(e)); });
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 6}));
}

TEST(Deque, LargeElementsAndRemovalReleaseTheirElements) {
    struct Wide {
        Tracked mTracked;
        char mPad[600];
    };
    Tracked::Reset();
    {
        Deque<Wide> deque;
        // Null values build default Wide elements in place of a caller's copy, so just the five
        // stored ones count as live; removing one leaves four.
        for (int i = 0; i < 5; ++i) deque.InsertElement(0, nullptr, nullptr, nullptr);
        deque.RemoveElement(2);
        EXPECT_EQ(Tracked::sLive, 4);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}
