#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A saved game. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class SaveGame {};

template <>
struct MetaTypeName<SaveGame> {
    static constexpr auto kName = MetaName("SaveGame");
};
template <>
struct MetaTypeSetUp<SaveGame> {
    static void Describe(MetaTypeBuilder<SaveGame>& b);
};
