#include "GameEngine/particles/ParticleProperties.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<ParticleProperties>::Describe(MetaTypeBuilder<ParticleProperties>& b) { b.Extension("particle"); }
