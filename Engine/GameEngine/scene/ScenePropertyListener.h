#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaRegistration.h"

class Agent;
class Scene;

// Binds the scene keys of a scene agent's property set to the agent's scene: made when the scene agent gets
// its modules, it registers one key hook per scene key (ScenePropertyKeys) on the agent's own set and pushes
// every present value once, so the scene has its settings before any change arrives. It hangs on the
// agent's node under the empty name and, when it goes, takes its hooks off the set.
class ScenePropertyListener {
public:
    ScenePropertyListener() = default;
    ScenePropertyListener(const ScenePropertyListener&) = delete;
    ScenePropertyListener& operator=(const ScenePropertyListener&) = delete;
    ~ScenePropertyListener();

    // Hooks the keys of the agent's own set to its scene and pushes the present values.
    void Bind(Agent* agent);

    Ptr<Agent> mpAgent;
    Scene* mpScene = nullptr;
};

template <>
struct MetaTypeName<ScenePropertyListener> {
    static constexpr auto kName = MetaName("ScenePropertyListener");
};
template <>
struct MetaTypeSetUp<ScenePropertyListener> {
    static void Describe(MetaTypeBuilder<ScenePropertyListener>& b);
};
