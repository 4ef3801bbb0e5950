/*
 * Passes an HTTP transfer's progress on, testing for shutdown first so that even a null context or
 * zero total aborts.
 */
#include "GameEngine/online/TransferProgress.h"

#include "GameEngine/online/HttpClient.h"

bool RelayTransferProgress(TransferProgressCallback* context, uint64_t done, uint64_t total) {
    if (HttpClient::IsShuttingDown()) return true;
    if (total == 0) return false;
    if (!context || !context->mpProgress) return false;
    return context->mpProgress(context->mpUserData, done, total, context->mpExtra);
}
