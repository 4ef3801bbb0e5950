#include "GameEngine/sound/AudioData.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<AudioData>::Describe(MetaTypeBuilder<AudioData>&) {}
