#include "GameEngine/core/Callbacks.h"

#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

int gFunctionSum = 0;
void AddToSum(int v) { gFunctionSum += v; }
void SubtractFromSum(int v) { gFunctionSum -= v; }

// Entries named by a letter; every call appends the letter to the log and then runs the test's hook.
struct Node {
    char mName;
    std::string* mpLog;
    std::function<void(char)>* mpHook;
    void Hit(int) {
        *mpLog += mName;
        if (*mpHook) (*mpHook)(mName);
    }
    void Other(int) {}
};

class CallbacksTest : public ::testing::Test {
protected:
    // Entries are pooled records: what is in use in the entries' own pool and across the size-class pools,
    // this thread's cache flushed (cached elements count as used).
    static uint64_t PooledBytes() {
        MemoryPool::FlushThreadCache();
        uint64_t bytes = FunctionBase::Pool().BytesUsed();
        MemoryPool* previous = nullptr;
        for (uint32_t size = 1; size <= 512; ++size) {
            MemoryPool* pool = MemoryPool::FindForSize(size);
            if (pool != previous) bytes += pool->BytesUsed();
            previous = pool;
        }
        return bytes;
    }
    void SetUp() override { mPooledBefore = PooledBytes(); }
    void TearDown() override {
        mList.Clear();
        EXPECT_EQ(PooledBytes(), mPooledBefore) << "entries leaked";
    }
    Node& NodeOf(char name) { return mNodes[name - 'a']; }
    MethodOptimizedImpl<Node, int> Probe(char name) { return {&NodeOf(name), &Node::Hit}; }
    void AddNode(char name) { ASSERT_TRUE(mList.Add(NewMethod(&NodeOf(name), &Node::Hit))); }
    void AddNodes(const char* names) {
        for (; *names; ++names) AddNode(*names);
    }
    std::string CallAll() {
        mLog.clear();
        int value = 7;
        mCalled = mList.Call(&value, nullptr);
        return mLog;
    }

    uint64_t mPooledBefore = 0;
    int mCalled = 0; // answered by the last CallAll
    std::string mLog;
    std::function<void(char)> mHook;
    Node mNodes[6] = {{'a', &mLog, &mHook}, {'b', &mLog, &mHook}, {'c', &mLog, &mHook},
                      {'d', &mLog, &mHook}, {'e', &mLog, &mHook}, {'f', &mLog, &mHook}};
    Callbacks mList;
};

// Plain functions and bound methods come from the "FunctionBase" pool, not from the size-class pools.
TEST_F(CallbacksTest, EntriesComeFromTheFunctionBasePool) {
    MemoryPool& pool = FunctionBase::Pool();
    EXPECT_STREQ(pool.Name(), "FunctionBase");
    MemoryPool::FlushThreadCache();
    const uint64_t before = pool.BytesUsed();
    const uint64_t others = PooledBytes() - before;
    AddNodes("ab");
    ASSERT_TRUE(mList.Add(NewFunction(&AddToSum)));
    MemoryPool::FlushThreadCache();
    EXPECT_GT(pool.BytesUsed(), before);
    EXPECT_EQ(PooledBytes() - pool.BytesUsed(), others) << "no entry took a size-class pool";
    mList.Clear();
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), before);
}

