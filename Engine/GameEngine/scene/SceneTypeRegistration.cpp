/*
 * Hands the scene group's types to start-up registration through two entry points.
 * RegisterSceneNamedTypes supplies rows of the master table and then fills the shared NamedTypes
 * list, which has to happen before registration runs. RegisterSceneHandleTypes supplies the handle
 * types of the two resource types, Scene and WalkBoxes, with the mixers instantiated in between.
 */
#include "GameEngine/scene/SceneTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LightProbe.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/PathMover.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyListener.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

void RegisterSceneNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<HermiteCurvePathSegment>();
    MetaRegistration::SupplyMasterType<NavCam::EnumMode>();
    MetaRegistration::SupplyMasterType<PathSegment>();
    // The element type is a master row, while the list that holds it, LinkedList<Scene::AgentInfo,
    // 0>, goes to the named types below: an element and its container can belong to different
    // groups.
    MetaRegistration::SupplyMasterType<Scene::AgentInfo>();
    MetaRegistration::SupplyMasterType<WalkPath>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    named.SupplyType<WalkBoxes>();
    named.SupplyType<Handle<WalkBoxes>>();
    named.SupplyType<PathBase>();
    named.SupplyType<Node>();
    named.SupplyType<Agent>();
    named.SupplyType<Scene>();
    named.SupplyType<Handle<Scene>>();
    named.SupplyType<LinkedList<Scene::AgentInfo, 0>>();
    named.SupplyType<Camera>();
    named.SupplyType<ScenePropertyListener>();
    named.SupplyType<NavCam>();
    named.SupplyType<PathMover>();
    named.SupplyType<Mover>();
    named.SupplyType<PathTo>();
    named.SupplyType<Selectable>();
    named.SupplyType<Trigger>();
    named.SupplyType<Rollover>();
    named.SupplyType<Subtitle>();
    named.SupplyType<LightProbe>();
    named.SupplyType<AfterEffect>();
}

// Each resource type appears twice, once here and once in RegisterSceneHandleTypes. A new one
// needs both lines, because the call below supplies the mixers that this instantiates.
ENGINE_INSTANTIATE_HANDLE_MIXER(Scene)
ENGINE_INSTANTIATE_HANDLE_MIXER(WalkBoxes)

void RegisterSceneHandleTypes() {
    SupplyMixedHandleType<Scene>();
    SupplyMixedHandleType<WalkBoxes>();
}
