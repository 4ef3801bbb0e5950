/*
 * Checks which memory StdAllocator draws on: a single object goes to the pool of its size class,
 * while several at once, or one too big for any class, go to EngineHeap. The first tests call the
 * allocator directly and compare pool usage or heap ownership around each call. Later ones drive
 * it through Map, Set and List, whose nodes are allocated one at a time. Usage counts are read
 * after flushing the calling thread's cache, and the last two tests use the pools from several
 * threads at once.
 */
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/containers/StdAllocator.h"

#include "HeapCallCounter.h"
#include "GameEngine/core/Symbol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Being all chars, it has alignment 1 and a size of exactly 44, which falls between classes and is
// served from 48-byte elements.
struct Node44 {
    char mBytes[44];
};
struct Big {
    char mBytes[600];
};

// The tree node of the standard ordered containers: the size that the pools see.
template <class Value>
using TreeNode = std::_Rb_tree_node<Value>;

} // namespace

TEST(StdAllocator, SingleObjectsComeFromTheirSizeClass) {
    StdAllocator<Node44> allocator;
    MemoryPool* pool = MemoryPool::FindForSize(44, alignof(Node44));
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pool->Name(), "Block48");
    // Elements parked in this thread's cache count as used: flush before each count.
    MemoryPool::FlushThreadCache();
    const uint64_t before = pool->BytesUsed();
    Node44* p = allocator.allocate(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(StdAllocator<Node44>::Pool(), pool);
    MemoryPool::FlushThreadCache();
    // Usage grows by the element size of the pool, 48, not by the 44 bytes requested.
    EXPECT_EQ(pool->BytesUsed(), before + 48);
    allocator.deallocate(p, 1);
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool->BytesUsed(), before);
}

TEST(StdAllocator, SeveralObjectsComeFromTheEngineHeap) {
    StdAllocator<int> allocator;
    int* p = allocator.allocate(3);
    ASSERT_NE(p, nullptr);
    // The count decides here, not the size: 12 bytes would fit a pool, but three objects are
    // requested together.
    EXPECT_TRUE(EngineHeap::Owns(p));
    EXPECT_GE(EngineHeap::BlockSize(p), 12u);
    allocator.deallocate(p, 3);
    // Null must be accepted on both routes, the one for a single object and the one for several.
    allocator.deallocate(nullptr, 1);
    allocator.deallocate(nullptr, 3);
}

TEST(StdAllocator, ObjectsPastTheLargestClassComeFromTheEngineHeap) {
    StdAllocator<Big> allocator;
    EXPECT_EQ(StdAllocator<Big>::Pool(), nullptr);
    Big* p = allocator.allocate(1);
    EXPECT_TRUE(EngineHeap::Owns(p));
    allocator.deallocate(p, 1);
}

TEST(StdAllocator, LimitsAndFailures) {
    // The byte limit is 4294967295, so for 4-byte ints the count is that divided by 4, rounded
    // down.
    EXPECT_EQ(StdAllocator<int>::max_size(), 1073741823u);
    EXPECT_EQ(StdAllocator<char>::max_size(), 4294967295u);
    // 2147483648 ints exceed max_size(), so the request is refused with null.
    EXPECT_EQ(StdAllocator<int>::TryAllocate(size_t(1) << 31), nullptr);
    // Within the byte limit, but past what the heap can serve.
    EXPECT_EQ(StdAllocator<int>::TryAllocate(0x3FFFFFFC), nullptr);
    StdAllocator<int> allocator;
    // The same request of 4294967280 bytes gives null from TryAllocate but an exception from
    // allocate, as standard containers expect.
    EXPECT_THROW((void)allocator.allocate(0x3FFFFFFC), std::bad_alloc);
}

TEST(StdAllocator, InstancesAreInterchangeable) {
    StdAllocator<int> a;
    StdAllocator<long> b(a);
    EXPECT_TRUE(a == b);
    long* p = b.allocate(1);
    StdAllocator<double>().deallocate(reinterpret_cast<double*>(p), 1); // same size, same pool
}

