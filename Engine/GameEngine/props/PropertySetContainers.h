#pragma once

// The described containers of property sets and of handles to them, instantiated once in
// PropertySetContainers.cpp; files that include this header call their getters without building them again.
// Kept apart from the containers' own list so that only the files that need them see property sets.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/props/PropertySet.h"

#define ENGINE_DESCRIBED_PROPERTY_SET_CONTAINERS(X)                                                                \
    X(DCArray<DCArray<PropertySet>>)                                                                               \
    X(DCArray<Handle<PropertySet>>)                                                                                \
    X(DCArray<PropertySet>)                                                                                        \
    X(List<List<PropertySet>>)                                                                                     \
    X(List<PropertySet>)                                                                                           \
    X(Map<int, PropertySet>)                                                                                       \
    X(Map<String, PropertySet>)

#define ENGINE_EXTERN_PROPERTY_SET_CONTAINER_GETTER(...) \
    extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
ENGINE_DESCRIBED_PROPERTY_SET_CONTAINERS(ENGINE_EXTERN_PROPERTY_SET_CONTAINER_GETTER)
#undef ENGINE_EXTERN_PROPERTY_SET_CONTAINER_GETTER
