#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/UID.h"

class ResourceConcreteLocation;

// The project's id generator of language databases (".lanreg"): the next database id to hand out. The
// preferences name the project's register ("Language Register Name").
class LanguageRegister : public UID::Generator {
public:
    static constexpr const char* kNameKey = "Language Register Name";

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The register the preferences name (an empty name gives an unnamed handle); left empty without
    // preferences.
    static void GetRegisterHandle(Handle<LanguageRegister>& handle);
    // "project_lang.prop" in the location gains "Language Register Name" = "register.lanreg".
    static bool WriteProjectDefaults(ResourceConcreteLocation* location);
};

template <>
struct MetaTypeName<LanguageRegister> {
    static constexpr auto kName = MetaName("LanguageRegister");
};
template <>
struct MetaTypeSetUp<LanguageRegister> {
    static void Describe(MetaTypeBuilder<LanguageRegister>& b);
};
