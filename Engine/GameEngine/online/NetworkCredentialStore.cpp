#include "GameEngine/online/NetworkCredentialStore.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/online/HttpScriptRequests.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "Host/os/OsFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <yajl/yajl_tree.h>

namespace {

constexpr const char* kCredentialChannel = "Network";

std::atomic<NetworkCredentialStore*> gpCredentialStore{nullptr};

const Symbol& MachineKey() {
    static const Symbol key("machineidentifiers");
    return key;
}
const Symbol& CredentialsKey() {
    static const Symbol key("credentials");
    return key;
}
const Symbol& DataKey() {
    static const Symbol key("data");
    return key;
}
const Symbol& RecordsKey() {
    static const Symbol key("entitlements");
    return key;
}

String Lowered(const String& text) {
    String lowered = text;
    lowered.ToLower();
    return lowered;
}

bool SameNoCase(const String& a, const char* b) { return Lowered(a) == Lowered(String(b)); }

// The folder path of a location over a folder; empty for any other kind.
String FolderOf(ResourceConcreteLocation* location) {
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    if (folder == nullptr || folder->GetDirectory() == nullptr) return String();
    return DataStreamFile_Win::ToHostPath(folder->GetDirectory()->GetPath());
}

String StreamBytes(const Ptr<DataStream>& stream) {
    String bytes;
    if (!stream) return bytes;
    bytes.resize(size_t(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    if (!bytes.empty() && (!stream->Read(op) || op.mTransferred != bytes.size())) bytes.clear();
    return bytes;
}

PropertySet* SetOfBytes(const String& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(NetworkCredentialStore::kFileName), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!stream) return nullptr;
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    if (!stream->Write(op)) return nullptr;
    return PropertySet::ReadFromStream(stream);
}

yajl_val ParseJson(const String& text) {
    if (text.empty() || NetworkJsonNesting(text.c_str(), text.size()) > kNetworkMaxJsonNesting) return nullptr;
    return yajl_tree_parse(text.c_str(), nullptr, 0);
}

// The members of a text-to-text map as JSON members, keys lower-cased or as stored.
void AppendMembers(String& out, const Map<String, String>& members, bool lowerKeys) {
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first) out += ",";
        first = false;
        out += NetworkCredentialStore::JsonQuoted(lowerKeys ? Lowered(key) : key);
        out += ":";
        out += NetworkCredentialStore::JsonQuoted(value);
    }
}

} // namespace

// ---- Private files ----------------------------------------------------------------------------------------

bool WritePrivateFile(const String& path, const char* bytes, size_t size) {
    // Made 0600 from the start, so no other user can open it even before the first byte lands; a killed
    // writer's temporary file is removed by the next start's clean of the user's folder.
    OsFile file;
    std::string temporary;
    if (!OsReplacementFile::Begin(path.c_str(), eOsFileAccess_Write, file, temporary, 0600)) return false;
    uint64_t written = 0;
    const bool whole = file.WriteAt(bytes, size, 0, written) && written == size;
    if (!whole || !OsReplacementFile::Commit(file, temporary.c_str(), path.c_str())) {
        file.Close();
        OsReplacementFile::Discard(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadPrivateFile(const String& path, String& out) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return false;
    }
    // A copy left readable by others is narrowed before anything is read from it.
    if ((status.st_mode & 0077) != 0) ::fchmod(file, 0600);
    String bytes;
    bytes.resize(size_t(status.st_size));
    size_t read = 0;
    while (read < bytes.size()) {
        const ssize_t n = ::read(file, bytes.data() + read, bytes.size() - read);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        read += size_t(n);
    }
    ::close(file);
    if (read != bytes.size()) return false;
    out = std::move(bytes);
    return true;
}

// ---- The store --------------------------------------------------------------------------------------------

struct NetworkCredentialStore::UploadContext {
    CompletionFn mpCompletion = nullptr;
    void* mpUserData = nullptr;
    // Logins and the token never touch a file.
    NetworkDocumentSet mDocuments{true};
};

// An upload answer parsed on the pool, waiting for the main thread.
struct NetworkCredentialStore::Answer {
    CompletionFn mpCompletion = nullptr;
    void* mpUserData = nullptr;
    String mStatus;
    bool mbRequestFailed = false;
    std::vector<std::pair<String, String>> mDocuments; // credential name, JSON text
};

void NetworkCredentialStore::Initialize() {
    if (gpCredentialStore.load() == nullptr) gpCredentialStore.store(new NetworkCredentialStore());
}

void NetworkCredentialStore::Shutdown() {
    NetworkClearServiceHeaders();
    delete gpCredentialStore.exchange(nullptr);
}

NetworkCredentialStore* NetworkCredentialStore::Get() { return gpCredentialStore.load(); }

NetworkCredentialStore::~NetworkCredentialStore() = default;

PropertySet* NetworkCredentialStore::GetPropertySet() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mpSet || !IsMainThread()) return mpSet.get();
    mpUser = ResourceConcreteLocation::FindByName(Symbol("<User>/"));
    const String folder = FolderOf(mpUser.Get());
    if (folder.empty()) return nullptr;
    String bytes;
    PropertySet* read = nullptr;
    if (ReadPrivateFile(folder + "/" + kFileName, bytes)) read = SetOfBytes(bytes);
    if (read != nullptr) {
        mpSet.reset(read);
        return mpSet.get();
    }
    // Absent or unreadable: an empty set takes its place at once.
    mpSet = std::make_unique<PropertySet>();
    if (!WriteCredentials()) {
        mpSet.reset();
        ConsoleMessage(0, kCredentialChannel, "The credential file cannot be written in the user's folder");
    }
    return mpSet.get();
}

