/*
 * Checks Map and Set in three respects: the order of their keys, their answers through
 * ContainerInterface, and Map's own find against that of its base class. Positions count along the
 * sorted order, so inserting or removing a key shifts the positions after it. Storing goes by key
 * in a Map and by value in a Set, and the position passed in is ignored. Iterators have to be
 * released after use, and Tracked shows whether removed or abandoned elements were destroyed.
 */
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"

#include "ContainerTestTypes.h"
#include "GameEngine/core/Symbol.h"
#include "support/SelfAssign.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <class M>
std::vector<typename M::key_type> Keys(const M& map) {
    std::vector<typename M::key_type> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

struct SearchElement {
    float mCost;
    float mHeuristic;
    // Orders pointers by the sum of the two costs, not by address, so two different elements with
    // equal sums count as the same key in a set. The costs must not change while an element is
    // held, or the order breaks.
    struct Compare {
        bool operator()(const SearchElement* a, const SearchElement* b) const {
            return a->mCost + a->mHeuristic < b->mCost + b->mHeuristic;
        }
    };
};

} // namespace

// The byte E9 is negative where char is signed and would then sort before "A"; compared as
// unsigned it comes last. "a" precedes "ab" because a prefix is smaller.
TEST(Map, StringKeysOrderByUnsignedBytes) {
    Map<String, String> map;
    for (const char* k : {"ab", "a", "B", "\xE9", "A"}) map[String(k)] = String("v");
    EXPECT_EQ(Keys(map), (std::vector<String>{"A", "B", "a", "ab", "\xE9"}));
}

// The values catch two mistakes: a signed comparison would put 0x8000000000000000 first, and one
// cut to 32 bits would see 0x100000000 as 0.
TEST(Map, SymbolKeysOrderByTheirUnsigned64BitValue) {
    Map<Symbol, int> map;
    for (uint64_t v : {0x8000000000000000ull, 1ull, 0x100000000ull, 0xFFFFFFFFull}) map[Symbol(v)] = 0;
    std::vector<uint64_t> order;
    for (const auto& [key, value] : map) order.push_back(key.GetCRC());
    EXPECT_EQ(order, (std::vector<uint64_t>{1ull, 0xFFFFFFFFull, 0x100000000ull, 0x8000000000000000ull}));
}

// The sorted keys are 1, 3, 5, so position 1 holds "three" and position 2 has the key 5. Outside
// the range a map's name is empty, where a Set or List still gives the number, because the name
// comes from the key.
TEST(Map, PositionsWalkInKeyOrder) {
    Map<int, String> map;
    map[5] = String("five");
    map[1] = String("one");
    map[3] = String("three");
    ContainerInterface& c = map;
    EXPECT_EQ(c.GetNumElements(), 3);
    EXPECT_EQ(*static_cast<String*>(c.GetElement(1)), "three");
    EXPECT_EQ(*static_cast<int*>(c.GetKey(2)), 5);
    for (int position : {-1, 3, 100}) {
        EXPECT_EQ(c.GetElement(position), nullptr) << position;
        EXPECT_EQ(c.GetKey(position), nullptr) << position;
        EXPECT_TRUE(c.GetElementName(position).empty()) << position;
    }
    EXPECT_TRUE(c.IsKeyed());

    Map<int, String> empty;
    EXPECT_EQ(empty.GetElement(0), nullptr);
    EXPECT_EQ(empty.GetKey(0), nullptr);
    EXPECT_TRUE(empty.GetElementName(0).empty());
}

// Setting and inserting do the same here: an existing key has its value replaced, a new one is
// added. A null value stores a default one, but without a key there is nowhere to store, so the
// call fails.
TEST(Map, SetElementStoresUnderTheKeyWhateverThePosition) {
    Map<int, String> map;
    map[1] = String("one");
    const int one = 1, two = 2;
    const String uno("uno");
    EXPECT_TRUE(map.SetElement(7, &one, &uno, nullptr));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map[1], "uno");
    EXPECT_TRUE(map.InsertElement(0, &one, nullptr, nullptr));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(map[1].empty());
    EXPECT_TRUE(map.InsertElement(-4, &two, &uno, nullptr));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map[2], "uno");
    EXPECT_FALSE(map.SetElement(0, nullptr, &uno, nullptr));
    EXPECT_EQ(map.size(), 2u);
}

