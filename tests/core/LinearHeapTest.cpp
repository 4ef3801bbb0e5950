#include "GameEngine/core/LinearHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace linearheaptest {

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Records its destruction in a shared log.
struct Tracked {
    Tracked(std::vector<int>* log, int id) : mpLog(log), mId(id) {}
    ~Tracked() { mpLog->push_back(mId); }
    std::vector<int>* mpLog;
    int mId;
};

struct Plain {
    int a;
    float b;
    void* c;
};


TEST(LinearHeap, PagesFitTheRequestOrTheMinimum) {
    LinearHeap heap(0x80000);
    EXPECT_EQ(heap.FirstPageId(), -1);
    EXPECT_EQ(heap.BytesLeft(), 0x80000u);
    int local = 0;
    EXPECT_EQ(heap.PageIdOf(&local), -1);

    void* big = heap.Alloc(0x100000, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.PageCount(), 1u);
    EXPECT_EQ(heap.TotalPageBytes(), 0x100000u);
    EXPECT_EQ(heap.BytesLeft(), 0u);
    EXPECT_EQ(Address(big) % 32, 0u);
    EXPECT_EQ(heap.PageIdOf(big), 0);
    EXPECT_EQ(heap.PageIdOf(static_cast<char*>(big) + 0xFFFFF), 0);
    EXPECT_EQ(heap.PageIdOf(static_cast<char*>(big) + 0x100000), -1);

    void* small = heap.Alloc(10, 4);
    EXPECT_EQ(heap.PageCount(), 2u);
    EXPECT_EQ(heap.TotalPageBytes(), 0x180000u);
    EXPECT_EQ(heap.PageIdOf(small), 1);
    EXPECT_EQ(heap.BytesLeft(), 0x80000u - 10);
    EXPECT_EQ(heap.FirstPageId(), 0);
}

TEST(LinearHeap, AllocationsAreAlignedAndDisjoint) {
    LinearHeap heap(4096);
    struct Case { uint32_t size, alignment; } cases[] = {
        {1, 1}, {3, 2}, {5, 4}, {9, 8}, {17, 16}, {33, 32}, {65, 64}, {100, 256}, {10, 4096}, {0, 8}, {3000, 4},
    };
    std::vector<std::pair<uintptr_t, uint32_t>> blocks;
    for (int round = 0; round < 5; ++round) {
        for (const Case& c : cases) {
            void* p = heap.Alloc(c.size, c.alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(Address(p) % c.alignment, 0u) << c.alignment;
            std::memset(p, round, c.size);
            for (auto [q, n] : blocks) ASSERT_TRUE(Address(p) + c.size <= q || q + n <= Address(p));
            blocks.emplace_back(Address(p), c.size);
        }
    }
    // A fresh page for an alignment above the payload's own still fits the request.
    LinearHeap tight(0);
    void* p = tight.Alloc(100, 4096);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Address(p) % 4096, 0u);
    EXPECT_EQ(tight.PageIdOf(static_cast<char*>(p) + 99), tight.PageIdOf(p));

    for (uint32_t bad : {0u, 3u, 48u}) EXPECT_EQ(heap.Alloc(8, bad), nullptr) << bad;
}

// Each block starts at the first address after the previous one that has its alignment, whether the cursor was
// already aligned or not: nothing is rounded beyond what the alignment asks. The first block takes the largest
// alignment of the table, so that the offsets hold wherever the system put the page.
TEST(LinearHeap, BlocksPackAtTheFirstAlignedAddressAfterThePrevious) {
    LinearHeap heap(4096);
    struct Case { uint32_t size, alignment, offset; } cases[] = {
        {1, 64, 0},  {3, 1, 1},   {2, 2, 4},    {4, 4, 8},   {1, 8, 16},  {8, 8, 24},  {5, 4, 32},  {16, 16, 48},
        {7, 1, 64},  {1, 2, 72},  {0, 64, 128}, {4, 4, 128}, {12, 4, 132}, {16, 8, 144}, {3, 2, 160}, {0, 2, 164},
        {6, 2, 164}, {9, 16, 176}, {100, 4, 188}, {16, 4, 288},
    };
    void* first = heap.Alloc(cases[0].size, cases[0].alignment);
    ASSERT_NE(first, nullptr);
    for (size_t i = 1; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        void* p = heap.Alloc(c.size, c.alignment);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(Address(p) - Address(first), c.offset) << i;
    }
}

