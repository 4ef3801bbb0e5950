#include "GameEngine/scene/Scene.h"

#include "GameEngine/meta/MetaRegistration.h"

// Named and described so that handles to it can be held, mixed, stored and read.
void MetaTypeSetUp<Scene>::Describe(MetaTypeBuilder<Scene>& b) { b.Extension("scene"); }
