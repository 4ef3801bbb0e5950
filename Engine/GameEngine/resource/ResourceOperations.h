#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/stream/DataStream.h"

#include <cstdint>

class HandleBase;
class HandleObjectInfo;
struct AsyncStreamResult;

// The default resource operations: what a handle record runs when the object's type installed none of its
// own. Each reads or writes the object through a binary MetaStream on a stream opened in the resource's
// concrete location, or registers the object's embedded resources.
//
//   25 DefaultLoadResource         locate (kind 0), test (kind 1) or load (kind 2); ResourceLoadRequest
//   68 DefaultSaveResourceSync     write the object back where it came from; ResourceSaveRequest
//   70 DefaultCopyResource         read from one location, save into another; ResourceCopyRequest
//   71 DefaultDeleteResource       delete the stored resource; ResourceSaveRequest
//   72 RegisterEmbeddedResources   the object was attached to its record (user data: the record)
//   73 UnregisterEmbeddedResources the object is being detached from it (user data: the record)
//   76 DefaultDestroyResource      delete an object that is dropped (the meta core's default does the same)
//
// Saves never cut the old file short: the object is serialised whole in memory first, and only then
// written into a stream that replaces the stored resource when it is released (a folder writes a
// temporary file beside the old one and renames it over it). A save that fails at any step leaves the
// stored resource as it was.

// The user data of operation 70 (copy a resource into another location), built by the object cache's copy.
struct ResourceCopyRequest {
    HandleObjectInfo* mpSourceRecord = nullptr;
    void* mpObject = nullptr; // the object read (out); the caller owns it, success or not
    Symbol mSourceName;
    String mDestinationName;
    ConcreteLocationRef mpSourceLocation;
    ConcreteLocationRef mpDestinationLocation;
};

int32_t DefaultLoadResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t DefaultSaveResourceSync(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t DefaultCopyResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t DefaultDeleteResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t RegisterEmbeddedResources(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t UnregisterEmbeddedResources(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                    void* userData);
int32_t DefaultDestroyResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

// The second half of the default copy, for types whose operation 70 opens the source stream themselves:
// makes a new object of the type (left in the request), reads it from the source, names it after the
// destination (operation 22) and saves it into the destination location (operation 68). 1 only when the
// object was read and saved; a destination that did not exist before and could not be written is removed.
int32_t CopyResourceThroughMetaStream(const Ptr<DataStream>& source, MetaClassDescription* type,
                                      ResourceCopyRequest* request);

// The asynchronous save used by the operation 68 of types that save in the background. The object is
// serialised now; its bytes are copied into the resource on the stream manager's threads, and `callback`
// runs on the main thread (AsyncStreamManager::Update(0)) with the object as the result's user data. A
// request still pending in the slot is cancelled first: its bytes are never written. The new request's
// handle goes into the slot. A copy that fails or is cancelled leaves the stored resource as it was.
// 0 without a location, a slot or the stream manager, and when any step before the submission fails.
int32_t DefaultSaveResource(void* object, MetaClassDescription* type, ResourceSaveRequest* request,
                            uint32_t* pendingSlot, void (*callback)(AsyncStreamResult* result));

// Serialises the object (operations 74 and 75) into memory: the whole stream file, or null when either
// operation did not answer 1 or writing failed.
Ptr<DataStream> SerializeResourceToMemory(void* object, MetaClassDescription* type, const ResourceAddress& name,
                                          bool compress);

// ---- Embedded resources ---------------------------------------------------------------------------------

// A member is an embedded resource when it carries MetaMemberFlag_EmbeddedResource and is serialized (its
// own flag and its type's flag MetaFlag_NotSerialized are clear).
bool IsEmbeddedResourceMember(const MetaMemberEntry* member);
// "\"<owner's name as a decimal number>:<member name>\" Embedded Resource", and its Symbol.
String EmbeddedResourceNameText(const Symbol& ownerName, const char* memberName);
Symbol EmbeddedResourceName(const Symbol& ownerName, const char* memberName);


// ---- Start-up -------------------------------------------------------------------------------------------

namespace ResourceOperations {

// Plugs the defaults above into the meta operations (ids 25, 68, 70, 71, 72, 73); Uninstall gives the ids
// back to their stand-ins. Id 76 keeps the meta core's own default, which does what DefaultDestroyResource
// does.
void Install();
void Uninstall();

} // namespace ResourceOperations
