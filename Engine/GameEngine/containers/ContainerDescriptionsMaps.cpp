// The engine's described maps whose key and value types are described.

#include "GameEngine/containers/ContainerMeta.h"

template struct MetaTypeSetUp<Map<int, int>>;
template struct MetaTypeSetUp<Map<int, float>>;
template struct MetaTypeSetUp<Map<int, String>>;
template struct MetaTypeSetUp<Map<int, Symbol>>;

template struct MetaTypeSetUp<Map<String, bool>>;
template struct MetaTypeSetUp<Map<String, float>>;
template struct MetaTypeSetUp<Map<String, int>>;
template struct MetaTypeSetUp<Map<String, String>>;
template struct MetaTypeSetUp<Map<String, DCArray<unsigned char>>>;
template struct MetaTypeSetUp<Map<String, DCArray<String>>>;
template struct MetaTypeSetUp<Map<String, Map<String, DCArray<String>>>>;

template struct MetaTypeSetUp<Map<Symbol, bool>>;
template struct MetaTypeSetUp<Map<Symbol, float>>;
template struct MetaTypeSetUp<Map<Symbol, int>>;
template struct MetaTypeSetUp<Map<Symbol, String>>;
template struct MetaTypeSetUp<Map<Symbol, Symbol>>;
