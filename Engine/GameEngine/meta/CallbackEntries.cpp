/*
 * Answers callback type queries, with "?" for a type without a name.
 */
#include "GameEngine/meta/CallbackEntries.h"

const char* CallbackTypeName(MetaClassDescription* type) {
    return type && type->mTypeName ? type->mTypeName : "?";
}

MetaClassDescription* CallbackInt32Type() { return TypeDescriptionOf<int32_t>(); }
