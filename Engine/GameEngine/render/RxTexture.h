#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The texture resource. Its contents and loading come with the render device; here it is a named, described type, so that
// handles to it can be held, stored and read.
class RxTexture {};

template <>
struct MetaTypeName<RxTexture> {
    static constexpr auto kName = MetaName("RxTexture");
};
template <>
struct MetaTypeSetUp<RxTexture> {
    static void Describe(MetaTypeBuilder<RxTexture>& b);
};
