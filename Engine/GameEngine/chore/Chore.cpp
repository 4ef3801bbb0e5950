#include "GameEngine/chore/Chore.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<Chore>::Describe(MetaTypeBuilder<Chore>& b) { b.Extension("chore"); }
