#pragma once

#include "GameEngine/meta/Meta.h"

#include <cstdint>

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
// 74 of Handle<PropertySet>: the name's Symbol (a String in binary streams before version 5).
int32_t StreamHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// 74 and 75 of List<Handle<PropertySet>>: the count, then each handle.
int32_t StreamParentList(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t FinishParentList(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

} // namespace PropertySetStream
