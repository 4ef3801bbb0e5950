#include "GameEngine/chore/StyleGuideRef.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<StyleGuideRef>::Describe(MetaTypeBuilder<StyleGuideRef>&) {}
