#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>

class Agent;
class LightProbe;
class ResourceConcreteLocation;
class Scene;

// The light probes of one scene in the order they attached: made by the scene on first request, deleted with
// it, when every probe still in it is told to let go of it.
class LightProbeList {
public:
    explicit LightProbeList(Scene* scene) : mpScene(scene) {}
    LightProbeList(const LightProbeList&) = delete;
    LightProbeList& operator=(const LightProbeList&) = delete;
    ~LightProbeList();

    void Add(LightProbe* probe);
    void Remove(LightProbe* probe);
    int32_t GetCount() const { return mProbes.GetCount(); }
    LightProbe* GetHead() const { return mProbes.GetHead(); }

    Scene* mpScene = nullptr;

private:
    LinkedList<LightProbe> mProbes;
};

// The light-probe agent module: a box and two flags for the scene's light probes, read from the agent's
// "LightProbe - ..." keys and followed on every change, and a place in its scene's probe list.
//
// Life of a probe (main thread): SetupAgent makes one for an agent whose set inherits "module_lightprobe.prop",
// SetAgent joins the scene's list and binds the keys, the agent's node holds it under the empty name; it
// leaves the list and drops its callbacks when destroyed with the node, or earlier through Detach.
class LightProbe : private ListNode<LightProbe> {
    friend class LinkedList<LightProbe>;

public:
    static constexpr const char* kModuleFile = "module_lightprobe.prop";

    LightProbe() = default;
    LightProbe(const LightProbe&) = delete;
    LightProbe& operator=(const LightProbe&) = delete;
    ~LightProbe();

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    // Attaches a probe to the agent when its own set inherits the module set; null otherwise.
    static LightProbe* SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    static LightProbe* GetAgentLightProbe(Agent* agent);

    void SetAgent(Agent* agent);
    // Unbinds the keys and leaves the list.
    void Detach();

    void SetExtentsMin(const Vector3& value) { mExtentsMin = value; }
    void SetExtentsMax(const Vector3& value) { mExtentsMax = value; }
    void SetEnableProbes(bool value) { mbEnableProbes = value; }
    void SetExtentsReflection(bool value) { mbExtentsReflection = value; }

    LightProbe* GetNext() const { return mpNext; }
    Agent* GetAgent() const { return mpAgent.Get(); }
    LightProbeList* GetList() const { return mpList; }

    Vector3 mExtentsMin;
    Vector3 mExtentsMax;
    bool mbEnableProbes = false;
    bool mbExtentsReflection = false;

private:
    friend class LightProbeList;

    Ptr<Agent> mpAgent; // holds no count: the agent's node owns this module
    LightProbeList* mpList = nullptr;
    PropertySet* mpBoundProps = nullptr;
};

template <>
struct MetaTypeName<LightProbe> {
    static constexpr auto kName = MetaName("LightProbe");
};
template <>
struct MetaTypeSetUp<LightProbe> {
    // Described by name, size and lifetime only: no members are streamed.
    static void Describe(MetaTypeBuilder<LightProbe>&) {}
};
