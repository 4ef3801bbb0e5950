#pragma once

#include "GameEngine/core/Symbol.h"

#include <cstdint>
#include <vector>

// The posed skeleton of an agent, as far as the whole-pose tracks need it: its nodes in order, each known
// by its bone name. Node i is the lane i mod 4 of group i/4 of every pose built for it.
class SkeletonInstance {
public:
    SkeletonInstance() = default;
    explicit SkeletonInstance(std::vector<Symbol> nodeNames) : mNodeNames(std::move(nodeNames)) {}

    // The index of the node whose name has that 64-bit value, by a linear search; −1 when none.
    int32_t FindNodeIndex(const Symbol& name) const;
    int32_t GetNodeCount() const { return int32_t(mNodeNames.size()); }

private:
    std::vector<Symbol> mNodeNames;
};
