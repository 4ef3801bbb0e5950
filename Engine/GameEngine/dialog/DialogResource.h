#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The resource of the older dialog system: its dialogs, branches, items and lines. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class DialogResource {};

template <>
struct MetaTypeName<DialogResource> {
    static constexpr auto kName = MetaName("DialogResource");
};
template <>
struct MetaTypeSetUp<DialogResource> {
    static void Describe(MetaTypeBuilder<DialogResource>& b);
};
