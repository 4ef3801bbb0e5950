// The engine's described arrays (DCArray, DArray, SArray).

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_ARRAYS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)

template class DCArray<int>;
template class DCArray<String>;
template class DCArray<Symbol>;
template class DCArray<Vector3>;
