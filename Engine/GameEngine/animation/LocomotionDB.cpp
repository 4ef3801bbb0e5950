#include "GameEngine/animation/LocomotionDB.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<LocomotionDB>::Describe(MetaTypeBuilder<LocomotionDB>& b) { b.Extension("ldb"); }
