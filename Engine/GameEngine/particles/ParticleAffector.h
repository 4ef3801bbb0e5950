#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Node.h"

#include <cstdint>

class Agent;
class ParticleManager;
class ResourceConcreteLocation;
class Scene;

// The agent module that acts on the particles of the groups it names: a force, an attractor, a kill plane, a
// kill box or a collision plane, placed by its agent. It touches no particle itself: it keeps its parameters
// current and tells the affector sets of its groups when they changed. Made for an agent whose set inherits
// "module_particleaffector.prop", held by the agent's node under the empty name.
class ParticleAffector : public NodeListener, private ListNode<ParticleAffector> {
    friend class LinkedList<ParticleAffector>;

public:
    static constexpr const char* kModuleFile = "module_particleaffector.prop";

    // What the affector sets read.
    struct Params {
        int32_t mKind = EnumParticleAffectorType::eParticleAffector_Attractor;
        Matrix4 mWorldMatrix;
        Vector3 mPosition;
        Vector3 mAxis;
        float mForceStrength = 0.0f;
        float mAttractorMaxDistance = 0.0f;
        float mAttractorStrength = 0.0f;
        Vector3 mKillVolumeExtents;
        float mColliderBounce = 0.0f;
        bool mbKillInside = false;
        bool mbEnabled = false;
    };

    ParticleAffector() = default;
    ParticleAffector(const ParticleAffector&) = delete;
    ParticleAffector& operator=(const ParticleAffector&) = delete;
    ~ParticleAffector() override { Detach(); }

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static ParticleAffector* SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);

    void Attach(Agent* agent);
    void Detach();
    void NodeChanged(Node*) override { mbTransformDirty = true; }
    // Reads a moved agent's transform and marks the sets of its groups once however often it moved.
    void Update();

    void SetGroups(const Set<Symbol>& groups);
    void SetEnabled(bool value);
    void SetForceStrength(float value);
    void SetAttractorStrength(float value);
    void SetKind(const EnumParticleAffectorType& value);
    void SetKillVolumeExtents(const Vector3& value);
    void SetKillInside(bool value);
    void SetAttractorMaxDistance(float value);
    void SetColliderBounce(float value);

    ParticleAffector* GetNext() const { return mpNext; }

    Scene* mpScene = nullptr;
    ParticleManager* mpManager = nullptr;
    Agent* mpAgent = nullptr; // not counted: the agent's node owns this module
    PropertySet* mpBoundProps = nullptr;
    Set<Symbol> mGroups;
    Params mParams;
    bool mbTransformDirty = true;
    bool mbParametersDirty = true;
};

template <>
struct MetaTypeName<ParticleAffector> {
    static constexpr auto kName = MetaName("ParticleAffector");
};
template <>
struct MetaTypeSetUp<ParticleAffector> {
    // Described by name, size and lifetime only: no members are streamed.
    static void Describe(MetaTypeBuilder<ParticleAffector>&) {}
};
