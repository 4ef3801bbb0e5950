#include "GameEngine/render/RxTexture.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<RxTexture>::Describe(MetaTypeBuilder<RxTexture>& b) { b.Extension("d3dtx"); }
