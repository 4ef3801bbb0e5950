#pragma once

#include "GameEngine/animation/Skeleton.h"

#include <initializer_list>
#include <vector>

// A skeleton of bones with these names, in order, each under the root unless `parents` says otherwise.
inline Skeleton SkeletonOfNames(const std::vector<Symbol>& names, const std::vector<int32_t>& parents = {}) {
    Skeleton skeleton;
    for (size_t i = 0; i < names.size(); ++i) {
        Skeleton::Entry* entry = skeleton.mEntries.AddElement();
        entry->mJointName = names[i];
        entry->mParentIndex = i < parents.size() ? parents[i] : -1;
        if (entry->mParentIndex >= 0 && size_t(entry->mParentIndex) < names.size()) entry->mParentName = names[size_t(entry->mParentIndex)];
    }
    return skeleton;
}
