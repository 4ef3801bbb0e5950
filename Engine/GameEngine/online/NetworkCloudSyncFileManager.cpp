#include "GameEngine/online/NetworkCloudSyncFileManager.h"

#include <yajl/yajl_tree.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "GameEngine/online/EventLogFileBudget.h"
#include "GameEngine/online/HttpScriptRequests.h"
#include "GameEngine/online/NetworkCredentialStore.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/online/ResourceDirectory_CloudSync.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "Host/os/OsFile.h"

#include <sys/stat.h>

namespace {

const char* const kKindTexts[4] = {"userdatasync", "userdatastore", "contentpatch", "contentdlc"};
const char* const kStateTexts[4] = {"new", "changed", "deleted", "unchanged"};
const char* const kActionTexts[6] = {"upload", "download", "noaction", "delete", "conflict", "deleted"};

// The manager is made and destroyed on the main thread; answers arrive on others and look it up under this.
std::mutex gManagerLock;
NetworkCloudSyncFileManager* gpManager = nullptr;
NetworkCloudSyncFileManager::SenderFn gSender = &NetworkCloudSyncFileManager::SendOverHttp;

bool IsUserKind(int32_t type) { return type == 0 || type == 1; }

void AppendEscaped(std::string& out, const char* text, size_t size) {
    out += '"';
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                char code[8];
                std::snprintf(code, sizeof(code), "\\u00%02X", c);
                out += code;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}
void AppendEscaped(std::string& out, const String& text) { AppendEscaped(out, text.c_str(), text.size()); }

void AppendNumber(std::string& out, int64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%" PRId64, value);
    out += digits;
}

yajl_val Member(yajl_val object, const char* key) {
    const char* path[] = {key, nullptr};
    return yajl_tree_get(object, path, yajl_t_any);
}

// A member copied when it is text, else emptied.
String TextOf(yajl_val object, const char* key) {
    yajl_val value = Member(object, key);
    return value && YAJL_IS_STRING(value) ? String(YAJL_GET_STRING(value)) : String();
}

int64_t IntegerOf(yajl_val object, const char* key) {
    yajl_val value = Member(object, key);
    return value && YAJL_IS_INTEGER(value) ? YAJL_GET_INTEGER(value) : 0;
}

bool ReadInt32(yajl_val object, const char* key, int32_t& out) {
    yajl_val value = Member(object, key);
    if (!value || !YAJL_IS_INTEGER(value)) return false;
    const long long number = YAJL_GET_INTEGER(value);
    if (number < INT32_MIN || number > INT32_MAX) return false;
    out = int32_t(number);
    return true;
}

// Addresses from an answer are only followed over TLS.
bool IsSafeUrl(const String& url) { return url.empty() || std::strncmp(url.c_str(), "https:", 6) == 0; }

// The engine's own files beside the saves: credentials, preferences (which name the service and the
// authority it trusts), the uploaded-logs list, manifests, event stores and pages, and half-written files.
// No answer may touch them, whatever a location's patterns say. Letter case is ignored, as the folder
// ignores it when it resolves a name; and as the folder finds a file by its name's Symbol, a name sharing
// the Symbol of one of these files is one of them too, whether or not that file exists now.
bool IsEngineFile(const String& name) {
    static const char* const kFixedFiles[] = {NetworkCredentialStore::kFileName, "prefs.prop",
                                              EventLogFileBudget::kFileName};
    static const char* const kEnginePatterns[] = {"*.mft", "*.mft.updated", "*.estore", "*.epage"};
    const Symbol symbol(name);
    for (const char* fixed : kFixedFiles)
        if (symbol == Symbol(fixed)) return true;
    for (const char* pattern : kEnginePatterns)
        if (WildcardMatch(pattern, name.c_str())) return true;
    return OsReplacementFile::IsTemporaryName(name.c_str());
}

// A user-data location may only hold the kinds of files it was made with (none without patterns); no
// location holds the engine's own files, its own manifests (by Symbol, as above) included. The name checked
// is the one the folder resolves it to: the caller made sure that is the name itself (IsOwnName).
bool MatchesPatterns(const NetworkCloudSyncFileManager::CloudLocation& location, const String& name) {
    if (IsEngineFile(name)) return false;
    const String manifest = location.mName + NetworkCloudSyncFileManager::kManifestSuffix;
    const Symbol symbol(name);
    if (symbol == Symbol(manifest) || symbol == Symbol(manifest + NetworkCloudSyncFileManager::kUpdatedSuffix))
        return false;
    if (!IsUserKind(location.mKind)) return true;
    for (const String& pattern : location.mPatterns)
        if (WildcardMatch(pattern.c_str(), name.c_str())) return true;
    return false;
}

// True when the name is a link in the location's folder: reading or replacing it could reach outside.
bool IsLinkInFolder(ResourceConcreteLocation* location, const String& name) {
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    ResourceDirectory* directory = folder ? folder->GetDirectory() : nullptr;
    if (!directory) return false;
    String actual = directory->GetName(Symbol(name));
    if (actual.empty()) actual = name;
    const String path = DataStreamFile_Win::ToHostPath(directory->GetPath()) + actual;
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

constexpr const char* kPatternsKey = "patterns";

// The addresses an answer hands out for one sync carry the service's signatures; a manifest never needs them.
bool IsAddressKey(const char* key) {
    return std::strcmp(key, "uploadurl") == 0 || std::strcmp(key, "downloadurl") == 0 ||
           std::strcmp(key, "deleteurl") == 0;
}

// Writes the value back as compact JSON (numbers as they were written), without any address member.
void AppendWithoutAddresses(std::string& out, yajl_val value) {
    if (YAJL_IS_STRING(value)) {
        AppendEscaped(out, YAJL_GET_STRING(value), std::strlen(YAJL_GET_STRING(value)));
    } else if (YAJL_IS_NUMBER(value)) {
        out += YAJL_GET_NUMBER(value);
    } else if (YAJL_IS_OBJECT(value)) {
        out += '{';
        bool first = true;
        for (size_t i = 0; i < YAJL_GET_OBJECT(value)->len; ++i) {
            const char* key = YAJL_GET_OBJECT(value)->keys[i];
            if (IsAddressKey(key)) continue;
            if (!first) out += ',';
            first = false;
            AppendEscaped(out, key, std::strlen(key));
            out += ':';
            AppendWithoutAddresses(out, YAJL_GET_OBJECT(value)->values[i]);
        }
        out += '}';
    } else if (YAJL_IS_ARRAY(value)) {
        out += '[';
        for (size_t i = 0; i < YAJL_GET_ARRAY(value)->len; ++i) {
            if (i) out += ',';
            AppendWithoutAddresses(out, YAJL_GET_ARRAY(value)->values[i]);
        }
        out += ']';
    } else {
        out += YAJL_IS_TRUE(value) ? "true" : YAJL_IS_FALSE(value) ? "false" : "null";
    }
}

// What a restart needs of an answer: all of it but the addresses. False for a text that is no JSON object.
bool WithoutAddresses(const String& text, String& out) {
    if (NetworkJsonNesting(text.c_str(), text.size()) > kNetworkMaxJsonNesting) return false;
    char parseError[128] = {};
    yajl_val root = yajl_tree_parse(text.c_str(), parseError, sizeof(parseError));
    if (!root) return false;
    std::string kept;
    const bool object = YAJL_IS_OBJECT(root);
    if (object) AppendWithoutAddresses(kept, root);
    yajl_tree_free(root);
    out = String(kept.c_str(), kept.size());
    return object;
}

// The manifest keeps the patterns a user-data location was made with, as its first member, so that the
// location rebuilt at the next start holds the same files.
String WithPatterns(const NetworkCloudSyncFileManager::CloudLocation& location, const String& text) {
    if (!IsUserKind(location.mKind)) return text;
    const size_t open = text.find_first_not_of(" \t\r\n");
    if (open == String::npos || text[open] != '{') return text;
    std::string member = std::string("\"") + kPatternsKey + "\":[";
    for (size_t i = 0; i < location.mPatterns.size(); ++i) {
        if (i) member += ',';
        AppendEscaped(member, location.mPatterns[i]);
    }
    member += ']';
    const size_t next = text.find_first_not_of(" \t\r\n", open + 1);
    if (next != String::npos && text[next] != '}') member += ',';
    return String(text.substr(0, open + 1)) + String(member.c_str(), member.size()) + String(text.substr(open + 1));
}

// The patterns a manifest kept: exactly one "patterns" member, an array of texts. Anything else (a member
// the service slipped in beside ours, an old manifest without one) gives none, so the location holds no file.
std::vector<String> PatternsOf(const String& text) {
    std::vector<String> patterns;
    char parseError[128] = {};
    yajl_val root = yajl_tree_parse(text.c_str(), parseError, sizeof(parseError));
    if (!root) return patterns;
    yajl_val found = nullptr;
    int count = 0;
    if (YAJL_IS_OBJECT(root))
        for (size_t i = 0; i < YAJL_GET_OBJECT(root)->len; ++i)
            if (std::strcmp(YAJL_GET_OBJECT(root)->keys[i], kPatternsKey) == 0) {
                found = YAJL_GET_OBJECT(root)->values[i];
                ++count;
            }
    if (count == 1 && YAJL_IS_ARRAY(found)) {
        for (size_t i = 0; i < YAJL_GET_ARRAY(found)->len; ++i) {
            yajl_val pattern = YAJL_GET_ARRAY(found)->values[i];
            if (!YAJL_IS_STRING(pattern)) {
                patterns.clear();
                break;
            }
            patterns.emplace_back(YAJL_GET_STRING(pattern));
        }
    }
    yajl_tree_free(root);
    return patterns;
}

Ptr<ResourceConcreteLocation> CloudUser() {
    return ResourceConcreteLocation::FindByName(Symbol(NetworkCloudSyncFileManager::kCloudUserName));
}

ResourceDirectory* FolderOf(const Ptr<ResourceConcreteLocation>& location) {
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location.Get());
    return folder ? folder->GetDirectory() : nullptr;
}

// A request in flight: what the answer is read into, and the sync's own context.
struct HttpSyncRequest {
    void* mpContext = nullptr;
};

void OnHttpSyncAnswer(HttpAsyncRequest& request, void* userData) {
    std::unique_ptr<HttpSyncRequest> holder(static_cast<HttpSyncRequest*>(userData));
    // Read at once: the answer never needs a file.
    NetworkDocumentSet documents(true);
    const HttpResponse& response = request.GetResponse();
    // A failed request or a broken answer holds no document: the location hears "NoDocument".
    if (response.mError.empty()) documents.ParseAnswer(NetworkGetItemKey(response.mHeaders), response);
    NetworkCloudSyncFileManager::OnSyncAnswer(holder->mpContext, &documents);
}

} // namespace