bool NetworkCredentialStore::WriteCredentials() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mpSet) return false;
    const String folder = FolderOf(mpUser.Get());
    if (folder.empty()) return false;
    const String bytes = StreamBytes(mpSet->WriteToStream());
    if (bytes.empty()) return false;
    return WritePrivateFile(folder + "/" + kFileName, bytes.data(), bytes.size());
}

Map<String, PropertySet> NetworkCredentialStore::ReadCredentials() {
    Map<String, PropertySet> credentials;
    if (const auto* stored = mpSet->GetKeyValuePtr<Map<String, PropertySet>>(CredentialsKey(), false))
        credentials = *stored;
    return credentials;
}

void NetworkCredentialStore::StoreCredentials(const Map<String, PropertySet>& credentials) {
    mpSet->SetKeyValue<Map<String, PropertySet>>(CredentialsKey(), credentials, true);
}

void NetworkCredentialStore::LoadCredentials() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (GetPropertySet() == nullptr) return;
    Map<String, String> machine;
    if (const auto* stored = mpSet->GetKeyValuePtr<Map<String, String>>(MachineKey(), false)) machine = *stored;
    OxPlatform* platform = OxPlatform::Get();
    auto ask = [&](String (OxPlatform::*query)()) { return platform != nullptr ? (platform->*query)() : String(); };
    machine["machine_user"] = ask(&OxPlatform::GetUserID);
    machine["machine_id"] = ask(&OxPlatform::GetMachineID);
    machine["app_version"] = ask(&OxPlatform::GetApplicationVersion);
    machine["platform"] = OxPlatform::GetPlatformKindName(OxPlatform::GetPlatformKind());
    machine["age_restricted"] = platform != nullptr && platform->IsAgeRestricted() ? "true" : "false";
    machine["cpu_info"] = ask(&OxPlatform::GetCPUString);
    machine["gpu_info"] = ask(&OxPlatform::GetGPUString);
    machine["os_info"] = ask(&OxPlatform::GetOSString);
    machine["region"] = ask(&OxPlatform::GetRegion);
    machine["notification_id"] = ask(&OxPlatform::GetNotificationID);
    machine["system_language"] = ask(&OxPlatform::GetSystemLanguage);
    DeviceInfo device;
    if (platform != nullptr) platform->GetDeviceInfo(device);
    machine["system_model"] = device.mDeviceModel;
    machine["system_name"] = device.mDeviceName;
    machine["system_type"] = device.mDeviceType;
    machine["non_shipping"] = "false";
    mpSet->SetKeyValue<Map<String, String>>(MachineKey(), machine, true);

    Map<String, PropertySet> credentials = ReadCredentials();
    auto account = credentials.find(kAccountName);
    if (account != credentials.end()) {
        Map<String, String> data;
        if (const auto* stored = account->second.GetKeyValuePtr<Map<String, String>>(DataKey(), false)) data = *stored;
        auto type = data.find("type");
        auto status = data.find("status");
        if ((type != data.end() && SameNoCase(type->second, "new")) ||
            (status != data.end() && SameNoCase(status->second, "error")))
            credentials.erase(account);
    } else {
        String login, password;
        if (platform != nullptr && platform->GetRegistryValue("Launcher", "login", login) &&
            platform->GetRegistryValue("Launcher", "pwd", password) && !login.empty() && !password.empty()) {
            Map<String, String> data;
            data["username"] = login;
            data["password"] = password;
            data["encrypted"] = "true";
            PropertySet& entry = credentials[kAccountName];
            entry.SetKeyValue<Map<String, String>>(DataKey(), data, true);
        }
    }
    StoreCredentials(credentials);
    WriteCredentials();
}

