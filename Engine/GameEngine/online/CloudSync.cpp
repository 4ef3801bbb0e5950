/*
 * Keeps one process-wide state of four stores and the folder location, and turns a server's JSON
 * manifest into queued transfers. CreateLocations comes first, then ReadManifest fills a store,
 * RefreshManifest updates its entries and QueueTransfers hands them to UserSpaceLocations. Queued
 * transfers keep pointers into the manifest, which governs the order of steps: ReadManifest
 * refuses while a transfer runs, and DestroyLocations ends the transfers before it frees the
 * stores.
 */
#include "GameEngine/online/CloudSync.h"

#include <yajl/yajl_tree.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"

namespace {

// A kind is the index into both the names and the stores, so the count and the order of the names
// must change together.
constexpr int32_t kKindCount = 4;
const char* const kKindNames[kKindCount] = {"userdatasync", "userdatastore", "contentpatch", "contentdlc"};

struct CloudState {
    std::unique_ptr<CloudSync::CloudLocation> mpLocations[kKindCount];
    Ptr<ResourceConcreteLocation> mpSpace;
};

// Made on first use and never deleted, so no destructor runs for it at program exit;
// DestroyLocations is what empties it.
CloudState& State() {
    static CloudState* state = new CloudState;
    return *state;
}

String Describe(size_t index, const char* why) {
    return String(("manifest entry " + std::to_string(index) + ": " + why).c_str());
}

// A text field: absent leaves `out` as it is.
bool ReadText(yajl_val record, const char* key, String& out) {
    const char* path[] = {key, nullptr};
    yajl_val value = yajl_tree_get(record, path, yajl_t_any);
    // A missing key is no error, but a JSON null is a value that is present and not a string, so
    // it is refused below.
    if (!value) return true;
    if (!YAJL_IS_STRING(value)) return false;
    const char* text = YAJL_GET_STRING(value);
    out = String(text);
    return true;
}

// A whole, non-negative number field.
bool ReadNumber(yajl_val record, const char* key, int64_t& out) {
    const char* path[] = {key, nullptr};
    yajl_val value = yajl_tree_get(record, path, yajl_t_any);
    if (!value) return true;
    // A number counts as an integer only when it was written whole and fits 64 bits, so 1.5 and an
    // overflowing value are refused just as -1 is.
    if (!YAJL_IS_INTEGER(value) || YAJL_GET_INTEGER(value) < 0) return false;
    out = YAJL_GET_INTEGER(value);
    return true;
}

// An empty digest means "none yet"; anything else must be a real one.
bool OptionalDigest(const String& text) { return text.empty() || UserSpaceLocations::IsDigestText(text); }

// Stops at the first fault, which the error names by the record's index, counted from zero. The
// entry may be half filled by then, so the caller must drop it. A record with both addresses
// becomes a download, because that one is tested first; one with neither gets eNoAction and is
// passed over by QueueTransfers.
bool ReadRecord(yajl_val record, size_t index, CloudSync::CloudFileInfo& entry, String& error) {
    if (!YAJL_IS_OBJECT(record)) {
        error = Describe(index, "not an object");
        return false;
    }
    // These starting values are what a record without the field ends up with.
    int64_t fileTime = 0, prevFileTime = 0, state = CloudSync::CloudFileInfo::eNew, serverSize = 0;
    if (!ReadText(record, "filename", entry.mFileName) || !ReadText(record, "hash", entry.mHash) ||
        !ReadText(record, "prevhash", entry.mPrevHash) || !ReadText(record, "serverhash", entry.mServerHash) ||
        !ReadText(record, "uploadurl", entry.mUploadUrl) || !ReadText(record, "downloadurl", entry.mDownloadUrl)) {
        error = Describe(index, "a text field holds no text");
        return false;
    }
    if (!ReadNumber(record, "filetime", fileTime) || !ReadNumber(record, "prevfiletime", prevFileTime) ||
        !ReadNumber(record, "state", state) || !ReadNumber(record, "serversize", serverSize)) {
        error = Describe(index, "a number field holds no whole non-negative number");
        return false;
    }
    if (!UserSpaceLocations::IsPlainFileName(entry.mFileName)) {
        error = Describe(index, "\"filename\" is not a plain file name");
        return false;
    }
    if (!OptionalDigest(entry.mHash) || !OptionalDigest(entry.mPrevHash) || !OptionalDigest(entry.mServerHash)) {
        error = Describe(index, "a digest is not 32 hexadecimal digits");
        return false;
    }
    // Checked on the 64-bit value, before the narrowing below: 4294967296 would turn into 0 and
    // pass as a valid state. The lower bound is already kept by ReadNumber.
    if (state > CloudSync::CloudFileInfo::eUnchanged) {
        error = Describe(index, "\"state\" is out of range");
        return false;
    }
    entry.mFileTime = fileTime;
    entry.mPrevFileTime = prevFileTime;
    entry.mState = int32_t(state);
    entry.mServerSize = uint64_t(serverSize);
    // The server offers what it wants moved: a download address for its newer copy, an upload address
    // for ours.
    entry.mAction = !entry.mDownloadUrl.empty() ? CloudSync::CloudFileInfo::eDownload
                    : !entry.mUploadUrl.empty() ? CloudSync::CloudFileInfo::eUpload
                                                : CloudSync::CloudFileInfo::eNoAction;
    return true;
}

} // namespace