NetworkCloudSyncFileManager* NetworkCloudSyncFileManager::Get() {
    std::lock_guard<std::mutex> hold(gManagerLock);
    return gpManager;
}

bool NetworkCloudSyncFileManager::Initialize() {
    {
        std::lock_guard<std::mutex> hold(gManagerLock);
        if (gpManager) return true;
    }
    // The saves live in the user's own folder; "<CloudUser>/" names it for the cloud.
    if (!CloudUser()) {
        ResourceDirectory* user = FolderOf(ResourceConcreteLocation::FindByName(Symbol("<User>/")));
        if (!user) return false;
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol(kCloudUserName), user->GetPath(), false);
    }
    ResourceDirectory* saves = FolderOf(CloudUser());
    if (!saves) return false;
    Ptr<ResourceConcreteLocation> space = ResourceConcreteLocation::FindByName(Symbol(kCloudUserSpaceName));
    if (!space)
        space = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(kCloudUserSpaceName),
                                                                 saves->GetPath() + kCloudFolderName, true);
    // Content lands in "Net/" from now on.
    UserSpaceLocations::Create();
    auto* manager = new NetworkCloudSyncFileManager;
    manager->mpSaveFolder = saves;
    manager->mpCloudSpaceFolder = FolderOf(space);
    if (manager->mpCloudSpaceFolder) manager->mCloudSpacePath = manager->mpCloudSpaceFolder->GetPath();
    {
        std::lock_guard<std::mutex> hold(gManagerLock);
        gpManager = manager;
    }
    manager->ReadStartupManifests();
    return true;
}

