#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Symbol.h"

#include <cstdint>
#include <set>
#include <vector>

class Scene;

// A light of a scene. It belongs to the light groups named in mGroupNames.
//
// Lifecycle: the constructor registers with the scene (Scene::AddLightInstance), the destructor
// unregisters, which also takes the light out of its groups and shadow layers.
class LightInstance : public ListNode<LightInstance> {
public:
    explicit LightInstance(Scene* scene);
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;
    ~LightInstance();

    // Whether the light draws shadows.
    bool CastsShadows() const { return mbCastsShadows; }

    Scene* mpScene = nullptr;
    std::set<Symbol> mGroupNames;
    bool mbCastsShadows = false;
};

// A named group of a scene's lights. Groups come from the "LightGroup" pool, are made by the scene
// (Scene::CreateLightGroup) and live until the scene goes.
class LightGroup : public ListNode<LightGroup> {
public:
    static LightGroup* Create(Scene* scene, const Symbol& name);
    static void Destroy(LightGroup* group);

    void AddLight(LightInstance* light);
    void RemoveLight(LightInstance* light);
    bool HasLight(const LightInstance* light) const;

    // Whether the group takes part in shadow drawing; a group may cast while none of its lights does.
    bool CastsShadows() const { return mbCastsShadows; }
    // The group's lights that cast shadows.
    void GetShadowCasters(std::vector<LightInstance*>& out) const;

    Scene* mpScene = nullptr;
    Symbol mName;
    std::vector<LightInstance*> mLights; // in the order they joined
    bool mbCastsShadows = false;
    // The shadow layer the group draws into (-1 for none) and the bits that name it; set by the scene.
    int32_t mShadowLayerIndex = -1;
    uint32_t mShadowChannelBits = 0;

private:
    LightGroup() = default;
    ~LightGroup() = default;
};