TEST(Map, IteratorKeepsItsNode) {
    Map<int, int> map;
    ContainerIterator it;
    map.CreateIterator(&it);
    EXPECT_TRUE(map.IsIteratorAtEnd(&it));
    // Advancing an iterator already at the end must stay there and return false, not step past it.
    EXPECT_FALSE(map.AdvanceIterator(&it));
    EXPECT_EQ(map.GetIteratorElement(&it), nullptr);
    it.Release();

    for (int k : {30, 10, 20}) map[k] = k * 2;
    map.CreateIterator(&it);
    std::vector<int> keys, values;
    // Reads before it advances, which suits only a map that is not empty; the empty one above has
    // no element to read.
    do {
        keys.push_back(*static_cast<int*>(map.GetIteratorKey(&it)));
        values.push_back(*static_cast<int*>(map.GetIteratorElement(&it)));
    } while (map.AdvanceIterator(&it));
    EXPECT_TRUE(map.IsIteratorAtEnd(&it));
    EXPECT_FALSE(map.AdvanceIterator(&it));
    EXPECT_EQ(keys, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(values, (std::vector<int>{20, 40, 60}));
    map.ResetIterator(&it);
    EXPECT_EQ(*static_cast<int*>(map.GetIteratorKey(&it)), 10);
    it.Release();
}

TEST(Map, RemoveElementErasesByPosition) {
    Tracked::Reset();
    {
        Map<int, Tracked> map;
        for (int k : {1, 2, 3}) map[k] = Tracked(k);
        map.RemoveElement(-1);
        map.RemoveElement(3);
        EXPECT_EQ(map.size(), 3u);
        map.RemoveElement(1);
        EXPECT_EQ(Keys(map), (std::vector<int>{1, 3}));
        map.Clear();
        // Clear through the interface leaves both entries, and Resize(0) is refused, so the map is
        // emptied by removing position 0 until none is left.
        EXPECT_EQ(map.size(), 2u);
        EXPECT_FALSE(map.Resize(0));
        while (map.GetNumElements() > 0) map.RemoveElement(0);
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(Tracked::sLive, 0);
        // Leaves one entry behind, so that the map's destructor has something to destroy before
        // the last count.
        map[4] = Tracked(4);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST(Map, CopiesAreDeep) {
    using Inner = Map<String, DCArray<String>>;
    Map<String, Inner> source;
    source[String("a")][String("x")].Push(String("1"));
    source[String("b")][String("y")].Push(String("2"));

    Map<String, Inner> copy(source);
    copy[String("a")][String("x")][0] = String("changed");
    // Brackets insert a missing key, so this adds "z" to the copy's inner map; the source's inner
    // map must still have one entry.
    copy[String("a")][String("z")];
    EXPECT_EQ(source[String("a")][String("x")][0], "1");
    EXPECT_EQ(source[String("a")].size(), 1u);

    Map<String, Inner> assigned;
    // An entry the source does not have; the assignment must drop it and not merge the two maps.
    assigned[String("q")];
    assigned = source;
    EXPECT_EQ(Keys(assigned), (std::vector<String>{"a", "b"}));
    // Assigning a map to itself must not clear it before reading from it.
    AssignToItself(assigned);
    EXPECT_EQ(assigned.size(), 2u);
}

TEST(Map, NewAndDeleteUseTheEngineHeap) {
    auto* map = new Map<String, String>();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(EngineHeap::Owns(map));
    (*map)[String("k")] = String("v");
    ContainerInterface* c = map;
    EXPECT_EQ(static_cast<void*>(c), static_cast<void*>(map)); // the dispatch pointer is the first word
    delete c;
}

// Inserting returns false for a value already held, and a null value inserts a default int, which
// is how 0 gets in. Replacing is refused outright, even with a value the set already contains.
TEST(Set, InsertElementIgnoresPositionAndDuplicates) {
    Set<int> set;
    const int five = 5, three = 3;
    EXPECT_TRUE(set.InsertElement(9, nullptr, &five, nullptr));
    EXPECT_TRUE(set.InsertElement(-2, nullptr, &three, nullptr));
    EXPECT_FALSE(set.InsertElement(0, nullptr, &five, nullptr));
    EXPECT_TRUE(set.InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{0, 3, 5}));
    EXPECT_FALSE(set.SetElement(0, nullptr, &three, nullptr));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(*static_cast<int*>(set.GetElement(2)), 5);
    EXPECT_EQ(set.GetElement(3), nullptr);
    EXPECT_EQ(set.GetElement(-1), nullptr);
    EXPECT_EQ(set.GetElementName(7), "7");
    EXPECT_FALSE(set.IsKeyed());
    EXPECT_EQ(set.GetKeyType(), nullptr);
}

// The sums are 3, 3 and 1, all exact in float. b equals a in this order and is turned away, so the
// set keeps a and puts c first.
TEST(Set, OrderingByComputedCostKeepsTheFirstOfEqualCosts) {
    SearchElement a{1.0f, 2.0f}, b{2.0f, 1.0f}, c{0.5f, 0.5f};
    Set<SearchElement*, SearchElement::Compare> set;
    EXPECT_TRUE(set.insert(&a).second);
    EXPECT_FALSE(set.insert(&b).second);
    EXPECT_TRUE(set.insert(&c).second);
    EXPECT_EQ(*set.begin(), &c);
    EXPECT_EQ(*std::next(set.begin()), &a);
}

// Names are the positions in sorted order and not the elements themselves. ResetIterator must
// restore both the node and the counted position, or the name would not return to "0".
TEST(Set, InterfaceWalkVisitsInOrderWithPositionNames) {
    Set<String> set;
    for (const char* s : {"c", "a", "b"}) set.insert(String(s));
    ContainerIterator it;
    set.CreateIterator(&it);
    std::vector<String> names, elements;
    do {
        names.push_back(set.GetIteratorElementName(&it));
        elements.push_back(*static_cast<String*>(set.GetIteratorElement(&it)));
        EXPECT_EQ(set.GetIteratorKey(&it), nullptr);
    } while (set.AdvanceIterator(&it));
    EXPECT_TRUE(set.IsIteratorAtEnd(&it));
    EXPECT_EQ(names, (std::vector<String>{"0", "1", "2"}));
    EXPECT_EQ(elements, (std::vector<String>{"a", "b", "c"}));
    set.ResetIterator(&it);
    EXPECT_EQ(*static_cast<String*>(set.GetIteratorElement(&it)), "a");
    EXPECT_EQ(set.GetIteratorElementName(&it), "0");
    it.Release();
}

TEST(Set, RemovingPositionZeroEmptiesIt) {
    Set<Symbol> set;
    for (uint64_t v = 1; v <= 4; ++v) set.insert(Symbol(v));
    set.RemoveElement(4);
    set.RemoveElement(-1);
    set.Clear();
    EXPECT_EQ(set.size(), 4u);
    // Position 1 is the second smallest symbol, the one made from 2. The earlier calls with 4 and
    // -1 lie outside the set and removed nothing.
    set.RemoveElement(1);
    EXPECT_EQ(set.count(Symbol(uint64_t(2))), 0u);
    while (set.GetNumElements() > 0) set.RemoveElement(0);
    EXPECT_TRUE(set.empty());
}

// find answers what the standard map's find answers, for every key held and for keys below, between and above
// them, through a mutable and a const map, under an ascending and a descending order, at sizes where the
// tree is empty, a single node, lopsided and full.
template <class Less>
void CheckFindAgainstTheStandardWalk(const std::vector<int>& sizes) {
    using M = Map<uint64_t, int, Less>;
    for (int size : sizes) {
        M map;
        // Starts with both ends of the key range, then gains three probes per inserted key: the
        // key itself and the absent neighbours on either side.
        std::vector<uint64_t> probes = {0, 1, ~uint64_t(0)};
        uint64_t key = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < size; ++i) {
            // Unsigned arithmetic wraps without undefined behaviour, so the same keys come up in
            // each run.
            key = key * 6364136223846793005ull + 1442695040888963407ull;
            // Even keys only, so that the odd neighbours of each are absent.
            const uint64_t held = (key >> 8) * 2 + 2;
            // The shift keeps the doubled key far below the 64-bit limit, and the added 2 keeps it
            // at 2 or more, so neither neighbour can wrap round.
            map.emplace(held, i);
            probes.insert(probes.end(), {held, held - 1, held + 1});
        }
        const M& constant = map;
        // A reference to the base class reaches the standard find, which Map's own find hides.
        const typename M::Base& standard = map;
        for (uint64_t probe : probes) {
            const typename M::const_iterator expected = standard.find(probe);
            const typename M::const_iterator found = map.find(probe);
            EXPECT_TRUE(found == expected) << size << " " << probe;
            EXPECT_TRUE(constant.find(probe) == expected) << size << " " << probe;
        }
        // 3 is odd and so never among the keys, whatever the size.
        EXPECT_TRUE(map.find(3) == map.end()) << size;
    }
}

// Small sizes cover the empty tree and the first few shapes, and 5000 keys make a deep one. The
// two orders make sure that find goes by the map's comparison and not by a fixed "less than".
TEST(Map, FindAnswersAsTheStandardWalk) {
    const std::vector<int> sizes = {0, 1, 2, 3, 7, 100, 5000};
    CheckFindAgainstTheStandardWalk<std::less<uint64_t>>(sizes);
    CheckFindAgainstTheStandardWalk<std::greater<uint64_t>>(sizes);

    // Keys that are not numbers: text keys ordered by their bytes.
    Map<String, int> names;
    for (const char* name : {"m", "c", "x", "a", "e", "q", "z"}) names.emplace(String(name), int(names.size()));
    for (const char* probe : {"", "a", "b", "c", "d", "m", "n", "z", "zz"}) {
        const auto expected = static_cast<const Map<String, int>::Base&>(names).find(String(probe));
        const auto found = names.find(String(probe));
        EXPECT_EQ(found == names.end(), expected == names.end()) << probe;
        // Compares addresses, so the same entry must be found and not merely an equal one. The
        // check against end comes first, because the end iterator must not be dereferenced.
        if (expected != names.end()) { EXPECT_EQ(&*found, &*expected) << probe; }
    }
}
