#pragma once

#include <cstdint>

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A project and one of its language databases: the pair a database answers for.
struct ProjectDatabaseIDPair {
    uint32_t mProjectID = 0;
    int32_t mDBID = -1;

    bool operator==(const ProjectDatabaseIDPair&) const = default;
};

template <>
struct MetaTypeName<ProjectDatabaseIDPair> {
    static constexpr auto kName = MetaName("ProjectDatabaseIDPair");
};
template <>
struct MetaTypeSetUp<ProjectDatabaseIDPair> {
    static void Describe(MetaTypeBuilder<ProjectDatabaseIDPair>& b);
};
