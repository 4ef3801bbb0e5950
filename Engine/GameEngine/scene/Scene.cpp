#include "GameEngine/scene/Scene.h"

#include "GameEngine/meta/MetaRegistration.h"

// Named and described so that handles to it can be held, mixed, stored and read.
void MetaTypeSetUp<Scene>::Describe(MetaTypeBuilder<Scene>& b) { b.Extension("scene"); }

// Described for the array of requests: a name, a size and the lifetime functions, no members.
void MetaTypeSetUp<Scene::AddSceneInfo>::Describe(MetaTypeBuilder<Scene::AddSceneInfo>&) {}
