#pragma once

// Two value records that hold a container alone: the texts of a filter, and named resource groups with a
// weight each (the chore system's). Copies own their container: nothing is shared with the source.

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"

struct StringFilter {
    Set<String> mFilterStrings;
};

struct ResourceGroups {
    Map<String, float> mGroups;
};

template <>
struct MetaTypeName<StringFilter> {
    static constexpr auto kName = MetaName("StringFilter");
};
template <>
struct MetaTypeSetUp<StringFilter> {
    static void Describe(MetaTypeBuilder<StringFilter>& b);
};
template <>
struct MetaTypeName<ResourceGroups> {
    static constexpr auto kName = MetaName("ResourceGroups");
};
template <>
struct MetaTypeSetUp<ResourceGroups> {
    static void Describe(MetaTypeBuilder<ResourceGroups>& b);
};
