#pragma once

#include "GameEngine/core/Symbol.h"

#include <cstdint>

// The keys under which a mesh render object reads its agent's properties, in the order they are made.
namespace MeshPropertyKeys {

constexpr int32_t kCount = 66;

// The key names in order.
extern const char* const kNames[kCount];

// The key at `index` (0 to kCount - 1); the empty symbol for any other index.
const Symbol& Get(int32_t index);

// The name given to a mesh entry that has none: " (empty)".
const Symbol& EmptyName();

} // namespace MeshPropertyKeys
