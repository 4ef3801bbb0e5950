#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// One rule of the game logic: conditions over properties and the actions they run. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class Rule {};

template <>
struct MetaTypeName<Rule> {
    static constexpr auto kName = MetaName("Rule");
};
template <>
struct MetaTypeSetUp<Rule> {
    static void Describe(MetaTypeBuilder<Rule>& b);
};
