#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The skeleton resource: the bones of a mesh and their rest pose. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class Skeleton {};

template <>
struct MetaTypeName<Skeleton> {
    static constexpr auto kName = MetaName("Skeleton");
};
template <>
struct MetaTypeSetUp<Skeleton> {
    static void Describe(MetaTypeBuilder<Skeleton>& b);
};
