#include "GameEngine/lang/LanguageRes.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<LanguageRes>::Describe(MetaTypeBuilder<LanguageRes>&) {}
