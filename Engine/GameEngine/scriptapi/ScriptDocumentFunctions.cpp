// The script functions of the network document store: downloads taken as text, as a property set or into a
// loaded object, and uploads of objects and JSON texts, one of which can wait for its answer.

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream_JSON.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkStores.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/script/LuaCallback.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptSleepHandler.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <lua.h>
}

namespace ScriptDocumentFunctionsDetail {

void ReportDocumentError(const char* function, const String& what) {
    const String location = ScriptManager::GetLocationString();
    ConsoleMessage(0, "ScriptError", "%s: %s%s%s", function, what.c_str(), location.empty() ? "" : " at ",
                   location.c_str());
}

// DownloadDocumentsFromServer(callback, [names]): the callback is called with true, or false and the error.
void OnDownloaded(const std::vector<NetworkResourceInfo*>&, const String& error, void* userData) {
    auto* callback = static_cast<String*>(userData);
    if (callback == nullptr) return;
    auto* call = new QueuedScriptCallback(*callback);
    const bool ok = error.empty();
    call->AddArgument(&ok, TypeDescriptionOf<bool>());
    if (!ok) call->AddArgument(&error, TypeDescriptionOf<String>());
    QueueLuaCallback(call);
    delete callback;
}

int DownloadDocumentsFromServer(lua_State* L) {
    const String callback = ScriptManager::GetTextArgument(L, 1);
    Set<String> names;
    if (lua_gettop(L) >= 2 && lua_istable(L, 2) && lua_checkstack(L, 3)) {
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            const String name = ScriptManager::GetTextArgument(L, lua_gettop(L));
            if (!name.empty()) names.insert(name);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    NetworkResourceManager* store = NetworkResourceManager::Get();
    if (store == nullptr) return 0;
    // A refused download still runs the completion, which frees the name.
    store->DownloadDocuments(&names, &OnDownloaded, callback.empty() ? nullptr : new String(callback));
    return 0;
}

// The text of a downloaded document up to its first zero byte; the document is consumed.
int DownloadDocumentRetrieve(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    NetworkResourceManager* store = NetworkResourceManager::Get();
    String text;
    if (store == nullptr || !store->RetrieveText(text, name, false)) {
        ReportDocumentError("DownloadDocumentRetrieve", "no downloaded document " + name + " can be read");
        lua_pushnil(L);
        return 1;
    }
    const size_t length = std::strlen(text.c_str());
    if (length == 0) {
        ReportDocumentError("DownloadDocumentRetrieve", "the downloaded document " + name + " is empty");
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, text.data(), length);
    store->RemoveIncoming(name);
    return 1;
}

// The resource name at the end of an address text.
String NameOfAddress(const String& text) {
    const size_t cut = text.find_last_of("/\\:!");
    return cut == String::npos ? text : text.substr(cut + 1);
}

// SaveDownloadedDocumentAsPropertySet(name, address): the document read as JSON into a new property set, kept
// in the object cache ("oxcache", the default for a bare name) or written at the address. A document that does
// not read answers false and stays; the target is not touched.
int SaveDownloadedDocumentAsPropertySet(lua_State* L) {
    static const char* const kFunction = "SaveDownloadedDocumentAsPropertySet";
    const String name = ScriptManager::GetTextArgument(L, 1);
    const String addressText = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    const ResourceAddress address(addressText, eResourceScheme_OxCache);
    const String fileName = NameOfAddress(addressText);
    NetworkResourceManager* store = NetworkResourceManager::Get();
    Ptr<ResourceConcreteLocation> documentLocation, target;
    String documentFile;
    const char* refusal = nullptr;
    if (address.IsEmpty() || address.GetKind() == eResourceScheme_None || address.GetKind() == eResourceScheme_Locator ||
        fileName.empty())
        refusal = "the address names no place to keep the set";
    else if (store == nullptr || !store->GetIncomingFile(name, documentLocation, documentFile))
        refusal = "no document of that name was downloaded";
    else if (address.GetKind() != eResourceScheme_OxCache) {
        const ResourceAddress* location = address.GetLocationAddress();
        if (location != nullptr) target = ResourceConcreteLocation::FindByAddress(*location);
        if (!target) refusal = "the address names no known location";
    }
    if (refusal != nullptr) {
        ReportDocumentError(kFunction, String(refusal) + " (" + name + ", " + addressText + ")");
        lua_pushboolean(L, false);
        return 1;
    }
    PropertySet* set = new PropertySet();
    const Ptr<DataStream> document = documentLocation->OpenResource(Symbol(documentFile), eResourceAccess_Read, 0);
    if (!set->ReadJson(document)) {
        delete set;
        ReportDocumentError(kFunction, "the downloaded document " + name + " is not a JSON object");
        lua_pushboolean(L, false);
        return 1;
    }
    store->RemoveIncoming(name);
    HandleBase existing;
    existing.SetObjectInfoFromAddress(address, TypeDescriptionOf<PropertySet>());
    if (existing.GetObjectIfPresent() != nullptr) ObjectCache::DiscardHandle(existing);
    bool ok = true;
    if (address.GetKind() == eResourceScheme_OxCache) {
        HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, address.GetName());
    } else {
        ok = SavePropertySetToLocation(target.Get(), fileName, *set);
        delete set;
        if (!ok) ReportDocumentError(kFunction, "the set could not be written at " + addressText);
    }
    lua_pushboolean(L, ok);
    return 1;
}

// SerializeDownloadedObject(handle, name): the document read as a JSON meta stream into the loaded object.
int SerializeDownloadedObject(lua_State* L) {
    static const char* const kFunction = "SerializeDownloadedObject";
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    MetaClassDescription* type = handle.GetTypeDescription();
    NetworkResourceManager* store = NetworkResourceManager::Get();
    Ptr<ResourceConcreteLocation> location;
    String fileName;
    if (handle.IsEmpty() || type == nullptr) {
        ReportDocumentError(kFunction, "no object to read the document " + name + " into");
        return 0;
    }
    if (store == nullptr || !store->GetIncomingFile(name, location, fileName)) {
        ReportDocumentError(kFunction, "no document " + name + " was downloaded");
        return 0;
    }
    void* object = handle.GetObject();
    const Ptr<DataStream> document = location->OpenResource(Symbol(fileName), eResourceAccess_Read, 0);
    MetaStream_JSON stream(eMetaStreamJSON_Versioned);
    bool ok = object != nullptr && document && stream.Open(document, eMetaStream_Read, nullptr);
    if (ok) {
        int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
        if (result == eMetaOp_Succeed) result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &stream);
        ok = (result == eMetaOp_Succeed || result == eMetaOp_NotApplicable) && stream.ErrorCount() == 0;
        if (!ok) {
            stream.ReportErrors();
            // What was read half-way is not kept: the next access loads the object anew.
            if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->Unload();
        }
    }
    stream.Close();
    if (!ok) {
        ReportDocumentError(kFunction, "the document " + name + " could not be read into " + handle.GetObjectName().ToDecimalText());
        return 0;
    }
    store->RemoveIncoming(name);
    return 0;
}

