#pragma once

#include "GameEngine/resource/Handle.h"

// The current game language database.
//
// Not built yet: no language database is ever loaded.
class LanguageDatabase {
public:
    // The handle of the current database; empty when none is loaded.
    static HandleBase GetGameLangDB() { return HandleBase(); }
    static void ReleaseCurrent() {}
};

template <>
struct MetaTypeName<LanguageDatabase> {
    static constexpr auto kName = MetaName("LanguageDatabase");
};
template <>
struct MetaTypeSetUp<LanguageDatabase> {
    static void Describe(MetaTypeBuilder<LanguageDatabase>& b);
};
