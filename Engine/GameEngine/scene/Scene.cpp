#include "GameEngine/scene/Scene.h"

#include "GameEngine/meta/MetaRegistration.h"

// Described for the array of requests: a name, a size and the lifetime functions, no members.
void MetaTypeSetUp<Scene::AddSceneInfo>::Describe(MetaTypeBuilder<Scene::AddSceneInfo>&) {}