// UploadCachedObjectToServer(handle, name, [keepPending]): the object written as JSON and sent (or kept).
int UploadCachedObjectToServer(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    void* object = handle.IsEmpty() ? nullptr : handle.GetObject();
    MetaClassDescription* type = handle.GetTypeDescription();
    if (object == nullptr || type == nullptr) {
        ConsoleMessage(0, nullptr, "UploadCachedObjectToServer: %s cannot be loaded", handle.GetObjectName().ToDecimalText());
        lua_settop(L, 0);
        return 0;
    }
    const String name = ScriptManager::GetTextArgument(L, 2);
    const bool keepPending = lua_gettop(L) >= 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    NetworkResourceManager* store = NetworkResourceManager::Get();
    NetworkResourceInfo* resource = store != nullptr ? store->CreateResource(name, true, nullptr, nullptr) : nullptr;
    if (resource == nullptr) return 0;
    Ptr<DataStream> output =
        ResourceConcreteLocation::OpenResourceStream(resource->mpLocation.Get(), resource->mFileName, eResourceAccess_Write);
    MetaStream_JSON stream(eMetaStreamJSON_Plain);
    bool ok = output && stream.Open(output, eMetaStream_Write, nullptr);
    if (ok) {
        int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
        if (result == eMetaOp_Succeed) result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &stream);
        ok = result == eMetaOp_Succeed || result == eMetaOp_NotApplicable;
        ok = stream.Close() != MetaStream_JSON::kCloseFailed && ok;
    }
    output = nullptr;
    if (!ok) {
        ConsoleMessage(0, nullptr, "UploadCachedObjectToServer: %s could not be written", handle.GetObjectName().ToDecimalText());
        store->RemoveResource(resource, true);
        return 0;
    }
    store->SubmitResource(resource, keepPending);
    return 0;
}

int UploadPendingObjectsToServer(lua_State* L) {
    lua_settop(L, 0);
    if (NetworkResourceManager* store = NetworkResourceManager::Get()) store->UploadPending(nullptr, nullptr);
    return 0;
}

// The handler a waiting NetworkResourceUploadJSON sleeps on: the answer arrives on a pool thread and is handed
// to the thread on the main one, where the script manager checks that the thread still exists.
class UploadWaitHandler final : public ScriptSleepHandler {
public:
    void Update() override {
        if (mbAnswered.load()) mbDone = true;
    }
    void PushResults(lua_State* L) override {
        std::lock_guard<std::mutex> lock(mLock);
        const String& error = !mRequestError.empty() ? mRequestError : mDocumentError;
        lua_pushboolean(L, error.empty());
        if (error.empty()) lua_pushnil(L);
        else lua_pushlstring(L, error.data(), error.size());
    }

