#include "GameEngine/lang/LanguageResourceProxy.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<LanguageResourceProxy::ModRes>::Describe(MetaTypeBuilder<LanguageResourceProxy::ModRes>&) {}
