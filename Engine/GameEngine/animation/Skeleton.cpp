#include "GameEngine/animation/Skeleton.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<Skeleton>::Describe(MetaTypeBuilder<Skeleton>& b) { b.Extension("skl"); }
