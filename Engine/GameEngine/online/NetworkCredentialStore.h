#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"

#include <memory>
#include <mutex>
#include <vector>

class HttpAsyncRequest;
class PropertySet;
class ResourceConcreteLocation;

using CredentialRecords = DCArray<Map<String, String>>;

// The player's credentials for the web services and a description of the machine, kept in "oxcd.prop" of
// "<User>/". The file is private: written through a temporary file made with mode 0600, synced, renamed over
// the old one and its folder synced; a file found with looser modes is narrowed to 0600 when read. Values
// (passwords, tokens) never reach the console or error texts; the login token lives in memory only.
//
// Main thread, except the upload answers, which are parsed on the "HTTP" pool and applied by Update on the
// main thread.
class NetworkCredentialStore {
public:
    static constexpr const char* kFileName = "oxcd.prop";
    static constexpr const char* kAccountName = "ohxaccount";
    static constexpr int32_t kTimeoutSeconds = 2000;
    // Told once an upload is answered: the credential names and "" or why it failed. Main thread.
    using CompletionFn = void (*)(const Set<String>& names, const String& status, void* userData);

    static void Initialize();
    static void Shutdown();
    static NetworkCredentialStore* Get();

    // The credential set, read (or made) on first use on the main thread; null without "<User>/".
    PropertySet* GetPropertySet();
    // Refreshes the machine identifiers, drops an "ohxaccount" the service marked new or in error and, when
    // there is none, takes the launcher's "login" and "pwd" (the password as stored, never deciphered).
    void LoadCredentials();
    bool WriteCredentials();
    void GetCredentialList(Set<String>& names);
    // "" with the credential's fields and records added to the outputs, else "Missing".
    String GetCredential(const String& name, Map<String, String>& data, CredentialRecords& records);
    void ClearCredential(const String& name);
    // Empty data or records keep what the credential held.
    void AddCredential(const String& name, const Map<String, String>& data, const CredentialRecords& records,
                       bool upload, CompletionFn completion, void* userData);
    // Text fields and 32-bit integers of a JSON object, and the string fields of the objects of its
    // "entitlements"; anything else is left out.
    void AddCredentialFromJson(const String& name, const String& json);
    // Sends the machine identifiers and every credential to the "auth" service; false (and no completion
    // later) when there is nothing to send.
    bool UploadCredentials(CompletionFn completion, void* userData);
    // The request body of an upload.
    String BuildUploadBody();
    // Applies the upload answers that arrived and tells their completions. Main thread, once a frame.
    void Update();

    // The token of a "token" document: its "account" text when it is a JSON object holding one, else the
    // whole text.
    static String TokenOfDocument(const String& text);
    // The fields and records of a credential document; false when the text is not a JSON object (nesting
    // deeper than 64 counts as not JSON).
    static bool ParseCredentialJson(const String& json, Map<String, String>& data, CredentialRecords& records);
    // A text as a JSON string, quotes included.
    static String JsonQuoted(const String& text);

private:
    struct Answer;
    struct UploadContext;
    NetworkCredentialStore() = default;
    ~NetworkCredentialStore();
    static void OnUploadAnswer(HttpAsyncRequest& request, void* userData);
    Map<String, PropertySet> ReadCredentials();
    void StoreCredentials(const Map<String, PropertySet>& credentials);

    std::recursive_mutex mLock;
    Ptr<ResourceConcreteLocation> mpUser;
    std::unique_ptr<PropertySet> mpSet;
    std::mutex mAnswerLock;
    std::vector<std::unique_ptr<Answer>> mAnswers;
};

// The private file writes of the store: the whole content replaces the file only once written and synced.
bool WritePrivateFile(const String& path, const char* bytes, size_t size);
// The content of a private file, its modes narrowed to 0600 first; false when it cannot be read.
bool ReadPrivateFile(const String& path, String& out);
