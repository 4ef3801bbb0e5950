#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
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
