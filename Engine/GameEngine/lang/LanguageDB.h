#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

struct MetaClassDescription;

// A database of localized lines (".landb"): every dialog tree embeds one, and per-language databases are
// resources of their own. Its lines, streaming and global list come with the localization code; here it is
// an empty database that reports its own type, so that its description can make, copy and find one.
class LanguageDB {
public:
    LanguageDB() = default;
    LanguageDB(const LanguageDB&) = default;
    LanguageDB& operator=(const LanguageDB&) = default;
    virtual ~LanguageDB() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }
};

template <>
struct MetaTypeName<LanguageDB> {
    static constexpr auto kName = MetaName("LanguageDB");
};
template <>
struct MetaTypeSetUp<LanguageDB> {
    static void Describe(MetaTypeBuilder<LanguageDB>& b);
};
