#include "GameEngine/sound/SoundEventBankDummy.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<SoundEventBankDummy>::Describe(MetaTypeBuilder<SoundEventBankDummy>& b) { b.Extension("bank"); }
