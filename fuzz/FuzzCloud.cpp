// The cloud sync answers: what the service sends and what ".mft" manifests keep, byte for byte.
#include "FuzzTargets.h"

#include <cstring>

#include "GameEngine/online/NetworkCloudSyncFileManager.h"

// The first line names the location, the rest is the answer; it is applied twice (as a manifest is, before
// the next answer) and the request built from what it left must stay well-formed.
int FuzzSyncAnswer(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    const char* text = reinterpret_cast<const char*>(data);
    const char* end = text + size;
    const char* newline = static_cast<const char*>(std::memchr(text, '\n', size));
    const char* body = newline ? newline + 1 : end;
    UserSpaceLocations::CloudLocation location;
    location.mName = String(text, size_t((newline ? newline : end) - text));
    location.mKind = (size > 0 && data[0] & 1) ? UserSpaceLocations::CloudLocation::eUserDataStore
                                               : UserSpaceLocations::CloudLocation::eContentDlc;
    location.mPatterns.push_back("*.save");
    for (int pass = 0; pass < 2; ++pass) NetworkCloudSyncFileManager::ParseSyncAnswer(location, body, size_t(end - body));
    String request;
    NetworkCloudSyncFileManager::BuildSyncRequest(location, request);
    return 0;
}
