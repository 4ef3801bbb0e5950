/*
 * Exercises a fixed-size table that stores objects and hands out 32-bit handles for them. The
 * expected constants spell out the handle format: the entry index plus one from bit 14 up, a
 * 10-bit generation from bit 4, and four low bits that stay zero in a handle. Releasing a handle
 * makes it stale at once, while a Lock taken earlier keeps the object alive until the lock ends.
 * Object lifetimes are watched through a global live count, read relative to its value when the
 * test began.
 */
#include "GameEngine/core/HandleTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gLiveObjects{0};

// An object that Add accepts belongs to the table, which destroys it when the last reference goes,
// so accepted ones come from new. One that is meant to be refused can live on the stack.
struct Tracked : HandleTableBase::ObjectBase {
    static constexpr uint32_t kAlive = 0xA11CE;
    explicit Tracked(int tag = 0) : mTag(tag) { gLiveObjects.fetch_add(1); }
    ~Tracked() override {
        mAlive = 0;
        gLiveObjects.fetch_sub(1);
    }
    int mTag;
    uint32_t mAlive = kAlive;
};

// The cast is unchecked and holds because these tests store nothing but Tracked and types derived
// from it. An empty lock gives null, which passes through as null.
Tracked* Held(const HandleTableBase::Lock& lock) { return static_cast<Tracked*>(lock.Object()); }

class HandleTableTest : public ::testing::Test {
protected:
    void SetUp() override { mLiveBefore = gLiveObjects.load(); }
    // Objects on the stack are counted too, which is why some tests end with Live() at 1.
    int Live() const { return gLiveObjects.load() - mLiveBefore; }
    int mLiveBefore = 0;
};

} // namespace

TEST_F(HandleTableTest, HandlesCarryEntryAndGeneration) {
    HandleTableBase table(4);
    EXPECT_EQ(table.Capacity(), 4);
    Tracked* first = new Tracked(1);
    // Entry 0 at generation 0 is (0 + 1) << 14 = 0x4000. The plus one keeps 0 free for the null
    // handle.
    EXPECT_EQ(table.Add(first), 0x4000u);
    EXPECT_EQ(table.Add(new Tracked(2)), 0x8000u);
    EXPECT_EQ(table.InUse(), 2);

    EXPECT_TRUE(table.Release(0x4000));
    EXPECT_EQ(Live(), 1);
    EXPECT_FALSE(table.Release(0x4000)); // stale
    EXPECT_EQ(table.InUse(), 1);
    // Entry 0 comes back first, one generation on.
    EXPECT_EQ(table.Add(new Tracked(3)), 0x4010u);
    EXPECT_EQ(table.Add(new Tracked(4)), 0xC000u);
    EXPECT_EQ(table.PeakInUse(), 3);

    for (uint32_t handle : {0x4010u, 0x8000u, 0xC000u}) EXPECT_TRUE(table.Release(handle));
    EXPECT_EQ(Live(), 0);
    EXPECT_EQ(table.InUse(), 0);
    EXPECT_EQ(table.PeakInUse(), 3);
}

TEST_F(HandleTableTest, LockKeepsTheObjectWhileTheHandleGoesStale) {
    HandleTableBase table(4);
    const uint32_t handle = table.Add(new Tracked(7));
    {
        HandleTableBase::Lock lock(table, handle);
        ASSERT_NE(Held(lock), nullptr);
        EXPECT_EQ(Held(lock)->mTag, 7);
        // Drops the handle's own reference; the lock still has one, so the object is not destroyed
        // yet.
        EXPECT_TRUE(table.Release(handle));
        // Stale at once, but the object lives until the lock ends.
        EXPECT_FALSE(table.Release(handle));
        HandleTableBase::Lock late(table, handle);
        EXPECT_EQ(late.Object(), nullptr);
        EXPECT_EQ(Live(), 1);
        EXPECT_EQ(Held(lock)->mAlive, Tracked::kAlive);
    }
    EXPECT_EQ(Live(), 0);
    EXPECT_EQ(table.InUse(), 0);
    // The lock's end advanced the generation once more.
    EXPECT_EQ(table.Add(new Tracked), 0x4020u);
    EXPECT_TRUE(table.Release(0x4020));
}

