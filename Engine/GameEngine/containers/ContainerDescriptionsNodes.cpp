// The engine's described lists and sets whose element types are described.

#include "GameEngine/containers/ContainerMeta.h"

template struct MetaTypeSetUp<List<bool>>;
template struct MetaTypeSetUp<List<float>>;
template struct MetaTypeSetUp<List<int>>;
template struct MetaTypeSetUp<List<unsigned int>>;
template struct MetaTypeSetUp<List<String>>;
template struct MetaTypeSetUp<List<DCArray<String>>>;
template struct MetaTypeSetUp<List<Map<String, String>>>;

template struct MetaTypeSetUp<Set<int>>;
template struct MetaTypeSetUp<Set<unsigned int>>;
template struct MetaTypeSetUp<Set<String>>;
template struct MetaTypeSetUp<Set<Symbol>>;
