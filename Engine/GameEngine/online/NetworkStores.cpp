/*
 * Keeps outgoing and incoming sets of named documents and exchanges them with the bulk resource
 * service through asynchronous HTTP requests. An upload caches its text in a file, adds a resource
 * and lets UploadLocked pack it into a request; OnUploadAnswered then takes the resources out of
 * the store and tells their completions. In the other direction OnDownloadAnswered turns received
 * documents into incoming resources, which RetrieveText reads later. One recursive mutex guards
 * the sets, counts and reserved names, and Tell runs the resource completions after it is
 * released. Get returns null before startup and after shutdown, which both answer handlers check.
 */
#include "GameEngine/online/NetworkStores.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/online/HttpScriptRequests.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr const char* kStoreChannel = "Network";

// Atomic because the answer handlers on pool workers read it without a lock while the engine
// starts or stops the store.
std::atomic<NetworkResourceManager*> gpStore{nullptr};

// The key of an outgoing resource in a request body: its name, and ":" with its index while more than one
// resource of the name waits.
String KeyOf(const NetworkResourceInfo& resource, const Map<String, int>& counts) {
    // The counts hold one less than the number of resources of a name, so 0 means a single one and
    // the plain name is enough. With two resources named "save" the count is 1 and the keys are
    // "save:0" and "save:1".
    auto it = counts.find(resource.mName);
    if (it == counts.end() || it->second <= 0) return resource.mName;
    return resource.mName + ":" + String(std::to_string(resource.mIndex));
}

} // namespace

// Travels through the HTTP request as its raw user data: UploadLocked releases it and
// OnUploadAnswered takes ownership back. The pointers in mSent are borrowed, so a resource may
// have left the store and been freed before the answer comes.
struct NetworkResourceManager::UploadRecord {
    NetworkRequestCompletionFn mpCompletion = nullptr;
    void* mpUserData = nullptr;
    NetworkDocumentSet mDocuments;
    // The resource sent under each key: the answer goes to exactly these.
    std::map<String, NetworkResourceInfo*> mSent;
};

// Created in DownloadDocuments and freed by OnDownloadAnswered. It needs no map of resources,
// because the incoming ones are created only when the answer has been parsed.
struct NetworkResourceManager::DownloadRecord {
    NetworkRequestCompletionFn mpCompletion = nullptr;
    void* mpUserData = nullptr;
    NetworkDocumentSet mDocuments;
};

NetworkResourceManager* NetworkResourceManager::Get() { return gpStore.load(); }

// A second call keeps the existing store and its documents.
void NetworkResourceManagerStartup() {
    if (gpStore.load() == nullptr) gpStore.store(new NetworkResourceManager());
}

// The global pointer is cleared before the documents go, so an answer handler that calls Get from
// then on takes its path without a store.
void NetworkResourceManagerShutdown() {
    NetworkResourceManager* store = gpStore.exchange(nullptr);
    if (store == nullptr) return;
    store->RemoveAll();
    delete store;
}

// Takes the first element until the set is empty, because RemoveResource erases from the set being
// walked. The completions of the removed resources are not told.
void NetworkResourceManager::RemoveAll() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    while (!mIncoming.empty()) RemoveResource(*mIncoming.begin(), true);
    while (!mOutgoing.empty()) RemoveResource(*mOutgoing.begin(), true);
    mpTemp = nullptr;
}

// A failed lookup leaves mpTemp null, so the next call looks again; a location once found is kept
// until RemoveAll.
Ptr<ResourceConcreteLocation> NetworkResourceManager::GetTempLocation() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mpTemp) mpTemp = ResourceConcreteLocation::FindByName(Symbol(NetworkDocumentSet::kTempLocationName));
    return mpTemp;
}

