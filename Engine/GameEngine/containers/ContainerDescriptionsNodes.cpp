// The engine's described lists and sets.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

// Supplies the definitions behind the header's extern declarations for lists and sets.
// ContainerMeta.h has to be included above, since the set-up's template body must be visible where
// it is instantiated.
ENGINE_DESCRIBED_LISTS_AND_SETS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)

#define ENGINE_INSTANTIATE_SET(T)                                                                                  \
    template class std::set<T, std::less<T>, StdAllocator<T>>;                                                     \
    template class NodeContainerInterface<Set<T>, Set<T>::NodeIt>;                                                 \
    template class Set<T>;
ENGINE_SHARED_SETS(ENGINE_INSTANTIATE_SET)