// A payload is 32-byte aligned. A fresh page for a larger alignment is made larger by the alignment less 32,
// which is exactly what the worst placement of the payload costs, so one page always serves the request;
// alignments up to 32 need no padding.
TEST(LinearHeap, FreshPagesForLargeAlignmentsArePaddedByTheAlignmentLess32) {
    struct Case {
        uint32_t size, alignment;
        uint64_t payload;
    } cases[] = {{100, 4, 100}, {100, 32, 100}, {100, 64, 132}, {1, 128, 97}, {5000, 256, 5224}, {100, 4096, 4164}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        // Fresh heaps put their pages at different addresses, so the payload's own alignment varies.
        for (int round = 0; round < 8; ++round) {
            LinearHeap heap(0);
            void* p = heap.Alloc(c.size, c.alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(Address(p) % c.alignment, 0u);
            EXPECT_EQ(heap.PageCount(), 1u);
            EXPECT_EQ(heap.TotalPageBytes(), c.payload);
            EXPECT_EQ(heap.PageIdOf(static_cast<char*>(p) + c.size - 1), 0);
        }
    }
}

TEST(LinearHeap, ResetRewindsKeepsPagesAndRunsDestructorsNewestFirst) {
    std::vector<int> log;
    LinearHeap heap(1024);
    void* first = heap.Alloc(16, 4);
    Tracked* a = heap.New<Tracked>(&log, 1);
    Plain* plain = heap.New<Plain>();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->a, 0);
    EXPECT_EQ(plain->c, nullptr);
    for (int i = 0; i < 10; ++i) heap.Alloc(500, 8); // spills over several pages
    Tracked* b = heap.New<Tracked>(&log, 2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->mId, 1);
    EXPECT_EQ(heap.CurrentContext()->mWrapperCount, 2u);
    const uint32_t pages = heap.PageCount();
    EXPECT_GT(pages, 3u);

    heap.Reset();
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    EXPECT_EQ(heap.PageCount(), pages);
    EXPECT_EQ(heap.CurrentContext()->mWrapperCount, 0u);
    EXPECT_EQ(heap.Alloc(16, 4), first) << "allocation restarts at the first page's payload";
    // The kept pages are used again in order rather than new ones made.
    for (int i = 0; i < 10; ++i) heap.Alloc(500, 8);
    EXPECT_EQ(heap.PageCount(), pages);
    heap.Reset();
    EXPECT_EQ(log.size(), 2u);
}

TEST(LinearHeap, ContextsReleaseWhatWasAllocatedInsideThem) {
    std::vector<int> log;
    LinearHeap heap(256);
    heap.PopContext(); // the root: nothing happens
    EXPECT_TRUE(heap.AtRoot());
    heap.New<Tracked>(&log, 1);
    const uint32_t left = heap.BytesLeft();
    void* probe = heap.Alloc(8, 8);
    heap.Reset();
    log.clear();
    heap.New<Tracked>(&log, 1);
    ASSERT_EQ(heap.BytesLeft(), left);

    LinearHeap::Context* outer = heap.PushContext();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(static_cast<void*>(outer), probe) << "the context is the first thing in it";
    heap.New<Tracked>(&log, 2);
    heap.Alloc(1000, 4); // a new page
    LinearHeap::Context* inner = heap.PushContext();
    ASSERT_NE(inner, nullptr);
    heap.New<Tracked>(&log, 3);
    heap.Alloc(100, 4);

    heap.PopContext();
    EXPECT_EQ(log, (std::vector<int>{3}));
    EXPECT_EQ(heap.CurrentContext(), outer);
    heap.PopContext();
    EXPECT_EQ(log, (std::vector<int>{3, 2}));
    EXPECT_TRUE(heap.AtRoot());
    EXPECT_EQ(heap.BytesLeft(), left);
    EXPECT_EQ(heap.Alloc(8, 8), probe);

    heap.PushContext();
    heap.PushContext();
    heap.New<Tracked>(&log, 4);
    heap.Reset(); // pops every context, then the root's objects
    EXPECT_EQ(log, (std::vector<int>{3, 2, 4, 1}));
    EXPECT_TRUE(heap.AtRoot());
}

