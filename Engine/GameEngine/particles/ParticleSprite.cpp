#include "GameEngine/particles/ParticleSprite.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<ParticleSprite>::Describe(MetaTypeBuilder<ParticleSprite>& b) { b.Extension("sprite"); }