// The caller owns the result until AddResource hands it to the store, and gives it up through
// RemoveResource if it is not added. A ':' is refused because KeyOf puts one between name and
// index: a document named "a:1" could not be told from the second one named "a".
NetworkResourceInfo* NetworkResourceManager::CreateResource(const String& name, bool outgoing,
                                                            NetworkResourceInfo::CompletionFn completion,
                                                            void* userData) {
    if (!NetworkDocumentSet::IsValidKey(name) || name.find(':') != String::npos) {
        ConsoleMessage(0, kStoreChannel, "The document name \"%s\" is refused", name.c_str());
        return nullptr;
    }
    const Ptr<ResourceConcreteLocation> temp = GetTempLocation();
    if (!temp) {
        ConsoleMessage(0, kStoreChannel, "There is no temporary location for the document \"%s\"", name.c_str());
        return nullptr;
    }
    auto* resource = new NetworkResourceInfo();
    resource->mName = name;
    resource->mpCompletion = completion;
    resource->mpUserData = userData;
    // An incoming resource gets no location or file name here; OnDownloadAnswered fills them in
    // from the parsed document.
    if (outgoing) {
        resource->mFlags = NetworkResourceInfo::eOutgoing;
        resource->mpLocation = temp;
        resource->mFileName = FreeCacheName(name);
    }
    return resource;
}

// Tries "OUT_save", then "OUT_save~1", "OUT_save~2" and so on until one is free. The name goes
// into mReservedNames because the resource is not in mOutgoing yet, and a second caller could
// otherwise be given the same file before AddResource runs.
String NetworkResourceManager::FreeCacheName(const String& name) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Each upload has a file of its own: two of one name must not overwrite (or delete) each other's text.
    const String base = String("OUT_") + name;
    String candidate = base;
    for (int32_t n = 1;; ++n) {
        const Symbol key(candidate);
        bool used = mReservedNames.count(key) != 0;
        // Only files in the temporary location can collide; an existing file uploaded from
        // elsewhere may bear the same name.
        for (const NetworkResourceInfo* resource : mOutgoing)
            used = used || (resource->mpLocation == mpTemp && Symbol(resource->mFileName) == key);
        if (!used) break;
        candidate = base + "~" + String(std::to_string(n));
    }
    mReservedNames.insert(Symbol(candidate));
    return candidate;
}

