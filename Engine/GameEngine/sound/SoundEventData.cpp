#include "GameEngine/sound/SoundEventData.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<SoundEventData>::Describe(MetaTypeBuilder<SoundEventData>&) {}
