#include "GameEngine/scene/WalkBoxes.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<WalkBoxes>::Describe(MetaTypeBuilder<WalkBoxes>& b) { b.Extension("wbox"); }
