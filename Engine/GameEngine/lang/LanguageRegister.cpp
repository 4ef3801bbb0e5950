/*
 * Finds the language register named in the engine preferences and writes a project's default for
 * that name. Reading and writing use the same kNameKey, so a property set written here holds the
 * key that GetRegisterHandle looks up.
 */
#include "GameEngine/lang/LanguageRegister.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/EnginePreferences.h"

MetaClassDescription* LanguageRegister::GetMetaClassDescription() const {
    return TypeDescriptionOf<LanguageRegister>();
}

// Without preferences the caller's handle is left untouched. With them it is always replaced, by
// an empty handle when no name is stored.
void LanguageRegister::GetRegisterHandle(Handle<LanguageRegister>& handle) {
    PropertySet* preferences = PropertySet::LoadedSet(EnginePreferences());
    if (!preferences) return;
    String name;
    preferences->GetKeyValue<String>(Symbol(kNameKey), name, PropertySet::eWithParents);
    handle = name.empty() ? Handle<LanguageRegister>() : Handle<LanguageRegister>(name);
}

bool LanguageRegister::WriteProjectDefaults(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue<String>(Symbol(kNameKey), String("register.lanreg"), true);
    return SavePropertySetToLocation(location, String("project_lang.prop"), defaults);
}

void MetaTypeSetUp<LanguageRegister>::Describe(MetaTypeBuilder<LanguageRegister>& b) {
    b.Extension("lanreg");
    b.Lifetime(&MetaLifetimeVirtual<LanguageRegister>::kTable);
    b.Base<UID::Generator>();
}
