#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// The authoring tools' properties that an animation once carried. The engine keeps none of them: a
// ToolProps is always written as "no properties", and properties found in an older file are read past.
struct ToolProps {
    bool mbHasProps = false;

    // Id 74 (user data: the MetaStream).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
};

template <>
struct MetaTypeName<ToolProps> {
    static constexpr auto kName = MetaName("ToolProps");
};
template <>
struct MetaTypeSetUp<ToolProps> {
    static void Describe(MetaTypeBuilder<ToolProps>& b);
};
