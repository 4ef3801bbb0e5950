#include "GameEngine/animation/Animation.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<Animation>::Describe(MetaTypeBuilder<Animation>& b) { b.Extension("anm"); }
