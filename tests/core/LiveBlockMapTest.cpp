#include "GameEngine/core/LiveBlockMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uintptr_t kLeafBytes = uintptr_t(1) << LiveBlockMap::kLeafShift;
constexpr uintptr_t kMiddleBytes = uintptr_t(1) << LiveBlockMap::kMiddleShift;

std::string Hex(uintptr_t address) { return std::to_string(address); }

} // namespace

// Addresses at the edges of words, leaves and middle nodes are kept apart from their neighbours.
TEST(LiveBlockMap, InsertContainsRemoveAtEveryEdge) {
    auto map = std::make_unique<LiveBlockMap>();
    const uintptr_t addresses[] = {
        8,
        0x1000,
        0x1000 + 63 * 8,                            // last bit of a word
        0x1000 + 64 * 8,                            // first bit of the next
        kLeafBytes - 8,                             // last granule of a leaf
        kLeafBytes,                                 // first of the next leaf
        kMiddleBytes - 8,                           // last granule of a middle node
        kMiddleBytes,                               // first of the next
        (uintptr_t(1) << LiveBlockMap::kAddressBits) - 8, // last address held
        0x7f12'3456'7890,
    };
    for (uintptr_t a : addresses) EXPECT_FALSE(map->Contains(a)) << Hex(a);
    for (uintptr_t a : addresses) ASSERT_TRUE(map->Insert(a)) << Hex(a);
    const std::set<uintptr_t> inserted(std::begin(addresses), std::end(addresses));
    for (uintptr_t a : addresses) {
        SCOPED_TRACE(Hex(a));
        EXPECT_TRUE(map->Contains(a));
        EXPECT_EQ(map->Contains(a - 8), inserted.count(a - 8) != 0);
        EXPECT_EQ(map->Contains(a + 8), inserted.count(a + 8) != 0);
    }
    for (uintptr_t a : addresses) {
        SCOPED_TRACE(Hex(a));
        EXPECT_TRUE(map->Remove(a));
        EXPECT_FALSE(map->Contains(a));
        EXPECT_FALSE(map->Remove(a)) << "a second removal finds nothing";
    }
}

TEST(LiveBlockMap, AddressesItCannotHoldAreRefused) {
    auto map = std::make_unique<LiveBlockMap>();
    struct Case {
        const char* mWhat;
        uintptr_t mAddress;
    } cases[] = {
        {"null", 0},
        {"1 past a granule", 0x1001},
        {"4 past a granule", 0x1004},
        {"the first address beyond the range", uintptr_t(1) << LiveBlockMap::kAddressBits},
        {"the last address", ~uintptr_t(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        if (c.mAddress == 0) {
            EXPECT_TRUE(map->Insert(0)) << "0 is 8-aligned and in range";
            EXPECT_TRUE(map->Remove(0));
            continue;
        }
        EXPECT_FALSE(map->Insert(c.mAddress));
        EXPECT_FALSE(map->Contains(c.mAddress));
        EXPECT_FALSE(map->Remove(c.mAddress));
    }
    EXPECT_FALSE(map->Contains(0x1000)) << "a refused address sets no neighbour";
}

// Nothing is mapped for a look-up or a removal; a node is mapped once however many addresses it holds.
TEST(LiveBlockMap, NodesAreMappedOnlyWhereAddressesAreInserted) {
    auto map = std::make_unique<LiveBlockMap>();
    EXPECT_FALSE(map->Contains(0x5000'0000));
    EXPECT_FALSE(map->Remove(0x5000'0000));
    EXPECT_EQ(map->MappedNodes(), 0u);
    for (uintptr_t a = 0x5000'0000; a < 0x5000'0000 + 4096; a += 8) ASSERT_TRUE(map->Insert(a));
    EXPECT_EQ(map->MappedNodes(), 2u) << "one middle node and one leaf";
    ASSERT_TRUE(map->Insert(0x5000'0000 + kLeafBytes));
    EXPECT_EQ(map->MappedNodes(), 3u) << "a second leaf in the same middle node";
    ASSERT_TRUE(map->Insert(0x5000'0000 + kMiddleBytes));
    EXPECT_EQ(map->MappedNodes(), 5u) << "a second middle node and its leaf";
}

// A reservation sets one node of each level aside per open reservation; ended reservations leave their
// spares for the next.
TEST(LiveBlockMap, ReservationsKeepOneSpareNodeOfEachLevelApiece) {
    auto map = std::make_unique<LiveBlockMap>();
    ASSERT_TRUE(map->Reserve());
    EXPECT_EQ(map->MappedNodes(), 2u);
    ASSERT_TRUE(map->Reserve());
    EXPECT_EQ(map->MappedNodes(), 4u);
    EXPECT_TRUE(map->InsertReserved(0x2000'0000));
    EXPECT_TRUE(map->Contains(0x2000'0000));
    EXPECT_EQ(map->MappedNodes(), 6u) << "the system still had nodes: the spares stay";
    map->Unreserve();
    ASSERT_TRUE(map->Reserve());
    EXPECT_EQ(map->MappedNodes(), 6u) << "no reservation is open: the spares serve the new one";
    EXPECT_FALSE(map->InsertReserved(0x2000'0004)) << "an unaligned address is refused, the reservation ends";
    ASSERT_TRUE(map->Reserve());
    EXPECT_EQ(map->MappedNodes(), 6u);
    map->Unreserve();
    map->Unreserve(); // more ends than reservations: nothing happens
    ASSERT_TRUE(map->Reserve());
    EXPECT_EQ(map->MappedNodes(), 6u);
    map->Unreserve();
}

// Threads insert and remove neighbouring addresses, which share words, at once: every bit ends as its thread
// left it. Then all threads remove the same addresses at once: each address is removed by exactly one.
TEST(LiveBlockMap, ThreadsSharingWordsNeverLoseABitAndRemoveEachAddressOnce) {
    auto map = std::make_unique<LiveBlockMap>();
    constexpr int kThreads = 6;
    constexpr int kAddresses = 4096;
    constexpr uintptr_t kBase = 0x3000'0000 - 8 * 64 * 4; // crosses into a second leaf
    auto address = [](int thread, int i) { return kBase + 8 * (uintptr_t(i) * kThreads + thread); };
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kAddresses; ++i) map->Insert(address(t, i));
                for (int i = 0; i < kAddresses; i += 2) map->Remove(address(t, i));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kAddresses; ++i) ASSERT_EQ(map->Contains(address(t, i)), i % 2 == 1) << t << " " << i;

    std::atomic<int> removed[kThreads] = {};
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int owner = 0; owner < kThreads; ++owner)
                for (int i = 1; i < kAddresses; i += 2)
                    if (map->Remove(address(owner, i))) removed[owner].fetch_add(1);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(removed[t].load(), kAddresses / 2) << t;
}
