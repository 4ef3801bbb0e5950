#include "GameEngine/online/HttpClient.h"

#include "Host/os/OsTime.h"

namespace {

// Sequentially consistent throughout: a request counts itself in before it looks at the flag, and a
// shutdown raises the flag before it looks at the count, so one of the two always sees the other.
std::atomic<bool> gExists{false};
std::atomic<bool> gShuttingDown{false};
std::atomic<int32_t> gActiveRequests{0};

} // namespace

void HttpClient::Start() {
    gShuttingDown.store(false);
    gExists.store(true);
}

void HttpClient::Shutdown() {
    if (!gExists.load()) return;
    gShuttingDown.store(true);
    while (gActiveRequests.load() != 0) OsSleepMs(kShutdownPollMs);
    gExists.store(false);
}

bool HttpClient::Exists() { return gExists.load(); }

bool HttpClient::IsShuttingDown() { return gShuttingDown.load(); }

bool HttpClient::BeginRequest() {
    // Refused requests are not counted even for a moment, so a shutdown polling the count is not kept
    // waiting by callers that keep trying.
    if (gShuttingDown.load() || !gExists.load()) return false;
    gActiveRequests.fetch_add(1);
    if (gShuttingDown.load() || !gExists.load()) {
        gActiveRequests.fetch_sub(1);
        return false;
    }
    return true;
}

void HttpClient::EndRequest() { gActiveRequests.fetch_sub(1); }

int32_t HttpClient::ActiveRequests() { return gActiveRequests.load(); }
