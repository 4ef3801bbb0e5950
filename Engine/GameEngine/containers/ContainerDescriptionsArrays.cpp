// The engine's described arrays (DCArray, DArray, SArray) whose element types are described.

#include "GameEngine/containers/ContainerMeta.h"

template struct MetaTypeSetUp<DCArray<bool>>;
template struct MetaTypeSetUp<DCArray<float>>;
template struct MetaTypeSetUp<DCArray<int>>;
template struct MetaTypeSetUp<DCArray<unsigned char>>;
template struct MetaTypeSetUp<DCArray<unsigned int>>;
template struct MetaTypeSetUp<DCArray<unsigned short>>;
template struct MetaTypeSetUp<DCArray<String>>;
template struct MetaTypeSetUp<DCArray<Symbol>>;
template struct MetaTypeSetUp<DCArray<DCArray<String>>>;
template struct MetaTypeSetUp<DCArray<Map<String, String>>>;

template struct MetaTypeSetUp<DArray<bool>>;
template struct MetaTypeSetUp<DArray<int>>;
template struct MetaTypeSetUp<DArray<unsigned int>>;

template struct MetaTypeSetUp<SArray<float, 3>>;
template struct MetaTypeSetUp<SArray<float, 9>>;
template struct MetaTypeSetUp<SArray<int, 3>>;
template struct MetaTypeSetUp<SArray<int, 4>>;
template struct MetaTypeSetUp<SArray<int, 14>>;
template struct MetaTypeSetUp<SArray<unsigned int, 2>>;
template struct MetaTypeSetUp<SArray<unsigned int, 3>>;
template struct MetaTypeSetUp<SArray<unsigned short, 4>>;
