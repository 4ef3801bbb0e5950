#pragma once

#include "GameEngine/resource/UserSpaceLocations.h"

// Moves the cloud locations' files over the engine's HTTP client: a chunked PUT for an upload, a GET that
// resumes a partial file for a download. The addresses come from the service's answer; they carry no
// service headers, so neither the player's token nor the machine's identity reaches the host they name.
// Runs on the "HTTP" pool, one transfer at a time (the transfer queue's); transfers abort while the HTTP
// client shuts down.
class HttpTransferBackend final : public UserSpaceLocations::TransferBackend {
public:
    // The engine's one backend (never destroyed: the transfer queue may still point at it).
    static HttpTransferBackend* Get();

    bool Upload(ResourceConcreteLocation* location, const String& fileName, const String& url, uint64_t size,
                UserSpaceLocations::ProgressWrapperFn progress, void* context, String& reply) override;
    bool Download(const String& url, ResourceConcreteLocation* space, const String& target, uint64_t size,
                  UserSpaceLocations::ProgressWrapperFn progress, void* context, String& error) override;
    bool ShuttingDown() override;
};