void NetworkCloudSyncFileManager::ReadStartupManifests() {
    Ptr<ResourceConcreteLocation> user = CloudUser();
    if (!user) return;
    ResourceNameSet names;
    // The location lists only the names that match the pattern.
    user->GetResourceNames(names, String("*") + kManifestSuffix);
    const size_t suffix = std::strlen(kManifestSuffix);
    for (const String& fileName : names) {
        if (fileName.size() <= suffix) continue;
        const String name = fileName.substr(0, fileName.size() - suffix);
        if (HasLocation(name)) continue;
        CloudLocation& location = mLocations[name];
        location.mName = name;
        location.mKind = -1;
        String text;
        const bool read = ReadManifest(location, text);
        // The patterns first: they decide which of the manifest's files the location takes.
        if (read) location.mPatterns = PatternsOf(text);
        if (!read || !ParseSyncAnswer(location, text.c_str(), text.size()) || KindText(location.mKind)[0] == 0) {
            mLocations.erase(name);
            continue;
        }
        Ptr<ResourceConcreteLocation> concrete = IsUserKind(location.mKind) ? user : UserSpaceLocations::GetUserDirectory();
        if (!concrete) {
            mLocations.erase(name);
            continue;
        }
        location.mLocationName = concrete->GetName();
        if (!IsUserKind(location.mKind)) location.mPatterns.clear();
        // What the last answer asked for is asked again at the next sync, not taken from the old answer.
        location.mFlags = 0;
        AttachView(location);
        MountLocation(name);
    }
}

void NetworkCloudSyncFileManager::Shutdown() {
    NetworkCloudSyncFileManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> hold(gManagerLock);
        manager = gpManager;
        gpManager = nullptr;
    }
    if (!manager) return;
    // Queued and running transfers point into the file maps.
    for (auto& [name, location] : manager->mLocations) location.mbCancelled.store(true, std::memory_order_release);
    UserSpaceLocations::ShutdownTransfers();
    // A sync cut short still ends once for its requester, which frees what it shares with the progress.
    for (auto& [name, location] : manager->mLocations)
        if (location.mbRequestInFlight.load(std::memory_order_acquire) ||
            (location.mFlags & CloudLocation::eTransfersRunning))
            Report(location, "Cancelled", false);
    for (auto& [name, location] : manager->mLocations)
        if (ResourceDirectory_CloudSync* view = ViewOf(location)) view->Detach();
    delete manager;
    if (Ptr<ResourceConcreteLocation> space = ResourceConcreteLocation::FindByName(Symbol(kCloudUserSpaceName))) {
        ResourceConcreteLocation* raw = space.Get();
        space = nullptr;
        ResourceLogicalLocation::Delete(raw);
    }
    if (UserSpaceLocations::Exists()) UserSpaceLocations::Create();
}

