/*
 * Connects a scene agent's property set to its scene through a listener kept on the agent's node.
 * AttachPropertyListener filters out unsuitable agents, creates the listener through its type
 * description and calls Bind once the node has accepted it. Bind hooks the keys and pushes the
 * present values, and the destructor removes the hooks by scene.
 */
#include "GameEngine/scene/ScenePropertyListener.h"

#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"

ScenePropertyListener::~ScenePropertyListener() {
    // The hooks name the scene; a set that outlives the listener must not call into a scene it no longer
    // belongs to.
    if (mpAgent && mpScene)
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllKeyCallbacks(mpScene);
}

void ScenePropertyListener::Bind(Agent* agent) {
    mpAgent = agent;
    mpScene = agent ? agent->GetScene() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!mpScene || !props) return;
    ScenePropertyKeys::HookAll(mpScene, *props);
    // Must follow HookAll: the values reach the scene through the hooks it has just registered.
    props->CallAllKeyCallbacks(static_cast<const void*>(mpScene));
}

void MetaTypeSetUp<ScenePropertyListener>::Describe(MetaTypeBuilder<ScenePropertyListener>& b) {
    b.Member("mpAgent", MetaFieldOffset(&ScenePropertyListener::mpAgent), MetaCountedPtrDescription());
}

void Scene::AttachPropertyListener(Agent* agent, const Handle<PropertySet>& moduleSet) {
    if (!agent || agent->mbReferenced) return;
    Scene* scene = agent->GetScene();
    PropertySet* props = agent->GetAgentProps();
    if (!scene || !props || scene->GetSceneAgent() != agent) return;
    if (!props->HasParent(moduleSet, true)) return;
    Node* node = agent->GetNode();
    if (!node) return;
    MetaClassDescription* type = TypeDescriptionOf<ScenePropertyListener>();
    auto* listener = static_cast<ScenePropertyListener*>(type->New());
    if (!listener) return;
    if (!node->AddObjData(listener, type, Symbol())) {
        // The node did not take the listener, so it is freed here, through the type that created
        // it.
        type->Delete(listener);
        return;
    }
    listener->Bind(agent);
}
