#include "GameEngine/meta/JSONBuffer.h"

#include "GameEngine/core/EngineHeap.h"

JSONBuffer::~JSONBuffer() { EngineHeap::Free(mpBytes); }

// Lifetime functions only: the bytes are not described.
void MetaTypeSetUp<JSONBuffer>::Describe(MetaTypeBuilder<JSONBuffer>&) {}