TEST(LinearHeap, RefusedPageAnswersNullAndChangesNothing) {
    LinearHeap heap(1024);
    void* a = heap.Alloc(100, 4);
    const uint32_t left = heap.BytesLeft();
    // The engine heap cannot serve a page this large (its raw size passes 32 bits).
    EXPECT_EQ(heap.Alloc(0xFFFFFFD0u, 4), nullptr);
    EXPECT_EQ(heap.Alloc(0xFFFFFFFFu, 4), nullptr);
    EXPECT_EQ(heap.Alloc(0x7FFFFFFFu, 0x80000000u), nullptr);
    EXPECT_EQ(heap.NewArray<Plain>(0x7FFFFFFF), nullptr);
    EXPECT_EQ(heap.PageCount(), 1u);
    EXPECT_EQ(heap.BytesLeft(), left);
    EXPECT_EQ(heap.PageIdOf(a), 0);
    void* b = heap.Alloc(100, 4);
    EXPECT_EQ(Address(b), Address(a) + 100);
}

TEST(LinearHeap, NewArrayConstructsEveryElementInOnePage) {
    LinearHeap heap(512);
    heap.Alloc(500, 4);
    Plain* none = heap.NewArray<Plain>(0);
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(heap.NewArray<Plain>(-1), nullptr);
    Plain* many = heap.NewArray<Plain>(40, 16);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(Address(many) % 16, 0u);
    EXPECT_EQ(heap.PageIdOf(many), heap.PageIdOf(many + 39));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(many[i].a, 0);
}

TEST(LinearHeap, FreeFirstPageKeepsIdsUniqueAndTheHeapUsable) {
    LinearHeap heap(128);
    for (int i = 0; i < 3; ++i) heap.Alloc(128, 4); // pages 0, 1, 2
    EXPECT_EQ(heap.PageCount(), 3u);
    EXPECT_TRUE(heap.FreeFirstPage());
    EXPECT_EQ(heap.FirstPageId(), 1);
    EXPECT_EQ(heap.PageCount(), 2u);
    EXPECT_EQ(heap.TotalPageBytes(), 256u);
    void* next = heap.Alloc(128, 4);
    EXPECT_EQ(heap.PageIdOf(next), 3) << "a new page never takes the id of a live one";

    // Freeing the page that allocation is in: allocation goes on safely.
    EXPECT_TRUE(heap.FreeFirstPage());
    EXPECT_TRUE(heap.FreeFirstPage());
    EXPECT_TRUE(heap.FreeFirstPage());
    EXPECT_EQ(heap.PageCount(), 0u);
    EXPECT_EQ(heap.TotalPageBytes(), 0u);
    EXPECT_EQ(heap.FirstPageId(), -1);
    EXPECT_FALSE(heap.FreeFirstPage());
    EXPECT_EQ(heap.BytesLeft(), 128u);
    void* again = heap.Alloc(16, 4);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(heap.PageIdOf(again), 4);

    // Refused while a context or a wrapped object lives in the first page.
    std::vector<int> log;
    heap.New<Tracked>(&log, 1);
    EXPECT_FALSE(heap.FreeFirstPage());
    heap.Reset();
    heap.PushContext();
    EXPECT_FALSE(heap.FreeFirstPage());
    heap.PopContext();
    EXPECT_TRUE(heap.FreeFirstPage());
}

TEST(LinearHeap, FreeAllReturnsEveryPage) {
    std::vector<int> log;
    const int64_t before = EngineHeap::BytesInUse();
    {
        LinearHeap heap(1000, eSceneAlloc);
        EXPECT_EQ(heap.Category(), eSceneAlloc);
        heap.New<Tracked>(&log, 1);
        for (int i = 0; i < 5; ++i) heap.Alloc(900, 4);
        heap.FreeAll();
        EXPECT_EQ(log, (std::vector<int>{1}));
        EXPECT_EQ(heap.PageCount(), 0u);
        EXPECT_EQ(heap.TotalPageBytes(), 0u);
        EXPECT_EQ(heap.FirstPageId(), -1);
        EXPECT_EQ(EngineHeap::BytesInUse(), before);
        heap.New<Tracked>(&log, 2);
        EXPECT_EQ(heap.FirstPageId(), 0);
    } // the destructor frees the rest
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(EngineHeap::BytesInUse(), before);
}

} // namespace linearheaptest
