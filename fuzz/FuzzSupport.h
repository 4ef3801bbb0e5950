#pragma once

// Helpers shared by the fuzz targets.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/stream/DataStream.h"

#include <cstddef>
#include <cstdint>

// A memory stream holding a copy of the bytes, named `name`; null when the heap refuses.
Ptr<DataStream> FuzzStreamOf(const uint8_t* data, size_t size, const char* name);

// Reads the whole stream front to back in pieces whose sizes come from `seed`, then a few windows at
// offsets from it, through Read and through sub-streams, as readers of a resource do.
void FuzzReadThrough(const Ptr<DataStream>& stream, uint32_t seed);