void NetworkCloudSyncFileManager::SetSender(SenderFn sender) { gSender = sender ? sender : &SendOverHttp; }

bool NetworkCloudSyncFileManager::SendOverHttp(const String& body, void* context) {
    String url;
    NetworkBuildServiceURL(eNetworkService_CloudSync, url);
    Map<String, String> headers;
    NetworkAddServiceHeaders(headers);
    auto* holder = new HttpSyncRequest{context};
    // A refused request still runs its completion, which takes the context and answers "NoDocument" at the
    // next update: the request counts as sent either way.
    HttpAsyncRequest::Queue(new HttpAsyncRequest(url, String(), &OnHttpSyncAnswer, holder, eHttpMethodPost, body,
                                                 kRequestTimeoutSeconds, headers));
    return true;
}

ResourceDirectory* NetworkCloudSyncFileManager::SourceFolderOf(int32_t type) const {
    return IsUserKind(type) ? mpSaveFolder : mpCloudSpaceFolder;
}

void NetworkCloudSyncFileManager::AttachView(CloudLocation& location) {
    ResourceDirectory* source = SourceFolderOf(location.mKind);
    // Content kept in "<User>/" (no "Net/" folder) is seen through the user space's own folder.
    if (!source) source = FolderOf(ResourceConcreteLocation::FindByName(location.mLocationName));
    location.mpDirectory = ResourceDirectory_CloudSync::FindOrCreate(source, location);
}

ResourceDirectory_CloudSync* NetworkCloudSyncFileManager::ViewOf(const CloudLocation& location) {
    return static_cast<ResourceDirectory_CloudSync*>(location.mpDirectory);
}

String NetworkCloudSyncFileManager::GetPatchPath() {
    Ptr<ResourceConcreteLocation> space = UserSpaceLocations::GetUserDirectory();
    if (!space || space->GetName() != Symbol(kCloudUserSpaceName)) return String();
    return mCloudSpacePath;
}

bool NetworkCloudSyncFileManager::MountLocation(const String& name) {
    CloudLocation* location = FindLocation(name);
    if (!location || !location->mpDirectory) return false;
    ResourceFramer::AddPendingDirectory(location->mpDirectory);
    location->mbMounted = true;
    return true;
}

void NetworkCloudSyncFileManager::MountAllLocations() {
    for (auto& [name, location] : mLocations)
        if (!location.mbMounted && !(location.mFlags & CloudLocation::eTransferFailed) && location.mpDirectory)
            MountLocation(name);
}

const char* NetworkCloudSyncFileManager::KindText(int32_t type) {
    return type >= 0 && type < 4 ? kKindTexts[type] : "";
}

int32_t NetworkCloudSyncFileManager::KindFromText(const char* text) {
    for (int32_t type = 0; text && type < 4; ++type)
        if (std::strcmp(text, kKindTexts[type]) == 0) return type;
    return -1;
}

NetworkCloudSyncFileManager::CloudLocation* NetworkCloudSyncFileManager::FindLocation(const String& name) {
    auto found = mLocations.find(name);
    return found == mLocations.end() ? nullptr : &found->second;
}

bool NetworkCloudSyncFileManager::AddLocation(const String& name, int32_t type, const std::vector<String>& patterns) {
    if (name.empty() || KindText(type)[0] == 0 || HasLocation(name)) return false;
    Ptr<ResourceConcreteLocation> concrete =
        IsUserKind(type) ? CloudUser() : UserSpaceLocations::GetUserDirectory();
    if (!concrete) return false;
    CloudLocation& location = mLocations[name];
    location.mName = name;
    location.mKind = type;
    location.mLocationName = concrete->GetName();
    if (IsUserKind(type)) TakePatterns(location, *concrete, patterns);
    AttachView(location);
    return true;
}

void NetworkCloudSyncFileManager::TakePatterns(CloudLocation& location, ResourceConcreteLocation& concrete,
                                               const std::vector<String>& patterns) {
    location.mPatterns = patterns;
    // No patterns, no files: an empty list never stands for every file of the user's folder.
    std::set<String> names;
    for (const String& pattern : patterns) {
        ResourceNameSet some;
        concrete.GetResourceNames(some, pattern);
        for (const String& one : some) names.insert(one);
    }
    for (String fileName : names) {
        while (!fileName.empty() && (fileName.back() == '\r' || fileName.back() == '\n')) fileName.pop_back();
        // Manifests, credentials and the like live beside the saves; they are not the player's files.
        if (fileName.empty() || IsEngineFile(fileName)) continue;
        location.mFiles[fileName].mFileName = fileName;
    }
}

bool NetworkCloudSyncFileManager::AdoptPatterns(const String& name, const std::vector<String>& patterns) {
    CloudLocation* location = FindLocation(name);
    if (!location || !IsUserKind(location->mKind) || !location->mPatterns.empty() || patterns.empty() ||
        (location->mFlags & CloudLocation::eTransfersRunning) || location->mbRequestInFlight.load(std::memory_order_acquire))
        return false;
    Ptr<ResourceConcreteLocation> concrete = ResourceConcreteLocation::FindByName(location->mLocationName);
    if (!concrete) return false;
    TakePatterns(*location, *concrete, patterns);
    return true;
}

