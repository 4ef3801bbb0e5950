#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

// An agent's path settings: whether it may find paths, how far one path may take it, its walk radius, the
// direction (in its own space) from which others come to use it, and how far it has walked so far. The
// fields follow the agent's property keys through key callbacks; the path mover and the path script
// functions read them. Hung on the agent's node under the empty name.
//
// Life: SetupAgent makes and attaches it for an agent that inherits "module_path_to.prop"; SetAgent binds
// the keys and takes their current values; the destructor (run when the node lets its attachments go)
// removes the callbacks. Copies carry the values but are bound to no keys.
class PathTo {
public:
    PathTo() = default;
    PathTo(const PathTo& other);
    PathTo& operator=(const PathTo&) = delete;
    ~PathTo();

    static const Symbol& EnablePathToKey();   // bool, carried by the set only
    static const Symbol& EnablePathingKey();  // bool
    static const Symbol& DistanceTraveledKey(); // float
    static const Symbol& MaxPathLengthKey();  // float
    static const Symbol& WalkRadiusKey();     // float
    static const Symbol& UseDirectionKey();   // Vector3

    // The module's step of the agent set-up: attaches a bound PathTo when the agent's own set inherits the
    // module set anywhere along its parents.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    // The agent's PathTo (its attachment under the empty name), or null.
    static PathTo* Find(Agent* agent);
    // The module's builder of the defaults pass: "module_path_to.prop" with the six keys.
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static void AddModuleDefaults(PropertySet& set);

    // Binds the five keys of the agent's own set to the fields and takes their current values.
    void SetAgent(Agent* agent);

    void SetEnablePathing(bool enable) { mEnablePathing = enable; }
    void SetDistanceTraveled(float distance) { mDistanceTraveled = distance; }
    void SetMaxPathLength(float length) { mMaxPathLength = length; }
    void SetRadius(float radius) { mRadius = radius; }
    void SetUseDir(const Vector3& direction) { mUseDir = direction; }

    Ptr<Agent> mpAgent; // holds no count: the module lives on the agent's node
    // The values a module takes before its keys are read are the module set's defaults.
    bool mEnablePathing = true;
    float mDistanceTraveled = 0.0f;
    float mMaxPathLength = 1000.0f;
    float mRadius = 0.0f;
    Vector3 mUseDir;

private:
    void Unbind();
    PropertySet* mpBoundProps = nullptr; // the set holding this module's callbacks; not copied
};

template <>
struct MetaTypeName<PathTo> {
    static constexpr auto kName = MetaName("PathTo");
};
template <>
struct MetaTypeSetUp<PathTo> {
    static void Describe(MetaTypeBuilder<PathTo>& b);
};
