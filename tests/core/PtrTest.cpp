#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "support/SelfAssign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace ptrtest {

// Keeps no count: Ptr holds nothing.
struct Plain {
    int mValue = 0;
};

// Records every hook call, in order.
struct Recorded {
    static inline std::vector<std::pair<const Recorded*, int>> sCalls;
    static void RefCountHook(Recorded* target, int delta) { sCalls.emplace_back(target, delta); }
};

// Counted; destroyed by its owner, never by a Ptr.
struct Owned {
    std::atomic<int> mRefCount{0};
    static void RefCountHook(Owned* target, int delta) { target->mRefCount.fetch_add(delta); }
};

// Counted; destroys itself when its count reaches 0. Derived classes share the policy.
struct SelfDeleting {
    static inline int sDestroyed = 0;
    std::atomic<int> mRefCount{0};
    virtual ~SelfDeleting() { ++sDestroyed; }
    static void RefCountHook(SelfDeleting* target, int delta) {
        if (target->mRefCount.fetch_add(delta) + delta == 0) delete target;
    }
};
struct SelfDeletingChild : SelfDeleting {
    static inline int sChildDestroyed = 0;
    ~SelfDeletingChild() override { ++sChildDestroyed; }
};


TEST(Ptr, HookCallsFollowEveryChangeOfTarget) {
    Recorded a, b;
    auto& calls = Recorded::sCalls;
    using Calls = std::vector<std::pair<const Recorded*, int>>;
    {
        calls.clear();
        Ptr<Recorded> p;
        p.Clear();
        p = nullptr;
        EXPECT_EQ(calls, Calls{}); // an empty pointer calls no hook

        p = &a;
        p = &b; // the new target is taken before the old one is dropped
        p = &b; // the same target again: up, then down
        EXPECT_EQ(calls, (Calls{{&a, 1}, {&b, 1}, {&a, -1}, {&b, 1}, {&b, -1}}));

        calls.clear();
        Ptr<Recorded> copy(p);
        Ptr<Recorded> moved(std::move(copy));
        EXPECT_EQ(copy.Get(), nullptr);
        EXPECT_EQ(moved.Get(), &b);
        EXPECT_EQ(calls, (Calls{{&b, 1}})); // a move hands the reference over
        moved = std::move(p); // both held b: only moved's own reference goes
        EXPECT_EQ(calls, (Calls{{&b, 1}, {&b, -1}}));
        calls.clear();
    }
    EXPECT_EQ(calls, (Calls{{&b, -1}}));
}

TEST(Ptr, WithoutCountItNeverKeepsItsTargetAlive) {
    Plain target{7};
    {
        Ptr<Plain> p(&target);
        Ptr<Plain> q = p;
        Ptr<Plain> r;
        r = q;
        EXPECT_EQ(r->mValue, 7);
        EXPECT_EQ((*q).mValue, 7);
        p.Clear();
        EXPECT_FALSE(p);
        EXPECT_TRUE(q);
    }
    EXPECT_EQ(target.mValue, 7); // on the stack: any delete through a Ptr would be caught
}

TEST(Ptr, CountedTargetIsLeftToItsOwner) {
    Owned target;
    {
        Ptr<Owned> p(&target);
        std::vector<Ptr<Owned>> copies(5, p);
        EXPECT_EQ(target.mRefCount.load(), 6);
        copies.clear();
        EXPECT_EQ(target.mRefCount.load(), 1);
    }
    EXPECT_EQ(target.mRefCount.load(), 0);
}

TEST(Ptr, DeletingPolicyDestroysTheTargetOnceWithTheLastReference) {
    SelfDeleting::sDestroyed = 0;
    SelfDeletingChild::sChildDestroyed = 0;
    Ptr<SelfDeleting> first(new SelfDeleting);
    Ptr<SelfDeleting> second = first;
    first.Clear();
    EXPECT_EQ(SelfDeleting::sDestroyed, 0);
    AssignToItself(second); // assigning the target already held keeps it
    EXPECT_EQ(SelfDeleting::sDestroyed, 0);
    second.Clear();
    EXPECT_EQ(SelfDeleting::sDestroyed, 1);
    second.Clear();
    EXPECT_EQ(SelfDeleting::sDestroyed, 1);

    // A derived class with the base's hook; the last reference dropped by reassignment.
    Ptr<SelfDeletingChild> child(new SelfDeletingChild);
    Ptr<SelfDeleting> asBase(child.Get());
    child = nullptr;
    EXPECT_EQ(SelfDeletingChild::sChildDestroyed, 0);
    asBase = new SelfDeleting;
    EXPECT_EQ(SelfDeletingChild::sChildDestroyed, 1);
    asBase.Clear();
    EXPECT_EQ(SelfDeleting::sDestroyed, 3);
}

TEST(Ptr, CopiesOnManyThreadsWithAnAtomicHook) {
    SelfDeleting::sDestroyed = 0;
    Ptr<SelfDeleting> shared(new SelfDeleting);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 5000; ++i) {
                Ptr<SelfDeleting> a = shared;
                Ptr<SelfDeleting> b(a);
                b = a;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared->mRefCount.load(), 1);
    shared.Clear();
    EXPECT_EQ(SelfDeleting::sDestroyed, 1);
}

