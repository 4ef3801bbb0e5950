#include "GameEngine/sound/SoundAmbience.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<SoundAmbience::AmbienceDefinition>::Describe(MetaTypeBuilder<SoundAmbience::AmbienceDefinition>& b) {
    b.Extension("ambience");
}
