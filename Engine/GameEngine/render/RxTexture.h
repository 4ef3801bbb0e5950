#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RxRenderResource.h"

// The texture resource (the pages of fonts, the images of materials). Its contents and loading come with the
// render device; here it is a named, described render resource, so that handles to it can be held, stored
// and read, and its memory counted.
class RxTexture : public RxRenderResource {};

template <>
struct MetaTypeName<RxTexture> {
    static constexpr auto kName = MetaName("RxTexture");
};
template <>
struct MetaTypeSetUp<RxTexture> {
    static void Describe(MetaTypeBuilder<RxTexture>& b);
};
