#pragma once

#include <cstdint>

// The context that travels with an HTTP upload or download of a user file: the function told of the
// transfer's progress and the two words handed back to it unchanged.
struct TransferProgressCallback {
    void* mpUserData = nullptr;
    // (user data, bytes done, total bytes, extra) -> true aborts the transfer. May be null.
    bool (*mpProgress)(void* userData, uint64_t done, uint64_t total, void* extra) = nullptr;
    void* mpExtra = nullptr;
};

// The progress function handed to the HTTP client with such a context: true (abort) while the client is
// shutting down; false while no total is known yet or when there is no progress function; otherwise what
// the progress function answers.
bool RelayTransferProgress(TransferProgressCallback* context, uint64_t done, uint64_t total);
