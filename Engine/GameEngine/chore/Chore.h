#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The chore resource: a timeline of animated values over agents. Its contents and loading come with the chore code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class Chore {};

template <>
struct MetaTypeName<Chore> {
    static constexpr auto kName = MetaName("Chore");
};
template <>
struct MetaTypeSetUp<Chore> {
    static void Describe(MetaTypeBuilder<Chore>& b);
};
