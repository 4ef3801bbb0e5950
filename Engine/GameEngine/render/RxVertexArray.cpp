#include "GameEngine/render/RxVertexArray.h"

RxVertexArrayEffectData_D3D* RxVertexArray::FindEffectData(uint64_t effectId, int32_t key) {
    auto [first, last] = mEffectData.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second.mEffectId == effectId) return &it->second;
    return nullptr;
}
