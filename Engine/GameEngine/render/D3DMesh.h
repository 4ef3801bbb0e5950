#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The mesh resource. Its contents and loading come with the scene rendering; here it is a named, described type, so that
// handles to it can be held, stored and read.
class D3DMesh {};

template <>
struct MetaTypeName<D3DMesh> {
    static constexpr auto kName = MetaName("D3DMesh");
};
template <>
struct MetaTypeSetUp<D3DMesh> {
    static void Describe(MetaTypeBuilder<D3DMesh>& b);
};