TEST(Ptr, OrdersAndComparesByTarget) {
    Plain a, b;
    std::set<Ptr<Plain>> set{Ptr<Plain>(&b), Ptr<Plain>(&a), Ptr<Plain>(&a)};
    EXPECT_EQ(set.size(), 2u);
    Ptr<Plain> pa(&a);
    EXPECT_TRUE(set.count(pa));
    EXPECT_TRUE(pa == &a);
    EXPECT_FALSE(pa == Ptr<Plain>(&b));
    EXPECT_TRUE(Ptr<Plain>() == nullptr);
}

namespace {

struct Target : WeakPointerID {
    int mValue = 0;
};

// The weak-pointer base is not the first: the slot must still give back the right address.
struct Padding {
    virtual ~Padding() = default;
    double mPad[3] = {};
};
struct Derived : Padding, Target {};

// The slots in use: this thread's cached free slots go back to the pool first (cached ones count as used).
uint64_t SlotBytesUsed() {
    MemoryPool::FlushThreadCache();
    return WeakPointerSlot::Pool().BytesUsed();
}
uint64_t OneSlot() { return uint64_t(WeakPointerSlot::Pool().ElementSize()); }

} // namespace

TEST(WeakPtr, PointersToOneObjectShareOneSlot) {
    const uint64_t before = SlotBytesUsed();
    auto* object = new Target;
    WeakPtr<Target> first(object);
    WeakPtr<Target> second;
    second.Assign(object);
    ASSERT_NE(first.Slot(), nullptr);
    EXPECT_EQ(first.Slot(), second.Slot());
    EXPECT_EQ(first.Slot()->mWeakCount, 2);
    EXPECT_EQ(object->GetWeakPointerSlot(), first.Slot());
    EXPECT_EQ(first.Get(), object);
    EXPECT_EQ(SlotBytesUsed(), before + OneSlot());

    delete object;
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_FALSE(second);
    first.Release();
    EXPECT_EQ(SlotBytesUsed(), before + OneSlot()); // the second still holds the slot
    second.Release();
    EXPECT_EQ(SlotBytesUsed(), before);
}

TEST(WeakPtr, SlotOutlivesWeakPointersWhileTheObjectLives) {
    const uint64_t before = SlotBytesUsed();
    {
        Target object;
        WeakPointerSlot* slot;
        {
            WeakPtr<Target> w(&object);
            slot = w.Slot();
        }
        EXPECT_EQ(object.GetWeakPointerSlot(), slot);
        EXPECT_EQ(slot->mWeakCount, 0);
        WeakPtr<Target> later(&object); // reuses it
        EXPECT_EQ(later.Slot(), slot);
        later.Release();
        EXPECT_EQ(SlotBytesUsed(), before + OneSlot());
    }
    EXPECT_EQ(SlotBytesUsed(), before); // destroyed with no weak pointer left: freed at once
}

TEST(WeakPtr, AssignmentAndCopies) {
    const uint64_t before = SlotBytesUsed();
    {
        Target a, b;
        WeakPtr<Target> w(&a);
        WeakPtr<Target> copy(w);
        EXPECT_EQ(w.Slot()->mWeakCount, 2);
        AssignToItself(copy); // self-assignment keeps the share
        EXPECT_EQ(w.Slot()->mWeakCount, 2);
        copy = &b;
        EXPECT_EQ(copy.Get(), &b);
        EXPECT_EQ(w.Slot()->mWeakCount, 1);

        WeakPtr<Target> moved(std::move(copy));
        EXPECT_EQ(copy.Slot(), nullptr);
        EXPECT_EQ(moved.Get(), &b);
        moved = std::move(w);
        EXPECT_EQ(moved.Get(), &a);
        EXPECT_EQ(b.GetWeakPointerSlot()->mWeakCount, 0);

        EXPECT_TRUE(moved.Assign(nullptr)); // a null target lets the old slot go
        EXPECT_EQ(moved.Get(), nullptr);
        EXPECT_EQ(moved.Slot(), nullptr);
        EXPECT_EQ(a.GetWeakPointerSlot()->mWeakCount, 0);

        // A copied object is another object: no share of the original's slot.
        WeakPtr<Target> toA(&a);
        Target c(a);
        EXPECT_EQ(c.GetWeakPointerSlot(), nullptr);
        c = a;
        EXPECT_EQ(c.GetWeakPointerSlot(), nullptr);
    }
    EXPECT_EQ(SlotBytesUsed(), before);
}

TEST(WeakPtr, ReachesTheObjectThroughABaseThatIsNotFirst) {
    const uint64_t before = SlotBytesUsed();
    {
        WeakPtr<Target> asBase;
        {
            Derived d;
            WeakPtr<Derived> w(&d);
            EXPECT_EQ(w.Get(), &d);
            asBase = WeakPtr<Target>(w);
            EXPECT_EQ(asBase.Get(), static_cast<Target*>(&d));
            EXPECT_EQ(w.Slot()->mWeakCount, 2);
        }
        EXPECT_EQ(asBase.Get(), nullptr);
    }
    EXPECT_EQ(SlotBytesUsed(), before);
}

TEST(WeakPtr, ObjectsOnManyThreadsTakeSlotsFromTheSharedPool) {
    const uint64_t before = SlotBytesUsed();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                auto* object = new Target;
                WeakPtr<Target> a(object), b(a);
                if (i % 2) delete object;
                a.Release();
                if (i % 2 == 0) delete object;
                EXPECT_EQ(b.Get(), nullptr);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(SlotBytesUsed(), before);
}

} // namespace ptrtest
