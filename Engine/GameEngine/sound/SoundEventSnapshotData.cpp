#include "GameEngine/sound/SoundEventSnapshotData.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<SoundEventSnapshotData>::Describe(MetaTypeBuilder<SoundEventSnapshotData>&) {}
