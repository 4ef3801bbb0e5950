#include "Host/store/StoreClient.h"

namespace {

StoreClient* spInstalled = nullptr;

} // namespace

StoreClient& StoreClient::Get() {
    static StoreClient absent;
    return spInstalled ? *spInstalled : absent;
}

void StoreClient::Install(StoreClient* client) { spInstalled = client; }
