#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The locomotion database: walk and turn animations by name. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class LocomotionDB {};

template <>
struct MetaTypeName<LocomotionDB> {
    static constexpr auto kName = MetaName("LocomotionDB");
};
template <>
struct MetaTypeSetUp<LocomotionDB> {
    static void Describe(MetaTypeBuilder<LocomotionDB>& b);
};
