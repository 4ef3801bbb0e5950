#pragma once

#include <cstdint>

#include "GameEngine/meta/MetaTypeDeclaration.h"

class LanguageResource;

// How the older dialog elements refer to a localized line.
class LanguageResourceProxy {
public:
    // A modified copy of a line, kept by line id in a map. It owns its copy: a new or reset record holds an
    // empty line, and a copied record holds a copy of the other's line.
    struct ModRes {
        ModRes();
        ModRes(const ModRes& other);
        ModRes& operator=(const ModRes& other);
        ~ModRes();
        // Deletes the copy and holds a new empty line.
        void Reset();

        uint32_t mWord = 0;
        LanguageResource* mpResource = nullptr;
        uint32_t mWords[2] = {};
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
