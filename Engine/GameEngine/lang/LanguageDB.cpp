#include "GameEngine/lang/LanguageDB.h"

#include "GameEngine/meta/MetaRegistration.h"

MetaClassDescription* LanguageDB::GetMetaClassDescription() const { return TypeDescriptionOf<LanguageDB>(); }

void MetaTypeSetUp<LanguageDB>::Describe(MetaTypeBuilder<LanguageDB>& b) {
    b.Extension("landb");
    b.Lifetime(&MetaLifetimeVirtual<LanguageDB>::kTable);
}
