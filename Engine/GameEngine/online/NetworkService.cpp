#include "GameEngine/online/NetworkService.h"

#include "GameEngine/online/HttpClient.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/props/PropertySet.h"

#include <cctype>
#include <ctime>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

std::mutex gSettingsLock;
NetworkServiceSettings gSettings;

// The service headers once computed, kept for the run.
std::mutex gHeaderLock;
Map<String, String> gServiceHeaders;

// The machine's identity as the system keeps it; empty when it keeps none.
String MachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string line;
        if (std::getline(file, line) && !line.empty()) return String(line);
    }
    return String();
}

String MachineUser() {
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr)
        return String(std::string_view(entry->pw_name));
    const char* user = getenv("USER");
    return user != nullptr ? String(std::string_view(user)) : String();
}

String PlatformName() {
    OxPlatform* platform = OxPlatform::Get();
    return platform != nullptr ? platform->GetPlatformName() : String(OxPlatform::GetPlatformKindName(ePlatform_PC));
}

void CacheIfAbsent(const char* name, String (*compute)()) {
    if (gServiceHeaders.find(name) == gServiceHeaders.end()) gServiceHeaders[name] = compute();
}

bool ClientTakesRequests() { return Http_Curl::Get() != nullptr && !HttpClient::IsShuttingDown(); }

// Runs a request counted in flight, so that a shutdown waits for it (a transfer aborts at its next progress
// report) before the client is destroyed under it. False, running nothing, while the client does not take
// requests.
template <class Run>
bool RunCounted(Run run) {
    if (!HttpClient::BeginRequest()) return false;
    Http_Curl* client = Http_Curl::Get();
    const bool result = client != nullptr && run(*client);
    HttpClient::EndRequest();
    return result;
}

} // namespace

const char* NetworkServiceKindName(int32_t kind) {
    switch (kind) {
    case eNetworkService_Auth: return "auth";
    case eNetworkService_BulkResource: return "bulkresource";
    case eNetworkService_Tool: return "tool";
    case eNetworkService_CloudSync: return "cloudsync";
    case eNetworkService_SynchFs: return "synchfs";
    default: return "unknown";
    }
}

const char* NetworkApplicationVersion() { return "1.0.0.2"; }

void NetworkReadPreferences(PropertySet* preferences) {
    NetworkServiceSettings settings;
    String authorityFile;
    if (preferences != nullptr) {
        preferences->GetKeyValue<String>(Symbol("Oakhollow API URL"), settings.mBaseURL, PropertySet::eWithParents);
        preferences->GetKeyValue<Map<String, int>>(Symbol("Oakhollow Resource API Version"), settings.mVersions,
                                                   PropertySet::eWithParents);
        preferences->GetKeyValue<String>(Symbol("Project Name"), settings.mProjectName, PropertySet::eWithParents);
        preferences->GetKeyValue<String>(Symbol("Online Certificate Authority File"), authorityFile,
                                         PropertySet::eWithParents);
    }
    NetworkSetServiceSettings(settings);
    Http_Curl::SetCertificateAuthorityFile(authorityFile);
}

void NetworkSetServiceSettings(const NetworkServiceSettings& settings) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gSettings = settings;
}

NetworkServiceSettings NetworkGetServiceSettings() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return gSettings;
}

void NetworkBuildServiceURL(int32_t kind, String& out) {
    const NetworkServiceSettings settings = NetworkGetServiceSettings();
    const char* word = NetworkServiceKindName(kind);
    int version = 1;
    if (auto it = settings.mVersions.find(word); it != settings.mVersions.end()) version = it->second;
    out = settings.mBaseURL;
    out += "/";
    out += std::to_string(version).c_str();
    out += "/";
    out += word;
    out += "/";
}

void NetworkAddServiceHeaders(Map<String, String>& headers) {
    const String projectName = NetworkGetServiceSettings().mProjectName;
    std::lock_guard<std::mutex> lock(gHeaderLock);
    if (gServiceHeaders.find("X-OHX-game") == gServiceHeaders.end()) gServiceHeaders["X-OHX-game"] = String(projectName).ToLower();
    CacheIfAbsent("X-OHX-platform", [] { return String(PlatformName()).ToLower(); });
    CacheIfAbsent("X-OHX-applicationVersion", [] { return String(NetworkApplicationVersion()); });
    // Kept for the run: every request carries the time of the run's first one.
    CacheIfAbsent("X-OHX-requestTime", [] { return String(std::to_string(static_cast<int64_t>(std::time(nullptr)))); });
    if (gServiceHeaders.find("X-OHX-token") == gServiceHeaders.end()) {
        CacheIfAbsent("X-OHX-machineId", &MachineId);
        CacheIfAbsent("X-OHX-machineUser", &MachineUser);
    }
    for (const auto& [name, value] : gServiceHeaders) headers.emplace(name, value);
}

void NetworkSetToken(const String& token) {
    std::lock_guard<std::mutex> lock(gHeaderLock);
    if (token.empty()) gServiceHeaders.erase("X-OHX-token");
    else gServiceHeaders["X-OHX-token"] = token;
}

void NetworkClearServiceHeaders() {
    std::lock_guard<std::mutex> lock(gHeaderLock);
    gServiceHeaders.clear();
}

String NetworkGetItemKey(const Map<String, String>& headers) {
    auto it = headers.find("X-OHX-itemKey");
    return it != headers.end() ? it->second : String();
}

void HttpAddJsonDefaults(Map<String, String>& headers) {
    headers.emplace("Content-Type", "application/json");
    headers.emplace("Accept", "application/json");
}

String HttpGetETag(const HttpResponse& response) {
    auto it = response.mHeaders.find("ETag");
    if (it == response.mHeaders.end()) return String();
    const String& text = it->second;
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == String::npos) return String();
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (last - first + 1 < 2 || text[first] != '"' || text[last] != '"') return String();
    return text.substr(first + 1, last - first - 1);
}

bool HttpRequest(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                 Map<String, String>& headers, HttpResponse& response) {
    HttpAddJsonDefaults(headers);
    if (!ClientTakesRequests()) return false;
    return RunCounted([&](Http_Curl& client) {
        return client.Request(url, method, body, timeoutSeconds, headers, response);
    });
}

bool HttpDownloadFile(const String& url, const Ptr<ResourceConcreteLocation>& location, const String& name,
                      int64_t expectedSize, Map<String, String>& headers, HttpResponse& response,
                      HttpProgressFn progress, void* userData, bool digest) {
    headers["Content-Type"] = "application/octet-stream";
    headers["Accept"] = "application/octet-stream";
    if (!ClientTakesRequests()) return false;
    return RunCounted([&](Http_Curl& client) {
        return client.GetToFile(url, location, name, expectedSize, headers, response, progress, userData, digest);
    });
}

bool HttpPushFile(const String& url, const Ptr<ResourceConcreteLocation>& location, const String& name, int64_t size,
                  Map<String, String>& headers, HttpResponse& response, HttpProgressFn progress, void* userData) {
    headers["Content-Type"] = "application/octet-stream";
    HttpAddJsonDefaults(headers);
    if (!ClientTakesRequests()) return false;
    return RunCounted([&](Http_Curl& client) {
        return client.PushFile(url, location, name, size, headers, response, progress, userData);
    });
}