void NetworkCloudSyncFileManager::BuildSyncRequest(const CloudLocation& location, String& out) {
    std::string text = "{\"action\":\"Sync\",\"request\":{\"type\":";
    AppendEscaped(text, KindText(location.mKind), std::strlen(KindText(location.mKind)));
    text += ",\"location\":";
    AppendEscaped(text, location.mName);
    text += ",\"files\":[";
    bool first = true;
    for (const auto& [name, file] : location.mFiles) {
        if (!first) text += ',';
        first = false;
        text += "{\"filename\":";
        AppendEscaped(text, file.mFileName);
        text += ",\"hash\":";
        AppendEscaped(text, file.mHash);
        text += ",\"size\":";
        AppendNumber(text, int64_t(file.mSize));
        text += ",\"filetime\":";
        AppendNumber(text, file.mFileTime);
        text += ",\"prevfiletime\":";
        AppendNumber(text, file.mPrevFileTime);
        text += ",\"prevhash\":";
        AppendEscaped(text, file.mPrevHash);
        text += ",\"state\":";
        const char* state = kStateTexts[file.mState >= 0 && file.mState < 4 ? file.mState : 0];
        AppendEscaped(text, state, std::strlen(state));
        text += '}';
    }
    text += "]}}";
    out = String(text.c_str(), text.size());
}

bool NetworkCloudSyncFileManager::ParseSyncAnswer(CloudLocation& location, const char* text, size_t size) {
    const std::string document(text ? text : "", text ? size : 0);
    // The tree hands texts over NUL-terminated: an escaped NUL would cut a file name short unseen.
    if (document.find('\0') != std::string::npos || document.find("\\u0000") != std::string::npos) return false;
    if (NetworkJsonNesting(document.data(), document.size()) > kNetworkMaxJsonNesting) return false;
    char parseError[128] = {};
    yajl_val root = yajl_tree_parse(document.c_str(), parseError, sizeof(parseError));
    if (!root) return false;
    struct Free {
        yajl_val mRoot;
        ~Free() { yajl_tree_free(mRoot); }
    } freeRoot{root};
    if (!YAJL_IS_OBJECT(root)) return false;
    yajl_val name = Member(root, "location");
    if (!name || !YAJL_IS_STRING(name) || location.mName != YAJL_GET_STRING(name)) return false;
    yajl_val status = Member(root, "status");
    if (!status || !YAJL_IS_STRING(status) || std::strcmp(YAJL_GET_STRING(status), "success") != 0) return false;
    int32_t numFiles = 0;
    if (!ReadInt32(root, "errors", location.mErrors) || !ReadInt32(root, "conflicts", location.mConflicts) ||
        !ReadInt32(root, "numfiles", numFiles))
        return false;
    yajl_val type = Member(root, "type");
    const int32_t kind = type && YAJL_IS_STRING(type) ? KindFromText(YAJL_GET_STRING(type)) : -1;
    if (kind < 0) return false;
    // An answer may not turn the user's folder into a content location (which takes any name), nor the reverse.
    if (KindText(location.mKind)[0] != 0 && IsUserKind(kind) != IsUserKind(location.mKind)) return false;
    location.mKind = kind;
    // What an answer asks for holds for that answer only: a file it does not name is left alone, however
    // an earlier answer named it.
    location.mFlags &= ~uint32_t(CloudLocation::eHasActions | CloudLocation::eRefusedFile);
    for (auto& [key, file] : location.mFiles) {
        file.mAction = CloudFileInfo::eNoAction;
        file.mUploadUrl = file.mDownloadUrl = file.mDeleteUrl = String();
    }
    if (numFiles == 0) return true;
    yajl_val files = Member(root, "files");
    if (!files || !YAJL_IS_ARRAY(files) || numFiles < 0 || YAJL_GET_ARRAY(files)->len != size_t(numFiles))
        return false;
    bool hasActions = false;
    // Null while a location is rebuilt at start-up; the names are checked against the folder again before
    // anything moves.
    const Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::FindByName(location.mLocationName);
    for (size_t i = 0; i < YAJL_GET_ARRAY(files)->len; ++i) {
        yajl_val record = YAJL_GET_ARRAY(files)->values[i];
        yajl_val fileName = YAJL_IS_OBJECT(record) ? Member(record, "filename") : nullptr;
        if (!fileName || !YAJL_IS_STRING(fileName)) return false;
        const String key(YAJL_GET_STRING(fileName));
        // A name that could reach outside the location, that the folder resolves to another file, or that
        // names a file the location does not keep gets no record: the location waits as in a conflict instead.
        if (!UserSpaceLocations::IsPlainFileName(key) || !UserSpaceLocations::IsOwnName(folder.Get(), key) ||
            !MatchesPatterns(location, key)) {
            location.mFlags |= CloudLocation::eRefusedFile | CloudLocation::eHasActions;
            continue;
        }
        CloudFileInfo& file = location.mFiles[key];
        file.mFileName = key;
        file.mServerHash = TextOf(record, "serverhash");
        file.mDeleteUrl = TextOf(record, "deleteurl");
        file.mUploadUrl = TextOf(record, "uploadurl");
        file.mDownloadUrl = TextOf(record, "downloadurl");
        file.mHandlerId = TextOf(record, "handlerid");
        const int64_t serverSize = IntegerOf(record, "serversize");
        file.mServerSize = serverSize < 0 ? 0 : uint64_t(serverSize);
        file.mServerFileTime = IntegerOf(record, "serverfiletime");
        file.mAction = CloudFileInfo::eError;
        const String action = TextOf(record, "action");
        for (int32_t a = 0; a < 6; ++a)
            if (action == kActionTexts[a]) file.mAction = a;
        const bool safe = IsSafeUrl(file.mDeleteUrl) && IsSafeUrl(file.mUploadUrl) && IsSafeUrl(file.mDownloadUrl) &&
                          (file.mServerHash.empty() || UserSpaceLocations::IsDigestText(file.mServerHash)) &&
                          (file.mAction != CloudFileInfo::eDownload || !file.mServerHash.empty());
        if (!safe) file.mAction = CloudFileInfo::eError;
        if (file.mAction != CloudFileInfo::eNoAction) hasActions = true;
    }
    if (hasActions) location.mFlags |= CloudLocation::eHasActions;
    return true;
}