void NetworkCredentialStore::GetCredentialList(Set<String>& names) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (GetPropertySet() == nullptr) return;
    for (const auto& [name, credential] : ReadCredentials()) names.insert(name);
}

String NetworkCredentialStore::GetCredential(const String& name, Map<String, String>& data, CredentialRecords& records) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (GetPropertySet() == nullptr) return String();
    Map<String, PropertySet> credentials = ReadCredentials();
    auto it = credentials.find(name);
    if (it == credentials.end()) return "Missing";
    if (const auto* stored = it->second.GetKeyValuePtr<Map<String, String>>(DataKey(), false))
        for (const auto& [key, value] : *stored) data[key] = value;
    if (const auto* stored = it->second.GetKeyValuePtr<CredentialRecords>(RecordsKey(), false))
        for (int32_t i = 0; i < stored->GetSize(); ++i) records.Push((*stored)[i]);
    return String();
}

void NetworkCredentialStore::ClearCredential(const String& name) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (GetPropertySet() == nullptr) return;
    Map<String, PropertySet> credentials = ReadCredentials();
    if (credentials.erase(name) == 0) return;
    StoreCredentials(credentials);
    WriteCredentials();
}

void NetworkCredentialStore::AddCredential(const String& name, const Map<String, String>& data,
                                           const CredentialRecords& records, bool upload, CompletionFn completion,
                                           void* userData) {
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (GetPropertySet() == nullptr) return;
        Map<String, PropertySet> credentials = ReadCredentials();
        PropertySet& entry = credentials[name];
        if (!data.empty()) entry.SetKeyValue<Map<String, String>>(DataKey(), data, true);
        if (records.GetSize() > 0) entry.SetKeyValue<CredentialRecords>(RecordsKey(), records, true);
        StoreCredentials(credentials);
        WriteCredentials();
    }
    if (upload) UploadCredentials(completion, userData);
}

bool NetworkCredentialStore::ParseCredentialJson(const String& json, Map<String, String>& data,
                                                 CredentialRecords& records) {
    yajl_val root = ParseJson(json);
    if (root == nullptr || !YAJL_IS_OBJECT(root)) {
        if (root != nullptr) yajl_tree_free(root);
        return false;
    }
    for (size_t i = 0; i < root->u.object.len; ++i) {
        const String key(root->u.object.keys[i]);
        yajl_val value = root->u.object.values[i];
        if (SameNoCase(key, "entitlements") && YAJL_IS_ARRAY(value)) {
            for (size_t r = 0; r < value->u.array.len; ++r) {
                yajl_val element = value->u.array.values[r];
                if (!YAJL_IS_OBJECT(element)) continue;
                Map<String, String> record;
                for (size_t m = 0; m < element->u.object.len; ++m)
                    if (YAJL_IS_STRING(element->u.object.values[m]))
                        record[String(element->u.object.keys[m])] = String(YAJL_GET_STRING(element->u.object.values[m]));
                if (!record.empty()) records.Push(record);
            }
        } else if (YAJL_IS_STRING(value)) {
            data[key] = String(YAJL_GET_STRING(value));
        } else if (YAJL_IS_INTEGER(value) && YAJL_GET_INTEGER(value) >= INT32_MIN && YAJL_GET_INTEGER(value) <= INT32_MAX) {
            data[key] = String(std::to_string(YAJL_GET_INTEGER(value)));
        }
    }
    yajl_tree_free(root);
    return true;
}

void NetworkCredentialStore::AddCredentialFromJson(const String& name, const String& json) {
    Map<String, String> data;
    CredentialRecords records;
    ParseCredentialJson(json, data, records);
    AddCredential(name, data, records, false, nullptr, nullptr);
}

String NetworkCredentialStore::TokenOfDocument(const String& text) {
    yajl_val root = ParseJson(text);
    String token = text;
    if (root != nullptr && YAJL_IS_OBJECT(root)) {
        const char* path[] = {"account", nullptr};
        yajl_val account = yajl_tree_get(root, path, yajl_t_string);
        if (account != nullptr) token = String(YAJL_GET_STRING(account));
    }
    if (root != nullptr) yajl_tree_free(root);
    return token;
}

