#include "GameEngine/props/SaveGame.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<SaveGame>::Describe(MetaTypeBuilder<SaveGame>& b) { b.Extension("save"); }