TEST_F(HandleTableTest, LocksOnBadHandlesHoldNothing) {
    HandleTableBase table(2);
    const uint32_t handle = table.Add(new Tracked);
    ASSERT_EQ(handle, 0x4000u);
    ASSERT_TRUE(table.Release(handle));
    const uint32_t bad[] = {
        0,           // null
        0x4000,      // released
        0x4010,      // the free entry's own generation: a forged handle on a free entry
        0x8000,      // an entry never used
        0xC000,      // past the capacity
        0x0FFFC000,  // the highest index bits
        0x3FF0,      // generation bits only: still the null handle
    };
    for (uint32_t h : bad) {
        // The empty lock also ends in each round, and that must not drop a reference it never
        // took.
        HandleTableBase::Lock lock(table, h);
        EXPECT_EQ(lock.Object(), nullptr) << std::hex << h;
        EXPECT_FALSE(table.Release(h)) << std::hex << h;
    }
    // None of that touched the free list: both entries are still there, in order.
    EXPECT_EQ(table.InUse(), 0);
    EXPECT_EQ(table.Add(new Tracked), 0x4010u);
    EXPECT_EQ(table.Add(new Tracked), 0x8000u);
    Tracked refused;
    EXPECT_EQ(table.Add(&refused), HandleTableBase::kNullHandle);
    EXPECT_TRUE(table.Release(0x4010));
    EXPECT_TRUE(table.Release(0x8000));
    EXPECT_EQ(Live(), 1);
}

TEST_F(HandleTableTest, FullTableAnswersTheNullHandle) {
    HandleTableBase table(2);
    Tracked extra;
    const uint32_t a = table.Add(new Tracked);
    const uint32_t b = table.Add(new Tracked);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(table.Add(&extra), HandleTableBase::kNullHandle);
    EXPECT_EQ(table.InUse(), 2);
    EXPECT_TRUE(table.Release(b));
    const uint32_t c = table.Add(new Tracked);
    EXPECT_EQ(c, 0x8010u);
    EXPECT_EQ(table.Add(nullptr), HandleTableBase::kNullHandle);
    EXPECT_TRUE(table.Release(a));
    EXPECT_TRUE(table.Release(c));
}

TEST_F(HandleTableTest, TablesWithoutEntriesRefuseEverything) {
    for (int32_t capacity : {0, -1, -100000}) {
        HandleTableBase table(capacity);
        Tracked object;
        EXPECT_EQ(table.Capacity(), 0);
        EXPECT_EQ(table.Add(&object), HandleTableBase::kNullHandle);
        EXPECT_FALSE(table.Release(0x4000));
        // 0x4000 names entry 0, which does not exist at capacity 0, so the index has to be checked
        // before an entry is read.
        HandleTableBase::Lock lock(table, 0x4000);
        EXPECT_EQ(lock.Object(), nullptr);
    }
    // More entries than a handle can name are cut to what it can.
    HandleTableBase big(100000);
    EXPECT_EQ(big.Capacity(), HandleTableBase::kMaxEntries);
}

TEST_F(HandleTableTest, TheLastEntryOfAFullSizeTableHasTheHighestHandle) {
    HandleTableBase table(HandleTableBase::kMaxEntries);
    std::vector<uint32_t> handles;
    for (int32_t i = 0; i < HandleTableBase::kMaxEntries; ++i) handles.push_back(table.Add(new Tracked));
    // Entries are handed out in index order, so the last handle shows the limit: 0x0FFFC000 >> 14
    // is 0x3FFF, or 16383 entries.
    EXPECT_EQ(handles.back(), 0x0FFFC000u);
    Tracked refused; // a refused object stays the caller's
    EXPECT_EQ(table.Add(&refused), HandleTableBase::kNullHandle);
    for (uint32_t h : handles) ASSERT_TRUE(table.Release(h));
    EXPECT_EQ(Live(), 1);
}

// The count has the four bits below the generation, so 15 is the most it can hold. A sixteenth
// reference would carry into bit 4 and make the handle stale.
TEST_F(HandleTableTest, ReferencesStopAtFifteen) {
    HandleTableBase table(1);
    const uint32_t handle = table.Add(new Tracked);
    {
        // The handle holds one reference; fourteen locks make fifteen.
        std::vector<std::unique_ptr<HandleTableBase::Lock>> locks;
        for (int i = 0; i < 14; ++i) {
            locks.push_back(std::make_unique<HandleTableBase::Lock>(table, handle));
            ASSERT_NE(locks.back()->Object(), nullptr) << i;
        }
        HandleTableBase::Lock refused(table, handle);
        EXPECT_EQ(refused.Object(), nullptr);
        // The refusal did not spill into the generation: the handle is still current.
        HandleTableBase::Lock still(table, handle);
        EXPECT_EQ(still.Object(), nullptr);
        locks.pop_back();
        HandleTableBase::Lock again(table, handle);
        EXPECT_NE(again.Object(), nullptr);
    }
    EXPECT_EQ(Live(), 1);
    EXPECT_TRUE(table.Release(handle));
    EXPECT_EQ(Live(), 0);
}