// The folder location doubles as the mark that everything is set up, so a repeated call succeeds
// without touching the stores or their manifests.
bool CloudSync::CreateLocations() {
    CloudState& state = State();
    if (state.mpSpace) return true;
    // Null both when no such location is found and when it is one of another class, so either case
    // ends in the return below.
    auto* user = dynamic_cast<ResourceConcreteLocation_Directory*>(
        ResourceConcreteLocation::FindByName(Symbol("<User>/")).Get());
    if (!user || !user->GetDirectory()) return false;
    const std::filesystem::path folder =
        std::filesystem::path(user->GetDirectory()->GetPath().c_str()) / kFolderName;
    state.mpSpace = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(kUserSpaceName),
                                                                     String(folder.string().c_str()), true);
    if (!state.mpSpace) return false;
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        state.mpLocations[kind] = std::make_unique<CloudLocation>();
        state.mpLocations[kind]->mKind = kind;
        state.mpLocations[kind]->mName = kKindNames[kind];
    }
    // Comes last, since the user space can move to the new location only once that is registered.
    UserSpaceLocations::Create();
    return true;
}

void CloudSync::DestroyLocations() {
    CloudState& state = State();
    if (!state.mpSpace) return;
    // Raised while the stores still exist and before the shutdown, so that work under way can
    // still see it.
    for (auto& location : state.mpLocations)
        if (location) location->mbCancelled.store(true, std::memory_order_release);
    // Queued and running transfers point into the manifests.
    UserSpaceLocations::ShutdownTransfers();
    for (auto& location : state.mpLocations) location.reset();
    // The raw pointer is saved before the Ptr lets go, so Delete gets the location when this state
    // no longer refers to it and Exists already answers false.
    ResourceConcreteLocation* space = state.mpSpace.Get();
    state.mpSpace = nullptr;
    ResourceLogicalLocation::Delete(space);
    // Chooses again only if there is a user space, so a teardown does not bring one into being.
    if (UserSpaceLocations::Exists()) UserSpaceLocations::Create();
}

bool CloudSync::Exists() { return State().mpSpace != nullptr; }

// Kinds -1 and 4 give null, as does a valid kind before CreateLocations or after DestroyLocations.
UserSpaceLocations::CloudLocation* CloudSync::GetLocation(int32_t kind) {
    return kind >= 0 && kind < kKindCount ? State().mpLocations[kind].get() : nullptr;
}

const char* CloudSync::KindName(int32_t kind) { return kind >= 0 && kind < kKindCount ? kKindNames[kind] : ""; }

bool CloudSync::ReadManifest(CloudLocation& location, const char* text, size_t size, String& error) {
    error = String();
    // Replacing the manifest frees the old entries, which a running transfer still points to.
    if (UserSpaceLocations::IsBusy()) {
        error = "manifest: a transfer is running";
        return false;
    }
    const std::string document(text ? text : "", text ? size : 0);
    // The parser takes a C string and would stop at the first NUL: "[]", a NUL and more text would
    // pass as an empty array.
    if (document.find('\0') != std::string::npos) {
        error = "manifest: holds a NUL byte";
        return false;
    }
    char parseError[256] = {};
    yajl_val root = yajl_tree_parse(document.c_str(), parseError, sizeof(parseError));
    if (!root) {
        error = String((std::string("manifest: not JSON: ") + parseError).c_str());
        return false;
    }
    std::vector<CloudFileInfo> entries;
    std::set<std::string> names;
    bool ok = YAJL_IS_ARRAY(root);
    if (!ok) error = "manifest: not an array of file records";
    // The flag is tested before the length, because YAJL_GET_ARRAY gives null for a root that is
    // not an array.
    for (size_t i = 0; ok && i < YAJL_GET_ARRAY(root)->len; ++i) {
        CloudFileInfo entry;
        ok = ReadRecord(YAJL_GET_ARRAY(root)->values[i], i, entry, error);
        if (ok && !names.insert(entry.mFileName.c_str()).second) {
            error = Describe(i, "\"filename\" is listed twice");
            ok = false;
        }
        if (ok) entries.push_back(std::move(entry));
    }
    // Good and bad documents meet here, so the tree is freed once in either case.
    yajl_tree_free(root);
    // Only a fully read list replaces the old one; an empty array is valid and empties the store.
    if (ok) location.mManifest = std::move(entries);
    return ok;
}

void CloudSync::RefreshManifest(CloudLocation& location) {
    ResourceConcreteLocation* space = State().mpSpace.Get();
    for (CloudFileInfo& entry : location.mManifest) UserSpaceLocations::RefreshEntry(&entry, space, false);
}

// Passes the address of each entry, so the manifest must not be replaced or resized until the
// transfers are done. The store goes along twice, the second time as the last argument beside the
// callbacks. Entries marked download, no action and upload give 2.
uint32_t CloudSync::QueueTransfers(CloudLocation& location, UserSpaceLocations::CompletionFn completion,
                                   UserSpaceLocations::ProgressFn progress) {
    // Zero therefore means either that there is no cloud folder or that nothing needs moving.
    if (!State().mpSpace) return 0;
    uint32_t queued = 0;
    for (CloudFileInfo& entry : location.mManifest) {
        if (entry.mAction != CloudFileInfo::eUpload && entry.mAction != CloudFileInfo::eDownload) continue;
        UserSpaceLocations::QueueTransfer(&entry, &location, Symbol(kUserSpaceName), completion, progress, &location);
        ++queued;
    }
    return queued;
}
