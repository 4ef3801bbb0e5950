#include "GameEngine/sound/VoiceData.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<VoiceData>::Describe(MetaTypeBuilder<VoiceData>&) {}
