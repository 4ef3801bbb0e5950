#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/online/Http_Curl.h"

#include <cstdint>

class PropertySet;

// The web services: every request goes to base/version/word/ with the headers that name the game, the
// platform, the program, the run and the player or machine. This is the entry point of every online
// feature; requests are refused while the HTTP client is absent or shutting down.

enum NetworkServiceKind : int32_t {
    eNetworkService_Auth = 0,
    eNetworkService_BulkResource = 1,
    eNetworkService_Tool = 2,
    eNetworkService_CloudSync = 3,
    eNetworkService_SynchFs = 4,
};

// An unconfigured game talks to no one: this host never resolves.
inline constexpr const char* kNetworkDefaultBaseURL = "https://api.invalid";

// What the services take from the preferences. Read on the main thread (NetworkReadPreferences) and kept,
// so that requests on pool threads never touch the preferences.
struct NetworkServiceSettings {
    // "Oakhollow API URL": scheme and host, no trailing slash.
    String mBaseURL = kNetworkDefaultBaseURL;
    // "Oakhollow Resource API Version": service word to interface version; 1 for a word not named.
    Map<String, int> mVersions;
    // "Project Name".
    String mProjectName;
};

// "auth", "bulkresource", "tool", "cloudsync", "synchfs"; "unknown" for any other kind.
const char* NetworkServiceKindName(int32_t kind);
// "1.0.0.2".
const char* NetworkApplicationVersion();

// Takes the service settings and the client's "Online Certificate Authority File" from the preferences;
// without preferences, the defaults. Main thread.
void NetworkReadPreferences(PropertySet* preferences);
void NetworkSetServiceSettings(const NetworkServiceSettings& settings);
NetworkServiceSettings NetworkGetServiceSettings();

// base/version/word/
void NetworkBuildServiceURL(int32_t kind, String& out);
// Adds every service header the map lacks; the first request of a run fixes their values. Machine headers
// are computed only while no token is known.
void NetworkAddServiceHeaders(Map<String, String>& headers);
// A non-empty token is sent from now on as "X-OHX-token"; an empty one is forgotten.
void NetworkSetToken(const String& token);
// Forgets every cached service header (engine shutdown).
void NetworkClearServiceHeaders();
// The answer's "X-OHX-itemKey", empty without one.
String NetworkGetItemKey(const Map<String, String>& headers);

// "Content-Type" and "Accept" of "application/json" unless the caller set them.
void HttpAddJsonDefaults(Map<String, String>& headers);
// The strong entity tag without its quotes; empty for none, an unquoted or a weak one.
String HttpGetETag(const HttpResponse& response);

// The client's requests with the content defaults; false with the response untouched while the client is
// absent or shutting down. Each is counted in flight, so the client's shutdown waits for it.
bool HttpRequest(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                 Map<String, String>& headers, HttpResponse& response);
// Http_Curl::GetToFile's digest: without it the response's body stays empty.
bool HttpDownloadFile(const String& url, const Ptr<ResourceConcreteLocation>& location, const String& name,
                      int64_t expectedSize, Map<String, String>& headers, HttpResponse& response,
                      HttpProgressFn progress, void* userData, bool digest = true);
bool HttpPushFile(const String& url, const Ptr<ResourceConcreteLocation>& location, const String& name, int64_t size,
                  Map<String, String>& headers, HttpResponse& response, HttpProgressFn progress, void* userData);