TEST_F(CallbacksTest, EmptyList) {
    int value = 1;
    EXPECT_EQ(mList.Call(&value, nullptr), 0);
    EXPECT_EQ(mList.Call4(&value, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mList.Count(), 0);
    EXPECT_FALSE(mList.Remove(Probe('a')));
    EXPECT_EQ(mList.RemoveByTarget(&NodeOf('a')), 0);
    EXPECT_FALSE(mList.Contains(Probe('a')));
    EXPECT_FALSE(mList.Add(nullptr));
    EXPECT_TRUE(mList.IsEmpty());
}

TEST_F(CallbacksTest, CallsInOrderOfAddition) {
    AddNodes("abc");
    EXPECT_EQ(mList.Count(), 3);
    EXPECT_EQ(CallAll(), "abc");
    EXPECT_EQ(mCalled, 3);
    mLog.clear();
    int value = 3;
    EXPECT_EQ(mList.Call4(&value, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(mLog, "abc");
}

TEST_F(CallbacksTest, RemoveTakesTheFirstEqualEntry) {
    struct Case { const char* added; char removed; bool found; const char* left; } cases[] = {
        {"abc", 'b', true, "ac"},
        {"abc", 'a', true, "bc"},
        {"abc", 'c', true, "ab"},
        {"a", 'a', true, ""},
        {"abc", 'd', false, "abc"},
        {"abab", 'a', true, "bab"}, // the same bound method twice: one removal takes one entry
    };
    for (const Case& c : cases) {
        AddNodes(c.added);
        EXPECT_EQ(mList.Remove(Probe(c.removed)), c.found) << c.added << " - " << c.removed;
        EXPECT_EQ(CallAll(), c.left) << c.added << " - " << c.removed;
        EXPECT_EQ(mList.IsEmpty(), c.left[0] == '\0');
        mList.Clear();
    }
}

TEST_F(CallbacksTest, EqualityOfEntryKinds) {
    Node& a = NodeOf('a');
    Node& b = NodeOf('b');
    FunctionImpl<int> add(&AddToSum), add2(&AddToSum), sub(&SubtractFromSum);
    MethodOptimizedImpl<Node, int> aHit(&a, &Node::Hit), aHit2(&a, &Node::Hit), bHit(&b, &Node::Hit),
        aOther(&a, &Node::Other);
    MethodOptimizedImpl<Node, const int&> aRefHit(&a, nullptr);
    FunctionImpl<float> floatFn(nullptr);
    FunctionImpl<int> nullFn(nullptr);

    EXPECT_TRUE(add.Equals(add2));
    EXPECT_FALSE(add.Equals(sub));
    EXPECT_FALSE(nullFn.Equals(floatFn)); // same (missing) function, other signature
    EXPECT_FALSE(add.Equals(aHit));
    EXPECT_FALSE(aHit.Equals(add));
    EXPECT_TRUE(aHit.Equals(aHit2));
    EXPECT_FALSE(aHit.Equals(bHit));
    EXPECT_FALSE(aHit.Equals(aOther));
    EXPECT_FALSE(aHit.Equals(aRefHit));

    // The same object and setter bound through another class (a derived one at the same address) is another
    // callback: removing one kind never takes the other.
    struct Keeper : Node {};
    Keeper keeper{};
    Node& keeperBase = keeper;
    MethodOptimizedImpl<Node, int> baseHit(&keeperBase, &Node::Hit);
    MethodOptimizedImpl<Keeper, int> keeperHit(&keeper, &Node::Hit);
    ASSERT_EQ(keeperHit.GetTarget(), baseHit.GetTarget());
    EXPECT_FALSE(baseHit.Equals(keeperHit));
    EXPECT_FALSE(keeperHit.Equals(baseHit));
    EXPECT_TRUE(keeperHit.Equals(MethodOptimizedImpl<Keeper, int>(&keeper, &Node::Hit)));

    EXPECT_EQ(add.GetTarget(), nullptr);
    EXPECT_EQ(aHit.GetTarget(), &a);
    EXPECT_EQ(aHit.GetArgumentType(), TypeDescriptionOf<int>()) << "a described argument type is told";
}

TEST_F(CallbacksTest, RemoveByTargetTakesOnlyThatObjectsMethods) {
    Node& a = NodeOf('a');
    mList.Add(NewMethod(&a, &Node::Hit));
    mList.Add(NewFunction(&AddToSum));
    mList.Add(NewMethod(&NodeOf('b'), &Node::Hit));
    mList.Add(NewMethod(&a, &Node::Other));
    mList.Add(NewMethod(&a, &Node::Hit));

    EXPECT_EQ(mList.RemoveByTarget(nullptr), 0); // never the plain functions
    EXPECT_EQ(mList.RemoveByTarget(&a), 3);
    EXPECT_EQ(mList.Count(), 2);
    gFunctionSum = 0;
    EXPECT_EQ(CallAll(), "b");
    EXPECT_EQ(mCalled, 2);
    EXPECT_EQ(gFunctionSum, 7);
    EXPECT_TRUE(mList.Contains(FunctionImpl<int>(&AddToSum)));
    EXPECT_EQ(mList.RemoveByTarget(&NodeOf('b')), 1);
    EXPECT_EQ(mList.RemoveByTarget(&NodeOf('b')), 0);
    EXPECT_EQ(mList.Count(), 1);
}

TEST_F(CallbacksTest, ValueReachesTheFunctionThroughEveryCallForm) {
    struct Seen {
        std::string text;
        float number = 0;
        void Text(const std::string& s) { text = s; }
        void Number(float f) { number = f; }
    } seen;
    FunctionImpl<int> add(&AddToSum);
    MethodOptimizedImpl<Seen, const std::string&> text(&seen, &Seen::Text);
    MethodOptimizedImpl<Seen, float> number(&seen, &Seen::Number);

    int v = 5;
    gFunctionSum = 0;
    add.Call(&v, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    add.Call(&v, nullptr, nullptr, nullptr, nullptr, nullptr);
    add.Call(&v, nullptr, nullptr, nullptr);
    add.Call(&v, nullptr);
    EXPECT_EQ(gFunctionSum, 20);

    const std::string s = "line";
    text.Call(&s, nullptr);
    EXPECT_EQ(seen.text, "line");
    float f = 2.5f;
    number.Call(&f, nullptr, nullptr, nullptr);
    EXPECT_EQ(seen.number, 2.5f);

    // No value: nothing to pass, nothing called, no crash. The entry still counts as walked.
    mList.Add(NewFunction(&AddToSum));
    EXPECT_EQ(mList.Call(nullptr, nullptr), 1);
    EXPECT_EQ(gFunctionSum, 20);
}

TEST_F(CallbacksTest, EntriesAddedDuringAWalk) {
    AddNodes("ab");
    // Added while a (not last) runs: called in this walk.
    mHook = [this](char n) {
        if (n == 'a') AddNode('c');
    };
    EXPECT_EQ(CallAll(), "abc");
    mList.Clear();

    // Added while the last entry runs: left for the next walk.
    AddNodes("ab");
    mHook = [this](char n) {
        if (n == 'b' && mList.Count() == 2) AddNode('c');
    };
    EXPECT_EQ(CallAll(), "ab");
    EXPECT_EQ(CallAll(), "abc");
}

TEST_F(CallbacksTest, RemovalsDuringAWalk) {
    struct Case { const char* added; char during; const char* removed; const char* addedThen; const char* called; const char* left; } cases[] = {
        {"abc", 'b', "b", "", "abc", "ac"},   // an entry removes itself
        {"abc", 'a', "a", "", "abc", "bc"},   // the first removes itself
        {"abc", 'c', "c", "", "abc", "ab"},   // the last removes itself
        {"abc", 'a', "b", "", "ac", "ac"},    // the next one is not called
        {"abc", 'a', "c", "", "ab", "ab"},    // nor the last
        {"abc", 'b', "a", "", "abc", "bc"},   // one already called
        {"abc", 'b', "ab", "", "abc", "c"},   // everything before and itself
        {"abc", 'b', "bc", "", "ab", "a"},    // itself and what follows
        {"abc", 'a', "bc", "", "a", "a"},     // all that follows
        {"abc", 'a', "bc", "d", "ad", "ad"},  // all that follows, then a new one
        {"abcd", 'b', "bcd", "e", "abe", "ae"},
        {"a", 'a', "a", "", "a", ""},         // the only entry
        {"abc", 'a', "abc", "d", "ad", "d"},  // everything, then a new one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.added) + " " + c.during + " removes " + c.removed + " adds " + c.addedThen);
        AddNodes(c.added);
        bool done = false;
        mHook = [&](char n) {
            if (n != c.during || done) return;
            done = true;
            for (const char* r = c.removed; *r; ++r) EXPECT_TRUE(mList.Remove(Probe(*r)));
            AddNodes(c.addedThen);
        };
        EXPECT_EQ(CallAll(), c.called);
        EXPECT_EQ(mCalled, static_cast<int>(std::strlen(c.called)));
        mHook = nullptr;
        EXPECT_EQ(CallAll(), c.left);
        mList.Clear();
    }
}

TEST_F(CallbacksTest, ClearAndRemoveByTargetDuringAWalk) {
    AddNodes("abc");
    mHook = [this](char n) {
        if (n == 'a') mList.Clear();
    };
    EXPECT_EQ(CallAll(), "a");
    EXPECT_TRUE(mList.IsEmpty());

    AddNodes("abc");
    mHook = [this](char n) {
        if (n == 'b') {
            EXPECT_EQ(mList.RemoveByTarget(&NodeOf('c')), 1);
        }
    };
    EXPECT_EQ(CallAll(), "ab");
}

// Entries that count their own destruction, to see when removed entries are deleted.
struct CountingEntry : FunctionBase {
    explicit CountingEntry(int* destroyed, std::function<void()>* onCall) : mpDestroyed(destroyed), mpOnCall(onCall) {}
    ~CountingEntry() override { ++*mpDestroyed; }
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(const void*, MetaClassDescription*) override {
        if (*mpOnCall) (*mpOnCall)();
    }
    int* mpDestroyed;
    std::function<void()>* mpOnCall;
};

TEST_F(CallbacksTest, EntriesRemovedDuringAWalkAreDeletedWhenItEnds) {
    int destroyed = 0;
    std::function<void()> onCall;
    CountingEntry* first = NewCallbackEntry<CountingEntry>(&destroyed, &onCall);
    mList.Add(first);
    mList.Add(NewCallbackEntry<CountingEntry>(&destroyed, &onCall));
    int calls = 0;
    onCall = [&] {
        ++calls;
        if (calls == 1) {
            EXPECT_TRUE(mList.Remove(*first));
            EXPECT_EQ(destroyed, 0); // its call is still running
        }
    };
    EXPECT_EQ(mList.Call(nullptr, nullptr), 2);
    EXPECT_EQ(destroyed, 1);
    onCall = nullptr;
    mList.Clear();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(CallbacksTest, NestedWalks) {
    AddNodes("abc");
    int depth = 0;
    mHook = [&](char n) {
        if (n == 'b' && depth == 0) {
            ++depth;
            int value = 1;
            mList.Call(&value, nullptr); // a, b, and the inner a removes c
            --depth;
        } else if (n == 'a' && depth == 1) {
            EXPECT_TRUE(mList.Remove(Probe('c')));
        }
    };
    EXPECT_EQ(CallAll(), "abab");
    EXPECT_EQ(mCalled, 2); // the outer walk's own
    mHook = nullptr;
    EXPECT_EQ(CallAll(), "ab");
}

} // namespace

namespace {

// An entry that keeps what it was called with.
struct TypedProbe final : FunctionBase {
    const void* mpValue = nullptr;
    MetaClassDescription* mpType = nullptr;
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(const void* value, MetaClassDescription* type) override {
        mpValue = value;
        mpType = type;
    }
};

} // namespace

TEST_F(CallbacksTest, Int32CallsPassTheValueWithTheInt32Description) {
    TypedProbe* probe = new (FunctionBase::kPoolTag) TypedProbe();
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(mList.Add(probe));
    mList.Add(NewFunction(&AddToSum));
    gFunctionSum = 0;
    const int32_t value = 12;
    EXPECT_EQ(mList.CallInt32(&value), 2);
    EXPECT_EQ(probe->mpValue, &value);
    EXPECT_EQ(probe->mpType, TypeDescriptionOf<int32_t>());
    EXPECT_STREQ(probe->mpType->mTypeName, "int32");
    EXPECT_EQ(gFunctionSum, 12);
}
