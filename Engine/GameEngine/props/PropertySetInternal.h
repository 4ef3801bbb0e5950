#pragma once

#include "GameEngine/meta/Meta.h"

class PropertySet;

// Helpers shared by the property-set sources.
namespace PropertySetInternal {

// Reports, once per run, that a parent walk reached PropertySet::kMaxParentDepth.
void ReportDepthLimit();
// The type's equality operation, or the default member-wise one.
bool ValuesEqual(const void* a, const void* b, MetaClassDescription* type);
// Takes a set that is being destroyed off the load-batch list.
void RemoveFromLoadBatch(PropertySet* set);

} // namespace PropertySetInternal
