#include "GameEngine/render/RxEffectBinary.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<RxEffectBinary>::Describe(MetaTypeBuilder<RxEffectBinary>&) {}
