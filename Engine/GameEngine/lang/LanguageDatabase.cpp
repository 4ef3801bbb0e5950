#include "GameEngine/lang/LanguageDatabase.h"

#include "GameEngine/meta/MetaRegistration.h"

// Named and described so that handles to it can be held, mixed, stored and read.
void MetaTypeSetUp<LanguageDatabase>::Describe(MetaTypeBuilder<LanguageDatabase>& b) { b.Extension("langdb"); }
