/*
 * Keeps the pointer to the installed store backend, with a default one standing in when there is
 * none, and passes queued reports to the listener.
 */
#include "Host/store/StoreClient.h"

#include <type_traits>

namespace {

StoreClient* spInstalled = nullptr;

} // namespace

StoreClient& StoreClient::Get() {
    static StoreClient absent;
    return spInstalled ? *spInstalled : absent;
}

void StoreClient::Install(StoreClient* client) { spInstalled = client; }

void StoreClient::DeliverQueuedCallbacks() {
    // A handler may queue more: those wait for the next frame, as the store's own would.
    std::vector<Queued> queued;
    // Swapping empties mQueued before any handler runs, so a handler that queues a report cannot
    // invalidate the loop's iterators.
    queued.swap(mQueued);
    for (const Queued& report : queued) {
        // Tested for each report, since a handler may clear the listener midway.
        if (!mpListener) continue;
        std::visit(
            [this](const auto& each) {
                using Report = std::decay_t<decltype(each)>;
                if constexpr (std::is_same_v<Report, StoreUserStatsReceived>)
                    mpListener->OnUserStatsReceived(each);
                else if constexpr (std::is_same_v<Report, StoreUserStatsStored>)
                    mpListener->OnUserStatsStored(each);
                else
                    mpListener->OnAchievementStored(each);
            },
            report);
    }
}
