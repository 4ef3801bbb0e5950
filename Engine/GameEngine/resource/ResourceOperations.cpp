#include "GameEngine/resource/ResourceOperations.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

namespace {

const char* const kLocationChannel = "ResourceLocation";

// Operation 74, then 75 when 74 answered 1: the answer of the last one run.
int32_t StreamObject(void* object, MetaClassDescription* type, MetaStream& stream) {
    int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &stream);
    return result;
}

// Reads a new object of the type from a resource stream. The object is left in `object` whatever the
// answer (null when none could be made); the answer is the serialization's, 0 when the stream was not a
// meta stream or a read came up short.
int32_t ReadObject(const Ptr<DataStream>& source, MetaClassDescription* type, const Ptr<Blowfish>& key,
                   void*& object, uint64_t* bytesRead) {
    object = nullptr;
    MetaStream stream(key);
    int32_t result = eMetaOp_Fail;
    if (source && stream.Open(source, eMetaStream_Read, nullptr)) {
        const uint64_t start = stream.StreamPosition();
        object = type->New();
        if (object) {
            result = StreamObject(object, type, stream);
            // A read that came up short (truncated or corrupt bytes) is no object, whatever the type said.
            if (stream.ReadFailed()) result = eMetaOp_Fail;
        }
        if (bytesRead) *bytesRead = stream.StreamPosition() - start;
    }
    stream.Close();
    return result;
}

// ---- The asynchronous save's completion -----------------------------------------------------------------

// What a pending asynchronous save keeps besides the caller's callback and object: its own reference to
// the resource stream, so the stream outlives the request until the result is known. A copy that did not
// complete abandons the stream before that reference goes, and the stored resource stays as it was.
struct PendingSave {
    void (*mpCallback)(AsyncStreamResult* result) = nullptr;
    void* mpObject = nullptr;
    Ptr<DataStream> mpOutput;
    uint64_t mSize = 0;
};

void FinishPendingSave(AsyncStreamResult* result) {
    PendingSave* pending = static_cast<PendingSave*>(result->mInfo.mpUserData);
    if (!pending) return;
    const bool whole = result->mResult == eAsyncStream_Success && result->mTransferred == pending->mSize;
    if (!whole) {
        DataStreamFile_Win::Abandon(pending->mpOutput);
        // A copy that came up short stored nothing: the caller must not take it for a success.
        if (result->mResult == eAsyncStream_Success) result->mResult = eAsyncStream_Failure;
    }
    void (*callback)(AsyncStreamResult*) = pending->mpCallback;
    result->mInfo.mpUserData = pending->mpObject;
    EngineDelete(pending);
    if (callback) callback(result);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Load (25)

int32_t DefaultLoadResource(void*, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    ResourceLoadRequest* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request) return eMetaOp_Fail;

    if (!request->mpLocation) request->mpLocation.Assign(ResourceLogicalLocation::LocateConcrete(request->mName).Get());
    ResourceConcreteLocation* location = request->mpLocation.Get();

    switch (request->mKind) {
    case ResourceLoadRequest::eLocate:
        return location ? eMetaOp_Succeed : eMetaOp_Fail;
    case ResourceLoadRequest::eExists:
        request->mbExists = location && location->HasResource(request->mName);
        return eMetaOp_Succeed;
    case ResourceLoadRequest::eLoad:
        break;
    default:
        return eMetaOp_Fail;
    }

    if (location) request->mpStream = location->OpenResource(request->mName, eResourceAccess_Read, 0);
    request->mbExists = request->mpStream != nullptr;

    int32_t result = eMetaOp_Fail;
    if (type && request->mpStream) {
        // The meta stream keeps the stream as long as it needs it.
        const Ptr<DataStream> stream = std::move(request->mpStream);
        request->mpStream = nullptr;
        result = ReadObject(stream, type, request->mpKey, request->mpObject, &request->mBytesRead);
    }
    if (result == eMetaOp_Succeed) return eMetaOp_Succeed;

    // Nobody attaches the object of a failed load: it goes now rather than never.
    if (request->mpObject && type) MetaPerformOperation(request->mpObject, type, nullptr,
                                                         MetaOperation_DeleteUnloadedObject, nullptr);
    request->mpObject = nullptr;
    ConsoleMessage(0, kLocationChannel, "Could not read %s",
                   HandleLocationServices::NameForMessage(location, request->mName).c_str());
    return eMetaOp_Fail;
}

// ---------------------------------------------------------------------------------------------------------
// Save (68) and delete (71)

