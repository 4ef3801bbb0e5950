#pragma once

#include <cstdint>

#include "GameEngine/meta/MetaTypeDeclaration.h"

// How dialog-tree lines and Text nodes name a localized line: by its id alone. The lookups that turn it into
// text come with the language layer's proxy operations.
struct LanguageResProxy {
    // 0: no line.
    uint32_t mID = 0;

    friend bool operator==(const LanguageResProxy&, const LanguageResProxy&) = default;
};

template <>
struct MetaTypeName<LanguageResProxy> {
    static constexpr auto kName = MetaName("LanguageResProxy");
};
template <>
struct MetaTypeSetUp<LanguageResProxy> {
    static void Describe(MetaTypeBuilder<LanguageResProxy>& b);
};