    std::mutex mLock;
    String mDocumentError;
    String mRequestError;
    std::atomic<bool> mbAnswered{false};
};

// Waiting uploads by number: the store carries the number, never a pointer it could outlive.
std::mutex gWaitLock;
std::map<uintptr_t, Ptr<UploadWaitHandler>> gWaits;
uintptr_t gNextWait = 1;

Ptr<UploadWaitHandler> FindWait(void* userData, bool take) {
    std::lock_guard<std::mutex> lock(gWaitLock);
    auto it = gWaits.find(reinterpret_cast<uintptr_t>(userData));
    if (it == gWaits.end()) return Ptr<UploadWaitHandler>();
    Ptr<UploadWaitHandler> handler = it->second;
    if (take) gWaits.erase(it);
    return handler;
}

void OnWaitedDocument(NetworkResourceInfo*, const String& result, void* userData) {
    if (Ptr<UploadWaitHandler> handler = FindWait(userData, false)) {
        std::lock_guard<std::mutex> lock(handler->mLock);
        handler->mDocumentError = result;
    }
}

void OnWaitedRequest(const std::vector<NetworkResourceInfo*>&, const String& error, void* userData) {
    if (Ptr<UploadWaitHandler> handler = FindWait(userData, true)) {
        {
            std::lock_guard<std::mutex> lock(handler->mLock);
            handler->mRequestError = error;
        }
        handler->mbAnswered.store(true);
    }
}

// Reads the arguments and starts the upload: -1 when the calling thread is to sleep, else 0.
int StartJsonUpload(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    const String json = ScriptManager::GetTextArgument(L, 2);
    const bool wait = lua_gettop(L) >= 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    NetworkResourceManager* store = NetworkResourceManager::Get();
    if (json.empty() || store == nullptr) return 0;
    if (!wait) {
        store->UploadText(json, name, true, nullptr, nullptr);
        return 0;
    }
    ScriptObject* thread = ScriptManager::GetCurrentThread();
    if (thread == nullptr || ScriptManager::GetCurrentState() != L) {
        ReportDocumentError("NetworkResourceUploadJSON", String("a waiting upload needs a script thread"));
        return 0;
    }
    const Ptr<UploadWaitHandler> handler(new UploadWaitHandler());
    uintptr_t id = 0;
    {
        std::lock_guard<std::mutex> lock(gWaitLock);
        id = gNextWait++;
        gWaits[id] = handler;
    }
    void* userData = reinterpret_cast<void*>(id);
    if (!ScriptManager::SleepThreadOnHandler(thread, Ptr<ScriptSleepHandler>(handler.Get()))) {
        FindWait(userData, true);
        return 0;
    }
    if (!store->UploadTextNow(json, name, &OnWaitedDocument, userData, &OnWaitedRequest, userData)) {
        // The thread sleeps already: it wakes with the refusal at the next frame.
        FindWait(userData, true);
        handler->mRequestError = "the upload could not be started";
        handler->mbAnswered.store(true);
    }
    return -1;
}

// NetworkResourceUploadJSON(name, json, [wait]): with wait, the thread continues with (true, nil) or (false,
// error) once the service has answered.
int NetworkResourceUploadJSON(lua_State* L) {
    const int results = StartJsonUpload(L);
    // Yielding leaves this frame without unwinding it, so nothing with a destructor may live here.
    return results >= 0 ? results : lua_yield(L, 0);
}

const ScriptFunctionEntry kEntries[] = {
    {"DownloadDocumentsFromServer", &DownloadDocumentsFromServer, "s|t", ScriptEmptyAnswer::eNothing},
    {"DownloadDocumentRetrieve", &DownloadDocumentRetrieve, "s", ScriptEmptyAnswer::eNil},
    {"SaveDownloadedDocumentAsPropertySet", &SaveDownloadedDocumentAsPropertySet, "ss", ScriptEmptyAnswer::eFalse},
    {"SerializeDownloadedObject", &SerializeDownloadedObject, "hs", ScriptEmptyAnswer::eNothing},
    {"UploadCachedObjectToServer", &UploadCachedObjectToServer, "hs|b", ScriptEmptyAnswer::eNothing},
    {"UploadPendingObjectsToServer", &UploadPendingObjectsToServer, "", ScriptEmptyAnswer::eNothing},
    {"NetworkResourceUploadJSON", &NetworkResourceUploadJSON, "ss|b", ScriptEmptyAnswer::eNothing},
};

} // namespace ScriptDocumentFunctionsDetail

const ScriptFunctionList gScriptDocumentFunctions = {nullptr, ScriptDocumentFunctionsDetail::kEntries};
