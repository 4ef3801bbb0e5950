#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// The settings of one animation group, kept under the group's name in "anim_group_properties.prop": a
// colour for tools and the group's priority, which transition maps give their entries when a value joins a
// mixer.
struct ResourceGroupInfo {
    Color mColor;
    int32_t mPriority = 0;
};

template <>
struct MetaTypeName<ResourceGroupInfo> {
    static constexpr auto kName = MetaName("ResourceGroupInfo");
};
template <>
struct MetaTypeSetUp<ResourceGroupInfo> {
    static void Describe(MetaTypeBuilder<ResourceGroupInfo>& b);
};
