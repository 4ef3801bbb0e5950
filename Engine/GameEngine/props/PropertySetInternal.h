#pragma once

#include "GameEngine/meta/Meta.h"

class HandleObjectInfo;
class PropertySet;

// Helpers shared by the property-set sources.
namespace PropertySetInternal {

// Reports, once per run, that a parent walk reached PropertySet::kMaxParentDepth.
void ReportDepthLimit();
// The type's equality operation, or the default member-wise one.
bool ValuesEqual(const void* a, const void* b, MetaClassDescription* type);
// Takes a set that is being destroyed off the load-batch list.
void RemoveFromLoadBatch(PropertySet* set);

// A set that a reload of its own record replaces (the record is loading and still holds it) does not make
// its children drop it: they keep naming the record and wait for the set the record takes next. Answers
// false, doing nothing, for any other set.
bool ParkChildrenOfReplacedSet(PropertySet* set);
// The set was attached to the record: the children waiting for it register with it.
void AdoptParkedChildren(PropertySet* set, HandleObjectInfo* record);
// The child no longer waits for the record (for any record when null).
void ForgetParkedChild(PropertySet* child, const HandleObjectInfo* record);

} // namespace PropertySetInternal
