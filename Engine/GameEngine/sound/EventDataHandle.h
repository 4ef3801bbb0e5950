#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

// The record of the event data named by its GUID: an existing one, else data of that type made in memory under
// the name. The empty handle for the empty GUID, or when a record of another type holds the name (the event
// cannot be registered under it).
template <class Data>
HandleBase HandleForEventData(const Symbol& guid) {
    MetaClassDescription* type = TypeDescriptionOf<Data>();
    if (guid.IsEmpty()) return HandleBase();
    HandleBase found = HandleObjectInfoTable::Find(ResourceAddress(guid));
    if (found.GetTypeDescription() == type) return found;
    if (found.GetTypeDescription()) return HandleBase();
    void* data = type->New();
    if (!data) return HandleBase();
    static_cast<Data*>(data)->SetEvent(guid);
    HandleBase made = HandleObjectInfoTable::CreateForObject(data, type, false, guid);
    if (!made.IsLoaded()) type->Delete(data);
    return made;
}

// Operation 3 of both event data types: the sound plays over the chore resource's blocks under the resource's
// controller (the ChorePlayContext in userData), which holds its id; a snapshot stops when the chore leaves a
// block. Nothing with sound off. Always 1.
int32_t PlayEventDataFromChore(const HandleBase& data, void* userData, bool snapshot);

// Operation 25 of both event data types: nothing is read from a location. Any name is found, and loading makes
// the data of the event that the name is the GUID of, in memory.
template <class Data>
int32_t LoadEventDataByName(void*, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    request->mbExists = true;
    request->mpLocation = ConcreteLocationRef();
    if (request->mKind != ResourceLoadRequest::eLoad) return eMetaOp_Succeed;
    void* data = type ? type->New() : nullptr;
    if (!data) return eMetaOp_Fail;
    static_cast<Data*>(data)->SetEvent(request->mName);
    request->mpObject = data;
    return eMetaOp_Succeed;
}

// Operation 72 of both: the default attachment, and the data keeps its record (not counted).
template <class Data>
int32_t AttachEventDataToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    if (result == eMetaOp_Succeed && object)
        static_cast<Data*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

// Operation 30 of both: 0.0 into the float user data.
int32_t WriteEventDataZero(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
