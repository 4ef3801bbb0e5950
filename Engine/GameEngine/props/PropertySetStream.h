#pragma once

#include "GameEngine/meta/Meta.h"

#include <cstdint>

class PropertySet;
struct AsyncStreamResult;

// The meta operations through which property sets are stored and treated as resources.
namespace PropertySetStream {

// 74 and 75 of PropertySet: members, then the key block grouped by value type.
int32_t StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// 25, 68, 70 and 71 of PropertySet.
int32_t LoadResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t SaveResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t CopyResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t DeleteResource(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

// The save of 68 runs in the background when the stream manager is running (otherwise it writes at once).
// SaveDone is its completion (main thread, the set as the result's user data): it clears mpSaveRequest and,
// when the write did not complete, gives the set its modified mark back. Wait blocks until the set's save
// is written; Cancel drops it (its bytes are never stored). Both leave mpSaveRequest at 0.
void SaveDone(AsyncStreamResult* result);
void WaitForPendingSave(PropertySet* set);
void CancelPendingSave(PropertySet* set);
// 74 and 75 of List<Handle<PropertySet>>: the count, then each handle.
int32_t StreamParentList(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t FinishParentList(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

} // namespace PropertySetStream
