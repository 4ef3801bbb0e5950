/*
 * Names the array and map types of preload records that get a meta description, and declares their
 * getters extern so that including files do not instantiate them.
 */
#pragma once

// The described containers of preload records, instantiated once in PreloadPackageContainers.cpp; files
// that include this header call their getters without building them again.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/PreloadPackage.h"

#define ENGINE_DESCRIBED_PRELOAD_CONTAINERS(X)                                                                     \
    X(DCArray<PreloadPackage::ResourceKey>)                                                                        \
    X(DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>)                                              \
    X(DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>)                                       \
    X(DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>)                                      \
    X(Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes>)                                         \
    X(Map<Symbol, PreloadPackage::ResourceSeenTimes>)

// Takes a variable argument list because the comma in a type such as Map<Symbol,
// PreloadPackage::ResourceSeenTimes> splits it into two macro arguments, which __VA_ARGS__ joins
// again. A type added to the list above gets its extern declaration here.
#define ENGINE_EXTERN_PRELOAD_CONTAINER_GETTER(...) \
    extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
ENGINE_DESCRIBED_PRELOAD_CONTAINERS(ENGINE_EXTERN_PRELOAD_CONTAINER_GETTER)
#undef ENGINE_EXTERN_PRELOAD_CONTAINER_GETTER