// The store owns the resource from here on. Callers set its name, flags, location and file name
// beforehand, since the set, the count, the index and the reservation are all chosen from them.
void NetworkResourceManager::AddResource(NetworkResourceInfo* resource) {
    if (resource == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const bool outgoing = resource->mFlags & NetworkResourceInfo::eOutgoing;
    Map<String, int>& counts = outgoing ? mOutgoingCounts : mIncomingCounts;
    // A new name starts at 0 and each further resource adds one, so the count is the number of
    // resources less one, as KeyOf expects.
    auto it = counts.find(resource->mName);
    if (it == counts.end()) it = counts.emplace(resource->mName, 0).first;
    else ++it->second;
    // The lowest index no resource of the name holds: indexes are not renumbered when one goes, so the count
    // alone could hand out an index still in use, and two documents would share a key.
    std::set<int32_t> taken;
    for (const NetworkResourceInfo* other : outgoing ? mOutgoing : mIncoming)
        if (other->mName == resource->mName) taken.insert(other->mIndex);
    // With indexes 0, 1 and 2 in the store and 1 removed, the count is 1 but the taken set is {0,
    // 2}; the next resource gets index 1.
    int32_t index = 0;
    while (taken.count(index) != 0) ++index;
    resource->mIndex = index;
    if (outgoing) mReservedNames.erase(Symbol(resource->mFileName));
    (outgoing ? mOutgoing : mIncoming).insert(resource);
}

// Dropping the pointer that Detach returns frees the resource, so the caller must not use it
// afterwards.
void NetworkResourceManager::RemoveResource(NetworkResourceInfo* resource, bool deleteFile) {
    Detach(resource, deleteFile);
}

// Also accepts a resource that was never added: it is in neither set, so the counts stay as they
// are, and just its reservation and, if asked, its file go. The returned pointer keeps the
// resource alive, so that a completion can still be given it after the lock is released.
std::unique_ptr<NetworkResourceInfo> NetworkResourceManager::Detach(NetworkResourceInfo* resource, bool deleteFile) {
    std::unique_ptr<NetworkResourceInfo> detached(resource);
    if (resource == nullptr) return detached;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const bool outgoing = resource->mFlags & NetworkResourceInfo::eOutgoing;
    std::set<NetworkResourceInfo*>& resources = outgoing ? mOutgoing : mIncoming;
    if (resources.erase(resource) != 0) {
        Map<String, int>& counts = outgoing ? mOutgoingCounts : mIncomingCounts;
        auto it = counts.find(resource->mName);
        // Mirrors AddResource: of two resources the first removal takes the count from 1 to 0, and
        // the second takes it to -1, which drops the entry so that the next resource of the name
        // starts afresh.
        if (it != counts.end() && --it->second < 0) counts.erase(it);
    }
    if (outgoing) mReservedNames.erase(Symbol(resource->mFileName));
    // Deletes whatever file the resource names, including one that UploadExistingFile took over
    // from its caller.
    if (deleteFile && resource->mpLocation) resource->mpLocation->DeleteResource(Symbol(resource->mFileName));
    return detached;
}

// The answers keep owning their resources, so a completion may read its resource but must not free
// it or keep the pointer; it dies with the vector.
void NetworkResourceManager::Tell(std::vector<Answer>& answers) {
    for (Answer& answer : answers) {
        NetworkResourceInfo* resource = answer.mpResource.get();
        if (resource->mpCompletion != nullptr) resource->mpCompletion(resource, answer.mResult, resource->mpUserData);
    }
}

// The vector is a copy of borrowed pointers, so a caller can remove resources while walking it
// without disturbing the set.
std::vector<NetworkResourceInfo*> NetworkResourceManager::FindResources(const String& name, bool outgoing) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<NetworkResourceInfo*> found;
    for (NetworkResourceInfo* resource : outgoing ? mOutgoing : mIncoming)
        if (resource->mName == name) found.push_back(resource);
    return found;
}

// A miss is logged, so HasResource is the quiet way to ask whether a document exists.
NetworkResourceInfo* NetworkResourceManager::FindResource(const String& name, int32_t index, bool outgoing) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (NetworkResourceInfo* resource : outgoing ? mOutgoing : mIncoming)
        if (resource->mName == name && resource->mIndex == index) return resource;
    ConsoleMessage(0, kStoreChannel, "The store holds no document \"%s\" of index %d", name.c_str(), index);
    return nullptr;
}

bool NetworkResourceManager::HasResource(const String& name, bool outgoing) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (NetworkResourceInfo* resource : outgoing ? mOutgoing : mIncoming)
        if (resource->mName == name) return true;
    return false;
}

// On false the completion is not told and the caller keeps responsibility for userData. On true
// the outcome comes through the completion, which for an unreadable file runs before this returns.
bool NetworkResourceManager::UploadText(const String& json, const String& name, bool deferred,
                                        NetworkResourceInfo::CompletionFn completion, void* userData) {
    if (json.empty()) return false;
    NetworkResourceInfo* resource = CreateResource(name, true, completion, userData);
    if (resource == nullptr) return false;
    if (!NetworkWriteWholeFile(resource->mpLocation.Get(), resource->mFileName, json.data(), json.size())) {
        ConsoleMessage(0, kStoreChannel, "The document \"%s\" could not be cached for its upload", name.c_str());
        // The resource was not added yet; this frees it and gives its reserved file name back.
        RemoveResource(resource, false);
        return false;
    }
    return SubmitResource(resource, deferred);
}

