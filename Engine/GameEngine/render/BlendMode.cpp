#include "GameEngine/render/BlendMode.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<BlendMode>::Describe(MetaTypeBuilder<BlendMode>&) {}
