#pragma once

#include <cstdint>

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class Animation;
class LanguageRes;
struct LocalizeInfo;

// How dialog-tree lines and Text nodes name a localized line: by its id alone. Its text form (operation 23)
// is the line's text in the current language.
struct LanguageResProxy {
    // 0: no line.
    uint32_t mID = 0;

    // The line across the loaded databases (null when none holds the id), with the current language of the
    // database that held it.
    LanguageRes* Resolve(LocalizeInfo* language, bool followAlias) const;
    // The line's text and speaker in the current language; empty when the line is not found.
    String GetText() const;
    String GetPrefix() const;
    // The line's mFlags; 0 when the line is not found.
    uint32_t GetFlags() const;
    // The line's animation, or a shared empty handle.
    const Handle<Animation>& GetAnimation() const;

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