bool NetworkCloudSyncFileManager::RefreshLocalState(CloudLocation& location, bool sizeOnly) {
    String manifest;
    if (ReadManifest(location, manifest)) ParseSyncAnswer(location, manifest.c_str(), manifest.size());
    Ptr<ResourceConcreteLocation> concrete = ResourceConcreteLocation::FindByName(location.mLocationName);
    if (!concrete) return false;
    for (auto& [name, file] : location.mFiles) UserSpaceLocations::RefreshEntry(&file, concrete.Get(), sizeOnly);
    location.mFlags &= ~uint32_t(CloudLocation::eError);
    return true;
}

bool NetworkCloudSyncFileManager::StartSync(const String& name, CompletionFn completion, void* completionUserData,
                                            ProgressFn progress, void* progressUserData) {
    CloudLocation* location = FindLocation(name);
    if (!location || (location->mFlags & CloudLocation::eTransfersRunning) ||
        location->mbRequestInFlight.load(std::memory_order_acquire))
        return false;
    if (!gSender || !RefreshLocalState(*location, false)) return false;
    location->mCompletionFn = completion;
    location->mpCompletionUserData = completionUserData;
    location->mProgressFn = progress;
    location->mpProgressUserData = progressUserData;
    String request;
    BuildSyncRequest(*location, request);
    NetworkDocumentSet body;
    if (!body.AddText(name, request)) return false;
    body.Close();
    location->mbRequestInFlight.store(true, std::memory_order_release);
    auto* context = new String(name);
    if (!gSender(body.GetText(), context)) {
        delete context;
        location->mbRequestInFlight.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void NetworkCloudSyncFileManager::OnSyncAnswer(void* context, const NetworkDocumentSet* documents) {
    std::unique_ptr<String> name(static_cast<String*>(context));
    if (!name) return;
    Answer answer;
    answer.mName = *name;
    if (documents) {
        auto found = documents->mDocuments.find(*name);
        if (found != documents->mDocuments.end() && found->second) {
            answer.mbHasDocument = true;
            if (found->second->mFlags & NetworkDocument::eFailed)
                answer.mError = found->second->mStatusText.empty() ? String("Failed") : found->second->mStatusText;
            else
                answer.mError = documents->ReadDocument(*name, answer.mText);
        }
    }
    QueueAnswer(answer.mName, answer.mbHasDocument, answer.mError, answer.mText);
}

void NetworkCloudSyncFileManager::QueueAnswer(const String& name, bool hasDocument, const String& error,
                                              const String& text) {
    std::lock_guard<std::mutex> hold(gManagerLock);
    if (!gpManager) return;
    std::lock_guard<std::mutex> queue(gpManager->mAnswerLock);
    gpManager->mAnswers.push_back(Answer{name, hasDocument, error, text});
}

void NetworkCloudSyncFileManager::Update() {
    // Most frames bring no answer: an empty queue costs no allocation of a queue to swap it into.
    {
        std::lock_guard<std::mutex> hold(mAnswerLock);
        if (mAnswers.empty()) return;
    }
    std::deque<Answer> answers;
    {
        std::lock_guard<std::mutex> hold(mAnswerLock);
        answers.swap(mAnswers);
    }
    for (const Answer& answer : answers) ApplyAnswer(answer);
}

void NetworkCloudSyncFileManager::Report(CloudLocation& location, const String& error, bool result) {
    if (location.mProgressFn)
        location.mProgressFn(&location, true, location.mBytesDone, location.mBytesTotal, location.mpProgressUserData);
    if (location.mCompletionFn) location.mCompletionFn(&location, error, result, location.mpCompletionUserData);
}

void NetworkCloudSyncFileManager::ApplyAnswer(const Answer& answer) {
    CloudLocation* location = FindLocation(answer.mName);
    if (!location) return;
    location->mbRequestInFlight.store(false, std::memory_order_release);
    if (!answer.mbHasDocument) {
        location->mBytesDone = location->mBytesTotal = 0;
        Report(*location, "NoDocument", false);
        return;
    }
    String error = answer.mError;
    if (!error.empty()) {
        location->mErrorText = error;
        location->mFlags |= CloudLocation::eError;
    } else if (ParseSyncAnswer(*location, answer.mText.c_str(), answer.mText.size())) {
        location->mFlags &= ~uint32_t(CloudLocation::eError);
        location->mFlags |= CloudLocation::eAnswered;
        if (location->mFlags & CloudLocation::eHasActions)
            location->mPendingManifest = answer.mText;
        else
            WriteManifest(*location, answer.mText);
    } else {
        error = location->mErrorText = "ParseError";
        location->mFlags |= CloudLocation::eError;
    }
    if (!(location->mFlags & CloudLocation::eError) && (location->mFlags & CloudLocation::eHasActions)) {
        if (!ProcessLocation(answer.mName, location->mCompletionFn, location->mpCompletionUserData,
                             location->mProgressFn, location->mpProgressUserData)) {
            error = "ProcessError";
            location->mFlags |= CloudLocation::eError;
        } else if (location->mFlags & CloudLocation::eHasActions) {
            return; // OnTransferDone reports
        }
    }
    location->mBytesDone = location->mBytesTotal = 0;
    Report(*location, error, (location->mFlags & CloudLocation::eHasActions) != 0);
}

String NetworkCloudSyncFileManager::GetConflictText(const String& name) {
    CloudLocation* location = FindLocation(name);
    if (!location) return String();
    if (location->mFlags & CloudLocation::eRefusedFile) return "Conflict";
    for (const auto& [key, file] : location->mFiles)
        if (file.mAction == CloudFileInfo::eConflict || file.mAction == CloudFileInfo::eError) return "Conflict";
    return String();
}

bool NetworkCloudSyncFileManager::ProcessLocation(const String& name, CompletionFn completion,
                                                  void* completionUserData, ProgressFn progress,
                                                  void* progressUserData) {
    CloudLocation* location = FindLocation(name);
    if (!location) return false;
    const uint32_t flags = location->mFlags;
    if ((flags & CloudLocation::eTransfersRunning) || !(flags & CloudLocation::eAnswered) ||
        (flags & CloudLocation::eError) || !(flags & CloudLocation::eHasActions))
        return false;
    if (!GetConflictText(name).empty()) return false;
    Ptr<ResourceConcreteLocation> concrete = ResourceConcreteLocation::FindByName(location->mLocationName);
    if (!concrete) return false;
    if (!IsUserKind(location->mKind) && !UserSpaceLocations::GetUserDirectory()) return false;
    location->mPendingTransfers = 0;
    location->mBytesTotal = 0;
    bool deleted = false;
    std::vector<CloudFileInfo*> transfers;
    // The names were checked when the answer came; a link put in the folder since would still lead outside it.
    for (auto& [key, file] : location->mFiles) {
        const bool moves = file.mAction == CloudFileInfo::eUpload || file.mAction == CloudFileInfo::eDownload ||
                           file.mAction == CloudFileInfo::eDelete;
        if (moves && (!UserSpaceLocations::IsOwnName(concrete.Get(), key) || !MatchesPatterns(*location, key) ||
                      IsLinkInFolder(concrete.Get(), key))) {
            location->mFlags |= CloudLocation::eRefusedFile;
            return false;
        }
    }
    for (auto& [key, file] : location->mFiles) {
        if (file.mAction == CloudFileInfo::eUpload) {
            location->mBytesTotal += int64_t(file.mSize);
            transfers.push_back(&file);
        } else if (file.mAction == CloudFileInfo::eDownload) {
            location->mBytesTotal += int64_t(file.mServerSize) - int64_t(file.mSize);
            transfers.push_back(&file);
        } else if (file.mAction == CloudFileInfo::eDelete) {
            if (concrete->DeleteResource(Symbol(file.mFileName))) deleted = true;
        }
    }
    location->mFlags &= ~uint32_t(CloudLocation::eTransferFailed);
    location->mCompletionFn = completion;
    location->mpCompletionUserData = completionUserData;
    location->mProgressFn = progress;
    location->mpProgressUserData = progressUserData;
    location->mBytesDone = 0;
    location->mErrorText = String();
    location->mPendingTransfers = int32_t(transfers.size());
    location->mbCancelled.store(false, std::memory_order_release);
    if (!transfers.empty()) {
        location->mFlags |= CloudLocation::eTransfersRunning | CloudLocation::eHasActions;
        for (CloudFileInfo* file : transfers)
            UserSpaceLocations::QueueTransfer(file, location, location->mLocationName, &OnTransferDone,
                                              &OnTransferProgress, location);
        return true;
    }
    if (deleted) WriteManifest(*location, location->mPendingManifest);
    location->mFlags &= ~uint32_t(CloudLocation::eTransfersRunning | CloudLocation::eHasActions);
    return true;
}

int32_t NetworkCloudSyncFileManager::OnTransferProgress(CloudFileInfo* entry, uint64_t done, uint64_t total,
                                                        void* userData) {
    auto* location = static_cast<CloudLocation*>(userData);
    if (!location) return 0;
    if (location->mbCancelled.load(std::memory_order_acquire)) return 1;
    if (!entry || total == 0) return 0;
    const int64_t before = int64_t(entry->mSize);
    const int64_t reached = int64_t(entry->mServerSize) + int64_t(done) - int64_t(total);
    entry->mSize = reached < 0 ? 0 : uint64_t(reached);
    location->mBytesDone += int64_t(entry->mSize) - before;
    if (!location->mProgressFn) return 0;
    return location->mProgressFn(location, false, location->mBytesDone, location->mBytesTotal,
                                  location->mpProgressUserData)
               ? 1
               : 0;
}

void NetworkCloudSyncFileManager::OnTransferDone(CloudFileInfo*, const String& error, void* userData) {
    auto* location = static_cast<CloudLocation*>(userData);
    if (!location) return;
    --location->mPendingTransfers;
    if (!error.empty() && !(location->mFlags & CloudLocation::eTransferFailed)) {
        location->mFlags |= CloudLocation::eTransferFailed;
        location->mErrorText = error;
    }
    if (location->mPendingTransfers > 0) return;
    location->mPendingTransfers = 0;
    if (ResourceDirectory_CloudSync* view = ViewOf(*location)) view->ForgetLocation();
    location->mFlags &= ~uint32_t(CloudLocation::eTransfersRunning | CloudLocation::eHasActions);
    if (location->mFlags & CloudLocation::eTransferFailed) {
        Report(*location, location->mErrorText, false);
        return;
    }
    // A download found whole already moved no bytes, yet the batch is done all the same.
    location->mBytesDone = location->mBytesTotal;
    if (NetworkCloudSyncFileManager* manager = Get()) manager->WriteManifest(*location, location->mPendingManifest);
    location->mPendingManifest = String();
    Report(*location, String(), true);
}

bool NetworkCloudSyncFileManager::ReadManifest(const CloudLocation& location, String& out) {
    Ptr<ResourceConcreteLocation> user = CloudUser();
    if (!user) return false;
    const String fileName = location.mName + kManifestSuffix;
    if (!user->HasResource(Symbol(fileName))) return false;
    String text;
    if (!NetworkReadWholeFile(user.Get(), fileName, text) || text.empty()) {
        // An unreadable or empty manifest would only be met again at every start.
        user->DeleteResource(Symbol(fileName));
        return false;
    }
    const size_t nul = std::strlen(text.c_str());
    out = nul < text.size() ? String(text.c_str(), nul) : text;
    return true;
}

bool NetworkCloudSyncFileManager::WriteManifest(const CloudLocation& location, const String& text) {
    Ptr<ResourceConcreteLocation> user = CloudUser();
    if (!user) return true;
    String kept;
    if (!WithoutAddresses(text, kept)) return false;
    const String stored = WithPatterns(location, kept);
    const String plain = location.mName + kManifestSuffix;
    // The plain manifest is replaced whole (never removed first), so a crash leaves the old or the new one.
    String target = plain;
    if (location.mFlags & CloudLocation::eHasActions) {
        if (user->HasResource(Symbol(plain))) user->DeleteResource(Symbol(plain));
        target = plain + kUpdatedSuffix;
        if (user->HasResource(Symbol(target))) user->DeleteResource(Symbol(target));
    }
    // The player's own: the manifest names the files and the locations of the player's account.
    return NetworkWritePrivateFile(user.Get(), target, stored.c_str(), stored.size());
}

int64_t NetworkCloudSyncFileManager::GetLocalSize(const String& name) {
    CloudLocation* location = FindLocation(name);
    if (!location || !RefreshLocalState(*location, true)) return 0;
    int64_t total = 0;
    for (const auto& [key, file] : location->mFiles) total += int64_t(file.mSize);
    return total;
}

bool NetworkCloudSyncFileManager::Erase(const String& name) {
    CloudLocation* location = FindLocation(name);
    if (!location) return true;
    if ((location->mFlags & CloudLocation::eTransfersRunning) || location->mbRequestInFlight.load(std::memory_order_acquire))
        return false;
    if (location->mKind == CloudLocation::eContentDlc) {
        if (Ptr<ResourceConcreteLocation> concrete = ResourceConcreteLocation::FindByName(location->mLocationName))
            for (const auto& [key, file] : location->mFiles)
                if (concrete->HasResource(Symbol(key))) concrete->DeleteResource(Symbol(key));
    }
    if (Ptr<ResourceConcreteLocation> user = CloudUser()) {
        const String plain = location->mName + kManifestSuffix;
        const String updated = plain + kUpdatedSuffix;
        if (user->HasResource(Symbol(plain))) user->DeleteResource(Symbol(plain));
        if (user->HasResource(Symbol(updated))) user->DeleteResource(Symbol(updated));
    }
    if (ResourceDirectory_CloudSync* view = ViewOf(*location)) view->Detach();
    mLocations.erase(name);
    return true;
}
