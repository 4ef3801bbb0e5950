#include "GameEngine/animation/SkeletonInstance.h"

int32_t SkeletonInstance::FindNodeIndex(const Symbol& name) const {
    for (size_t i = 0; i < mNodeNames.size(); ++i)
        if (mNodeNames[i] == name) return int32_t(i);
    return -1;
}
