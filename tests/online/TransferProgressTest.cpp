/*
 * Checks how RelayTransferProgress turns a transfer's byte counts into a call of the context's
 * progress function and returns whether the transfer should abort. Record serves as that function:
 * it stores its arguments in the Seen passed as user data and returns the answer a test put there
 * beforehand. The fixture starts HttpClient for each test, because a report made after a shutdown
 * returns true without asking the function.
 */
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/TransferProgress.h"

#include <gtest/gtest.h>

namespace progresstest {

struct Seen {
    int calls = 0;
    uint64_t done = 0;
    uint64_t total = 0;
    void* extra = nullptr;
    bool answer = false;
};

bool Record(void* userData, uint64_t done, uint64_t total, void* extra) {
    Seen* seen = static_cast<Seen*>(userData);
    ++seen->calls;
    seen->done = done;
    seen->total = total;
    seen->extra = extra;
    return seen->answer;
}

class TransferProgressTest : public ::testing::Test {
protected:
    void SetUp() override { HttpClient::Start(); }
    void TearDown() override { HttpClient::Shutdown(); }
};

TEST_F(TransferProgressTest, ReportsReachTheProgressFunctionOnlyOnceATotalIsKnown) {
    int extra = 0;
    const struct Case {
        bool withFunction;
        uint64_t done;
        uint64_t total;
        bool functionAnswer;
        bool abort;
        int calls;
    } cases[] = {
        {true, 10, 100, false, false, 1},
        {true, 10, 100, true, true, 1},   // the function asks to abort
        {true, 5, 0, true, false, 0},     // no total yet: not asked, even with bytes done
        {false, 10, 100, false, false, 0}, // no function: nothing to ask
    };
    for (const Case& c : cases) {
        Seen seen;
        seen.answer = c.functionAnswer;
        // The context takes the user data, the function and the extra word in that order.
        TransferProgressCallback context{&seen, c.withFunction ? &Record : nullptr, &extra};
        EXPECT_EQ(RelayTransferProgress(&context, c.done, c.total), c.abort) << c.done << "/" << c.total;
        EXPECT_EQ(seen.calls, c.calls) << c.done << "/" << c.total;
        if (c.calls) {
            EXPECT_EQ(seen.done, c.done);
            EXPECT_EQ(seen.total, c.total);
            EXPECT_EQ(seen.extra, &extra) << "the extra word comes back unchanged";
        }
    }
    // Without a context there is nothing to ask, and the transfer goes on.
    EXPECT_FALSE(RelayTransferProgress(nullptr, 1, 2));
}

TEST_F(TransferProgressTest, AShutdownAbortsEveryTransferAtItsNextReport) {
    Seen seen;
    TransferProgressCallback context{&seen, &Record, nullptr};
    HttpClient::Shutdown();
    EXPECT_TRUE(RelayTransferProgress(&context, 10, 100));
    EXPECT_TRUE(RelayTransferProgress(&context, 0, 0)) << "even before a total is known";
    EXPECT_EQ(seen.calls, 0);
    // The abort lasts only while the client is down: the same context relays again, and calls goes
    // from 0 to 1.
    HttpClient::Start();
    EXPECT_FALSE(RelayTransferProgress(&context, 10, 100));
    EXPECT_EQ(seen.calls, 1);
}

} // namespace progresstest
