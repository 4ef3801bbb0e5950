#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// One localized line: its text, its voice and its speaker. Its contents come later; here it is a named,
// described type, so that handles to it can be held, mixed, stored and read.
class LanguageResource {};

template <>
struct MetaTypeName<LanguageResource> {
    static constexpr auto kName = MetaName("LanguageResource");
};
template <>
struct MetaTypeSetUp<LanguageResource> {
    static void Describe(MetaTypeBuilder<LanguageResource>& b);
};