bool NetworkResourceManager::UploadTextNow(const String& json, const String& name,
                                           NetworkResourceInfo::CompletionFn completion, void* userData,
                                           NetworkRequestCompletionFn requestCompletion, void* requestUserData) {
    if (json.empty()) return false;
    NetworkResourceInfo* resource = CreateResource(name, true, completion, userData);
    if (resource == nullptr) return false;
    if (!NetworkWriteWholeFile(resource->mpLocation.Get(), resource->mFileName, json.data(), json.size())) {
        ConsoleMessage(0, kStoreChannel, "The document \"%s\" could not be cached for its upload", name.c_str());
        RemoveResource(resource, false);
        return false;
    }
    std::vector<Answer> unreadable;
    // Adding and uploading happen under one hold of the lock, otherwise UploadPending on another
    // thread could pick the resource up in between and send it with its own request.
    bool queued = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        AddResource(resource);
        queued = UploadLocked({resource}, requestCompletion, requestUserData, unreadable);
    }
    // False only when its file could not be read back: the resource is answered and gone.
    Tell(unreadable);
    return queued;
}

// The caller gives the file up: it is deleted where it lies once the upload is answered, or when
// it could not be read.
bool NetworkResourceManager::UploadExistingFile(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                                                const String& name, bool deferred,
                                                NetworkResourceInfo::CompletionFn completion, void* userData) {
    if (!location || fileName.empty()) return false;
    NetworkResourceInfo* resource = CreateResource(name, true, completion, userData);
    if (resource == nullptr) return false;
    resource->mpLocation = location;
    resource->mFileName = fileName;
    return SubmitResource(resource, deferred);
}

// True means that the store took the resource, not that its upload succeeded; a file that cannot
// be read is reported through the completion as "Missing". The resource may already be freed on
// return.
bool NetworkResourceManager::SubmitResource(NetworkResourceInfo* resource, bool deferred) {
    std::vector<Answer> unreadable;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        AddResource(resource);
        if (!deferred && !(resource->mFlags & NetworkResourceInfo::eInFlight))
            UploadLocked({resource}, nullptr, nullptr, unreadable);
    }
    Tell(unreadable);
    return true;
}

// The request completion is not told when this returns false, which happens with nothing pending
// and also when no pending file could be read; in the latter case the resources have been told
// "Missing".
bool NetworkResourceManager::UploadPending(NetworkRequestCompletionFn completion, void* userData) {
    std::vector<Answer> unreadable;
    bool queued = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // Collected into a vector first, because UploadLocked takes unreadable resources out of
        // mOutgoing, which must not happen while that set is being walked.
        std::vector<NetworkResourceInfo*> pending;
        for (NetworkResourceInfo* resource : mOutgoing)
            if (!(resource->mFlags & NetworkResourceInfo::eInFlight)) pending.push_back(resource);
        if (pending.empty()) return false;
        queued = UploadLocked(pending, completion, userData, unreadable);
    }
    Tell(unreadable);
    return queued;
}

// Both callers' resources must already be in mOutgoing, since the keys depend on its counts. False
// means that no file could be read, and the request completion is then dropped with the record.
bool NetworkResourceManager::UploadLocked(const std::vector<NetworkResourceInfo*>& resources,
                                          NetworkRequestCompletionFn completion, void* userData,
                                          std::vector<Answer>& unreadable) {
    auto record = std::make_unique<UploadRecord>();
    record->mpCompletion = completion;
    record->mpUserData = userData;
    int32_t added = 0;
    // Detached only after the loop, because Detach lowers the counts that KeyOf reads. With
    // "save:0" unreadable, detaching it at once would turn the key of the other one from "save:1"
    // into "save" halfway through the request.
    std::vector<NetworkResourceInfo*> missing;
    for (NetworkResourceInfo* resource : resources) {
        const String key = KeyOf(*resource, mOutgoingCounts);
        if (record->mDocuments.AddFile(key, resource->mpLocation, resource->mFileName)) {
            // Set once the document is in the request, so that UploadPending does not send it a
            // second time before the answer.
            resource->mFlags |= NetworkResourceInfo::eInFlight;
            record->mSent[key] = resource;
            ++added;
        } else {
            ConsoleMessage(0, kStoreChannel, "The document \"%s\" could not be read for its upload", resource->mName.c_str());
            missing.push_back(resource);
        }
    }
    // A document that cannot be read is answered as soon as the lock is released instead of waiting for ever.
    for (NetworkResourceInfo* resource : missing) unreadable.push_back({Detach(resource, true), String("Missing")});
    if (added == 0) return false;
    record->mDocuments.Close();
    String url;
    // Kind 1 is eNetworkService_BulkResource.
    NetworkBuildServiceURL(1, url);
    Map<String, String> headers;
    NetworkAddServiceHeaders(headers);
    // Taken before the request is built: the record is released within the constructor's argument
    // list, whose evaluation order is not fixed, so a GetText call there could find the record
    // already gone.
    const String body = record->mDocuments.GetText();
    // A refused request still runs its completion (with no answer), so the resources are answered.
    auto* request = new HttpAsyncRequest(url, String(), &NetworkResourceManager::OnUploadAnswered, record.release(),
                                         eHttpMethodPost, body, kTimeoutSeconds, headers);
    if (!HttpAsyncRequest::Queue(request)) ConsoleMessage(0, kStoreChannel, "The upload could not be queued");
    // True promises an answer, not that the request was accepted.
    return true;
}

