#include "GameEngine/online/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace httpclienttest {

class HttpClientTest : public ::testing::Test {
protected:
    void TearDown() override { HttpClient::Shutdown(); }
};

TEST_F(HttpClientTest, RequestsAreRefusedWithoutAServiceAndWhileShuttingDown) {
    ASSERT_FALSE(HttpClient::Exists());
    EXPECT_FALSE(HttpClient::BeginRequest());
    EXPECT_EQ(HttpClient::ActiveRequests(), 0) << "a refused request is not counted";

    HttpClient::Start();
    EXPECT_FALSE(HttpClient::IsShuttingDown());
    ASSERT_TRUE(HttpClient::BeginRequest());
    EXPECT_EQ(HttpClient::ActiveRequests(), 1);
    HttpClient::EndRequest();
    HttpClient::Shutdown();
    EXPECT_FALSE(HttpClient::Exists());
    EXPECT_TRUE(HttpClient::IsShuttingDown());
    EXPECT_FALSE(HttpClient::BeginRequest());

    HttpClient::Start();
    EXPECT_FALSE(HttpClient::IsShuttingDown()) << "a new start clears the flag";
    EXPECT_TRUE(HttpClient::BeginRequest());
    HttpClient::EndRequest();
}

TEST_F(HttpClientTest, ShutdownWaitsForTheRequestsInFlight) {
    HttpClient::Start();
    ASSERT_TRUE(HttpClient::BeginRequest());
    std::atomic<bool> ended{false};
    std::thread request([&] {
        // The transfer sees the flag at its next report and ends.
        while (!HttpClient::IsShuttingDown()) std::this_thread::yield();
        ended.store(true);
        HttpClient::EndRequest();
    });
    HttpClient::Shutdown();
    EXPECT_TRUE(ended.load()) << "the service ended before its last request";
    EXPECT_FALSE(HttpClient::Exists());
    request.join();
}

// Requests begin and end on many threads while the service shuts down: no request is ever counted in
// after the shutdown saw the count reach 0.
TEST_F(HttpClientTest, NoRequestSlipsPastAShutdown) {
    for (int round = 0; round < 10; ++round) {
        HttpClient::Start();
        std::atomic<bool> stop{false};
        std::atomic<int> lateRequests{0};
        std::atomic<bool> serviceGone{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (!stop.load()) {
                    if (!HttpClient::BeginRequest()) continue;
                    if (serviceGone.load()) lateRequests.fetch_add(1);
                    HttpClient::EndRequest();
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        HttpClient::Shutdown();
        serviceGone.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop.store(true);
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(lateRequests.load(), 0) << "round " << round;
        EXPECT_EQ(HttpClient::ActiveRequests(), 0) << "round " << round;
    }
}

} // namespace httpclienttest
