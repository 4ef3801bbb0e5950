#include "GameEngine/online/HttpTransferBackend.h"

#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/NetworkService.h"

namespace {

struct ProgressRelay {
    UserSpaceLocations::ProgressWrapperFn mpProgress = nullptr;
    void* mpContext = nullptr;
};

bool RelayProgress(void* userData, int64_t done, int64_t total) {
    auto* relay = static_cast<ProgressRelay*>(userData);
    if (!relay->mpProgress || done < 0 || total < 0) return false;
    return relay->mpProgress(uint64_t(done), uint64_t(total), relay->mpContext) != 0;
}

// A failure always says why: an empty text reads as success to the transfer queue.
String FailureText(const HttpResponse& response) {
    if (!response.mError.empty()) return response.mError;
    return response.mResponseCode < 0 ? String("NoConnection") : String("HttpError");
}

} // namespace

HttpTransferBackend* HttpTransferBackend::Get() {
    static HttpTransferBackend* backend = new HttpTransferBackend;
    return backend;
}

bool HttpTransferBackend::Upload(ResourceConcreteLocation* location, const String& fileName, const String& url,
                                 uint64_t size, UserSpaceLocations::ProgressWrapperFn progress, void* context,
                                 String& reply) {
    if (!location || url.empty()) {
        reply = "NoAddress";
        return false;
    }
    ProgressRelay relay{progress, context};
    Map<String, String> headers;
    HttpResponse response;
    if (!HttpPushFile(url, Ptr<ResourceConcreteLocation>(location), fileName, int64_t(size), headers, response,
                      &RelayProgress, &relay)) {
        reply = FailureText(response);
        return false;
    }
    reply = response.mBody;
    return true;
}

bool HttpTransferBackend::Download(const String& url, ResourceConcreteLocation* space, const String& target,
                                   uint64_t size, UserSpaceLocations::ProgressWrapperFn progress, void* context,
                                   String& error) {
    if (!space || url.empty()) {
        error = "NoAddress";
        return false;
    }
    // An empty file is never taken (the finishing step refuses it), and without a size nothing bounds the
    // answer: nothing is fetched.
    if (size == 0) {
        error = "FileMissing";
        return false;
    }
    ProgressRelay relay{progress, context};
    Map<String, String> headers;
    HttpResponse response;
    // No digest on the way: the transfer's finishing step hashes the file itself.
    if (!HttpDownloadFile(url, Ptr<ResourceConcreteLocation>(space), target, int64_t(size), headers, response,
                          &RelayProgress, &relay, false)) {
        error = FailureText(response);
        return false;
    }
    return true;
}

bool HttpTransferBackend::ShuttingDown() { return HttpClient::IsShuttingDown(); }