// Owns the record again and frees it on return. The answer is parsed before the store's lock is
// taken, so other threads are not held up by it.
void NetworkResourceManager::OnUploadAnswered(HttpAsyncRequest& request, void* userData) {
    std::unique_ptr<UploadRecord> record(static_cast<UploadRecord*>(userData));
    const HttpResponse& response = request.GetResponse();
    const String errorText = record->mDocuments.ParseAnswer(NetworkGetItemKey(response.mHeaders), response);
    NetworkResourceManager* store = Get();
    // Without the store the requester is still told, so what it handed over comes back to it.
    if (store == nullptr) {
        if (record->mpCompletion != nullptr) record->mpCompletion({}, response.mError, record->mpUserData);
        return;
    }
    // The answered resources leave the store under its lock and are told after it is released: a completion
    // takes locks of its own, which another thread may hold while it calls the store.
    std::vector<Answer> answers;
    {
        std::lock_guard<std::recursive_mutex> lock(store->mLock);
        for (auto& [key, document] : record->mDocuments.mDocuments) {
            // A key that is not in mSent belongs to no resource of this request. The pointer found
            // is looked up in mOutgoing before it is dereferenced, as a resource removed meanwhile
            // has been freed.
            auto sent = record->mSent.find(key);
            NetworkResourceInfo* resource = sent == record->mSent.end() ? nullptr : sent->second;
            // One removed meanwhile (the store shut down or a caller took it back) is not told.
            if (resource == nullptr || store->mOutgoing.count(resource) == 0) continue;
            resource->mFlags &= ~uint32_t(NetworkResourceInfo::eInFlight);
            const bool failed = document->mFlags & NetworkDocument::eFailed;
            // An error of the whole answer goes to all its resources and outweighs the status of a
            // single document; an empty text means success.
            String text = !errorText.empty() ? errorText : failed ? document->mStatusText : String();
            answers.push_back({store->Detach(resource, true), std::move(text)});
        }
    }
    Tell(answers);
    if (record->mpCompletion != nullptr) {
        // Borrowed from the answers, which are still alive here, so the request completion sees
        // the resources after their own completions ran and just before they are freed.
        std::vector<NetworkResourceInfo*> answered;
        for (const Answer& answer : answers) answered.push_back(answer.mpResource.get());
        record->mpCompletion(answered, response.mError, record->mpUserData);
    }
}

