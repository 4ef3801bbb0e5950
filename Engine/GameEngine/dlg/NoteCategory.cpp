#include "GameEngine/dlg/NoteCategory.h"

#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaRegistration.h"

MetaClassDescription* NoteCategory::GetMetaClassDescription() const { return TypeDescriptionOf<NoteCategory>(); }

void MetaTypeSetUp<NoteCategory>::Describe(MetaTypeBuilder<NoteCategory>& b) {
    b.Base<UID::Owner>();
    b.Member("mName", &NoteCategory::mName);
    b.Member("mColor", &NoteCategory::mColor);
}
