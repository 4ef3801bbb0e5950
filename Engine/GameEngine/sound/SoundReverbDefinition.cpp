#include "GameEngine/sound/SoundReverbDefinition.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<SoundReverbDefinition>::Describe(MetaTypeBuilder<SoundReverbDefinition>& b) { b.Extension("reverb"); }
