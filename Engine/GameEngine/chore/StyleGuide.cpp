#include "GameEngine/chore/StyleGuide.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<StyleGuide>::Describe(MetaTypeBuilder<StyleGuide>& b) { b.Extension("style"); }
