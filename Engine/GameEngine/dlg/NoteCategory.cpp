/*
 * Keeps one process-wide registry of note categories, a map by name together with the generator of
 * their ids. Add checks the name and the limit before it touches the map, and the look-ups scan
 * the entries and return pointers into it, so ClearRegistry leaves earlier results dangling.
 */
#include "GameEngine/dlg/NoteCategory.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaRegistration.h"

namespace {

struct NoteCategoryRegistry {
    Map<String, NoteCategory> mCategories;
    UID::Generator mIds;
};

// The registry is built on the first call, so it does not depend on the order in which files set
// up their globals.
NoteCategoryRegistry& Registry() {
    static NoteCategoryRegistry sRegistry;
    return sRegistry;
}

} // namespace

bool NoteCategory::Add(const String& name, const Color& color) {
    NoteCategoryRegistry& registry = Registry();
    // The duplicate test comes first, so a known name is reported even when the registry is full.
    if (FindByName(name)) {
        ConsoleMessage(1, nullptr, "The note category \"%s\" exists already", name.c_str());
        return false;
    }
    // With 49 categories the test passes and the new one becomes the 50th; with 50 it refuses.
    if (static_cast<int32_t>(registry.mCategories.size()) >= kMaxCategories) return false;
    // Indexing inserts a default entry, so it must follow both checks; otherwise a refused name
    // would leave an empty category behind.
    NoteCategory& category = registry.mCategories[name];
    category.miUniqueID = registry.mIds.GetNextId(true);
    category.mName = name;
    category.mColor = color;
    return true;
}

NoteCategory* NoteCategory::FindByName(const String& name) {
    // Scans instead of using the map's own search, because the comparison must ignore case.
    for (auto& [key, category] : Registry().mCategories)
        if (key.EqualsNoCase(name)) return &category;
    return nullptr;
}

NoteCategory* NoteCategory::FindByID(int32_t id) {
    for (auto& [key, category] : Registry().mCategories)
        if (category.miUniqueID == id) return &category;
    return nullptr;
}

int32_t NoteCategory::GetCount() { return static_cast<int32_t>(Registry().mCategories.size()); }

void NoteCategory::ClearRegistry() {
    Registry().mCategories.clear();
    Registry().mIds.Reset();
}

MetaClassDescription* NoteCategory::GetMetaClassDescription() const { return TypeDescriptionOf<NoteCategory>(); }

void MetaTypeSetUp<NoteCategory>::Describe(MetaTypeBuilder<NoteCategory>& b) {
    b.Base<UID::Owner>();
    b.Member("mName", &NoteCategory::mName);
    b.Member("mColor", &NoteCategory::mColor);
}
