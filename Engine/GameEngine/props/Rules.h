#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A named collection of rules. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class Rules {};

template <>
struct MetaTypeName<Rules> {
    static constexpr auto kName = MetaName("Rules");
};
template <>
struct MetaTypeSetUp<Rules> {
    static void Describe(MetaTypeBuilder<Rules>& b);
};
