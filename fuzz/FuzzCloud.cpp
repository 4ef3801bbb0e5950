// The cloud sync answers: what the service sends and what ".mft" manifests keep, byte for byte.
#include "FuzzTargets.h"

#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"
#include "GameEngine/online/SyncFsManifest.h"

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

// SyncFs manifests: parsed, copied and compared, their digest chains walked.
int FuzzSyncFsManifest(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    Ptr<DataStream> stream = FuzzStreamOf(data, size, "fuzz.json");
    if (!stream) return 0;
    SyncFs::Manifest manifest;
    const bool valid = manifest.Parse(stream.Get());
    SyncFs::Manifest copy(manifest);
    if (copy.Equals(manifest) != true || copy.mbValid != valid || copy.mTotalLength != manifest.mTotalLength) std::abort();
    size_t chained = 0;
    for (const auto& [md5, head] : manifest.mDigestIndex)
        for (const SyncFs::FileInfo* entry = head; entry; entry = entry->mpNext) ++chained;
    if (chained != manifest.mEntries.size()) std::abort();
    return 0;
}
