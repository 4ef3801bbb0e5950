#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"

namespace ActingRuntime {

// The engine preference of the key, or the fallback while there are no preferences or the key is absent.
template <class T>
T Preference(const char* key, T fallback) {
    PropertySet* preferences = EnginePreferences().GetObject();
    T value = fallback;
    if (!preferences || !preferences->GetKeyValue<T>(Symbol(key), value, PropertySet::eWithParents)) return fallback;
    return value;
}

} // namespace ActingRuntime
