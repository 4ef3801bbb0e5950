// The engine's described maps with String keys.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

ENGINE_DESCRIBED_TEXT_KEYED_MAPS(ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION)

template class std::map<String, String, std::less<String>, StdAllocator<std::pair<const String, String>>>;
template class NodeContainerInterface<Map<String, String>, Map<String, String>::NodeIt>;
// Instantiating a class template emits its own members, not those of its bases, so std::map and
// the node interface have separate lines.
template class Map<String, String>;
