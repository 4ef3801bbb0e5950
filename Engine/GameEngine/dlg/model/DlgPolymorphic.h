#pragma once

#include <cstdint>

#include "GameEngine/meta/Meta.h"

class DlgObjIDOwner;
class MetaStream;
struct MetaClassDescription;

// Streaming of dialog objects whose class is stored with them (children of child sets, conditions of
// condition sets): the 64-bit name hash of the class, then the object through its class's operation 74.

// Reading: whether `count` stored objects, each at least `minBytes` long, can follow in what the stream has
// left. A negative or larger count is refused with an error naming `type`, before anything is reserved.
bool DlgStoredCountFits(MetaStream& stream, int32_t count, uint64_t minBytes, MetaClassDescription* type);

// The fewest bytes a class-prefixed object takes: its class hash.
inline constexpr uint64_t kDlgPolymorphicMinBytes = 8;

// Writes the class hash of the object's most-derived class, then the object. Answers the object's result.
int32_t DlgWritePolymorphicObject(MetaStream& stream, DlgObjIDOwner* object);

// Reads one object and answers it as `base` in *result (null on failure): 1, or 0 when the stored class is
// unknown or does not derive from `base` (nothing foreign is ever made), 3 when no object can be made, or
// the object's own failing result (the object is then deleted).
// With a cache, a class the cache last answered for the same base is not looked up again: the objects of one
// read come in runs of a few classes, and each registry look-up takes its lock.
struct DlgPolymorphicClassCache {
    uint64_t mHash = 0;
    MetaClassDescription* mpBase = nullptr;
    MetaClassDescription* mpType = nullptr;
};
int32_t DlgReadPolymorphicObject(MetaStream& stream, MetaClassDescription* base, void** result,
                                 DlgPolymorphicClassCache* cache = nullptr);

// A copy of a described object made through its description, on the engine heap, answered as `base` (null
// when the class cannot be copied or memory is short). Copies never share what their original owns.
void* DlgCloneObject(void* object, MetaClassDescription* type, MetaClassDescription* base);

// The type's own operation of an id, else the fallback.
inline MetaOperationFn DlgOperationOrDefault(const MetaClassDescription* type, int32_t id, MetaOperationFn fallback) {
    MetaOperationFn fn = type ? type->GetOperation(id) : nullptr;
    return fn ? fn : fallback;
}
