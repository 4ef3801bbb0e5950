#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// One localized line as a language database holds it. Its contents come later; here each type is named and
// described, so that handles to it can be held, stored and read.
class LanguageRes {};

template <>
struct MetaTypeName<LanguageRes> {
    static constexpr auto kName = MetaName("LanguageRes");
};
template <>
struct MetaTypeSetUp<LanguageRes> {
    static void Describe(MetaTypeBuilder<LanguageRes>& b);
};
