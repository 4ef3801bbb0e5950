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

    // The process-wide registry of categories by name (main thread). At most kMaxCategories are kept.
    static constexpr int32_t kMaxCategories = 50;
    // Registers a category with the registry's next id; a name already there in any letter case is refused
    // with a console line, a full registry silently. True when added.
    static bool Add(const String& name, const Color& color);
    // The category whose name equals the given one ignoring case, or null.
    static NoteCategory* FindByName(const String& name);
    static NoteCategory* FindByID(int32_t id);
    static int32_t GetCount();
    // Empties the registry and starts its ids from 1. The engine keeps categories for the whole process;
    // tests start from an empty registry.
    static void ClearRegistry();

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
