#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// A bundle: other resources packed into one resource. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class ResourceBundle {};

template <>
struct MetaTypeName<ResourceBundle> {
    static constexpr auto kName = MetaName("ResourceBundle");
};
template <>
struct MetaTypeSetUp<ResourceBundle> {
    static void Describe(MetaTypeBuilder<ResourceBundle>& b);
};