TEST_F(HandleTableTest, GenerationWrapsAfter1024Reuses) {
    HandleTableBase table(1);
    // With one entry every Add reuses it, and each Release advances the generation by one. Round
    // 1023 gives 0x7FF0, round 1024 starts over at 0x4000, and the last rounds go a little past
    // the wrap.
    for (uint32_t round = 0; round < 1030; ++round) {
        const uint32_t handle = table.Add(new Tracked);
        ASSERT_EQ(handle, 0x4000u | ((round % 1024) << 4)) << round;
        ASSERT_TRUE(table.Release(handle));
    }
    EXPECT_EQ(Live(), 0);
}

// Objects whose destructor goes back into the table they were stored in.
TEST_F(HandleTableTest, DestructorMayUseTheTable) {
    // Each link releases the next from its own destructor, so one Release of the head runs down
    // the chain while the outer calls are still on the stack. A table that held a non-recursive
    // mutex while destroying objects would hang here.
    struct Chained : Tracked {
        Chained(HandleTableBase* table, uint32_t next) : mpTable(table), mNext(next) {}
        ~Chained() override {
            if (mNext) mpTable->Release(mNext);
            mpTable->Add(nullptr);
        }
        HandleTableBase* mpTable;
        uint32_t mNext;
    };
    HandleTableBase table(3);
    const uint32_t tail = table.Add(new Tracked);
    const uint32_t middle = table.Add(new Chained(&table, tail));
    const uint32_t head = table.Add(new Chained(&table, middle));
    EXPECT_TRUE(table.Release(head));
    EXPECT_EQ(Live(), 0);
    EXPECT_EQ(table.InUse(), 0);
}

TEST_F(HandleTableTest, StressAddLockReleaseFromSeveralThreads) {
    constexpr int kThreads = 6, kSlots = 24, kSteps = 20000;
    HandleTableBase table(16); // fewer entries than slots: Add also meets a full table
    std::atomic<uint32_t> slots[kSlots];
    for (auto& s : slots) s.store(0);
    std::atomic<int> added{0}, refusedAdds{0};

    auto worker = [&](int seed) {
        std::mt19937 random(seed);
        for (int step = 0; step < kSteps; ++step) {
            std::atomic<uint32_t>& slot = slots[random() % kSlots];
            switch (random() % 3) {
            case 0: {
                if (slot.load() != 0) break;
                Tracked* object = new Tracked(int(random() % 1000));
                const uint32_t handle = table.Add(object);
                if (handle == HandleTableBase::kNullHandle) {
                    delete object;
                    refusedAdds.fetch_add(1);
                    break;
                }
                added.fetch_add(1);
                uint32_t empty = 0;
                // Another thread may have filled the slot since the load above. The loser never
                // published its handle, so nobody else can have released it and Release must
                // succeed.
                if (!slot.compare_exchange_strong(empty, handle)) {
                    EXPECT_TRUE(table.Release(handle));
                }
                break;
            }
            case 1: {
                // Another thread may release the handle between the load and the lock. The lock is
                // then empty, which is allowed; an object it does hold must stay alive until the
                // lock ends.
                HandleTableBase::Lock lock(table, slot.load());
                if (Tracked* object = Held(lock)) {
                    EXPECT_EQ(object->mAlive, Tracked::kAlive);
                    EXPECT_LT(object->mTag, 1000);
                }
                break;
            }
            default: {
                // The exchange gives the handle to exactly one thread, so its Release has to
                // succeed. A load followed by a store would let two threads release the same
                // handle.
                const uint32_t handle = slot.exchange(0);
                if (handle) {
                    EXPECT_TRUE(table.Release(handle));
                }
            }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, 1234 + i);
    for (std::thread& t : threads) t.join();
    for (auto& s : slots) {
        if (uint32_t handle = s.exchange(0)) {
            EXPECT_TRUE(table.Release(handle));
        }
    }

    EXPECT_EQ(table.InUse(), 0);
    EXPECT_LE(table.PeakInUse(), 16);
    EXPECT_GT(added.load(), 0);
    EXPECT_EQ(Live(), 0);
}
