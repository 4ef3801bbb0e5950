#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// How the older dialog elements refer to a localized line. Only the record of a modified line exists so far.
class LanguageResourceProxy {
public:
    // A line's texts as modified for one element: kept by line id in a map, described for its lifetime only.
    struct ModRes {
        String mPrefix;
        String mText;
    };
};

template <>
struct MetaTypeName<LanguageResourceProxy::ModRes> {
    static constexpr auto kName = MetaName("LanguageResourceProxy::ModRes");
};
template <>
struct MetaTypeSetUp<LanguageResourceProxy::ModRes> {
    static void Describe(MetaTypeBuilder<LanguageResourceProxy::ModRes>& b);
};
