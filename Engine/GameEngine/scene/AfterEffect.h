#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

class Agent;
class ResourceConcreteLocation;

// The after-effect agent module: one flag per agent ("Selectable"), kept in one list of every after-effect
// in creation order. Scripts and the agent's key set the flag; no engine code reads it.
//
// Made by SetupAgent for an agent whose set inherits "module_after_effect.prop" and held by the agent's node
// under the empty name; destroyed with the node, when its key callback goes and it leaves the list.
class AfterEffect : private ListNode<AfterEffect> {
    friend class LinkedList<AfterEffect>;

public:
    static constexpr const char* kModuleFile = "module_after_effect.prop";

    AfterEffect() { sList.PushBack(this); }
    AfterEffect(const AfterEffect& other) : AfterEffect() { mSelectable = other.mSelectable; }
    AfterEffect& operator=(const AfterEffect&) = delete;
    ~AfterEffect();

    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static AfterEffect* SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    static AfterEffect* GetAgentAfterEffect(Agent* agent);

    void SetAgent(Agent* agent);
    void SetSelectable(bool selectable) { mSelectable = selectable; }

    static AfterEffect* GetHead() { return sList.GetHead(); }
    AfterEffect* GetNext() const { return mpNext; }

    // Reflected member.
    bool mSelectable = false;

private:
    static inline LinkedList<AfterEffect> sList;

    PropertySet* mpBoundProps = nullptr;
};

template <>
struct MetaTypeName<AfterEffect> {
    static constexpr auto kName = MetaName("AfterEffect");
};
template <>
struct MetaTypeSetUp<AfterEffect> {
    static void Describe(MetaTypeBuilder<AfterEffect>& b) { b.Member("mSelectable", &AfterEffect::mSelectable); }
};
