#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The dialog-tree resource. Its contents and loading come with the dialog tree model; here it is a named, described type, so that
// handles to it can be held, stored and read.
class Dlg {};

template <>
struct MetaTypeName<Dlg> {
    static constexpr auto kName = MetaName("Dlg");
};
template <>
struct MetaTypeSetUp<Dlg> {
    static void Describe(MetaTypeBuilder<Dlg>& b);
};
