// Calls of global Lua functions that other threads queue: run once a frame on the main thread, in queue
// order, with copies of their arguments; thrown away at shutdown.

#include "script/ScriptTestSupport.h"

#include "GameEngine/script/LuaCallback.h"

#include <atomic>
#include <thread>

namespace {

using scripttest::ScriptTest;

// A value that counts its live copies.
struct Token {
    Token() { ++sLive; }
    // Written out because a generated copy constructor would not count: the queue's copies would
    // then lower the total when destroyed without ever having raised it.
    Token(const Token& other) : mValue(other.mValue) { ++sLive; }
    ~Token() { --sLive; }
    int32_t mValue = 0;
    static inline std::atomic<int> sLive{0};
};

} // namespace

// The specialisations belong to templates outside the unnamed namespace, so that namespace is
// closed before them and opened again after. They supply the type description that is passed along
// with a Token argument.
template <>
struct MetaTypeName<Token> {
    static constexpr auto kName = MetaName("Token");
};
template <>
struct MetaTypeSetUp<Token> {
    static void Describe(MetaTypeBuilder<Token>& b) { b.Member("mValue", &Token::mValue); }
};

namespace {

// The Lua function `note` appends its arguments, joined by commas, to `log`, so the order and
// content of `log` show which records ran.
class QueuedCallbackTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ScriptManager::SetCallsAsThreads(false);
        ASSERT_TRUE(Run("log = {} function note(...) log[#log + 1] = table.concat({...}, ',') end"));
    }
    void TearDown() override {
        // The queue is reached through static functions and outlives a test, so records left by a
        // failed one must not run in the next.
        LuaCallback::ClearQueued();
        ScriptTest::TearDown();
    }
    static QueuedScriptCallback* Record(const char* name, std::initializer_list<int32_t> numbers) {
        auto* record = new QueuedScriptCallback(String(name));
        // The address is that of the loop variable, which is gone after the step, so the record
        // has to copy the value here.
        for (int32_t n : numbers) record->AddArgument(&n, TypeDescriptionOf<int32_t>());
        return record;
    }
};

TEST_F(QueuedCallbackTest, RecordsRunInOrderAndBadNamesAreSkipped) {
    QueueLuaCallback(Record("note", {1, 2}));
    // The bad records sit between two good ones: the second log entry proves that neither stops
    // the pass. The empty name is dropped silently, the unknown one reports an error.
    QueueLuaCallback(Record("", {9}));
    QueueLuaCallback(Record("no_such_function", {9}));
    auto* text = new QueuedScriptCallback(String("note"));
    const String word("three");
    text->AddArgument(&word, TypeDescriptionOf<String>());
    QueueLuaCallback(text);
    EXPECT_EQ(LuaCallback::CountQueued(), 4);
    mLines.clear();
    ScriptManager::Update(0.0f);
    EXPECT_EQ(LuaCallback::CountQueued(), 0);
    EXPECT_EQ(Eval("#log"), "2");
    EXPECT_EQ(Eval("log[1]"), "1,2");
    EXPECT_EQ(Eval("log[2]"), "three");
    EXPECT_EQ(CountLines("ScriptError"), 1) << "the name that names no function";
}

TEST_F(QueuedCallbackTest, ARecordQueuedByARunningCallbackRunsInTheSamePass) {
    lua_register(L, "QueueAgain", [](lua_State*) -> int {
        QueueLuaCallback(Record("note", {42}));
        return 0;
    });
    ASSERT_TRUE(Run("function again() note(1) QueueAgain() end"));
    QueueLuaCallback(Record("again", {}));
    // `again` logs 1 and queues a record, which the same Update then runs. The pass must therefore
    // not stop at the number of records it started with.
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Eval("#log"), "2");
    EXPECT_EQ(Eval("log[2]"), "42");
}

TEST_F(QueuedCallbackTest, ClearingRunsNothingAndDestroysEveryCopy) {
    Token token;
    const int live = Token::sLive.load();
    for (int i = 0; i < 3; ++i) {
        auto* record = new QueuedScriptCallback(String("note"));
        ASSERT_TRUE(record->AddArgument(&token, TypeDescriptionOf<Token>()));
        QueueLuaCallback(record);
    }
    EXPECT_EQ(Token::sLive.load(), live + 3);
    ScriptManager::Shutdown();
    EXPECT_EQ(Token::sLive.load(), live);
    EXPECT_EQ(LuaCallback::CountQueued(), 0);
    ScriptManager::Initialize(false, false);
    // L still names the state from before Shutdown, so it is taken again from the restarted
    // manager.
    L = ScriptManager::GetState();
}

TEST_F(QueuedCallbackTest, ManyThreadsQueueWhileTheMainThreadRunsTheQueue) {
    ASSERT_TRUE(Run("total = 0 count = 0 function add(n) total = total + n count = count + 1 end"));
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&finished, t] {
            for (int i = 0; i < kPerThread; ++i) QueueLuaCallback(Record("add", {t + 1}));
            // The release pairs with the acquire in the loop below: once all four are counted,
            // everything the workers queued is visible to the main thread.
            finished.fetch_add(1, std::memory_order_release);
        });
    }
    while (finished.load(std::memory_order_acquire) < kThreads) ScriptManager::Update(0.0f);
    for (std::thread& worker : workers) worker.join();
    // A worker can queue its last records after the loop's final Update and still be counted as
    // finished, so one more pass is needed after the joins.
    ScriptManager::Update(0.0f);
    // 4 threads times 500 records gives 2000 calls; the arguments add up to 500 * 10 = 5000, which
    // a lost, repeated or mixed-up record would change.
    EXPECT_EQ(Eval("count"), std::to_string(kThreads * kPerThread));
    EXPECT_EQ(Eval("total"), std::to_string(kPerThread * (1 + 2 + 3 + 4)));
}

} // namespace
