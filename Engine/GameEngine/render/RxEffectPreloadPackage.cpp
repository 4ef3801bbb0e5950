#include "GameEngine/render/RxEffectPreloadPackage.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<RxEffectPreloadPackage>::Describe(MetaTypeBuilder<RxEffectPreloadPackage>& b) { b.Extension("rxfxbpreloadpack"); }
