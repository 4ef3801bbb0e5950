#include "GameEngine/render/RenderSceneHandlers.h"

#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSubsystemHandlers.h"

namespace {

using Handlers = SceneSubsystemHandlers;

// Each object keeps the bits until its next draw has rebuilt what depends on them.
void AddChangeFlagsToRenderObjects(Scene& scene, uint32_t mask) {
    for (RenderObjectInterface* object = scene.mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface>::Next(object))
        object->AddChangeFlags(mask);
}

// Each light works out its colour again and tells its groups at that level.
void MarkLightsChanged(Scene& scene, int32_t value) {
    for (LightInstance* light = scene.mLightInstances.GetHead(); light; light = LinkedList<LightInstance>::Next(light))
        light->NotifyGroups(value);
}

bool IsFeatureEnabled(int32_t feature) { return IsRenderFeatureEnabled(feature); }

} // namespace

void RenderSceneHandlers::Install() {
    Handlers::spAddRenderChangeFlags = &AddChangeFlagsToRenderObjects;
    Handlers::spMarkLightsChanged = &MarkLightsChanged;
    Handlers::spIsRenderFeatureEnabled = &IsFeatureEnabled;
}

void RenderSceneHandlers::Remove() {
    Handlers::spAddRenderChangeFlags = nullptr;
    Handlers::spMarkLightsChanged = nullptr;
    Handlers::spIsRenderFeatureEnabled = nullptr;
}