String NetworkCredentialStore::JsonQuoted(const String& text) {
    String out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", unsigned(u));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += "\"";
    return out;
}

String NetworkCredentialStore::BuildUploadBody() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    NetworkDocumentSet documents;
    if (GetPropertySet() == nullptr) return String();
    Map<String, String> machine;
    if (const auto* stored = mpSet->GetKeyValuePtr<Map<String, String>>(MachineKey(), false)) machine = *stored;
    String text = "{";
    AppendMembers(text, machine, true);
    documents.AddText("machineidentifiers", text + "}");
    Map<String, PropertySet> credentials = ReadCredentials();
    for (auto& [name, credential] : credentials) {
        String member = "{";
        Map<String, String> data;
        if (const auto* stored = credential.GetKeyValuePtr<Map<String, String>>(DataKey(), false)) data = *stored;
        AppendMembers(member, data, false);
        const auto* records = credential.GetKeyValuePtr<CredentialRecords>(RecordsKey(), false);
        if (records != nullptr && records->GetSize() > 0) {
            if (!data.empty()) member += ",";
            member += "\"entitlements\":[";
            for (int32_t i = 0; i < records->GetSize(); ++i) {
                if (i > 0) member += ",";
                member += "{";
                AppendMembers(member, (*records)[i], true);
                member += "}";
            }
            member += "]";
        }
        // A name that cannot be a document key is left out of the upload.
        documents.AddText(name, member + "}");
    }
    documents.Close();
    return documents.GetText();
}

bool NetworkCredentialStore::UploadCredentials(CompletionFn completion, void* userData) {
    const String body = BuildUploadBody();
    if (body.empty()) return false;
    auto* context = new UploadContext();
    context->mpCompletion = completion;
    context->mpUserData = userData;
    String url;
    NetworkBuildServiceURL(0, url);
    Map<String, String> headers;
    NetworkAddServiceHeaders(headers);
    // A refused request still runs its completion, which frees the context and answers the caller.
    HttpAsyncRequest::Queue(new HttpAsyncRequest(url, String(), &NetworkCredentialStore::OnUploadAnswer, context,
                                                 eHttpMethodPost, body, kTimeoutSeconds, headers));
    return true;
}

void NetworkCredentialStore::OnUploadAnswer(HttpAsyncRequest& request, void* userData) {
    std::unique_ptr<UploadContext> context(static_cast<UploadContext*>(userData));
    const HttpResponse& response = request.GetResponse();
    auto answer = std::make_unique<Answer>();
    answer->mpCompletion = context->mpCompletion;
    answer->mpUserData = context->mpUserData;
    if (!response.mError.empty()) {
        answer->mbRequestFailed = true;
        answer->mStatus = response.mError;
    } else {
        answer->mStatus = context->mDocuments.ParseAnswer(NetworkGetItemKey(response.mHeaders), response);
        if (answer->mStatus.empty()) {
            for (const auto& [name, document] : context->mDocuments.mDocuments) {
                if (!(document->mFlags & NetworkDocument::eReceived) || name == "machineidentifiers") continue;
                String text;
                if (!context->mDocuments.ReadDocument(name, text).empty()) continue;
                // The token only ever lives in the service headers' memory.
                if (name == "token") NetworkSetToken(TokenOfDocument(text));
                else if (!text.empty()) answer->mDocuments.emplace_back(name, text);
            }
        }
    }
    NetworkCredentialStore* store = Get();
    if (store == nullptr) return;
    std::lock_guard<std::mutex> lock(store->mAnswerLock);
    store->mAnswers.push_back(std::move(answer));
}

void NetworkCredentialStore::Update() {
    std::vector<std::unique_ptr<Answer>> answers;
    {
        std::lock_guard<std::mutex> lock(mAnswerLock);
        answers.swap(mAnswers);
    }
    for (const std::unique_ptr<Answer>& answer : answers) {
        for (const auto& [name, json] : answer->mDocuments) AddCredentialFromJson(name, json);
        if (answer->mpCompletion == nullptr) continue;
        Set<String> names;
        if (!answer->mbRequestFailed) GetCredentialList(names);
        answer->mpCompletion(names, answer->mStatus, answer->mpUserData);
    }
}
