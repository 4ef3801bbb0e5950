#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class NetworkDocumentSet;
class ResourceConcreteLocation;
class HttpAsyncRequest;

// One document cached by the store: an outgoing one waits in "OUT_" + name of the temporary location (or in
// a file of its own) to be uploaded; an incoming one is a downloaded "IN_" file waiting to be read.
struct NetworkResourceInfo {
    enum : uint32_t {
        eOutgoing = 1,
        eInFlight = 4, // part of an upload not answered yet
    };
    // Told when the resource's upload has been answered: "" for success, else why it failed. Runs on a
    // pool worker without the store's lock; the resource has left the store and its file is deleted, and it
    // is freed once the upload's own completion has been told.
    using CompletionFn = void (*)(NetworkResourceInfo* resource, const String& result, void* userData);

    String mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    String mFileName;
    CompletionFn mpCompletion = nullptr;
    void* mpUserData = nullptr;
    uint32_t mFlags = 0;
    // How many resources of the name were in its set when this one was added: 0 for the first.
    int32_t mIndex = 0;
};

// Told when a whole upload or download has been answered, with the resources it concerned and the HTTP
// error text (empty when the request itself succeeded). Runs on a pool worker.
using NetworkRequestCompletionFn = void (*)(const std::vector<NetworkResourceInfo*>& resources, const String& error,
                                            void* userData);

// The network document store: moves named JSON documents to and from the "bulkresource" service. Every
// transfer runs on the "HTTP" pool; the store's lock is never held while a request is in flight.
//
// Names become file names, so only names that are document keys without ':' are taken.
class NetworkResourceManager {
public:
    static constexpr int32_t kTimeoutSeconds = 600;

    static NetworkResourceManager* Get();

    // Not yet in the store; null without a temporary location or for a refused name.
    NetworkResourceInfo* CreateResource(const String& name, bool outgoing, NetworkResourceInfo::CompletionFn completion,
                                        void* userData);
    void AddResource(NetworkResourceInfo* resource);
    void RemoveResource(NetworkResourceInfo* resource, bool deleteFile);
    std::vector<NetworkResourceInfo*> FindResources(const String& name, bool outgoing);
    NetworkResourceInfo* FindResource(const String& name, int32_t index, bool outgoing);
    bool HasResource(const String& name, bool outgoing);

    // Caches the JSON text as "OUT_" + name and submits it; false for empty text or a file not written.
    bool UploadText(const String& json, const String& name, bool deferred, NetworkResourceInfo::CompletionFn completion,
                    void* userData);
    // Caches the JSON text and uploads it alone at once; both completions are told (the resource's first).
    bool UploadTextNow(const String& json, const String& name, NetworkResourceInfo::CompletionFn completion,
                       void* userData, NetworkRequestCompletionFn requestCompletion, void* requestUserData);
    // Submits a file where it lies (no copy).
    bool UploadExistingFile(const Ptr<ResourceConcreteLocation>& location, const String& fileName, const String& name,
                            bool deferred, NetworkResourceInfo::CompletionFn completion, void* userData);
    // Adds the resource; unless deferred (or already in flight) uploads it alone at once.
    bool SubmitResource(NetworkResourceInfo* resource, bool deferred);
    // Uploads every outgoing resource not in flight in one request; false when there was none.
    bool UploadPending(NetworkRequestCompletionFn completion, void* userData);
    // Asks for the named documents (all of them without names); true once queued.
    bool DownloadDocuments(const Set<String>* names, NetworkRequestCompletionFn completion, void* userData);

    // The text of the incoming document of the name; with removeAfter, the document and its file go.
    // False (out untouched) when there is none or its file cannot be read or is empty.
    bool RetrieveText(String& out, const String& name, bool removeAfter);
    // Where the incoming document of the name lies; false when there is none.
    bool GetIncomingFile(const String& name, Ptr<ResourceConcreteLocation>& location, String& fileName);
    // Removes the incoming document of the name with its file.
    void RemoveIncoming(const String& name);

    // The temporary location, looked up on first use.
    Ptr<ResourceConcreteLocation> GetTempLocation();

private:
    friend void NetworkResourceManagerShutdown();
    struct UploadRecord;
    struct DownloadRecord;
    // A resource taken out of the store under its lock, with the result it is told once the lock is released.
    struct Answer {
        std::unique_ptr<NetworkResourceInfo> mpResource;
        String mResult;
    };
    // Takes the resource out of the store (and its file, with deleteFile); the caller frees it.
    std::unique_ptr<NetworkResourceInfo> Detach(NetworkResourceInfo* resource, bool deleteFile);
    // Runs each answered resource's completion; called without the lock.
    static void Tell(std::vector<Answer>& answers);
    static void OnUploadAnswered(HttpAsyncRequest& request, void* userData);
    static void OnDownloadAnswered(HttpAsyncRequest& request, void* userData);
    // Builds and queues one upload of the resources; the lock is held. A resource whose file cannot be read
    // leaves the store into unreadable, to be told "Missing" once the lock is released.
    bool UploadLocked(const std::vector<NetworkResourceInfo*>& resources, NetworkRequestCompletionFn completion,
                      void* userData, std::vector<Answer>& unreadable);
    void RemoveAll();
    // A cache file name for an upload of the name that no other upload uses: "OUT_" + name, or with "~" and a
    // number after it; held until the resource is added or removed.
    String FreeCacheName(const String& name);

    std::recursive_mutex mLock;
    std::set<NetworkResourceInfo*> mIncoming;
    std::set<NetworkResourceInfo*> mOutgoing;
    Map<String, int> mIncomingCounts;
    Map<String, int> mOutgoingCounts;
    // Cache file names handed out to resources not added yet.
    std::set<Symbol> mReservedNames;
    Ptr<ResourceConcreteLocation> mpTemp;
};

// Engine start-up and shutdown: shutdown removes every cached document with its file.
void NetworkResourceManagerStartup();
void NetworkResourceManagerShutdown();