Ptr<DataStream> SerializeResourceToMemory(void* object, MetaClassDescription* type, const ResourceAddress& name,
                                          bool compress) {
    if (!object || !type) return nullptr;
    MetaStream stream;
    Ptr<DataStream> bytes;
    if (!stream.OpenForWrite(name, &compress)) {
        stream.CloseToStream(nullptr);
        return nullptr;
    }
    const int32_t result = StreamObject(object, type, stream);
    if (result != eMetaOp_Succeed || stream.WriteFailed()) {
        stream.CloseToStream(nullptr);
        return nullptr;
    }
    stream.CloseToStream(&bytes);
    return bytes;
}

int32_t DefaultSaveResourceSync(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    ResourceSaveRequest* request = static_cast<ResourceSaveRequest*>(userData);
    if (!request || !object || !type) return eMetaOp_Fail;
    ResourceConcreteLocation* location = request->mpLocation.Get();
    // A folder accepts only a resource it holds already, and makes it writable.
    if (!location || !location->MakeWritable(request->mName)) return eMetaOp_Fail;

    // Everything is serialised before the resource is opened: a serialisation that fails leaves no trace.
    const Ptr<DataStream> bytes =
        SerializeResourceToMemory(object, type, location->GetAddress().Assign(request->mName), request->mFlags != 0);
    if (!bytes) return eMetaOp_Fail;

    const Ptr<DataStream> output = location->OpenResource(request->mName, eResourceAccess_Write, 1);
    if (!output) return eMetaOp_Fail;
    // A copy that comes up short abandons the output, which then never replaces the stored resource.
    return ResourceConcreteLocation::CopyWhole(bytes, output) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t DefaultDeleteResource(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    ResourceSaveRequest* request = static_cast<ResourceSaveRequest*>(userData);
    if (!request || !request->mpLocation) return eMetaOp_Fail;
    return request->mpLocation.Get()->DeleteResource(request->mName) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t DefaultSaveResource(void* object, MetaClassDescription* type, ResourceSaveRequest* request,
                            uint32_t* pendingSlot, void (*callback)(AsyncStreamResult* result)) {
    if (!request || !request->mpLocation || !pendingSlot || !object || !type) return eMetaOp_Fail;
    AsyncStreamManager* manager = GetAsyncStreamManager();
    if (!manager) return eMetaOp_Fail;
    ResourceConcreteLocation* location = request->mpLocation.Get();

    // The request still pending is taken out of its queue (or waited for): its bytes are never stored.
    if (*pendingSlot != 0) {
        manager->CancelRequest(*pendingSlot);
        *pendingSlot = 0;
    }
    if (!location->MakeWritable(request->mName)) return eMetaOp_Fail;
    const Ptr<DataStream> bytes =
        SerializeResourceToMemory(object, type, location->GetAddress().Assign(request->mName), request->mFlags != 0);
    if (!bytes) return eMetaOp_Fail;
    const Ptr<DataStream> output = location->OpenResource(request->mName, eResourceAccess_Write, 1);
    if (!output) return eMetaOp_Fail;

    PendingSave* pending = EngineNew<PendingSave>();
    if (!pending) {
        DataStreamFile_Win::Abandon(output);
        return eMetaOp_Fail;
    }
    pending->mpCallback = callback;
    pending->mpObject = object;
    pending->mpOutput = output;
    pending->mSize = bytes->GetSize();

    AsyncStreamRequestInfo info;
    info.mpStream = output;
    info.mpSource = bytes;
    info.mCompletionMode = 0;
    info.mCompletionQueue = 0;
    info.mpCallback = &FinishPendingSave;
    info.mpUserData = pending;
    const uint32_t handle = manager->CopyAsync(info);
    if (handle == 0) {
        DataStreamFile_Win::Abandon(output);
        EngineDelete(pending);
        return eMetaOp_Fail;
    }
    *pendingSlot = handle;
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------------------------------------
// Copy (70)

int32_t DefaultCopyResource(void*, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    ResourceCopyRequest* request = static_cast<ResourceCopyRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    Ptr<DataStream> source;
    if (ResourceConcreteLocation* location = request->mpSourceLocation.Get())
        source = location->OpenResource(request->mSourceName, eResourceAccess_Read, 0);
    return CopyResourceThroughMetaStream(source, type, request);
}

int32_t CopyResourceThroughMetaStream(const Ptr<DataStream>& source, MetaClassDescription* type,
                                      ResourceCopyRequest* request) {
    if (!request || !type) return eMetaOp_Fail;
    // A source that could not be read is not copied: a fresh empty object must not replace the destination.
    if (ReadObject(source, type, GetDefaultBlowfish(), request->mpObject, nullptr) == eMetaOp_Fail) {
        ConsoleMessage(0, kLocationChannel, "Could not read %s to copy it",
                       HandleLocationServices::NameForMessage(request->mpSourceLocation.Get(), request->mSourceName)
                           .c_str());
        return eMetaOp_Fail;
    }

    String name = request->mDestinationName;
    MetaPerformOperation(request->mpObject, type, nullptr, MetaOperation_AssignName, &name);

    ResourceConcreteLocation* destination = request->mpDestinationLocation.Get();
    if (!destination) return eMetaOp_Fail;
    const Symbol destinationName(request->mDestinationName);
    // A new name is created first (the location's save writes only what it holds); the stream that creates
    // it is released before the save, which then replaces the empty resource whole.
    const bool existed = destination->HasResource(destinationName);
    if (!existed &&
        !ResourceConcreteLocation::OpenResourceStream(destination, request->mDestinationName, eResourceAccess_Write))
        return eMetaOp_Fail;

    ResourceSaveRequest save;
    save.mName = destinationName;
    save.mpLocation = request->mpDestinationLocation;
    if (MetaPerformOperation(request->mpObject, type, nullptr, MetaOperation_SaveResource, &save) == eMetaOp_Succeed)
        return eMetaOp_Succeed;
    // A resource this copy created and could not fill is no resource; one that existed keeps its bytes.
    if (!existed) destination->DeleteResource(destinationName);
    return eMetaOp_Fail;
}

// ---------------------------------------------------------------------------------------------------------
// Attach (72), detach (73), destroy (76)

bool IsEmbeddedResourceMember(const MetaMemberEntry* member) {
    return member && (member->mFlags & MetaMemberFlag_EmbeddedResource) && !(member->mFlags & MetaFlag_NotSerialized) &&
           member->mpType && !member->mpType->HasFlags(MetaFlag_NotSerialized);
}

String EmbeddedResourceNameText(const Symbol& ownerName, const char* memberName) {
    String text("\"");
    text += ownerName.AsString();
    text += ':';
    text += memberName ? memberName : "";
    text += "\" Embedded Resource";
    return text;
}

Symbol EmbeddedResourceName(const Symbol& ownerName, const char* memberName) {
    return Symbol(EmbeddedResourceNameText(ownerName, memberName));
}

int32_t RegisterEmbeddedResources(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    HandleObjectInfo* record = static_cast<HandleObjectInfo*>(userData);
    if (!object || !type || !record) return eMetaOp_Fail;
    bool registered = false;
    for (MetaMemberEntry* member = type->mpFirstMember; member; member = member->mpNextMember) {
        if (!IsEmbeddedResourceMember(member)) continue;
        HandleBase handle;
        ObjectCache::HandleFromSymbol(handle, EmbeddedResourceName(record->GetObjectName(), member->mName),
                         static_cast<char*>(object) + member->mOffset, member->mpType);
        registered = true;
    }
    if (registered) record->SetHasEmbedded(true);
    return eMetaOp_Succeed;
}

int32_t UnregisterEmbeddedResources(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    HandleObjectInfo* record = static_cast<HandleObjectInfo*>(userData);
    if (!object || !type || !record) return eMetaOp_Fail;
    for (MetaMemberEntry* member = type->mpFirstMember; member; member = member->mpNextMember)
        if (IsEmbeddedResourceMember(member))
            ObjectCache::DetachSymbolObject(EmbeddedResourceName(record->GetObjectName(), member->mName));
    record->SetHasEmbedded(false);
    return eMetaOp_Succeed;
}

int32_t DefaultDestroyResource(void* object, MetaClassDescription* type, MetaMemberEntry*, void*) {
    if (!type) return eMetaOp_Fail;
    type->Delete(object);
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------------------------------------
// Start-up

namespace ResourceOperations {

namespace {

struct Plug {
    int32_t mId;
    MetaOperationFn mFn;
};

constexpr Plug kPlugs[] = {
    {MetaOperation_LoadResource, &DefaultLoadResource},
    {MetaOperation_SaveResource, &DefaultSaveResourceSync},
    {MetaOperation_LoadFromLocation, &DefaultCopyResource},
    {MetaOperation_DeleteResource, &DefaultDeleteResource},
    {MetaOperation_OnAttachToHandle, &RegisterEmbeddedResources},
    {MetaOperation_OnDetachFromHandle, &UnregisterEmbeddedResources},
};

} // namespace

void Install() {
    for (const Plug& plug : kPlugs) MetaSetDefaultOperation(plug.mId, plug.mFn);
}

void Uninstall() {
    for (const Plug& plug : kPlugs) MetaSetDefaultOperation(plug.mId, nullptr);
}

} // namespace ResourceOperations
