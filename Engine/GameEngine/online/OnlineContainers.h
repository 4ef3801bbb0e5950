#pragma once

// The described containers of the online records, instantiated once in OnlineContainers.cpp; files that
// include this header call their getters without building them again.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/online/EventStorage.h"

#define ENGINE_DESCRIBED_ONLINE_CONTAINERS(X) X(DCArray<EventStorage::PageEntry>)

#define ENGINE_EXTERN_ONLINE_CONTAINER_GETTER(...) \
    extern template MetaClassDescription* TypeDescriptionOf<__VA_ARGS__>();
ENGINE_DESCRIBED_ONLINE_CONTAINERS(ENGINE_EXTERN_ONLINE_CONTAINER_GETTER)
#undef ENGINE_EXTERN_ONLINE_CONTAINER_GETTER
