#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"

class ResourceConcreteLocation;

// The agent module that gives an agent its rollover look: what a cursor over the agent shows. The module
// itself only keeps the property set named by the agent's "Rollover Cursor Props" loaded (a cursor over the
// agent takes its look from it); the other keys of "module_rollover.prop" (text, text colours, mesh) are
// read by the rollover script functions.
//
// Lifecycle: the module step of agent set-up makes one for every agent whose set inherits
// "module_rollover.prop" and hangs it on the agent's node under the empty name (SetupAgent); SetAgent binds
// the cursor key and loads the set; the node destroys it with its attachments, and the destructor unbinds.
// Copies (made through the type description) take their own lock on the set and bind nothing.
class Rollover {
public:
    static constexpr const char* kModuleFile = "module_rollover.prop";

    Rollover() = default;
    Rollover(const Rollover& other) : mpAgent(other.mpAgent), mCursorProps(other.mCursorProps) {}
    Rollover& operator=(const Rollover&) = delete;
    ~Rollover();

    // Writes "module_rollover.prop" with the module's defaults into the location (merged into a set the
    // location holds already).
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    // The module's keys with their defaults.
    static void AddModuleDefaults(PropertySet& set);
    // Attaches a rollover to the agent when its set inherits the module set; null otherwise (or when the
    // agent has no node).
    static Rollover* SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    // The agent's rollover (the attachment under the empty name), or null.
    static Rollover* GetAgentRollover(const Agent* agent);

    // Stores the agent, follows its "Rollover Cursor Props" and brings the named set in.
    void SetAgent(Agent* agent);
    // Moves the lock from the set held to the new one.
    void SetCursorProps(const Handle<PropertySet>& props);
    const HandleLock<PropertySet>& GetCursorProps() const { return mCursorProps; }

    Ptr<Agent> mpAgent; // the agent it belongs to; holds no count
    HandleLock<PropertySet> mCursorProps;

private:
    PropertySet* mpBoundProps = nullptr; // the agent set our key callback sits on
};

template <>
struct MetaTypeName<Rollover> {
    static constexpr auto kName = MetaName("Rollover");
};
template <>
struct MetaTypeSetUp<Rollover> {
    static void Describe(MetaTypeBuilder<Rollover>& b);
};
