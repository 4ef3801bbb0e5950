#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/UID.h"

// A named, coloured category of authoring notes, kept in a map by name.
class NoteCategory : public UID::Owner {
public:
    NoteCategory() = default;
    NoteCategory(const NoteCategory&) = default;
    NoteCategory& operator=(const NoteCategory&) = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    String mName;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
};

template <>
struct MetaTypeName<NoteCategory> {
    static constexpr auto kName = MetaName("NoteCategory");
};
template <>
struct MetaTypeSetUp<NoteCategory> {
    static void Describe(MetaTypeBuilder<NoteCategory>& b);
};