TEST(StdAllocator, AContainerFillsTheCacheWordOfItsNodeSize) {
    using Node = TreeNode<std::pair<const String, String>>;
    Map<String, String> map;
    // The insertion allocates a node, which guarantees that the word for this size and alignment
    // is filled before it is checked.
    map[String("key")] = String("value");
    using Cache = SizeClassPool<uint32_t(sizeof(Node)), uint32_t(alignof(Node))>;
    ASSERT_TRUE(Cache::IsCached());
    EXPECT_EQ(Cache::Get(), MemoryPool::FindForSize(sizeof(Node), alignof(Node)));
    // Any other type of that size shares the word.
    struct Same {
        // The alignas is needed because the word is chosen by size and alignment together; a bare
        // char array would have alignment 1.
        alignas(Node) char mBytes[sizeof(Node)];
    };
    EXPECT_EQ(StdAllocator<Same>::Pool(), Cache::Get());
}

TEST(StdAllocator, NodeContainersTakeNoHeapBlockPerNode) {
    using Node = TreeNode<std::pair<const Symbol, int>>;
    MemoryPool* pool = StdAllocator<Node>::Pool();
    ASSERT_NE(pool, nullptr);
    MemoryPool::FlushThreadCache();
    const uint64_t used = pool->BytesUsed();
    const int64_t calls = HeapCallCounter::Calls();
    {
        Map<Symbol, int> map;
        for (int i = 0; i < 1000; ++i) map[Symbol(uint64_t(i))] = i;
        MemoryPool::FlushThreadCache();
        // Checked before the set and list exist, so that their nodes cannot add to this count.
        EXPECT_EQ(pool->BytesUsed(), used + 1000 * uint64_t(pool->ElementSize()));
        Set<int> set;
        List<int> list;
        for (int i = 0; i < 1000; ++i) {
            set.insert(i);
            list.push_back(i);
        }
        Map<Symbol, int> copy(map);
        EXPECT_EQ(copy.size(), 1000u);
    }
    // Some 4000 nodes were created and freed in the block above without one counted heap call.
    EXPECT_EQ(HeapCallCounter::Calls(), calls);
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool->BytesUsed(), used);
}

TEST(StdAllocator, ContainersOnManyThreadsShareThePools) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                Map<int, int> map;
                List<Symbol> list;
                for (int i = 0; i < 500; ++i) {
                    // With t = 2 the keys run 2, 6, 10 and so on. Erasing the even values of i
                    // leaves 250 entries, starting with key 6 and value 1, which the ordered walk
                    // below expects in steps of 2.
                    map[i * 4 + t] = i;
                    list.push_back(Symbol(uint64_t(i)));
                }
                for (int i = 0; i < 500; i += 2) map.erase(i * 4 + t);
                int expected = 1;
                for (const auto& [key, value] : map) {
                    if (key != expected * 4 + t || value != expected) failures.fetch_add(1);
                    expected += 2;
                }
                if (list.size() != 500 || map.size() != 250) failures.fetch_add(1);
            }
        });
    }
    // The threads hold a reference to failures, so they must be joined before it is read or goes
    // out of scope.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(StdAllocator, FirstRequestsOfASizeMayRace) {
    // A size no other test uses, so that the threads below make the first requests of it.
    struct Unique {
        char mBytes[211];
    };
    using Cache = SizeClassPool<uint32_t(sizeof(Unique)), uint32_t(alignof(Unique))>;
    // Precondition of the race: an earlier use of this size and alignment in the process would
    // have filled the word already.
    ASSERT_FALSE(Cache::IsCached());
    std::atomic<bool> go{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            StdAllocator<Unique> allocator;
            for (int i = 0; i < 100; ++i) {
                Unique* p = allocator.allocate(1);
                // Compares the cached answer with a direct lookup, so a thread that saw a wrong or
                // half-made word would be counted.
                if (StdAllocator<Unique>::Pool() != MemoryPool::FindForSize(sizeof(Unique), alignof(Unique)))
                    mismatches.fetch_add(1);
                allocator.deallocate(p, 1);
            }
        });
    }
    // Released only once all eight threads are created, so that their first requests overlap as
    // much as possible.
    go.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    // 211 bytes are served by the 256-byte class.
    EXPECT_STREQ(Cache::Get()->Name(), "Block256");
}
