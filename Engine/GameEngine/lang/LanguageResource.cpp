#include "GameEngine/lang/LanguageResource.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<LanguageResource>::Describe(MetaTypeBuilder<LanguageResource>& b) { b.Extension("langres"); }
