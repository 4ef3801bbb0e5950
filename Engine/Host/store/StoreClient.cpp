#include "Host/store/StoreClient.h"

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
    queued.swap(mQueued);
    for (const Queued& report : queued) {
        if (!mpListener) continue;
        switch (report.mId) {
        case 1101: mpListener->OnUserStatsReceived(report.mReceived); break;
        case 1102: mpListener->OnUserStatsStored(report.mStored); break;
        case 1103: mpListener->OnAchievementStored(report.mAchievement); break;
        default: break;
        }
    }
}
