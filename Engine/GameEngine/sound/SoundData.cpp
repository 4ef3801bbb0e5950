#include "GameEngine/sound/SoundData.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<SoundData>::Describe(MetaTypeBuilder<SoundData>& b) { b.Extension("wav"); }
