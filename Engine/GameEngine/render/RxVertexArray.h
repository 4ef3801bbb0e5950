#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/render/RxRenderResource.h"

// What a vertex array keeps for one effect that draws it: the effect's 8-byte id; the device's binding of
// the array's streams to the effect's inputs comes with the render device.
struct RxVertexArrayEffectData_D3D {
    uint64_t mEffectId = 0;
};

// Vertex buffers drawn together. Keeps its per-effect data ordered by a 32-bit key (records of equal key
// in the order they were added).
class RxVertexArray : public RxRenderResource {
public:
    using EffectDataSet =
        std::multimap<int32_t, RxVertexArrayEffectData_D3D, std::less<int32_t>,
                      StdAllocator<std::pair<const int32_t, RxVertexArrayEffectData_D3D>>>;

    // The record of the key whose id is the given one, or null (the caller then makes and adds one).
    RxVertexArrayEffectData_D3D* FindEffectData(uint64_t effectId, int32_t key);

    EffectDataSet mEffectData;
};