// A set of "a" and "b" is sent as the header value "a,b"; a null or an empty set sends no such
// header and so asks for all documents.
bool NetworkResourceManager::DownloadDocuments(const Set<String>* names, NetworkRequestCompletionFn completion,
                                               void* userData) {
    Map<String, String> headers;
    if (names != nullptr && !names->empty()) {
        String joined;
        for (const String& name : *names) {
            if (!joined.empty()) joined += ",";
            joined += name;
        }
        headers["X-OHX-includeOnly"] = joined;
    }
    String url;
    NetworkBuildServiceURL(1, url);
    NetworkAddServiceHeaders(headers);
    auto* record = new DownloadRecord();
    record->mpCompletion = completion;
    record->mpUserData = userData;
    auto* request = new HttpAsyncRequest(url, String(), &NetworkResourceManager::OnDownloadAnswered, record,
                                         eHttpMethodGet, String(), kTimeoutSeconds, headers);
    return HttpAsyncRequest::Queue(request);
}

void NetworkResourceManager::OnDownloadAnswered(HttpAsyncRequest& request, void* userData) {
    std::unique_ptr<DownloadRecord> record(static_cast<DownloadRecord*>(userData));
    const HttpResponse& response = request.GetResponse();
    record->mDocuments.ParseAnswer(NetworkGetItemKey(response.mHeaders), response);
    NetworkResourceManager* store = Get();
    if (store == nullptr) {
        if (record->mpCompletion != nullptr) record->mpCompletion({}, response.mError, record->mpUserData);
        return;
    }
    std::vector<NetworkResourceInfo*> arrived;
    {
        std::lock_guard<std::recursive_mutex> lock(store->mLock);
        for (auto& [name, document] : record->mDocuments.mDocuments) {
            // Documents without received content create no resource and leave an earlier download
            // of the name in place.
            if (!(document->mFlags & NetworkDocument::eReceived)) continue;
            // Index 0 is vacated so that AddResource gives it to the new document, the one
            // GetIncomingFile looks for. The earlier file is not deleted: the answer has already
            // been parsed, and if both share a file name it now holds the new text.
            for (NetworkResourceInfo* earlier : store->FindResources(name, false))
                if (earlier->mIndex == 0) store->RemoveResource(earlier, false);
            NetworkResourceInfo* resource = store->CreateResource(name, false, nullptr, nullptr);
            if (resource == nullptr) continue;
            resource->mpLocation = document->mpLocation;
            resource->mFileName = document->mFileName;
            store->AddResource(resource);
            arrived.push_back(resource);
        }
    }
    // Unlike answered uploads, these resources stay in the store, which keeps owning them after
    // the completion returns.
    if (record->mpCompletion != nullptr) record->mpCompletion(arrived, response.mError, record->mpUserData);
}

// Looks at index 0 alone, which holds the latest download; on false both outputs are left as they
// were.
bool NetworkResourceManager::GetIncomingFile(const String& name, Ptr<ResourceConcreteLocation>& location,
                                             String& fileName) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (NetworkResourceInfo* resource : mIncoming)
        if (resource->mName == name && resource->mIndex == 0) {
            location = resource->mpLocation;
            fileName = resource->mFileName;
            return true;
        }
    return false;
}

// Removes the resources of the name at all indexes, although reading uses just the first.
void NetworkResourceManager::RemoveIncoming(const String& name) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (NetworkResourceInfo* resource : FindResources(name, false)) RemoveResource(resource, true);
}

// The lock is held from the lookup to the removal, so a download arriving meanwhile cannot replace
// the entry between reading and removing it. The nested calls take the same lock again, which the
// recursive mutex allows.
bool NetworkResourceManager::RetrieveText(String& out, const String& name, bool removeAfter) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    Ptr<ResourceConcreteLocation> location;
    String fileName, text;
    if (!GetIncomingFile(name, location, fileName)) {
        ConsoleMessage(0, kStoreChannel, "No document \"%s\" has been downloaded", name.c_str());
        return false;
    }
    // After a failed or empty read the document stays in the store even with removeAfter.
    if (!NetworkReadWholeFile(location.Get(), fileName, text) || text.empty()) {
        ConsoleMessage(0, kStoreChannel, "The downloaded document \"%s\" cannot be read", name.c_str());
        return false;
    }
    out = std::move(text);
    if (removeAfter) RemoveIncoming(name);
    return true;
}
